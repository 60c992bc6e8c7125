#pragma once

#include "screens/editor_model.hpp"
#include "screens/shared_state.hpp"
#include "ui/ui.hpp"

namespace quill::screens {

// The screen shown while a project folder is configured: the top bar over the three panels of
// the current content family.
ui::Node MainLayout(ui::Scope& scope, SharedState shared, EditorModel model);

} // namespace quill::screens
