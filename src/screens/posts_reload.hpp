#pragma once

// The lists after the app changed post files on disk: one file read again, not the whole blog.

#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "ui/ui.hpp"

#include <string_view>

namespace quill::screens {

// Mends the entries of the post file `file_name` in the lists of `family`, recording which ones
// changed; a generator's blog (whose posts a move may rename) is read whole again.
void reload_post(const ui::Signal<state::ProjectPosts>& posts, std::string_view folder,
                 const state::ProjectConfig& config, state::Family family,
                 std::string_view file_name);

} // namespace quill::screens
