#pragma once

// The primary menu of the top bar (☰, F10): the palette, Project settings when the blog has a
// project file, Keyboard Shortcuts and About Inkharbor.

#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <string_view>

namespace quill::screens {

inline constexpr std::string_view MENU_BUTTON_SELECTOR = ".topbar > .btn-menu";
// The menu's first entry, which takes the focus when it opens.
inline constexpr std::string_view MENU_FIRST_ITEM_SELECTOR = ".primary-menu [role^=menuitem]";

struct MenuActions {
    std::function<void(state::Palette)> choose_palette;
    // Empty: the blog has no "Project settings".
    std::function<void()> project_settings;
    std::function<void()> shortcuts;
    std::function<void()> about;
    // Escape, a click beside the menu; the focus goes back to its button.
    std::function<void()> close;
};

// The ☰ button; a click opens or closes the menu.
ui::Node menu_button(bool open, std::function<void()> toggle);

// The open menu, over the page; each entry closes it before it acts.
ui::Node primary_menu(ui::Runtime& runtime, const MenuActions& actions, state::Palette palette);

} // namespace quill::screens
