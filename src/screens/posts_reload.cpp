#include "screens/posts_reload.hpp"

#include "state/post_files.hpp"

#include <utility>

namespace quill::screens {

void reload_post(const ui::Signal<state::ProjectPosts>& posts, std::string_view folder,
                 const state::ProjectConfig& config, state::Family family,
                 std::string_view file_name) {
    if (family == state::Family::Blog && config.kind().posts == state::PostFiles::ContentTree) {
        posts.set(state::load_posts(folder, config));
        return;
    }
    const std::uint64_t base = posts.version();
    posts.modify([&](state::ProjectPosts& lists) {
        auto changed = state::reload_post_file(lists, folder, config, family, file_name);
        if (changed.empty())
            return false;
        lists.last_edit = {base, std::move(changed)};
        return true;
    });
}

} // namespace quill::screens
