#include "screens/about_dialog.hpp"

#include "screens/preview_links.hpp"
#include "screens/primary_menu.hpp"
#include "screens/screen_parts.hpp"

#include <string>

#ifndef QUILL_VERSION
#error "QUILL_VERSION comes from the CMake project version"
#endif

namespace quill::screens {

using ui::cls;
using ui::el;

std::string_view app_version() {
    return QUILL_VERSION;
}

ui::Node AboutDialog(ui::Scope& s, ui::Signal<bool> open) {
    ui::Runtime* runtime = &s.runtime();
    ui::Host* host = &s.host();
    auto link_problem = s.use_signal("");
    focus_once_shown(s, ".modal.about-dialog .btn-primary");
    auto close = [open, runtime] {
        open.set(false);
        focus_element(*runtime, MENU_BUTTON_SELECTOR);
    };
    auto visit = [host, link_problem] {
        auto opened = open_in_browser(*host, std::string(APP_WEBSITE));
        link_problem.set(opened ? std::string() : opened.error().message);
    };
    return ui::fragment(
        el("div", {cls("modal-backdrop"), ui::on_click(close)}),
        el("div",
           {cls("modal about-dialog"), ui::attr("role", "dialog"), ui::attr("aria-modal", "true"),
            ui::attr("aria-labelledby", "about-title"), ui::attr("tabindex", "-1"),
            ui::on("keydown", [close](ui::Event&) { close(); },
                   {.prevent_default = true, .keys = {"Escape"}})},
           el("div", {cls("modal-header")},
              el("h2", {ui::attr("id", "about-title")}, "About Inkharbor"),
              el("button", {cls("btn-icon"), ui::attr("aria-label", "Close"), ui::on_click(close)},
                 "\u2715")),
           el("div", {cls("modal-body about-body")}, el("p", {cls("about-name")}, "Inkharbor"),
              el("p", {cls("about-version")}, "Version " + std::string(app_version())),
              el("p", {cls("about-summary")},
                 "Look after a static blog and write new posts with an LLM"),
              el("button", {cls("btn-link about-website"), ui::on_click(visit)},
                 std::string(APP_WEBSITE)),
              status_line(link_problem.get(), "settings-error"),
              el("p", {cls("about-license")},
                 "License: " + std::string(APP_LICENSE_NAME) + " (" + std::string(APP_LICENSE_ID) +
                     ")"),
              el("p", {cls("about-developers")}, "\u00A9 The Inkharbor developers")),
           el("div", {cls("modal-footer")},
              el("button", {cls("btn-primary"), ui::on_click(close)}, "Close"))));
}

} // namespace quill::screens
