#pragma once

#include "screens/editor_model.hpp"
#include "screens/generation_run.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace quill::screens {

// The LinkedIn preview: the meta row and the post's text in one card with a copy button, drawn as
// LinkedIn shows it and copied as plain text. A queued post can be edited there and saved into its
// file; its unsaved text is kept among the model's drafts (on disk, and asked about on close). A
// generation's reply takes the post's place while it arrives, and afterwards while no post
// is selected.
ui::Node LinkedInPreviewPanel(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                              ui::Signal<state::ProjectPosts> posts,
                              ui::Signal<state::ProjectConfig> project,
                              ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post,
                              ui::Signal<std::optional<StreamView>> stream, EditorModel model);

} // namespace quill::screens
