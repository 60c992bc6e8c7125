#pragma once

#include "screens/editor_model.hpp"
#include "screens/generation_run.hpp"
#include "screens/git_bar.hpp"
#include "screens/screen_parts.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

// The blog centre column: the form that generates and queues a new post (with its teasers when
// the project asks for them), or the Markdown editor of the selected post, with the status line
// both share; a new post is offered only in the languages the open project has, and none in a
// folder whose layout was not recognised. The generation streams its reply into `gen` for the
// preview and can be stopped. A queued post and its teasers, and a save, are committed through
// `git` when the project commits its changes.
ui::Node CenterPanel(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                     ui::Signal<state::ProjectPosts> posts,
                     ui::Signal<std::optional<state::Post>> selected_post,
                     ui::Signal<bool> edit_mode, EditorModel model, GenerationSignals gen,
                     ui::Signal<state::ProjectConfig> project, GitCommits git);

// What a post's generation works on, copied at the click.
struct BlogInputs {
    std::string title;
    std::string summary;
    std::string lang;
    // Loaded at the click, so hand edits of the project file since it was opened count.
    state::ProjectConfig project;
};

// The teasers of a post a run has queued at `path`, shown in `gen`'s view; the status line they
// end with.
ui::Task<std::string> write_teasers(BlogInputs in, GenerationStart start, std::string path,
                                    ui::Signal<std::string> status, GenerationSignals gen);

} // namespace quill::screens
