#include "screens/project_folder.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/open_project.hpp"

#include <utility>

namespace quill::screens {

void open_project_folder(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                         ui::Signal<state::ProjectConfig> project,
                         ui::Signal<state::ProjectFileReport> report, std::string folder) {
    folder = utf8_lossy(folder);
    state::OpenProject opened = state::open_project(folder);
    // The lists and the project file go in before the settings: the main layout's first render,
    // which the change of `config` brings about, must already see them.
    project.set(std::move(opened.config));
    posts.set(std::move(opened.posts));
    report.set(std::move(opened.report));
    state::AppConfig next = config.peek();
    next.project_path = std::move(folder);
    // A folder that cannot be stored is still opened for this run.
    (void)next.save();
    config.set(std::move(next));
}

void reload_project(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report) {
    const std::string folder = config.peek().project_path.value_or("");
    state::OpenProject opened = state::open_project(folder);
    posts.set(std::move(opened.posts));
    project.set(std::move(opened.config));
    report.update([&](state::ProjectFileReport& now) {
        now.created = now.created || opened.report.created;
        now.problem = std::move(opened.report.problem);
        now.notice = std::move(opened.report.notice);
    });
}

} // namespace quill::screens
