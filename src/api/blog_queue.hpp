#pragma once

#include "api/publication.hpp"
#include "api/publish_journal.hpp"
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

// The same, saying what it moved, for Undo.
[[nodiscard]] Result<Publication>
publish_post_recorded(std::string_view project_folder, std::string_view lang,
                      std::string_view file_name, const state::ProjectConfig& config,
                      std::string_view today, ExistingPost existing = ExistingPost::Refuse);

// The file steps of moving a published post back to its queue by the blog's rule: the app's own
// layout to "content/{lang}/queue" with its draft status (the date kept), a generator's by
// mark_site_draft and site_unpublished_file. A queued post of the same name is refused ("File
// exists") or, with ExistingPost::Trash, goes to the trash first. Journaled as a publication is.
[[nodiscard]] Result<Publication>
unpublish_post_files(std::string_view project_folder, std::string_view lang,
                     std::string_view file_name, const state::ProjectConfig& config,
                     ExistingPost existing = ExistingPost::Refuse);

// Runs the site's data script ("node scripts/generate-blog-data.js" in the project folder)
// without blocking the main loop (in the app's own layout, node is started even without the
// script, which then cannot fail). Its failure says why in a line: the first line of its error
// output, else its exit status, "node was not found", or that it ran past its time limit.
async::Task<Result<void>> run_data_script(std::string project_folder, state::ProjectConfig config,
                                          std::chrono::milliseconds limit = DATA_SCRIPT_TIME_LIMIT);

// A publication (or unpublication) done, and how its site data script went: its failure is not
// the publication's, which stays done.
struct PublishOutcome {
    Publication publication;
    Result<void> script{};
};

// Publishes a queued post, then runs the site's data script.
async::Task<Result<PublishOutcome>>
publish_post(std::string project_folder, std::string lang, std::string file_name,
             state::ProjectConfig config, ExistingPost existing = ExistingPost::Refuse,
             std::chrono::milliseconds script_limit = DATA_SCRIPT_TIME_LIMIT);

// Moves a published post back to its queue, then runs the site's data script.
async::Task<Result<PublishOutcome>>
unpublish_post(std::string project_folder, std::string lang, std::string file_name,
               state::ProjectConfig config, ExistingPost existing = ExistingPost::Refuse,
               std::chrono::milliseconds script_limit = DATA_SCRIPT_TIME_LIMIT);

// Moves a queued post and, if there is one, its teaser file to the desktop trash, and says where
// they went so that undo_removal can put them back. Without a usable trash the post stays and the
// error says why.
[[nodiscard]] Result<Removal> delete_queued(std::string_view project_folder, std::string_view lang,
                                            std::string_view file_name,
                                            const state::ProjectConfig& config);

} // namespace quill::api
