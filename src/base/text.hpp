#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// Without the leading and trailing Unicode White_Space characters of UTF-8 text.
std::string_view trim_unicode_space(std::string_view s);

// The code point that starts `s` and its length in bytes; none for a byte that does not begin a
// well-formed UTF-8 sequence (overlong forms and surrogates included).
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};
std::optional<CodePoint> decode_utf8(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool valid_utf8(std::string_view s);

// Valid UTF-8 kept as it is; each maximal invalid sequence becomes U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Whether `c` continues a UTF-8 sequence rather than starting one.
constexpr bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends code point `c` in UTF-8; false (and nothing appended) for a surrogate or a value past
// U+10FFFF.
bool append_utf8(std::string& out, char32_t c);

// `s` as a search compares it, in any script: full case folding, accents and other nonspacing
// marks dropped, Latin letters without a decomposition spelled in ASCII ("Été" gives "ete",
// "Straße" "strasse", "Œuvre" "oeuvre", "Ἀθῆναι" "αθηναι"). Bytes that are not UTF-8 stay as they
// are.
std::string fold_for_search(std::string_view s);

} // namespace quill
