// The backdrop's rules: which scheme WebKitGTK gives the page, and the colours that reach CSS.

#include "ui/backdrop.hpp"

#include <gtest/gtest.h>

namespace quill::ui {
namespace {

TEST(BackdropTest, DarkExactlyWhenWebKitTellsThePageDark) {
    struct Case {
        bool prefer_dark;
        const char* gtk_theme; // the GTK_THEME variable, or none
        const char* theme_name;
        bool dark;
    };
    const Case cases[] = {
        {false, nullptr, "Adwaita", false},
        {true, nullptr, "Adwaita", true},
        {false, nullptr, "Adwaita-dark", true},
        {false, nullptr, "Arc-Dark", true},
        // ":dark" is a variant only GTK_THEME can name.
        {false, nullptr, "Adwaita:dark", false},
        {false, "Adwaita:dark", "Adwaita", true},
        {false, "Yaru-dark", "Adwaita", true},
        // GTK_THEME decides over the theme setting, both ways...
        {false, "Adwaita", "Adwaita-dark", false},
        {false, "", "Adwaita-dark", false},
        // ...but not over the application's own preference.
        {true, "Adwaita", "Adwaita", true},
        {false, nullptr, "darkness", false},
        {false, nullptr, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webkit_prefers_dark(c.prefer_dark, c.gtk_theme, c.theme_name), c.dark)
            << c.prefer_dark << " " << (c.gtk_theme ? c.gtk_theme : "(unset)") << " "
            << c.theme_name;
}

TEST(BackdropTest, OnlySixDigitHexColoursReachTheStyle) {
    EXPECT_TRUE(is_hex_colour("#140a1a"));
    EXPECT_TRUE(is_hex_colour("#FAF7FF"));
    for (const char* bad :
         {"", "#fff", "140a1a", "#140a1g", "#140a1a ", "#140a1a}", "red", "#1}body{", "#12345678"})
        EXPECT_FALSE(is_hex_colour(bad)) << bad;

    EXPECT_EQ(backdrop_style({.dark = "#140a1a", .light = "#faf7ff"}),
              "<style>:root{background:#140a1a}@media (prefers-color-scheme: light)"
              "{:root{background:#faf7ff}}</style>");
    EXPECT_EQ(backdrop_style({.dark = "#140a1a", .light = "}</style><script>"}), "");
    EXPECT_EQ(backdrop_style({}), "");
}

} // namespace
} // namespace quill::ui
