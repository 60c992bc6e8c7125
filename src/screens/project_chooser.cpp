#include "screens/project_chooser.hpp"

#include "base/text.hpp"
#include "screens/project_folder.hpp"
#include "screens/screen_parts.hpp"
#include "screens/setup_screen.hpp"
#include "state/user_dirs.hpp"

#include <filesystem>
#include <system_error>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CHANGE_FOLDER_SELECTOR = ".topbar > .btn-danger";

bool is_folder(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && fs::is_directory(path, ignored);
}

std::string folder_name(const std::string& path) {
    const fs::path p(path);
    return utf8_lossy((p.has_filename() ? p : p.parent_path()).filename().native());
}

ui::Task<void> pick_other(ui::Host& host, SharedState shared, std::string start) {
    auto picked = co_await host.pick_folder(std::string(PICK_FOLDER_TITLE), std::move(start));
    if (picked)
        open_project_folder(shared.config, shared.posts, shared.project, shared.project_report,
                            *picked);
}

} // namespace

std::string folder_dialog_start(const state::AppConfig& config) {
    std::string last = config.project_path.value_or("");
    if (last.empty() && !config.recent_projects.empty())
        last = config.recent_projects.front();
    if (!last.empty()) {
        const fs::path parent = fs::path(last).parent_path();
        if (is_folder(parent.string()))
            return parent.string();
    }
    auto home = state::home_dir();
    return home ? home->string() : std::string();
}

std::vector<std::string> recent_folders(const state::AppConfig& config) {
    std::vector<std::string> shown;
    for (const std::string& folder : config.recent_projects)
        if (folder != config.project_path && is_folder(folder))
            shown.push_back(folder);
    return shown;
}

ui::Node ProjectChooser(ui::Scope& s, SharedState shared, ui::Signal<bool> open,
                        ui::TaskOwner work) {
    // Looked at once, when the chooser opens.
    const auto& recent = s.use_hook([&] { return recent_folders(shared.config.peek()); });
    ui::Runtime* runtime = &s.runtime();
    ui::Host* host = &s.host();
    focus_once_shown(s, recent.empty() ? ".modal.project-chooser .btn-primary"
                                       : ".modal.project-chooser .recent-project");
    auto close = [open, runtime] {
        open.set(false);
        focus_element(*runtime, CHANGE_FOLDER_SELECTOR);
    };
    auto choose = [=](const std::string& folder) {
        close();
        open_project_folder(shared.config, shared.posts, shared.project, shared.project_report,
                            folder);
    };
    auto other = [=] {
        close();
        work.spawn(pick_other(*host, shared, folder_dialog_start(shared.config.peek())));
    };

    std::vector<ui::Node> rows;
    for (const std::string& folder : recent)
        rows.push_back(
            el("li", el("button",
                        {cls("recent-project"), ui::on_click([choose, folder] { choose(folder); })},
                        el("span", {cls("recent-project-name")}, folder_name(folder)),
                        el("span", {cls("recent-project-path")}, folder)))
                .key(folder));
    return ui::fragment(
        el("div", {cls("modal-backdrop"), ui::on_click(close)}),
        el("div",
           {cls("modal project-chooser"), ui::attr("role", "dialog"),
            ui::attr("aria-modal", "true"), ui::attr("aria-labelledby", "project-chooser-title"),
            ui::attr("tabindex", "-1"),
            ui::on("keydown", [close](ui::Event&) { close(); },
                   {.prevent_default = true, .keys = {"Escape"}})},
           el("div", {cls("modal-header")},
              el("h2", {ui::attr("id", "project-chooser-title")}, "Open a project"),
              el("button", {cls("btn-icon"), ui::attr("aria-label", "Close"), ui::on_click(close)},
                 "\u2715")),
           el("div", {cls("modal-body")},
              rows.empty()
                  ? el("p", {cls("settings-hint recent-none")}, "No recent projects.")
                  : el("ul", {cls("recent-projects"), ui::attr("aria-label", "Recent projects")},
                       std::move(rows))),
           el("div", {cls("modal-footer")},
              el("button", {cls("btn-small"), ui::on_click(close)}, "Cancel"),
              el("button", {cls("btn-primary"), ui::on_click(other)}, "Open other\u2026"))));
}

} // namespace quill::screens
