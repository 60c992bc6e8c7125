#pragma once

#include "screens/editor_model.hpp"
#include "screens/git_bar.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

// The blog panel's editor mode: the post's whole Markdown in the source editor, a notice when a
// restored draft meets a file that changed since, the status line and "Save changes" (Ctrl+S).
// A post whose file is a link to a file outside `project`'s folder is shown read-only, and Save
// says why it refuses. A save is committed ("Save: <title>") when the project commits its changes.
ui::Node PostEditor(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                    ui::Signal<state::ProjectPosts> posts, EditorModel model,
                    ui::Signal<std::string> status_message,
                    ui::Signal<state::ProjectConfig> project, GitCommits git);

// "Read-only: <file> is a link to a file outside the project."
[[nodiscard]] std::string read_only_text(std::string_view file_name);

} // namespace quill::screens
