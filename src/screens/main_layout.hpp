#pragma once

#include "screens/content_mode.hpp"
#include "screens/editor_model.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace quill::screens {

// The screen shown while a project folder is configured: the top bar over the three panels of
// the current content family.
ui::Node MainLayout(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                    ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<std::optional<state::Post>> selected_post,
                    ui::Signal<bool> edit_mode, ui::Signal<bool> show_settings,
                    ui::Signal<ContentMode> content_mode,
                    ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post,
                    ui::Signal<bool> light_mode, EditorModel model);

} // namespace quill::screens
