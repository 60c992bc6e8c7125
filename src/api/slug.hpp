#pragma once

#include <string>
#include <string_view>

namespace quill::api {

// A title as a file-name slug: lower case, French accents folded, letters and digits joined by
// single hyphens. May be empty.
std::string slugify(std::string_view title);

} // namespace quill::api
