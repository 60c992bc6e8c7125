#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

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

// The Latin letters that have no decomposition (ø, œ, ł, þ) spelled in ASCII. Made once per
// thread: parsing its rules costs far more than folding a title, and one instance is not to be
// shared between threads.
const icu::Transliterator* latin_to_ascii() {
    thread_local const std::unique_ptr<icu::Transliterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("[:Latin:] Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    return made.get();
}

// Nonspacing marks are accents, cedillas, Greek breathings, Hebrew and Arabic vowel points; the
// kana voicing marks stay, since "が" is not "か".
bool dropped_mark(UChar32 c) {
    return u_charType(c) == U_NON_SPACING_MARK && c != 0x3099 && c != 0x309A;
}

bool all_ascii(std::string_view s) {
    return std::ranges::all_of(s,
                               [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

void fold_valid_text(std::string& out, std::string_view text) {
    if (all_ascii(text)) {
        for (char c : text)
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT); // full folding: "ß" gives "ss", "ς" "σ"
    if (U_SUCCESS(status)) {
        const icu::UnicodeString decomposed = nfd->normalize(u, status);
        u.remove();
        bool latin = false;
        for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
            const UChar32 c = decomposed.char32At(i);
            if (dropped_mark(c))
                continue;
            latin = latin || (c >= 0x80 && uscript_getScript(c, &status) == USCRIPT_LATIN);
            u.append(c);
        }
        // The transliterator is slow: only for what needs it.
        if (const icu::Transliterator* t = latin ? latin_to_ascii() : nullptr)
            t->transliterate(u);
        if (U_SUCCESS(status) && !nfc->isNormalized(u, status))
            u = nfc->normalize(u, status);
    }
    u.toUTF8String(out);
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
        std::size_t valid = 0;
        while (valid < s.size()) {
            valid = ascii_run(s, valid);
            if (valid == s.size())
                break;
            const auto c = scan_utf8(s.substr(valid)).code_point;
            if (!c)
                break;
            valid += c->length;
        }
        fold_valid_text(out, s.substr(0, valid));
        s.remove_prefix(valid);
        if (!s.empty()) {
            // Not text: kept byte for byte, so it still finds itself.
            out += s.front();
            s.remove_prefix(1);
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
