#include "base/text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill;

namespace {

TEST(ValidUtf8, Cases) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii that is longer than eight bytes", true},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", true}, // é, em dash, emoji
        {"\xef\xbf\xbd", true},                              // U+FFFD
        {"\xf4\x8f\xbf\xbf", true},                          // U+10FFFF
        {"\xed\x9f\xbf", true},                              // U+D7FF, just below the surrogates
        {"abc\xff", false},
        {"\x80", false},                // lone continuation byte
        {"\xc3", false},                // truncated
        {"\xe2\x80", false},            // truncated
        {"abcdefgh\xc3\x28", false},    // bad continuation after an ASCII run
        {"\xc0\xaf", false},            // overlong "/"
        {"\xe0\x80\xaf", false},        // overlong
        {"\xf0\x80\x80\xaf", false},    // overlong
        {"\xed\xa0\x80", false},        // U+D800 surrogate
        {"\xf4\x90\x80\x80", false},    // above U+10FFFF
        {"\xf5\x80\x80\x80", false},    // invalid lead byte
        {"\xe2\x28\xa1", false},        // bad second byte
        {"\xf0\x9f\x98\x28", false},    // bad fourth byte
        {std::string("a\0b", 3), true}, // NUL is valid UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const std::vector<Case> cases = {
        {"fr", "fr"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xffz", "a" + fffd + "z"},
        {"\xe2\x80", fffd},                   // truncated 3-byte sequence: one replacement
        {"\xe2\x80z", fffd + "z"},            // cut short by an ASCII byte
        {"\xf0\x9f\x98", fffd},               // truncated 4-byte sequence
        {"\xc0\xaf", fffd + fffd},            // overlong lead byte is never valid
        {"\xed\xa0\x80", fffd + fffd + fffd}, // surrogate: the second byte is out of range
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(FoldForSearch, FoldsCaseAndMarksInEveryScript) {
    struct Case {
        std::string text;
        std::string folded;
    };
    const std::vector<Case> cases = {
        {"Été à Paris", "ete a paris"},
        {"Cafe\xcc\x81", "cafe"}, // e and a combining acute accent
        {"Große STRASSE", "grosse strasse"},
        {"Les Œuvres, Æsir", "les oeuvres, aesir"},
        {"Øre Łódź Þing", "ore lodz thing"},
        {"İstanbul", "istanbul"},
        {"Ἀθῆναι ΑΘΗΝΑ", "αθηναι αθηνα"},
        {"ΟΔΟΣ οδός", "οδοσ οδοσ"}, // final sigma folds as the other
        {"Ёлка ПРИВЕТ", "елка привет"},
        {"中文 ひらがな", "中文 ひらがな"},
        {"한국어", "한국어"}, // decomposed and composed again
        {"K8S-in-Prod.md", "k8s-in-prod.md"},
        {"\xff\xfe"
         "É\x80",
         "\xff\xfe"
         "e\x80"}, // bytes that are not text stay
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold_for_search(c.text), c.folded) << c.text;
}

} // namespace
