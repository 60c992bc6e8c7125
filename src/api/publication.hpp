#pragma once

#include "api/trash.hpp"
#include "base/calendar.hpp"
#include "base/result.hpp"
#include "state/post_files.hpp"
#include "state/project_bounds.hpp"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quill::api {

using quill::today_local;

// The publication rewrite of a post text: within the front matter only, the draft status becomes
// the published one and the first "date:" line becomes `date: "{today}"`, unless it names a later
// day, which is kept. The body is never touched, and a text without front matter comes back
// unchanged.
std::string mark_published(std::string_view text, std::string_view today);
// Whether `date` (a post's date as written) is a calendar date after `today`.
bool is_later_date(const std::string* date, std::string_view today);
// The way back, for the app's own layout: the first "status:" line of the front matter, whatever
// it said, becomes the draft status; every other byte stays.
std::string mark_draft(std::string_view text);

// Names from outside input must stay one plain component below their directory.
[[nodiscard]] Result<void> check_lang_code(std::string_view lang);
[[nodiscard]] Result<void> check_file_name(std::string_view file_name);
// A relative path of plain components ("_posts/2019/x.md"): a generator's blog names its posts so.
[[nodiscard]] Result<void> check_post_path(std::string_view relative);

// A blog post's name as the project's lists hold it: a file name in the app's own layout, a path
// below the project in a generator's blog.
[[nodiscard]] Result<void> check_post_name(const state::ProjectConfig& config,
                                           std::string_view file_name);

// File steps shared by the blog and LinkedIn operations; errors are the OS's text. Each of these
// and the moves below refuses a folder or file outside `bounds` and changes nothing then.
[[nodiscard]] Result<void> make_directories(const state::ProjectBounds& bounds,
                                            const std::filesystem::path& dir);
[[nodiscard]] Result<void> remove_file(const state::ProjectBounds& bounds,
                                       const std::filesystem::path& path);

// "Refused: <path> is a link to a file outside the project; it is opened read-only."
[[nodiscard]] Result<void> check_not_linked_outside(const state::ProjectBounds& bounds,
                                                    const std::filesystem::path& post);

// What a publication does when a published post of the same name is already there.
enum class ExistingPost {
    // Fails with "File exists"; both posts stay as they were.
    Refuse,
    // The published post (with what belongs to it) goes to the desktop trash, then the
    // publication runs as usual.
    Trash,
};

// Moves a queued post to `destination` in `published_dir` (created first), rewritten by
// mark_published. Once the new text is written (under a temporary name), those of the
// `trashed_first` files that exist go to the trash in order, unless the destination is the source
// itself (one folder configured for both); a trash failure stops the move there. An existing
// destination is never overwritten: the move fails with "File exists" and both files stay as they
// were.
[[nodiscard]] Result<void>
move_to_published(const state::ProjectBounds& bounds, const std::filesystem::path& source,
                  const std::filesystem::path& published_dir,
                  const std::filesystem::path& destination, std::string_view today,
                  std::span<const std::filesystem::path> trashed_first = {});

// The same move with any rewrite of the text.
[[nodiscard]] Result<void>
move_rewritten(const state::ProjectBounds& bounds, const std::filesystem::path& source,
               const std::filesystem::path& published_dir, const std::filesystem::path& destination,
               const std::function<std::string(std::string_view)>& rewrite,
               std::span<const std::filesystem::path> trashed_first = {});

// The steps of move_rewritten once the published text is known: written under a temporary name,
// the `trashed_first` files trashed, the text moved into place, then the source removed. Says
// where the trashed files went, the last of them (the replaced post) first.
[[nodiscard]] Result<Removal> move_text(const state::ProjectBounds& bounds,
                                        const std::filesystem::path& source,
                                        const std::filesystem::path& published_dir,
                                        const std::filesystem::path& destination,
                                        std::string_view published_text,
                                        std::span<const std::filesystem::path> trashed_first = {});

// The teaser follows its moved post, if it has one (parents made as needed); a failure here never
// undoes or fails the publication.
void move_teaser_file(const state::ProjectBounds& bounds, const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// A post's asset folder ("x/" beside "x.md") follows it to its new place, when it has one and
// nothing is there yet; a failure leaves it where it was.
void move_asset_folder(const state::ProjectBounds& bounds, const std::filesystem::path& source_post,
                       const std::filesystem::path& destination_post);

using state::teaser_path_for;

} // namespace quill::api
