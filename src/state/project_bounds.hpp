#pragma once

// The folders the app may write in for one project: the project folder and the folders outside
// it that the user allowed. Every write, rename and trash of posts, teasers and the project file
// goes through a check here.

#include "base/result.hpp"
#include "state/file_io.hpp"
#include "state/project_config.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

class ProjectBounds {
  public:
    // `allowed` as the project file names them: absolute, or relative to the project folder.
    explicit ProjectBounds(std::string_view project_folder,
                           const std::vector<std::string>& allowed = {});
    ProjectBounds(std::string_view project_folder, const ProjectConfig& config);

    // Whether `folder` (which need not exist yet) resolves, links followed, below a root.
    [[nodiscard]] bool holds_folder(const std::filesystem::path& folder) const;
    // A file at `target` may be made, replaced, renamed or removed: its real parent is inside.
    [[nodiscard]] Result<void> check(const std::filesystem::path& target) const;
    // The same for the file a symlink chain at `target` ends at (what a write through links
    // changes).
    [[nodiscard]] Result<void> check_through_links(const std::filesystem::path& target) const;

  private:
    std::vector<std::filesystem::path> roots_;
};

// "Refused: <path> is outside the project."
[[nodiscard]] std::string outside_project_message(const std::filesystem::path& path);

// write_file_atomic and StagedFile::create, refused for a target outside `bounds`.
[[nodiscard]] Result<void> write_inside(const ProjectBounds& bounds,
                                        const std::filesystem::path& target, std::string_view data,
                                        Existing existing, mode_t mode = 0666);
[[nodiscard]] Result<StagedFile> stage_inside(const ProjectBounds& bounds,
                                              const std::filesystem::path& target,
                                              std::string_view data, Existing existing,
                                              mode_t mode = 0666);

// Whether a post file is a symlink whose file lies outside `bounds`: it is opened read-only.
[[nodiscard]] bool is_linked_outside(const ProjectBounds& bounds,
                                     const std::filesystem::path& post);

// A folder a project file names that resolves outside the project, left out of its layout.
struct OutsideFolder {
    std::string path; // as the project file names it

    bool operator==(const OutsideFolder&) const = default;
};

// Sets aside the content folders and static folders of `config` that are absolute, climb with
// "..", or resolve outside the project, unless the project file allows them: a language with such
// a folder leaves the layout (kept in `config.set_aside`, so that writing the file keeps it).
// Returns the folders set aside.
std::vector<OutsideFolder> set_aside_outside_folders(std::string_view project_folder,
                                                     ProjectConfig& config);

// "quilltide.yaml names a folder outside the project: <path> — it is not used."
[[nodiscard]] std::string outside_folder_text(std::string_view path);

} // namespace quill::state
