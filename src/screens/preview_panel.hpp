#pragma once

#include "screens/editor_model.hpp"
#include "screens/generation_run.hpp"
#include "screens/preview_parts.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <optional>
#include <string>

namespace quill::screens {

// The blog preview: meta row (with "View on site" for a published post), the teasers with copy
// buttons, and the editor's text of the selected post, rendered (so the preview follows every
// keystroke before anything is saved) apart from the app's page, its links opening in the browser.
// A generation's reply takes the post's place while it arrives, and afterwards while no post is
// selected. Both render the Markdown extensions of the open `project`'s generator.
ui::Node PreviewPanel(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                      ui::Signal<state::ProjectConfig> project,
                      ui::Signal<std::optional<state::Post>> selected_post, EditorModel model,
                      ui::Signal<std::optional<StreamView>> stream);

// The same with the translation row (translate, the post's other versions, "Update
// translation"), whose run streams into `gen` as a generation does.
ui::Node TranslatingPreviewPanel(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                                 ui::Signal<state::ProjectConfig> project,
                                 ui::Signal<std::optional<state::Post>> selected_post,
                                 EditorModel model, ui::Signal<state::ProjectPosts> posts,
                                 GenerationSignals gen);

} // namespace quill::screens
