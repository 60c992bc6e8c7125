#pragma once

// Lengths of a text as its readers and the social networks count them, by ICU's break rules, so
// that they hold in any language.

#include <cstddef>
#include <string_view>

namespace quill {

// Words as ICU's word breaks find them: each run of letters, digits, kana or ideographs counts
// once (a Chinese or Japanese text is cut into its dictionary words), spaces, punctuation and
// symbols not at all.
[[nodiscard]] std::size_t count_words(std::string_view text);

// Characters as a reader sees them: grapheme clusters ("e" and a combining accent are one, and so
// is a family emoji of several code points).
[[nodiscard]] std::size_t count_characters(std::string_view text);

// X's limit, and what a link counts there whatever its length.
inline constexpr std::size_t X_POST_LIMIT = 280;
inline constexpr std::size_t X_LINK_LENGTH = 23;

// The length X gives a post (its weighted count): after NFC, a link (http://, https:// or www.)
// counts X_LINK_LENGTH; an emoji counts 2; a code point of the ranges X weighs light (Latin,
// Greek, Cyrillic, Hebrew, Arabic, Indic and other scripts up to U+10FF, and the general
// punctuation spaces, dashes and quotes) counts 1; any other (CJK, Hangul, kana among them) 2.
[[nodiscard]] std::size_t x_post_length(std::string_view text);

// Minutes to read `words` at `words_per_minute`, rounded up; 0 for no words.
[[nodiscard]] constexpr std::size_t reading_minutes(std::size_t words,
                                                    std::size_t words_per_minute) {
    return (words + words_per_minute - 1) / words_per_minute;
}

} // namespace quill
