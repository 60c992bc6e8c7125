#pragma once

// Scheduled publication: a queued post given a time ("publish_at" in its front matter) is
// published by `quilltide --publish-due` once that time has come.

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

} // namespace quill::api
