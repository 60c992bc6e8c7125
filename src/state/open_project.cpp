#include "state/open_project.hpp"

#include "state/leftovers.hpp"
#include "state/post_files.hpp"

#include <filesystem>

namespace quill::state {

OpenProject open_project(std::string_view folder) {
    std::error_code ec;
    const bool had_file =
        std::filesystem::exists(std::filesystem::path(folder) / PROJECT_FILE_NAME, ec) ||
        std::filesystem::exists(std::filesystem::path(folder) / APP_FOLDER / PROJECT_FILE_NAME, ec);
    OpenProject opened{ProjectConfig::load(folder), {}};
    opened.report.created =
        !had_file && std::filesystem::exists(project_file_path(folder, opened.config), ec);
    remove_project_leftovers(folder, opened.config);
    opened.posts = load_posts(folder, opened.config);
    return opened;
}

} // namespace quill::state
