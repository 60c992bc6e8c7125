#pragma once

#include "state/project_config.hpp"

#include <string_view>

namespace quill::state {

// A save that was killed between writing its temporary file and renaming it into place leaves that
// file behind (hidden, never listed). These remove such leftovers of ours at start: only names of
// our own temporary files, only in the folders we write, and only when no live save holds them.

// Beside the settings file (and its symlink's target).
void remove_settings_leftovers();
// Beside the project file and in the blog and LinkedIn directories of every language, as the
// project file (read afresh, or as already read) lays them out.
void remove_project_leftovers(std::string_view project_folder);
void remove_project_leftovers(std::string_view project_folder, const ProjectConfig& config);

} // namespace quill::state
