#include "screens/setup_screen.hpp"

#include "screens/project_chooser.hpp"
#include "screens/project_folder.hpp"

#include <optional>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;

namespace {

ui::Task<void> pick_project_folder(ui::Host& host, ui::Signal<AppConfig> config,
                                   ui::Signal<ProjectPosts> posts,
                                   ui::Signal<state::ProjectConfig> project,
                                   ui::Signal<state::ProjectFileReport> report) {
    auto picked = co_await host.pick_folder(std::string(PICK_FOLDER_TITLE),
                                            folder_dialog_start(config.peek()));
    if (picked)
        open_project_folder(config, posts, project, report, *picked);
}

} // namespace

ui::Node SetupScreen(ui::Scope& s, ui::Signal<AppConfig> config, ui::Signal<ProjectPosts> posts,
                     ui::Signal<state::ProjectConfig> project,
                     ui::Signal<state::ProjectFileReport> report) {
    using ui::cls;
    using ui::el;
    ui::Scope* scope = &s;
    ui::Host* host = &s.host();
    return el(
        "div",
        {cls("setup-screen"),
         ui::on("keydown", [host](ui::Event&) { host->request_close(); },
                {.prevent_default = true, .keys = {"Ctrl+w", "Ctrl+q"}, .page_wide = true})},
        el("div", {cls("setup-card")}, el("h1", "Inkharbor"),
           el("p", {cls("setup-subtitle")},
              "Select your blog project folder. You can configure the LLM provider "
              "afterwards."),
           el("p", {cls("setup-hint")},
              "Expected structure: ", el("code", "content/{fr,en}/{queue,blog}/*.md")),
           el("button", {cls("btn-primary"), ui::on_click([scope, config, posts, project, report] {
                             scope->spawn(pick_project_folder(scope->host(), config, posts, project,
                                                              report));
                         })},
              "Open Project Folder")));
}

} // namespace quill::screens
