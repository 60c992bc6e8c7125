#pragma once

#include "base/result.hpp"
#include "state/project_config.hpp"

#include <string>
#include <string_view>

namespace quill::api {

// Saves the editor's text of a post as "{file_name}" in the language's configured queue directory
// and returns the path written. The write is atomic (a temporary file renamed into place) and
// keeps an existing file's permissions (a symlinked post is written through the link, which stays);
// a missing directory is not created. An existing file is
// replaced only while its bytes are still `opened_text`, the text the editor started from, so that
// a change made by another program, or another post of that name, is never overwritten unseen.
[[nodiscard]] Result<std::string> save_post_edit(std::string_view project_folder,
                                                 std::string_view lang, std::string_view file_name,
                                                 std::string_view text,
                                                 std::string_view opened_text,
                                                 const state::ProjectConfig& config);

} // namespace quill::api
