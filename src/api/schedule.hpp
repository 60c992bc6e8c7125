#pragma once

// Scheduled publication: a queued post given a time ("publish_at" in its front matter) is
// published by `quilltide --publish-due` once that time has come.

#include "api/git.hpp"
#include "async/task.hpp"
#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

// The queued post's text with its publication time set to `at` ("YYYY-MM-DDTHH:MM") or, with
// none, its schedule removed; nothing else of the file changes.
[[nodiscard]] Result<std::string> scheduled_text(std::string_view text,
                                                 std::optional<std::string_view> at);

// Writes that text to the queued post `file_name` of `lang`, refusing a time that is not of that
// form or a post that is not a queued one, and one whose file changed since it was read
// (`opened_text`).
[[nodiscard]] Result<void> schedule_post(std::string_view project_folder, std::string_view lang,
                                         std::string_view file_name, std::string_view opened_text,
                                         std::optional<std::string_view> at,
                                         const state::ProjectConfig& config);

// A queued post whose time has come.
struct DuePost {
    std::string lang;
    std::string file_name;
    std::string title;
    std::string scheduled;
    bool operator==(const DuePost&) const = default;
};

// The queued posts scheduled at `now` or before, oldest first.
[[nodiscard]] std::vector<DuePost> due_posts(const state::ProjectPosts& posts,
                                             std::string_view now);

// What publishing one due post came to: its line for the terminal ("Published: <title>",
// "Not published: <title>: <why>") and whether it failed.
struct DueOutcome {
    DuePost post;
    std::string line;
    bool failed = false;
};

// Publishes every post of the project whose time has come at `now`, as the Publish button does:
// the files, the site script, and where the project commits (and pushes) its changes, the commit
// of what the publication changed. A post that fails leaves the others to go on.
async::Task<std::vector<DueOutcome>> publish_due(std::string project_folder, std::string now,
                                                 GitLimits git_limits = {});

} // namespace quill::api
