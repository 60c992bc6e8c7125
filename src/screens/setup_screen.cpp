#include "screens/setup_screen.hpp"

#include "state/file_io.hpp"
#include "state/leftovers.hpp"
#include "state/post_files.hpp"

#include <optional>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;

namespace {

ui::Task<void> pick_project_folder(ui::Host& host, ui::Signal<AppConfig> config,
                                   ui::Signal<ProjectPosts> posts) {
    auto picked = co_await host.pick_folder(std::string(PICK_FOLDER_TITLE));
    if (picked)
        open_project_folder(config, posts, *picked);
}

} // namespace

// The lists go in before the settings: the main layout's first render, which the change of
// `config` brings about, must already see them.
void open_project_folder(ui::Signal<AppConfig> config, ui::Signal<ProjectPosts> posts,
                         std::string folder) {
    folder = state::utf8_lossy(folder);
    state::remove_project_leftovers(folder);
    posts.set(state::load_posts(folder));
    AppConfig next = config.peek();
    next.project_path = std::move(folder);
    // A folder that cannot be stored is still opened for this run.
    (void)next.save();
    config.set(std::move(next));
}

ui::Node SetupScreen(ui::Scope& s, ui::Signal<AppConfig> config, ui::Signal<ProjectPosts> posts) {
    using ui::cls;
    using ui::el;
    ui::Scope* scope = &s;
    return el("div", {cls("setup-screen")},
              el("div", {cls("setup-card")}, el("h1", "Inkharbor"),
                 el("p", {cls("setup-subtitle")},
                    "Select your blog project folder. You can configure the LLM provider "
                    "afterwards."),
                 el("p", {cls("setup-hint")},
                    "Expected structure: ", el("code", "content/{fr,en}/{queue,blog}/*.md")),
                 el("button", {cls("btn-primary"), ui::on_click([scope, config, posts] {
                                   scope->spawn(pick_project_folder(scope->host(), config, posts));
                               })},
                    "Open Project Folder")));
}

} // namespace quill::screens
