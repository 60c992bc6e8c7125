#pragma once

namespace quill::screens {

// Which content family the main layout shows. Not persisted: every start shows the blog family.
enum class ContentMode { Blog, LinkedIn };

} // namespace quill::screens
