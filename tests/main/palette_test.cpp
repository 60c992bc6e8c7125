// The window's backdrop colours (screens/palette.hpp) are the page background style.css paints,
// in each place the stylesheet sets it: a drift would flash the old colour at every start.

#include "screens/palette.hpp"
#include "screens/stylesheet.hpp"
#include "ui/backdrop.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace quill::screens {
namespace {

// The text between the braces of the first rule whose prelude is `prelude` (nested rules
// included), or nothing.
std::string_view rule_body(std::string_view css, std::string_view prelude) {
    std::size_t at = 0;
    while ((at = css.find(prelude, at)) != std::string_view::npos) {
        const bool line_start = at == 0 || css[at - 1] == '\n' || css[at - 1] == ' ';
        const std::size_t open = at + prelude.size();
        if (line_start && css.substr(open).starts_with(" {")) {
            int depth = 0;
            for (std::size_t i = open + 1; i < css.size(); ++i) {
                if (css[i] == '{')
                    ++depth;
                else if (css[i] == '}' && --depth == 0)
                    return css.substr(open + 2, i - open - 2);
            }
            return {};
        }
        at = open;
    }
    return {};
}

// The value a rule body gives `property` (its first declaration of it).
std::string value_of(std::string_view body, std::string_view property) {
    std::size_t at = 0;
    while ((at = body.find(property, at)) != std::string_view::npos) {
        const std::size_t after = at + property.size();
        const bool whole = (at == 0 || body[at - 1] == ' ' || body[at - 1] == '\n') &&
                           after < body.size() && body[after] == ':';
        if (whole) {
            const std::size_t end = body.find(';', after);
            std::string_view value = body.substr(after + 1, end - after - 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return std::string(value);
        }
        at = after;
    }
    return "(not set)";
}

TEST(PaletteTest, TheBackdropIsTheStylesheetsPageBackground) {
    const std::string_view css = embedded::stylesheet_css;
    const std::string_view light_media = rule_body(css, "@media (prefers-color-scheme: light)");
    ASSERT_FALSE(light_media.empty());
    struct Case {
        std::string_view where;
        std::string_view body;
        std::string_view expected;
    };
    const Case cases[] = {
        {":root (the default, dark)", rule_body(css, ":root"), DARK_BACKGROUND},
        {"body.dark", rule_body(css, "body.dark"), DARK_BACKGROUND},
        {"body.light", rule_body(css, "body.light"), LIGHT_BACKGROUND},
        {"the desktop's light preference", rule_body(light_media, "body:not(.dark)"),
         LIGHT_BACKGROUND},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.body.empty()) << c.where;
        EXPECT_EQ(value_of(c.body, "--bg0"), c.expected) << c.where;
    }
    // What the page shows is body's background: the colour above.
    EXPECT_EQ(value_of(rule_body(css, "body"), "background"), "var(--bg0)");
    for (std::string_view colour : {DARK_BACKGROUND, LIGHT_BACKGROUND})
        EXPECT_TRUE(ui::is_hex_colour(colour)) << colour;
}

} // namespace
} // namespace quill::screens
