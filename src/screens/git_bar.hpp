#pragma once

// The git state of the project in the lists' header, its Sync action, and the commit (and push)
// that follows an operation on posts.

#include "api/git.hpp"
#include "screens/shared_state.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

// Before an operation: what the work tree holds, when the project commits its changes there.
ui::Task<std::optional<api::GitSnapshot>> git_before(std::string folder,
                                                     state::ProjectConfig config);
// After it: commits what it changed with `message`, then pushes when `push`; the header learns
// of it, and of what git said when it refused.
ui::Task<void> git_after(SharedState app, std::optional<api::GitSnapshot> before,
                         std::string message, bool push);

// The branch and what is not on the remote, with Sync; nothing outside a git work tree.
ui::Node GitBar(ui::Scope& s, SharedState app);

} // namespace quill::screens
