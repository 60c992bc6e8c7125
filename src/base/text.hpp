#pragma once

#include <string_view>

namespace quill {

// Without the leading and trailing Unicode White_Space characters of UTF-8 text.
std::string_view trim_unicode_space(std::string_view s);

} // namespace quill
