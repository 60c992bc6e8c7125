#pragma once

// The page's background before its own stylesheet is there. The window, the web view and the
// first document all paint it, so that start-up shows the app's colour from the first frame
// instead of white. GTK-free: the host and the tests share these rules.

#include <string>
#include <string_view>

namespace quill::ui {

// One "#rrggbb" colour per colour scheme; an empty (or malformed) one leaves GTK's and WebKit's
// own colours.
struct Backdrop {
    std::string dark;
    std::string light;

    bool operator==(const Backdrop&) const = default;
};

// Only this form reaches CSS text, so a colour can never close the rule it sits in.
inline bool is_hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (char c : text.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Whether WebKitGTK tells the page `prefers-color-scheme: dark`, by its own rule for GTK 3: the
// application's dark preference, else GTK_THEME when set (a "-dark" theme or the ":dark"
// variant), else a "-dark" GTK theme. Matching it keeps the first frame in the page's colours.
inline bool webkit_prefers_dark(bool prefer_dark_setting, const char* gtk_theme_variable,
                                std::string_view theme_name) {
    if (prefer_dark_setting)
        return true;
    const auto dark_name = [](std::string_view name, bool variant) {
        return name.ends_with("-dark") || name.ends_with("-Dark") ||
               (variant && name.ends_with(":dark"));
    };
    if (gtk_theme_variable)
        return dark_name(gtk_theme_variable, true);
    return dark_name(theme_name, false);
}

// A <style> element for the head of the first document: the backdrop of the scheme the page
// will show, chosen by the page itself as style.css chooses (dark unless the desktop prefers
// light). Empty when a colour is malformed.
inline std::string backdrop_style(const Backdrop& backdrop) {
    if (!is_hex_colour(backdrop.dark) || !is_hex_colour(backdrop.light))
        return {};
    std::string style = "<style>:root{background:";
    style += backdrop.dark;
    style += "}@media (prefers-color-scheme: light){:root{background:";
    style += backdrop.light;
    style += "}}</style>";
    return style;
}

} // namespace quill::ui
