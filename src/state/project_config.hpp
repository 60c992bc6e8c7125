#pragma once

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

    bool operator==(const ProjectConfig&) const = default;

    static ProjectConfig defaults();
    // Never fails; may create or complete the project file with a detected layout.
    static ProjectConfig load(std::string_view project_folder);
    // Blog (queue, published) directories of a language; they need not exist.
    DirPair resolve_paths(std::string_view project_folder, std::string_view lang) const;
};

// LinkedIn (queue, published) directories: always below content/{lang}/linkedin.
DirPair resolve_linkedin_paths(std::string_view project_folder, std::string_view lang);

// Whether the first-listed ".md" entry of the directory begins with "---".
bool dir_has_md_with_frontmatter(const std::filesystem::path& dir);

// The project file's text: none when it is unusable.
std::optional<ProjectConfig> parse_project_yaml(std::string_view text);
std::string serialize_project_yaml(const ProjectConfig& config);

} // namespace quill::state
