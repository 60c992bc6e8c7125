#pragma once

#include <string>
#include <string_view>

namespace quill::screens {

// The Markdown of a post's whole file text: the body after the front matter, cut as the post
// readers cut it; the whole text when there is no complete front matter.
[[nodiscard]] std::string markdown_source(std::string_view content);

// CommonMark to an HTML fragment as cmark-gfm renders it, with pipe tables and strikethrough as the
// only extensions. Raw HTML passes through: the page's content security policy keeps it inert.
[[nodiscard]] std::string render_markdown(std::string_view source);

} // namespace quill::screens
