#pragma once

#include "state/folder_walk.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <cstdint>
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
    // Why the lists may be incomplete: the open stopped reading at its limit of entries.
    std::string notice{};
    // While an open goes on in the background, its number (the lists are not read yet); 0 when
    // the lists are those of the last open.
    std::uint64_t reading = 0;

    bool operator==(const ProjectFileReport&) const = default;
};

// A project as the app holds it while it is open: its project file, read once, and its posts.
struct OpenProject {
    ProjectConfig config;
    ProjectPosts posts;
    ProjectFileReport report{};
};

// Opens `folder`: reads its project file (which records the layout the first time), tidies the
// temporary files an interrupted write left in its folders, then reads every list. Its walks read
// at most `max_entries` entries in all; the report's notice says when they stopped there.
[[nodiscard]] OpenProject open_project(std::string_view folder,
                                       std::size_t max_entries = MAX_WALK_ENTRIES);

} // namespace quill::state
