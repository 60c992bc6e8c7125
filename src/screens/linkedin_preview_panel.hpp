#pragma once

#include "state/posts.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace quill::screens {

// The LinkedIn preview: the meta row and the post's text in one card with a copy button.
ui::Node
LinkedInPreviewPanel(ui::Scope& scope,
                     ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post);

} // namespace quill::screens
