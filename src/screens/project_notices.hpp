#pragma once

// The notices under the top bar about the open project's file.

#include "state/open_project.hpp"
#include "state/project_config.hpp"
#include "ui/ui.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quill::screens {

// How much of the system prompt the first-open notice shows.
inline constexpr std::size_t PROMPT_EXCERPT_LENGTH = 80;

// The first PROMPT_EXCERPT_LENGTH characters of `prompt` and an ellipsis, or all of a shorter one.
[[nodiscard]] std::string prompt_excerpt(std::string_view prompt);

// "<problem> — nothing was written."
[[nodiscard]] std::string project_problem_text(std::string_view problem);

// Whether the report has anything for the notices to say.
[[nodiscard]] bool has_project_notices(const state::ProjectFileReport& report);

// What the project file's report says, each until dismissed: a blog config that could not be read
// (an alert), what the open did on its own (a publication it finished), that the open stopped
// reading at its limit, each folder outside the project that the file names (an alert, with a
// button to "Project settings", where it can be allowed), and what a first open recorded in the
// file (its values as `project` holds them now, and a button that shows the "Project settings"
// dialog through `show_dialog`); then `status`, the short line after a save. Nothing at all when
// there is nothing to say.
ui::Node ProjectNotices(ui::Scope& scope, std::string folder,
                        ui::Signal<state::ProjectConfig> project,
                        ui::Signal<state::ProjectFileReport> report, ui::Signal<bool> show_dialog,
                        ui::Signal<std::string> status);

} // namespace quill::screens
