#include "screens/project_folder.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"

#include <utility>

namespace quill::screens {

void open_project_folder(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                         ui::Signal<state::ProjectConfig> project, std::string folder) {
    folder = utf8_lossy(folder);
    state::OpenProject opened = state::open_project(folder);
    // The lists and the project file go in before the settings: the main layout's first render,
    // which the change of `config` brings about, must already see them.
    project.set(std::move(opened.config));
    posts.set(std::move(opened.posts));
    state::AppConfig next = config.peek();
    next.project_path = std::move(folder);
    // A folder that cannot be stored is still opened for this run.
    (void)next.save();
    config.set(std::move(next));
}

void reload_project(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project) {
    const std::string folder = config.peek().project_path.value_or("");
    state::ProjectConfig file = state::ProjectConfig::load(folder);
    posts.set(state::load_posts(folder, file));
    project.set(std::move(file));
}

} // namespace quill::screens
