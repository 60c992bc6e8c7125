#pragma once

#include "api/publication.hpp"
#include "api/trash.hpp"
#include "base/result.hpp"
#include "state/project_config.hpp"

#include <string>
#include <string_view>

namespace quill::api {

// Writes a new LinkedIn draft into content/{lang}/linkedin/queue as "{slug}.md" and returns its
// path. An existing post of the same slug is never replaced ("File exists").
[[nodiscard]] Result<std::string> save_linkedin_to_queue(std::string_view project_folder,
                                                         std::string_view topic,
                                                         std::string_view lang,
                                                         std::string_view body);
// The same with a given date instead of today's.
[[nodiscard]] Result<std::string>
save_linkedin_to_queue(std::string_view project_folder, std::string_view topic,
                       std::string_view lang, std::string_view body, std::string_view date);

// Replaces the body of the queued post `file_name` with `body`, its front matter kept byte for
// byte, and returns the path written. Only while the file's body is still `opened_body`, the text
// the edit started from: a change made meanwhile by another program is never overwritten unseen.
// The write is atomic and keeps the file's permissions.
[[nodiscard]] Result<std::string>
save_linkedin_edit(std::string_view project_folder, std::string_view lang,
                   std::string_view file_name, std::string_view body, std::string_view opened_body);

// Marks a queued post as posted: it moves to the published directory with its status and date
// rewritten, as one journaled publication (a crash between its steps is finished at the next
// open). A published post of the same name is refused ("File exists") or, with
// ExistingPost::Trash, goes to the desktop trash first.
[[nodiscard]] Result<void> publish_linkedin_post(std::string_view project_folder,
                                                 std::string_view lang, std::string_view file_name,
                                                 const state::ProjectConfig& config,
                                                 ExistingPost existing = ExistingPost::Refuse);
[[nodiscard]] Result<void> publish_linkedin_post(std::string_view project_folder,
                                                 std::string_view lang, std::string_view file_name,
                                                 const state::ProjectConfig& config,
                                                 std::string_view today,
                                                 ExistingPost existing = ExistingPost::Refuse);

// Moves a queued post to the desktop trash and says where it went, for undo_removal; without a
// usable trash it stays.
[[nodiscard]] Result<Removal> delete_linkedin_queued(std::string_view project_folder,
                                                     std::string_view lang,
                                                     std::string_view file_name);

} // namespace quill::api
