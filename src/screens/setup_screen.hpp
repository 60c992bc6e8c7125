#pragma once

#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

inline constexpr std::string_view PICK_FOLDER_TITLE = "Select blog project folder";

// Shown while no project folder is configured; choosing one loads its posts, stores the folder
// in the settings and so hands over to the main layout.
ui::Node SetupScreen(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                     ui::Signal<state::ProjectPosts> posts,
                     ui::Signal<state::ProjectConfig> project);

} // namespace quill::screens
