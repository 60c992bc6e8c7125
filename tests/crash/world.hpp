#pragma once

// The folders one crash or fault round works on, the operations it may interrupt, and what each
// operation is allowed to leave behind.

#include "base/result.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quill::crash {

enum class OpKind { Edit, Publish, Delete, Settings, ProjectFile, Unpublish };
inline constexpr OpKind ALL_OPS[] = {OpKind::Edit,     OpKind::Publish,     OpKind::Delete,
                                     OpKind::Settings, OpKind::ProjectFile, OpKind::Unpublish};
const char* op_name(OpKind kind);

// One operation with its variant: which family (blog or LinkedIn) and whether a published post of
// the same name is already there (refused or sent to the trash).
struct Op {
    OpKind kind = OpKind::Edit;
    bool linkedin = false;
    bool existing = false;
    bool trash_existing = false;
    std::string describe() const;
};

// Path (relative to the round's root) to its content; a symlink reads "-> target".
using Snapshot = std::map<std::string, std::string>;

// What a round may find at a path after the operation ran or was cut short: one of the listed
// contents (none meaning the path is absent). Paths the operation does not touch must stay as
// they were. `survivors` lists contents that must still exist whole in at least one place.
struct Allowed {
    std::map<std::string, std::vector<std::optional<std::string>>> paths;
    std::vector<std::vector<std::pair<std::string, std::string>>> survivors;
    // When the operation ran to its end: its result, then the state it must leave.
    std::optional<std::string> error_when_done;
    std::map<std::string, std::optional<std::string>> state_when_done;
};

struct World {
    std::filesystem::path root;
    // Symlinks for config.json, quilltide.yaml and the French blog queue.
    bool linked = false;
    std::string today;

    std::filesystem::path project() const { return root / "project"; }
    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path config_home() const { return root / "config"; }
    std::filesystem::path trash_files() const { return home() / "data" / "Trash" / "files"; }
    // Real locations, relative to root.
    std::string queue_fr() const;
    std::string blog_fr() const;
    std::string linkedin_queue_fr() const { return "project/content/fr/linkedin/queue"; }
    std::string linkedin_published_fr() const { return "project/content/fr/linkedin/published"; }
    std::string config_file() const;
    std::string project_file() const;
};

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME into the world (before any GIO call).
void use_world_environment(const World& world);

// One round: the operation, what it may leave, and the texts it writes.
struct Round {
    Op op;
    Allowed allowed;
    std::string edit_from;
    std::string edit_to;
    std::string new_api_key;
    // The published text of the post being published, for its checks after a start.
    std::string published{};
};

// Builds the files one round starts from (removing the previous round's) for `op`; the random
// sizes make the writes take long enough to be cut in many places.
Round build_round(const World& world, const Op& op, std::mt19937_64& random);

// Runs the operation in this process; the project file write never reports (its load never
// fails), so it counts as a success.
Result<void> run_op(const World& world, const Round& round);

Snapshot snapshot(const std::filesystem::path& root);

// Violations, one line each; empty when the round is sound. `done` is the child's result when it
// finished before the kill.
std::vector<std::string> check_round(const World& world, const Snapshot& before,
                                     const Snapshot& after, const Allowed& allowed,
                                     const std::optional<std::string>& done);

// What the lists show must be exactly the post files on disk; none is a temporary file.
std::vector<std::string> check_lists(const World& world);

// Temporary files of ours anywhere in the world (the desktop trash aside).
std::vector<std::string> leftovers(const Snapshot& snap);

// The clean-up the application runs at start; returns the notices the open would show.
std::vector<std::string> next_start(const World& world);

// After a start: the post being published (or unpublished) is in one list only, a blog post's
// teaser beside it.
std::vector<std::string> check_one_copy(const World& world, const Round& round,
                                        const Snapshot& restarted);

// Where a publication (or an unpublication) takes its post from and puts it (relative to the
// root); a LinkedIn post has no teaser.
struct PublishedPlaces {
    std::string source;
    std::string destination;
    std::string source_teaser{};
    std::string destination_teaser{};
};
PublishedPlaces published_places(const World& world, const Op& op);

} // namespace quill::crash
