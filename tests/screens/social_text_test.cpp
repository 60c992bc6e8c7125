#include "screens/social_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quill::screens {
namespace {

TEST(SocialPlainText, DropsTheMarkdownMarks) {
    const struct {
        std::string markdown;
        std::string plain;
    } cases[] = {
        {"", ""},
        {"**bold** and *italic* and __strong__", "bold and italic and strong"},
        {"[our site](https://example.com) and <https://a.io>",
         "our site (https://example.com) and https://a.io"},
        {"# Launch\n\nLine one\nline two", "Launch\n\nLine one\nline two"},
        {"- one\n- **two**", "\u2022 one\n\u2022 two"},
        {"3. three\n4. four", "3. three\n4. four"},
        {"`code` \\*not emphasis\\*", "code *not emphasis*"},
        {"#hashtag #AI", "#hashtag #AI"},
        {"> quoted", "quoted"},
        {"![a chart](chart.png)", "a chart"}, // an image gives its description,
    };
    for (const auto& c : cases)
        EXPECT_EQ(social_plain_text(c.markdown), c.plain) << c.markdown;
}

} // namespace
} // namespace quill::screens
