#include "screens/primary_menu.hpp"

#include <string>

namespace quill::screens {

using state::Palette;
using ui::cls;
using ui::el;

namespace {

// The arrow keys move between the entries, as in a desktop menu, and wrap around.
constexpr std::string_view MOVE_STATEMENT =
    "const items = [...document.querySelectorAll('.primary-menu [role^=menuitem]')];"
    "const at = items.indexOf(document.activeElement);"
    "const next = step === 'first' ? 0 : step === 'last' ? items.length - 1"
    " : (at + step + items.length) % items.length;"
    "items[next]?.focus();";

ui::Node menu_item(const char* role, std::string label, std::function<void()> act,
                   std::optional<bool> checked = std::nullopt, const char* hint = nullptr) {
    return el("button",
              {cls("menu-item"), ui::attr("role", role), ui::attr("tabindex", "-1"),
               ui::when(checked.has_value(),
                        ui::attr("aria-checked", checked.value_or(false) ? "true" : "false")),
               ui::when(hint != nullptr, ui::attr("aria-keyshortcuts", "Control+?")),
               ui::on_click(std::move(act))},
              el("span", {cls("menu-item-label")}, std::move(label)),
              hint != nullptr
                  ? el("span", {cls("menu-item-hint"), ui::attr("aria-hidden", "true")}, hint)
                  : ui::none());
}

} // namespace

ui::Node menu_button(bool open, std::function<void()> toggle) {
    return el("button",
              {cls("btn-menu"), ui::attr("title", "Main menu (F10)"),
               ui::attr("aria-label", "Main menu"), ui::attr("aria-haspopup", "menu"),
               ui::attr("aria-expanded", open ? "true" : "false"),
               ui::attr("aria-keyshortcuts", "F10"), ui::on_click(std::move(toggle))},
              "\u2630");
}

ui::Node primary_menu(ui::Runtime& runtime, const MenuActions& actions, Palette palette) {
    auto then_close = [close = actions.close](std::function<void()> act) {
        return [close, act = std::move(act)] {
            close();
            act();
        };
    };
    auto palette_item = [&](Palette which, const char* label) {
        return menu_item(
            "menuitemradio", label, [choose = actions.choose_palette, which] { choose(which); },
            palette == which);
    };
    ui::Runtime* page = &runtime;
    auto keys = [page, close = actions.close](ui::Event& e) {
        if (e.key == "Escape") {
            close();
            return;
        }
        const nlohmann::json step = e.key == "ArrowDown" ? nlohmann::json(1)
                                    : e.key == "ArrowUp" ? nlohmann::json(-1)
                                    : e.key == "Home"    ? nlohmann::json("first")
                                                         : nlohmann::json("last");
        page->run_script(std::string(MOVE_STATEMENT), nlohmann::json{{"step", step}});
    };
    return ui::fragment(
        el("div", {cls("menu-backdrop"), ui::on_click(actions.close)}),
        el("div",
           {cls("primary-menu"), ui::attr("role", "menu"), ui::attr("aria-label", "Main menu"),
            ui::on("keydown", keys,
                   {.prevent_default = true,
                    .keys = {"Escape", "ArrowDown", "ArrowUp", "Home", "End"}})},
           el("div",
              {cls("menu-section menu-palette"), ui::attr("role", "group"),
               ui::attr("aria-label", "Style")},
              palette_item(Palette::Desktop, "Follow the desktop"),
              palette_item(Palette::Light, "Light"), palette_item(Palette::Dark, "Dark")),
           el("div", {cls("menu-section"), ui::attr("role", "group")},
              actions.project_settings
                  ? menu_item("menuitem", "Project settings", then_close(actions.project_settings))
                  : ui::none(),
              menu_item("menuitem", "Keyboard Shortcuts", then_close(actions.shortcuts),
                        std::nullopt, "Ctrl+?"),
              menu_item("menuitem", "About Inkharbor", then_close(actions.about)))));
}

} // namespace quill::screens
