#pragma once

#include "state/open_project.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

inline constexpr std::string_view PICK_FOLDER_TITLE = "Select blog project folder";

// Shown while no project folder is configured; choosing one loads its posts (and what the open
// found out about its project file, into `report`), stores the folder in the settings and so
// hands over to the main layout.
ui::Node SetupScreen(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                     ui::Signal<state::ProjectPosts> posts,
                     ui::Signal<state::ProjectConfig> project,
                     ui::Signal<state::ProjectFileReport> report);

} // namespace quill::screens
