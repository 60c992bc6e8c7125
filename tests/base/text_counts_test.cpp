#include "base/text_counts.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill;

namespace {

struct Case {
    std::string text;
    std::size_t count;
};

TEST(CountWords, WordsNumbersAndIdeographsInAnyLanguage) {
    const std::vector<Case> cases = {
        {"", 0},
        {"  \n\t", 0},
        {"— ... !? * # -", 0},
        {"Hello, world!", 2},
        {"L'été à Paris, 2024.", 4},
        {"3.14 and 1,000", 3},
        {"**Bold** and `code`, [a link](https://example.com)", 7},
        {"我喜欢学习中文", 4},
        {"東京に行きます", 4}, // 東京 に 行き ます
        {"Ἀθῆναι καὶ Москва", 3},
        {"e\xcc\x81t\xc3\xa9", 1}, // combining accents stay inside the word
        {"ab\xff"
         "cd",
         2}, // an invalid byte breaks like a symbol
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_words(c.text), c.count) << c.text;
}

TEST(CountCharacters, GraphemeClusters) {
    const std::vector<Case> cases = {
        {"", 0},      {"abc", 3},    {"e\xcc\x81", 1}, {"你好", 2}, {"👨‍👩‍👧", 1},
        {"🇫🇷 ok", 4}, {"a\r\nb", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_characters(c.text), c.count) << c.text;
}

TEST(XPostLength, WeighsAsXDoes) {
    const std::vector<Case> cases = {
        {"", 0},
        {"hello", 5},
        {"Été", 3},
        {"e\xcc\x81", 1}, // NFC first
        {"你好", 4},      // CJK counts 2
        {"こんにちは", 10},
        {"안녕", 4},
        {"Привет שלום", 11},    // scripts below U+1100 count 1
        {"“quote” — dash", 14}, // X's light punctuation
        {"wait…", 6},           // the ellipsis is not among them
        {"👍", 2},
        {"👨‍👩‍👧", 2}, // one emoji, however many code points
        {"🇫🇷", 2},
        {"❤️", 2},
        {"See https://example.com/a/very/long/path?x=1.", 28},
        {"(www.example.com)", 25},
        {"http://a.io https://b.io", 47},
        {"xhttp://a.io", 12}, // not at a word's start
        {std::string(280, 'a'), X_POST_LIMIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x_post_length(c.text), c.count) << c.text;
}

TEST(ReadingMinutes, RoundsUp) {
    EXPECT_EQ(reading_minutes(0, 200), 0u);
    EXPECT_EQ(reading_minutes(1, 200), 1u);
    EXPECT_EQ(reading_minutes(200, 200), 1u);
    EXPECT_EQ(reading_minutes(201, 200), 2u);
}

} // namespace
