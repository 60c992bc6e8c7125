#pragma once

#include "screens/editor_model.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>

namespace quill::screens {

// The blog panel's editor mode: the post's whole Markdown in the source editor, a notice when a
// restored draft meets a file that changed since, the status line and "Save changes" (Ctrl+S).
ui::Node PostEditor(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                    ui::Signal<state::ProjectPosts> posts, EditorModel model,
                    ui::Signal<std::string> status_message);

} // namespace quill::screens
