#pragma once

// The user's own `git`, run on a project folder that is inside a work tree: its state, commits of
// exactly the files an operation changed, push and sync. Git runs off the main loop with a time
// limit, without a terminal (no prompt, ssh in batch mode, no input), with the app's child
// environment; only its machine-readable output is parsed. Errors carry git's own text.

#include "async/task.hpp"
#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

struct GitLimits {
    // Commands that stay on this machine, and those that reach a remote.
    std::chrono::milliseconds local{std::chrono::seconds(30)};
    std::chrono::milliseconds network{std::chrono::seconds(90)};
};

// What `git status --porcelain=v2 --branch` says.
struct GitStatus {
    std::string branch;     // empty when HEAD is detached
    std::string commit;     // HEAD's id, empty before the first commit
    std::string upstream{}; // "origin/main"; empty when the branch has none
    int ahead = 0;
    int behind = 0;
    int changes = 0;   // files not committed: changed, staged or untracked
    int conflicts = 0; // files left unmerged

    bool detached() const { return branch.empty(); }
    bool operator==(const GitStatus&) const = default;
};

// The porcelain v2 text with -z; what it cannot read is left out.
[[nodiscard]] GitStatus parse_git_status(std::string_view text);

// The header's line: "main · 2 changes not committed · 1 commit not pushed", "behind by 3".
[[nodiscard]] std::string describe_git_status(const GitStatus& status);

// The work tree's top folder that holds `folder`, found on disk ('.git' folder or file) without
// running git; none when the folder is not in one.
[[nodiscard]] std::optional<std::string> find_work_tree(std::string_view folder);

// The line of a git error that says what went wrong, as the status line shows it.
[[nodiscard]] std::string first_line(std::string_view text);

// The state of the work tree that holds `folder`.
async::Task<Result<GitStatus>> git_status(std::string folder, GitLimits limits = {});

// The files not committed in a work tree, each with what they were like, to tell afterwards which
// files an operation changed.
struct GitSnapshot {
    std::string top;
    std::map<std::string, std::string> dirty; // path from `top` -> status and file stamp
};
async::Task<Result<GitSnapshot>> git_snapshot(std::string folder, GitLimits limits = {});

// The paths (from the top) whose state differs between two snapshots.
[[nodiscard]] std::vector<std::string> changed_between(const GitSnapshot& before,
                                                       const GitSnapshot& after);

// Commits exactly `paths` (from `top`; a file that left the work tree is committed as removed)
// with `message`, through an index of its own: whatever else the user changed or staged stays as
// it was. The user's hooks run; a path ignored or unchanged is left out. False when there was
// nothing to commit.
async::Task<Result<bool>> commit_paths(std::string top, std::vector<std::string> paths,
                                       std::string message, GitLimits limits = {});

// Pushes the current branch to its upstream. A detached HEAD is refused.
async::Task<Result<void>> git_push(std::string folder, GitLimits limits = {});

// commit_paths, then (when `push`) git_push: what an operation on posts does to the repository.
async::Task<Result<void>> commit_and_push(std::string top, std::vector<std::string> paths,
                                          std::string message, bool push, GitLimits limits = {});
// The same for every path whose state changed since `before` was taken.
async::Task<Result<void>> commit_since(GitSnapshot before, std::string message, bool push,
                                       GitLimits limits = {});

// Fetches, fast-forwards when the upstream moved ahead (never a merge or a rebase), then pushes
// what the remote does not have. Says what it did ("Up to date.", "Pulled 2 commits, pushed 1.").
async::Task<Result<std::string>> git_sync(std::string folder, GitLimits limits = {});

} // namespace quill::api
