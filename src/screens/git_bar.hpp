#pragma once

// The git state of the project in the lists' header, its Sync action, and the commit (and push)
// that follows an operation on posts.

#include "api/git.hpp"
#include "screens/shared_state.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

// Where the commits that follow the editor's and a generation's changes say how they went, and
// the tasks they run as: those of the lists, which outlive the panel that started them.
struct GitCommits {
    ui::Signal<GitNews> news;
    ui::TaskOwner work;
    bool operator==(const GitCommits&) const = default;
};

// Before an operation: what the work tree holds, when the project commits its changes there.
ui::Task<std::optional<api::GitSnapshot>> git_before(std::string folder,
                                                     state::ProjectConfig config);
// After it: commits what it changed with `message`, then pushes when `push`; the header learns
// of it, and of what git said when it refused.
ui::Task<void> git_after(SharedState app, std::optional<api::GitSnapshot> before,
                         std::string message, bool push);
ui::Task<void> git_after(ui::Signal<GitNews> news, std::optional<api::GitSnapshot> before,
                         std::string message, bool push);

// After an operation that changed the disk at once and knows the files it wrote or removed
// (absolute paths): commits those, when the project commits its changes. It follows the change
// as a task of its own, so that the change never waits for git.
ui::Task<void> git_commit_files(ui::Signal<GitNews> news, std::string folder,
                                state::ProjectConfig config, std::vector<std::string> files,
                                std::string message);

// Whether a Publish in `folder` asks "Push after publishing?": its commits are made and the
// project file does not say.
[[nodiscard]] bool push_undecided(std::string_view folder, const state::ProjectConfig& config);
// Has the list ask it, once the Publish's commit is made.
void ask_push(const SharedState& app);
// The question in the list's status line while it is asked: "Push" and "Not now" answer for this
// time, "Always" and "Never" for good (in the project file).
ui::Node push_question(const SharedState& app, ui::TaskOwner work);

// The branch and what is not on the remote, with Sync; nothing outside a git work tree.
ui::Node GitBar(ui::Scope& s, SharedState app);

} // namespace quill::screens
