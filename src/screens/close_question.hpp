#pragma once

#include "screens/editor_model.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

namespace quill::screens {

// Asked when the window is closed while posts have unsaved changes: "Save all" saves each the way
// "Save changes" does and closes the window once every one is saved, "Discard" drops them and
// closes, "Cancel" (or Escape) keeps the window open. A save that fails keeps the window open and
// says which post and why.
ui::Node CloseQuestion(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                       ui::Signal<state::ProjectPosts> posts, EditorModel model,
                       ui::Signal<bool> asking);

} // namespace quill::screens
