#include "state/open_project.hpp"

#include "state/leftovers.hpp"
#include "state/post_files.hpp"

namespace quill::state {

OpenProject open_project(std::string_view folder, std::size_t max_entries) {
    // One budget for every walk of the open: a hostile tree costs the limit, once.
    WalkBudget walks(std::filesystem::path(folder), max_entries);
    LoadedProject loaded = load_project(folder, walks);
    OpenProject opened{std::move(loaded.config),
                       {},
                       {.created = loaded.created,
                        .problem = std::move(loaded.problem),
                        .outside = std::move(loaded.outside)}};
    for (const std::string& allowed : opened.config.allowed_outside) {
        const std::filesystem::path named(allowed);
        walks.allow(named.is_absolute() ? named : std::filesystem::path(folder) / named);
    }
    remove_project_leftovers(folder, opened.config);
    opened.posts = load_posts(folder, opened.config, walks);
    if (walks.stopped())
        opened.report.notice = walk_stopped_notice(walks.max_entries());
    return opened;
}

} // namespace quill::state
