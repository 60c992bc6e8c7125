#pragma once

// The "Project settings" dialog: the identity the open project's file records, edited and written
// back.

#include "state/open_project.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

// What the status under the top bar says after a save.
inline constexpr std::string_view PROJECT_SETTINGS_SAVED = "Project settings saved.";

// The dialog's fields as typed; `tags` is comma-separated.
struct ProjectSettingsFields {
    std::string site_name;
    std::string site_url;
    std::string author;
    std::string tags;
    std::string system_prompt;
    bool social_enabled = true;

    bool operator==(const ProjectSettingsFields&) const = default;
};

// A field that cannot be saved: its element id, and a message that names it and says why.
struct FieldProblem {
    std::string_view field;
    std::string message;

    bool operator==(const FieldProblem&) const = default;
};

// The fields as `project` holds them.
[[nodiscard]] ProjectSettingsFields project_settings_fields(const state::ProjectConfig& project);

// Why the fields cannot be saved, naming the first field that is wrong; nothing when they can.
[[nodiscard]] std::optional<FieldProblem>
project_settings_problem(const ProjectSettingsFields& fields);

// `project` with the fields in place (trimmed; tags split at commas). The fields must be valid.
[[nodiscard]] state::ProjectConfig apply_project_settings(state::ProjectConfig project,
                                                          const ProjectSettingsFields& fields);

// The comma-separated tags, trimmed; an empty entry stays (and is what the check refuses).
[[nodiscard]] std::vector<std::string> split_tags(std::string_view tags);

// The dialog, backdrop and box as two siblings, on a working copy of `project` taken when it
// opens. Save checks the fields, writes the project file of `folder` and `project`, closes and
// puts PROJECT_SETTINGS_SAVED in `status` (cleared a little later by a task of `work`); a field
// that is wrong, or a write that fails, is said in the dialog and nothing is written. Cancel,
// Escape, ✕ and the backdrop close it without writing. Focus goes to the first field when it
// opens and back to the top bar's "Project settings" when it closes. Each folder outside the
// project that `report` names has an "Allow <path>" button: it records the folder as allowed in
// the project file and opens the project again with it (its lists into `posts`, the settings
// `config` naming the folder).
ui::Node ProjectSettingsModal(ui::Scope& scope, std::string folder,
                              ui::Signal<state::ProjectConfig> project, ui::Signal<bool> show,
                              ui::Signal<std::string> status, ui::TaskOwner work,
                              ui::Signal<state::ProjectFileReport> report,
                              ui::Signal<state::AppConfig> config,
                              ui::Signal<state::ProjectPosts> posts);

} // namespace quill::screens
