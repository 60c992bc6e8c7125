#pragma once

#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <string_view>

namespace quill::state {

// A project as the app holds it while it is open: its project file, read once, and its posts.
struct OpenProject {
    ProjectConfig config;
    ProjectPosts posts;
};

// Opens `folder`: reads its project file (which records the layout the first time), tidies the
// temporary files an interrupted write left in its folders, then reads every list.
[[nodiscard]] OpenProject open_project(std::string_view folder);

} // namespace quill::state
