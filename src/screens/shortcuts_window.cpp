#include "screens/shortcuts_window.hpp"

#include "screens/primary_menu.hpp"
#include "screens/screen_parts.hpp"

#include <string>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

// A key chord as keycaps: "Ctrl+Shift+Z" gives three, and "+" alone is a key.
ui::Node chord(std::string_view keys) {
    std::vector<ui::Node> caps;
    std::size_t start = 0;
    while (start < keys.size()) {
        std::size_t plus = keys.find('+', start + 1);
        if (plus == std::string_view::npos)
            plus = keys.size();
        caps.push_back(el("kbd", std::string(keys.substr(start, plus - start))));
        start = plus + 1;
    }
    return el("span", {cls("shortcut-chord")}, std::move(caps));
}

ui::Node shortcut_row(const Shortcut& shortcut) {
    std::vector<ui::Node> ways;
    for (std::string_view keys : shortcut.keys) {
        if (!ways.empty())
            ways.push_back(el("span", {cls("shortcut-or")}, "or"));
        ways.push_back(chord(keys));
    }
    return el("tr", el("td", {cls("shortcut-keys")}, std::move(ways)),
              el("td", {cls("shortcut-action")}, std::string(shortcut.action)));
}

} // namespace

const std::vector<ShortcutGroup>& shortcut_groups() {
    static const std::vector<ShortcutGroup> groups = {
        {"General",
         {
             {{"Ctrl+?", "F1"}, "Keyboard shortcuts"},
             {{"F10"}, "Main menu"},
             {{"Ctrl+N"}, "New post"},
             {{"Ctrl+,"}, "Settings"},
             {{"Ctrl+R"}, "Reload posts"},
             {{"Ctrl+W", "Ctrl+Q"}, "Close the window"},
             {{"F6", "Shift+F6"}, "Next / previous panel"},
             {{"Escape"}, "Close the dialog or the menu"},
         }},
        {"Post lists",
         {
             {{"Ctrl+K"}, "Search posts"},
             {{"Escape"}, "Clear the search"},
             {{"\u2191", "\u2193"}, "Select the row above / below"},
             {{"Home", "End"}, "Select the first / last row"},
             {{"Enter"}, "Open the selected row; again: edit it"},
         }},
        {"Editor",
         {
             {{"Ctrl+S"}, "Save changes"},
             {{"Ctrl+Z"}, "Undo"},
             {{"Ctrl+Shift+Z", "Ctrl+Y"}, "Redo"},
             {{"Ctrl+F"}, "Find and replace"},
             {{"F3", "Shift+F3"}, "Next / previous match"},
             {{"Alt+G"}, "Go to line"},
             {{"Ctrl+J"}, "Ask the LLM about the selection or paragraph"},
         }},
        {"Generation",
         {
             {{"Escape"}, "Stop the running generation"},
         }},
    };
    return groups;
}

ui::Node ShortcutsWindow(ui::Scope& s, ui::Signal<bool> open) {
    ui::Runtime* runtime = &s.runtime();
    focus_once_shown(s, ".modal.shortcuts-window");
    auto close = [open, runtime] {
        open.set(false);
        focus_element(*runtime, MENU_BUTTON_SELECTOR);
    };
    std::vector<ui::Node> sections;
    for (const ShortcutGroup& group : shortcut_groups()) {
        std::vector<ui::Node> rows;
        for (const Shortcut& shortcut : group.shortcuts)
            rows.push_back(shortcut_row(shortcut));
        sections.push_back(el("section", {cls("shortcut-group")},
                              el("h3", std::string(group.title)),
                              el("table", {cls("shortcut-table")}, el("tbody", std::move(rows)))));
    }
    return ui::fragment(
        el("div", {cls("modal-backdrop"), ui::on_click(close)}),
        el("div",
           {cls("modal shortcuts-window"), ui::attr("role", "dialog"),
            ui::attr("aria-modal", "true"), ui::attr("aria-labelledby", "shortcuts-title"),
            ui::attr("tabindex", "-1"),
            ui::on("keydown", [close](ui::Event&) { close(); },
                   {.prevent_default = true, .keys = {"Escape"}})},
           el("div", {cls("modal-header")},
              el("h2", {ui::attr("id", "shortcuts-title")}, "Keyboard Shortcuts"),
              el("button", {cls("btn-icon"), ui::attr("aria-label", "Close"), ui::on_click(close)},
                 "\u2715")),
           el("div", {cls("modal-body shortcut-groups")}, std::move(sections))));
}

} // namespace quill::screens
