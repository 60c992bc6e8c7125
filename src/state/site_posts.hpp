#pragma once

// The posts of a blog made for a static-site generator: found in their folders (subfolders and
// page bundles included), told apart by the generator's own draft and language rules.

#include "state/folder_walk.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// The post files of the generator below `dir`, as paths relative to it, sorted. Section pages
// ("_index.md"), hidden folders and a bundle's other Markdown files are left out.
std::vector<std::string> site_markdown_files(const std::filesystem::path& dir,
                                             const SiteKind& kind);
// The same as one of the walks of an open, which entered only folders inside its project.
std::vector<std::string> site_markdown_files(const std::filesystem::path& dir, const SiteKind& kind,
                                             WalkBudget& budget);

// The language a post file's name gives by its suffix ("x.fr.md", "b/index.en.md"), if any.
std::optional<std::string> language_suffix(std::string_view relative_path);

// Where a generator's blog keeps the teaser of the post `relative_path` (relative to the project):
// below ".quilltide/teasers", mirroring the post's path, where no generator builds it.
std::string site_teaser_file(std::string_view relative_path);

// The blog lists of every language, read in one pass over the blog's folders, every post named
// by its path relative to the project folder. `today` is "%Y-%m-%d", for the generators that hold
// back posts dated later.
struct LanguageLists {
    std::vector<Post> queue;
    std::vector<Post> published;
};
struct SiteLists {
    std::map<std::string, LanguageLists> langs;
    // Teasers found beside their posts (relative to the project), where the generator would
    // publish them: the open moves them to their own folder.
    std::vector<std::string> teasers_beside_posts;
};
SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today);
SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today, WalkBudget& budget);

// Moves the teasers found beside posts to their own folder (each by one rename, the post left
// as it is; one already there is not replaced) and gives their posts the teasers moved.
void move_teasers_beside_posts(std::string_view project_folder, SiteLists& lists);

} // namespace quill::state
