#pragma once

#include "base/result.hpp"

#include <string>

namespace quill::api {

// Moves a file (never a directory) to the desktop trash, where the user can restore it. A missing
// path or a directory fails with the OS's text; a file system without a usable trash fails with
// GIO's description and the file stays where it is.
[[nodiscard]] Result<void> move_to_trash(const std::string& path);

} // namespace quill::api
