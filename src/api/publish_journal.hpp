#pragma once

// A publication moves a post in several steps (its new text put in place, the queued file removed,
// its teaser and asset folder moved). A note of intent, written before the first step and removed
// after the last, tells the next open which publication a crash cut short, so that it can finish
// that one and touch no other post kept in both places.

#include "api/trash.hpp"
#include "base/result.hpp"
#include "state/project_config.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

// One publication under way. Paths are relative to the project folder.
struct PublishIntent {
    std::string title;
    std::string source;
    std::string destination;
    // The published text's state::text_digest and size: tell a whole published copy from an older
    // post.
    std::string published_digest;
    std::uint64_t published_size = 0;
    // The teaser's queued and published places; empty when the post's teaser does not move.
    std::string source_teaser{};
    std::string destination_teaser{};
    // Whether the post's asset folder follows it (a generator's blog).
    bool asset_folder = false;
    // The move takes a published post back to its queue (Unpublish, Undo after Publish).
    bool back_to_queue = false;

    bool operator==(const PublishIntent&) const = default;
};

// Where the note is kept: in the project's ".quilltide/" for a generator's blog, in
// $XDG_STATE_HOME/quilltide/publishing/ (one file per project) for the app's own layout; never in a
// folder the generator builds.
std::filesystem::path publish_journal_path(std::string_view project_folder,
                                           const state::ProjectConfig& config);

// Writes the note atomically (replacing an earlier one).
[[nodiscard]] Result<void> record_publish_intent(const std::filesystem::path& journal,
                                                 const PublishIntent& intent);
// None when there is no note, or one that does not read as ours.
std::optional<PublishIntent> read_publish_intent(const std::filesystem::path& journal);

// What a journaled publication moves.
struct PublishMove {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::function<std::string(std::string_view)> rewrite;
    // The files a published post of the same name brings along, trashed before the move.
    std::vector<std::filesystem::path> trashed_first{};
    // Empty: no teaser moves.
    std::filesystem::path source_teaser{};
    std::filesystem::path destination_teaser{};
    bool asset_folder = false;
    bool back_to_queue = false;
};

// What a finished move did, kept so that Undo can put the post back as it was.
struct Publication {
    // Its note: the places, and the moved text's digest and size.
    PublishIntent moved;
    std::string original_text;
    // Whether a teaser was there to follow the post.
    bool teaser_moved = false;
    // The post of the same name it replaced (and its teaser), in the trash.
    Removal replaced{};

    bool operator==(const Publication&) const = default;
};

// Runs the publication's file steps with its note around them. When a step fails before the
// published text is in place, the note goes and nothing else changed; after that, the note stays
// for the next open to finish.
[[nodiscard]] Result<Publication> publish_journaled(std::string_view project_folder,
                                                    const state::ProjectConfig& config,
                                                    const PublishMove& move);

// The record of a post rewritten where it is (a generator's draft flag): source and destination
// are the same file.
Publication rewritten_in_place(std::string_view project_folder, const std::filesystem::path& post,
                               std::string original_text, std::string_view new_text);

// Puts a moved or rewritten post back: its original bytes at its original place, its teaser and
// asset folder with it, through the same journaled move, then the post it replaced back from the
// trash. Refused, with nothing changed, when the moved copy is no longer the one the move wrote
// ("<path> changed since; it stays as it is.").
[[nodiscard]] Result<void> undo_publication(std::string_view project_folder,
                                            const state::ProjectConfig& config,
                                            const Publication& done);

// "Publishing <title> was interrupted; the queued copy went to the trash."
std::string interrupted_publication_notice(std::string_view title);
// "Unpublishing <title> was interrupted; the published copy went to the trash."
std::string interrupted_unpublication_notice(std::string_view title);

// At open: finishes the publication a crash cut short, if the note names one whose published copy
// is whole: the queued copy (and a teaser left in both places) goes to the desktop trash, a teaser
// or asset folder not yet moved follows the post. A publication that never put its copy in place
// changed nothing to undo. Returns the notice to show once, or none when nothing went to the
// trash. Without a usable trash the note stays for the next open.
std::optional<std::string> finish_interrupted_publication(std::string_view project_folder,
                                                          const state::ProjectConfig& config);

} // namespace quill::api
