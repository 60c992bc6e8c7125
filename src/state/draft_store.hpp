#pragma once

#include "base/result.hpp"
#include "state/posts.hpp"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// "queue" or "published", and back; none for any other name.
std::string_view section_name(Section section);
std::optional<Section> section_from_name(std::string_view name);

// Which post of a project a draft belongs to: a blog post, or a queued LinkedIn post's text.
struct DraftKey {
    std::string lang;
    Section section = Section::Queue;
    std::string file_name;
    Family family = Family::Blog;

    auto operator<=>(const DraftKey&) const = default;
    bool operator==(const DraftKey&) const = default;
};

// The editor's unsaved text of one post, kept on disk so that it outlives a crash.
struct StoredDraft {
    DraftKey key;
    // Byte for byte what the editor holds, whatever the encoding.
    std::string text;
    // text_digest of the file's text the draft was made from: tells whether the file changed since.
    std::string base_digest;
    // Seconds since the epoch of the draft's last write.
    std::int64_t taken_at = 0;

    bool operator==(const StoredDraft&) const = default;
};

// $XDG_STATE_HOME/quilltide, or ~/.local/state/quilltide: what the app keeps of its own.
std::filesystem::path app_state_dir();
// $XDG_STATE_HOME/quilltide/drafts, or ~/.local/state/quilltide/drafts.
std::filesystem::path drafts_dir();

// A project folder however it was spelled ("blog/", "./blog", "~/blog", a link to it):
// canonical_folder's one path.
std::string project_identity(std::string_view folder);

// 64-bit FNV-1a as 16 lowercase hex digits: drafts outlive the build that wrote them, so this must
// never change.
std::string text_digest(std::string_view text);

// Where a draft is kept: one file per project, language, section and file name, named from digests
// so that no file name can lead out of drafts_dir(). Projects are told apart by project_identity.
std::filesystem::path draft_path(std::string_view project_folder, const DraftKey& key);

// Replaces the draft's file atomically, readable by the owner only; missing directories are made
// owner-only too. The error is the OS's text of the failed step.
[[nodiscard]] Result<void> save_draft(std::string_view project_folder, const StoredDraft& draft);
// A draft that is not there counts as removed.
[[nodiscard]] Result<void> remove_draft(std::string_view project_folder, const DraftKey& key);
// Every draft kept for the project, sorted by key. Never fails: a file that cannot be read, or that
// is not exactly where save_draft would have put its draft, is left out.
std::vector<StoredDraft> load_drafts(std::string_view project_folder);

// Removes the temporary files of draft writes that were killed before their rename.
void remove_draft_leftovers();

} // namespace quill::state
