#pragma once

// What the fuzz targets share: a check that stops the run with the broken property named, so a
// finding says what went wrong and not only where.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quill::fuzz {

inline void check(bool condition, const char* property) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", property);
    std::abort();
}

// A view of the input bytes.
inline std::string_view text_of(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Whether `part` lies inside `whole` (an empty view anywhere counts).
inline bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace quill::fuzz
