#pragma once

#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// What opening a project found out about its project file, for the notice the window shows.
struct ProjectFileReport {
    // This open wrote the project file for the first time (what it recorded is `config`).
    bool created = false;
    // Why the blog could not be read as its generator sees it (a config that does not parse:
    // "hugo.toml, line 3: ..."), or why the project file was not used; nothing was written then.
    std::string problem;
    // What the open did on its own that the user is told once ("Publishing … was interrupted; …").
    std::vector<std::string> notices{};
    // Folders the project file names outside the project, not used (as the file names them).
    std::vector<std::string> outside{};

    bool operator==(const ProjectFileReport&) const = default;
};

// A project as the app holds it while it is open: its project file, read once, and its posts.
struct OpenProject {
    ProjectConfig config;
    ProjectPosts posts;
    ProjectFileReport report{};
};

// Opens `folder`: reads its project file (which records the layout the first time), tidies the
// temporary files an interrupted write left in its folders, then reads every list.
[[nodiscard]] OpenProject open_project(std::string_view folder);

} // namespace quill::state
