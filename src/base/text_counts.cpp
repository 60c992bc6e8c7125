#include "base/text_counts.hpp"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <utility>
#include <vector>

namespace quill {

namespace {

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};
using UTextOf = std::unique_ptr<UText, UTextCloser>;

// A break iterator of `kind` over UTF-8 text, read in place; null when ICU has no data for it.
template <typename Make>
std::pair<std::unique_ptr<icu::BreakIterator>, UTextOf> breaks_over(std::string_view text,
                                                                    Make make) {
    UErrorCode status = U_ZERO_ERROR;
    UTextOf utext(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<icu::BreakIterator> breaks(make(status));
    if (U_FAILURE(status) || !breaks)
        return {};
    breaks->setText(utext.get(), status);
    if (U_FAILURE(status))
        return {};
    return {std::move(breaks), std::move(utext)};
}

// The weight X gives a code point outside an emoji or a link, in its own ranges.
std::size_t x_weight(UChar32 c) {
    const bool light = c <= 0x10FF || (c >= 0x2000 && c <= 0x200D) ||
                       (c >= 0x2010 && c <= 0x201F) || (c >= 0x2032 && c <= 0x2037);
    return light ? 1 : 2;
}

bool is_emoji_cluster(const icu::UnicodeString& s, int32_t from, int32_t to) {
    const UChar32 first = s.char32At(from);
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION) ||
        u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR))
        return true;
    for (int32_t i = from; i < to; i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (c == 0xFE0F || c == 0x20E3)
            return true;
        if (c == 0x200D && u_hasBinaryProperty(first, UCHAR_EXTENDED_PICTOGRAPHIC))
            return true;
    }
    return false;
}

bool is_space(UChar c) {
    return u_isUWhiteSpace(c);
}

bool starts_with_at(const icu::UnicodeString& s, int32_t at, const char16_t* prefix) {
    const icu::UnicodeString p(prefix);
    return s.length() - at >= p.length() &&
           s.caseCompare(at, p.length(), p, U_FOLD_CASE_DEFAULT) == 0;
}

// The links of `s` as X finds them for its count: from "http://", "https://" or "www." at the
// start of a word to the next space, without the punctuation that ends a sentence after it.
std::vector<std::pair<int32_t, int32_t>> links_in(const icu::UnicodeString& s) {
    std::vector<std::pair<int32_t, int32_t>> links;
    int32_t i = 0;
    while (i < s.length()) {
        const bool word_start = i == 0 || is_space(s.charAt(i - 1)) || s.charAt(i - 1) == u'(';
        if (!word_start || !(starts_with_at(s, i, u"http://") ||
                             starts_with_at(s, i, u"https://") || starts_with_at(s, i, u"www."))) {
            ++i;
            continue;
        }
        int32_t end = i;
        bool opened = false;
        while (end < s.length() && !is_space(s.charAt(end))) {
            opened = opened || s.charAt(end) == u'(';
            ++end;
        }
        static const icu::UnicodeString trailing(u".,;:!?'\"]}>");
        while (end > i &&
               (trailing.indexOf(s.charAt(end - 1)) >= 0 || (!opened && s.charAt(end - 1) == u')')))
            --end;
        links.emplace_back(i, end);
        i = std::max(end, i + 1);
    }
    return links;
}

} // namespace

std::size_t count_words(std::string_view text) {
    auto [breaks, utext] = breaks_over(text, [](UErrorCode& status) {
        return icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status);
    });
    if (!breaks)
        return 0;
    std::size_t words = 0;
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next())
        if (breaks->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            ++words;
    return words;
}

std::size_t count_characters(std::string_view text) {
    auto [breaks, utext] = breaks_over(text, [](UErrorCode& status) {
        return icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
    });
    if (!breaks)
        return 0;
    std::size_t characters = 0;
    while (breaks->next() != icu::BreakIterator::DONE)
        ++characters;
    return characters;
}

std::size_t x_post_length(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status))
        s = nfc->normalize(s, status);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return 0;
    clusters->setText(s);
    const auto links = links_in(s);
    std::size_t length = links.size() * X_LINK_LENGTH;
    auto link = links.begin();
    for (int32_t from = clusters->first(), to = clusters->next(); to != icu::BreakIterator::DONE;
         from = to, to = clusters->next()) {
        while (link != links.end() && link->second <= from)
            ++link;
        if (link != links.end() && from >= link->first)
            continue;
        if (is_emoji_cluster(s, from, to)) {
            length += 2;
            continue;
        }
        for (int32_t i = from; i < to; i = s.moveIndex32(i, 1))
            length += x_weight(s.char32At(i));
    }
    return length;
}

} // namespace quill
