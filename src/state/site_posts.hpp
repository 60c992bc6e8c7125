#pragma once

// The posts of a blog made for a static-site generator: found in their folders (subfolders and
// page bundles included), told apart by the generator's own draft and language rules.

#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// The Markdown post files below `dir`, as paths relative to it, sorted. Section pages
// ("_index.md"), hidden folders and a bundle's other Markdown files are left out.
std::vector<std::string> site_markdown_files(const std::filesystem::path& dir);

// The language a post file's name gives by its suffix ("x.fr.md", "b/index.en.md"), if any.
std::optional<std::string> language_suffix(std::string_view relative_path);

// A post's name as a list shows it without a title: the bundle's folder for "x/index.md", else the
// file's own name.
std::string_view site_post_name(std::string_view relative_path);

// The blog lists of every language, read in one pass over the blog's folders, every post named
// by its path relative to the project folder. `today` is "%Y-%m-%d", for the generators that hold
// back posts dated later.
struct LanguageLists {
    std::vector<Post> queue;
    std::vector<Post> published;
};
// By language code; a language without posts may have no entry.
using SiteLists = std::map<std::string, LanguageLists>;
SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today);

} // namespace quill::state
