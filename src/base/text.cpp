#include "base/text.hpp"

#include <array>
#include <cstddef>

namespace quill {

namespace {

// Unicode White_Space code points other than ASCII, in UTF-8.
constexpr std::array<std::string_view, 19> WIDE_SPACES = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white-space character that `s` starts (or, with `at_end`, ends) with; 0 if none.
size_t space_length(std::string_view s, bool at_end) {
    if (s.empty())
        return 0;
    if (is_ascii_space(at_end ? s.back() : s.front()))
        return 1;
    for (std::string_view space : WIDE_SPACES)
        if (at_end ? s.ends_with(space) : s.starts_with(space))
            return space.size();
    return 0;
}

} // namespace

std::string_view trim_unicode_space(std::string_view s) {
    while (size_t n = space_length(s, false))
        s.remove_prefix(n);
    while (size_t n = space_length(s, true))
        s.remove_suffix(n);
    return s;
}

} // namespace quill
