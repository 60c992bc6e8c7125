/*
 * Reduces a title to a slug in two passes. ICU first lower-cases the whole UTF-8 text, which is
 * why fold() lists only lower-case letters. slugify() then walks the code points, folds each one,
 * keeps letters and numbers, and turns separators into single hyphens.
 */
#include "api/slug.hpp"

#include <cstdint>
#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quill::api {

namespace {

// Root-locale full case mapping (final sigma included), straight on UTF-8.
std::string to_lower(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(text);
    const auto length = static_cast<int32_t>(text.size());
    // Lower-casing can lengthen the UTF-8, hence the spare bytes. If they are too few, ICU reports
    // the length it needs and the second attempt uses exactly that. Any other failure returns the
    // text with its case unchanged.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t written = ucasemap_utf8ToLower(
            map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::string(text);
        out.resize(static_cast<size_t>(written));
        return out;
    }
    return std::string(text);
}

// Only the accented letters of French are folded; á, ñ, ß and the like stay.
UChar32 fold(UChar32 c) {
    switch (c) {
    case U' ':
    case U'_':
        return U'-';
    case U'à':
    case U'â':
    case U'ä':
        return U'a';
    case U'ç':
        return U'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
        return U'e';
    case U'î':
    case U'ï':
        return U'i';
    case U'ô':
    case U'ö':
        return U'o';
    case U'ù':
    case U'û':
    case U'ü':
        return U'u';
    default:
        return c;
    }
}

// Wider than the digits 0 to 9: characters such as "²" and "½" count too and stay in the slug.
bool is_numeric(UChar32 c) {
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string slugify(std::string_view title) {
    const std::string lower = to_lower(title);
    const auto length = static_cast<int32_t>(lower.size());
    std::string slug;
    // A hyphen is held back until the next kept character, so none stands at either end and runs
    // become one: " Été -- 2024! " gives "ete-2024".
    bool pending_hyphen = false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(lower.data(), i, length, c);
        if (c < 0)
            continue; // an ill-formed byte is neither a letter nor a digit
        c = fold(c);
        if (c == U'-') {
            pending_hyphen = !slug.empty();
            continue;
        }
        // Other characters vanish without separating: "l'été" gives "lete".
        if (!u_isUAlphabetic(c) && !is_numeric(c))
            continue;
        if (pending_hyphen) {
            slug.push_back('-');
            pending_hyphen = false;
        }
        char buffer[U8_MAX_LENGTH];
        int32_t size = 0;
        // This macro does no bounds check; U8_MAX_LENGTH bytes are enough for any code point.
        U8_APPEND_UNSAFE(buffer, size, c);
        slug.append(buffer, static_cast<size_t>(size));
    }
    return slug;
}

} // namespace quill::api
