#pragma once

#include "base/result.hpp"
#include "state/folder_walk.hpp"
#include "state/site_rules.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quill::state {

struct LangPaths {
    std::string queue;
    std::string blog;

    bool operator==(const LangPaths&) const = default;
};

struct ContentPaths {
    std::unordered_map<std::string, LangPaths> langs;

    bool operator==(const ContentPaths&) const = default;
};

// (queue directory, published directory)
using DirPair = std::pair<std::filesystem::path, std::filesystem::path>;

// The project file, in the project folder.
inline constexpr std::string_view PROJECT_FILE_NAME = "quilltide.yaml";
// The app's own folder in a generator's blog: no generator builds a dot-folder into the site.
inline constexpr std::string_view APP_FOLDER = ".quilltide";
// The layout assumed when nothing else is known: content/{lang}/{queue,blog}, and LinkedIn posts
// in content/{lang}/linkedin/{queue,published}.
inline constexpr std::string_view CONTENT_DIR = "content";
inline constexpr std::string_view FALLBACK_QUEUE = "queue";
inline constexpr std::string_view FALLBACK_PUBLISHED = "blog";
inline constexpr std::string_view LINKEDIN_DIR = "linkedin";
inline constexpr std::string_view LINKEDIN_QUEUE = "queue";
inline constexpr std::string_view LINKEDIN_PUBLISHED = "published";

// What the project file names but the app does not use: folders outside the project that the
// user has not allowed. Kept so that writing the file back keeps them.
struct SetAside {
    ContentPaths paths;
    std::vector<std::string> static_dirs;

    bool operator==(const SetAside&) const = default;
};

// The project file "quilltide.yaml".
struct ProjectConfig {
    std::string site_name;
    std::string site_url;
    std::string author;
    std::vector<std::string> default_tags;
    std::string system_prompt;
    bool social_enabled = true;
    std::optional<ContentPaths> content_paths;
    // Folders served from the site root, relative to the project ("" is the project itself), in
    // lookup order; none when the file names none (then they are detected).
    std::optional<std::vector<std::string>> static_dirs{};
    // Set for a blog made for a static-site generator: then a post's file name is its path
    // relative to the project folder, and drafts follow the generator's rules.
    std::optional<SiteRules> site{};
    // Folders outside the project that the user allowed the app to use, as the file names them.
    std::vector<std::string> allowed_outside{};
    // Not read from the file as such: set by load_project.
    SetAside set_aside{};
    // In a git work tree: whether operations commit the files they changed (none: yes), and
    // whether Publish pushes after (none: not asked yet, no).
    std::optional<bool> commit_changes{};
    std::optional<bool> push_after_publishing{};
    // A timer publishes the scheduled posts when their time comes, without the window.
    std::optional<bool> publish_automatically{};

    bool operator==(const ProjectConfig&) const = default;

    // What the blog's kind does: its generator's row, or the app's own layout's.
    const SiteKind& kind() const { return site ? site->kind() : own_layout_kind(); }

    static ProjectConfig defaults();
    // Never fails; may create or complete the project file with a detected layout.
    static ProjectConfig load(std::string_view project_folder);
    // Blog (queue, published) directories of a language; they need not exist.
    DirPair resolve_paths(std::string_view project_folder, std::string_view lang) const;
    // The file of a listed blog post: below its list's folder, or, for a generator's blog, below
    // the project folder.
    std::filesystem::path post_path(std::string_view project_folder, std::string_view lang,
                                    bool queued, std::string_view file_name) const;
    // The name the lists give the post at `post_path`: its path relative to the project in a
    // generator's blog, its file name otherwise.
    std::string list_name(std::string_view project_folder,
                          const std::filesystem::path& post_path) const;
    // The languages the blog has posts in, when it is known to have only some.
    bool has_language(std::string_view lang) const;
    // The languages of the blog, in the order its tabs show them: the app's own layout has "fr"
    // and "en" and any other of its content folders; a generator's blog its main language first,
    // then the others by code.
    std::vector<std::string> languages() const;
};

// What reading a project's file found: the project as it stands, whether this read wrote the file
// for the first time, and why the blog could not be read as its generator sees it (a config that
// does not parse: "hugo.toml, line 3: ..."; nothing is written then).
struct LoadedProject {
    ProjectConfig config;
    bool created = false;
    std::string problem;
    // Folders the file names outside the project, left out (as the file names them).
    std::vector<std::string> outside{};
};
// As ProjectConfig::load, with what it found.
LoadedProject load_project(std::string_view project_folder);
// The same, its walks counted in `walks`.
LoadedProject load_project(std::string_view project_folder, WalkBudget& walks);

// Where the project file of `config`'s project is read and written: in the project folder for the
// app's own layout, in ".quilltide/" for a generator's blog (which would publish it otherwise).
std::filesystem::path project_file_path(std::string_view project_folder,
                                        const ProjectConfig& config);
// Writes the project file where project_file_path says, atomically.
[[nodiscard]] Result<void> write_project_file(std::string_view project_folder,
                                              const ProjectConfig& config);

// LinkedIn (queue, published) directories: always below content/{lang}/linkedin.
DirPair resolve_linkedin_paths(std::string_view project_folder, std::string_view lang);

// Whether the first-listed ".md" entry of the directory begins with "---".
bool dir_has_md_with_frontmatter(const std::filesystem::path& dir);

// The languages and their queue and published directories found in `folder` (none when nothing
// looks like a blog's content): one folder per language, else a flat folder of posts.
ContentPaths detect_layout(const std::filesystem::path& folder);
ContentPaths detect_language_layout(const std::filesystem::path& folder);
ContentPaths detect_flat_layout(const std::filesystem::path& folder);
// The same as part of an open: folders outside the project are not looked at.
ContentPaths detect_language_layout(const std::filesystem::path& folder, WalkBudget& walks);
ContentPaths detect_flat_layout(const std::filesystem::path& folder, WalkBudget& walks);

// The project file's text: none when it is unusable.
std::optional<ProjectConfig> parse_project_yaml(std::string_view text);
// The same, with why it is unusable ("it is not valid YAML (line 3: ...)").
Result<ProjectConfig> read_project_yaml(std::string_view text);
std::string serialize_project_yaml(const ProjectConfig& config);

} // namespace quill::state
