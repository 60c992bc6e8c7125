#pragma once

#include "base/result.hpp"
#include "state/project_bounds.hpp"

#include <string>
#include <vector>

namespace quill::api {

// Where a trashed file went, enough to put it back. The trash paths are empty when the file went
// to the trash but its entry there could not be found: it cannot be restored from here.
struct TrashedFile {
    std::string original_path;  // absolute
    std::string trashed_path{}; // in the trash's "files" directory
    std::string info_path{};    // its ".trashinfo" in the trash's "info" directory

    bool operator==(const TrashedFile&) const = default;
};

// The files one deletion sent to the trash, the post first, then its teaser file if it went too.
struct Removal {
    std::vector<TrashedFile> files;

    bool operator==(const Removal&) const = default;
};

// Moves a file (never a directory) to the desktop trash, where the user can restore it. A missing
// path or a directory fails with the OS's text; a file system without a usable trash fails with
// GIO's description and the file stays where it is.
[[nodiscard]] Result<TrashedFile> move_to_trash(const std::string& path);
// The same, refused for a file whose folder is outside `bounds`.
[[nodiscard]] Result<TrashedFile> move_to_trash(const state::ProjectBounds& bounds,
                                                const std::string& path);

// Moves a trashed file back to its original path and drops its trash entry. Nothing is ever
// replaced: when a file has taken that place again, or the trashed copy is gone, it fails with a
// message naming the file and the trash is left as it was.
[[nodiscard]] Result<void> restore_from_trash(const TrashedFile& file);

// Restores the files of a removal in order. When the post cannot come back, its teaser file stays
// in the trash too.
[[nodiscard]] Result<void> undo_removal(const Removal& removal);

} // namespace quill::api
