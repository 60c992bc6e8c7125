#pragma once

#include "screens/editor_model.hpp"
#include "screens/screen_parts.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

// The blog list: language tabs, the queued and the published posts of that language. Publishing
// and deleting run as tasks of `work`, which outlives the list, so a language or family switch
// never cuts the site's script short.
ui::Node PostList(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                  ui::Signal<state::ProjectPosts> posts,
                  ui::Signal<std::optional<state::Post>> selected_post, EditorModel model,
                  ui::TaskOwner work);

// One row. `status` is the list's status line, where the row's errors go.
ui::Node PostItem(ui::Scope& scope, PostRow row, ui::Signal<state::AppConfig> config,
                  ui::Signal<state::ProjectPosts> posts,
                  ui::Signal<std::optional<state::Post>> selected_post, EditorModel model,
                  ui::Signal<std::string> language, bool is_selected, bool is_queued,
                  ui::TaskOwner work, ui::Signal<std::string> status);

} // namespace quill::screens
