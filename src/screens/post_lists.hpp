#pragma once

#include "screens/content_mode.hpp"
#include "screens/editor_model.hpp"
#include "screens/shared_state.hpp"
#include "ui/ui.hpp"

namespace quill::screens {

// The left column of both families: language tabs, a search field (Ctrl+K), the status line, then
// the queue and the second list of the language ("Published", "Posted"), told apart by
// `list_family`. Only the rows near the view exist in the page, so a list of any length opens and
// scrolls at once. The rows answer the arrow keys, Home and End (each selects), and Enter (selects,
// then moves on to the editor). Actions run as tasks of `work`, which outlives the list, so a
// language or family switch never cuts the site's script short.
ui::Node PostLists(ui::Scope& scope, SharedState app, ContentMode family, EditorModel model,
                   ui::TaskOwner work);

} // namespace quill::screens
