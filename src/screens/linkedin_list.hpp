#pragma once

#include "screens/screen_parts.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

// The LinkedIn list: language tabs, the queued and the posted LinkedIn posts of that language,
// newest first as loaded. Marking as posted and deleting run in the click handler.
ui::Node LinkedInList(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                      ui::Signal<state::ProjectPosts> posts,
                      ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post);

// One row, titled with the post's topic. `status` is the list's status line, where the row's
// errors go.
ui::Node LinkedInItem(ui::Scope& scope, PostRow row, ui::Signal<state::AppConfig> config,
                      ui::Signal<state::ProjectPosts> posts,
                      ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post,
                      ui::Signal<std::string> language, bool is_selected, bool is_queued,
                      ui::Signal<std::string> status);

} // namespace quill::screens
