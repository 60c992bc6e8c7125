#include "base/text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// U+00C0 to U+017F without their accents, one letter each; '*' marks those that fold to two
// letters, NUL the two signs among them (× and ÷).
constexpr std::string_view LATIN_FOLDS = std::string_view("aaaaaa*ceeeeiiiidnooooo\0ouuuuy**"
                                                          "aaaaaa*ceeeeiiiidnooooo\0ouuuuy*y"
                                                          "aaaaaaccccccccddddeeeeeeeeeegggg"
                                                          "gggghhhhiiiiiiiiii**jjkkklllllll"
                                                          "lllnnnnnnnnnoooooo**rrrrrrssssss"
                                                          "ssttttttuuuuuuuuuuuuwwyyyzzzzzzs",
                                                          0x180 - 0xC0);

// The two-letter folds: Æ æ Þ þ ß Ĳ ĳ Œ œ.
std::string_view double_fold(char32_t c) {
    switch (c) {
    case 0xC6:
    case 0xE6:
        return "ae";
    case 0xDE:
    case 0xFE:
        return "th";
    case 0xDF:
        return "ss";
    case 0x132:
    case 0x133:
        return "ij";
    case 0x152:
    case 0x153:
        return "oe";
    default:
        return {};
    }
}

} // namespace

namespace {

// The sequence that starts `s`: its code point and length, or, when it is ill-formed, how many of
// its bytes begin a well-formed sequence (what one U+FFFD stands for, at least the first byte).
struct Sequence {
    std::optional<CodePoint> code_point;
    std::size_t ill_formed = 0;
};

Sequence scan_utf8(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {CodePoint{lead, 1}};
    std::size_t length = 0;
    char32_t value = 0;
    // The allowed range of the second byte, narrower after the leads that could otherwise spell
    // an overlong form, a surrogate or a value above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size() || byte(i) < (i == 1 ? lo : 0x80) || byte(i) > (i == 1 ? hi : 0xBF))
            return {std::nullopt, i};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {CodePoint{value, length}};
}

// Skips eight ASCII bytes at a time, the common case in post files.
std::size_t ascii_run(std::string_view s, std::size_t from) {
    while (s.size() - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + from, 8);
        if (word & 0x8080808080808080ULL)
            break;
        from += 8;
    }
    return from;
}

} // namespace

std::optional<CodePoint> decode_utf8(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    return scan_utf8(s).code_point;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        i = ascii_run(s, i);
        if (i == s.size())
            break;
        const auto c = scan_utf8(s.substr(i)).code_point;
        if (!c)
            return false;
        i += c->length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        const Sequence next = scan_utf8(bytes);
        if (next.code_point) {
            out.append(bytes.substr(0, next.code_point->length));
            bytes.remove_prefix(next.code_point->length);
        } else {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(next.ill_formed);
        }
    }
    return out;
}

bool append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return false;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

std::string fold_for_search(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const auto c = decode_utf8(s);
        if (!c) {
            // Not text: kept byte for byte, so it still finds itself.
            out += s.front();
            s.remove_prefix(1);
            continue;
        }
        s.remove_prefix(c->length);
        const char32_t v = c->value;
        if (v < 0x80) {
            out += (v >= 'A' && v <= 'Z') ? static_cast<char>(v - 'A' + 'a') : static_cast<char>(v);
        } else if (v >= 0x300 && v <= 0x36F) {
            // a combining accent
        } else if (v >= 0xC0 && v <= 0x17F && LATIN_FOLDS[v - 0xC0] != '\0') {
            const char folded = LATIN_FOLDS[v - 0xC0];
            if (folded == '*')
                out += double_fold(v);
            else
                out += folded;
        } else {
            (void)append_utf8(out, v); // decoded, so a code point
        }
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view s) {
    while (size_t n = space_length(s, false))
        s.remove_prefix(n);
    while (size_t n = space_length(s, true))
        s.remove_suffix(n);
    return s;
}

} // namespace quill
