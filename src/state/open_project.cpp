#include "state/open_project.hpp"

#include "state/leftovers.hpp"
#include "state/post_files.hpp"

namespace quill::state {

OpenProject open_project(std::string_view folder) {
    LoadedProject loaded = load_project(folder);
    OpenProject opened{std::move(loaded.config),
                       {},
                       {.created = loaded.created,
                        .problem = std::move(loaded.problem),
                        .outside = std::move(loaded.outside)}};
    remove_project_leftovers(folder, opened.config);
    opened.posts = load_posts(folder, opened.config);
    return opened;
}

} // namespace quill::state
