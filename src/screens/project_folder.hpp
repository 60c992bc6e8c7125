#pragma once

// Opening the project folder the app works on, and reading the open one again: the one place
// where the project file is read for the screens to hold.

#include "state/open_project.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

// state::open_project, after which a publication a crash cut short is finished (its lists read
// again then, and the open's report saying so).
[[nodiscard]] state::OpenProject open_and_finish(std::string_view folder);

// Opens `folder` as the project, as choosing it in the dialog does: reads its project file and
// its posts, keeps what the open found out about the file in `report`, then stores the folder in
// the settings (which shows the main layout).
void open_project_folder(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                         ui::Signal<state::ProjectConfig> project,
                         ui::Signal<state::ProjectFileReport> report, std::string folder);

// Reads the open project's file and posts again (Ctrl+R, the ↻ button): a hand edit of either
// shows. A first-open notice not yet dismissed stays; the problem is the reload's own.
void reload_project(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report);

} // namespace quill::screens
