#pragma once

#include "api/publication.hpp"
#include "api/trash.hpp"
#include "async/task.hpp"
#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace quill::api {

// How long the site's data script may run before it is killed.
constexpr std::chrono::milliseconds DATA_SCRIPT_TIME_LIMIT = std::chrono::seconds(120);

// Whether the first block of the Markdown, after any blank lines, is a level-1 heading (ATX or
// Setext).
bool begins_with_h1(std::string_view markdown);

// Writes a new draft into the language's queue as "{queue}/{slug}.md" and returns that path. An
// existing post of the same slug is never replaced ("File exists"). The title goes in as the first
// heading unless the body begins with one of its own.
[[nodiscard]] Result<std::string>
save_to_queue(std::string_view project_folder, std::string_view title, std::string_view description,
              std::string_view lang, std::string_view body, const state::ProjectConfig& config);
// The same with a given date instead of today's.
[[nodiscard]] Result<std::string>
save_to_queue(std::string_view project_folder, std::string_view title, std::string_view description,
              std::string_view lang, std::string_view body, const state::ProjectConfig& config,
              std::string_view date);

// Writes (or replaces) the teaser file beside the post at `post_path`.
[[nodiscard]] Result<void> save_social(std::string_view post_path,
                                       const state::SocialPosts& social);
// The same where the project keeps the post's teasers (`state::teaser_file`).
[[nodiscard]] Result<void> save_social(std::string_view project_folder,
                                       const state::ProjectConfig& config,
                                       std::string_view post_path,
                                       const state::SocialPosts& social);

// The file steps of a publication: the queued post moves to the published directory with its
// status and date rewritten, and its teaser file follows it. A published post of the same name is
// refused ("File exists", both posts stay as they were) or, with ExistingPost::Trash, goes to the
// desktop trash with its teaser file first.
[[nodiscard]] Result<void> publish_post_files(std::string_view project_folder,
                                              std::string_view lang, std::string_view file_name,
                                              const state::ProjectConfig& config,
                                              std::string_view today,
                                              ExistingPost existing = ExistingPost::Refuse);

// Publishes a queued post, then runs the site's data script ("node
// scripts/generate-blog-data.js" in the project folder) without blocking the main loop. The
// script's absence, failure or time-out is not an error of the publication.
async::Task<Result<void>>
publish_post(std::string project_folder, std::string lang, std::string file_name,
             state::ProjectConfig config, ExistingPost existing = ExistingPost::Refuse,
             std::chrono::milliseconds script_limit = DATA_SCRIPT_TIME_LIMIT);

// Moves a queued post and, if there is one, its teaser file to the desktop trash, and says where
// they went so that undo_removal can put them back. Without a usable trash the post stays and the
// error says why.
[[nodiscard]] Result<Removal> delete_queued(std::string_view project_folder, std::string_view lang,
                                            std::string_view file_name,
                                            const state::ProjectConfig& config);

} // namespace quill::api
