#pragma once

// The "Keyboard Shortcuts" window (Ctrl+?, F1, the primary menu) and the table it lists: every
// shortcut of the app, page-wide or of a panel, and the source editor's main ones.

#include "ui/ui.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace quill::screens {

struct Shortcut {
    // Each a way to press it, its keys joined by "+": {"Ctrl+Shift+Z", "Ctrl+Y"}.
    std::vector<std::string_view> keys;
    std::string_view action;
};

struct ShortcutGroup {
    std::string_view title;
    std::vector<Shortcut> shortcuts;
};

const std::vector<ShortcutGroup>& shortcut_groups();

// The window, over everything; `open` false closes it (Escape, ✕, the backdrop).
ui::Node ShortcutsWindow(ui::Scope& s, ui::Signal<bool> open);

} // namespace quill::screens
