#pragma once

// Walking a project's folders without leaving it: a folder is entered only where its real path is
// inside the project, each real folder once per walk, and one open reads a bounded number of
// entries in all.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quill::state {

// Whether `path` is `root` or below it, component by component (both as they are: resolve them
// first where links matter).
bool is_below(const std::filesystem::path& path, const std::filesystem::path& root);

// The entries one open of a project may read in all its walks: far above any blog's folders, low
// enough that a hostile tree opens in seconds and a few megabytes.
inline constexpr std::size_t MAX_WALK_ENTRIES = 200'000;

// What the open says when its walks stopped at `max_entries`.
std::string walk_stopped_notice(std::size_t max_entries = MAX_WALK_ENTRIES);

// What every walk of one open shares: the project's real path and the entries left to read.
class WalkBudget {
  public:
    explicit WalkBudget(const std::filesystem::path& project_folder,
                        std::size_t max_entries = MAX_WALK_ENTRIES);

    // A folder outside the project that the user allowed: walks may enter it too.
    void allow(const std::filesystem::path& folder);
    // The real path of `dir` when a walk may enter it: inside the project (or a folder allowed)
    // and not a kernel tree.
    std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& dir) const;
    // Counts one entry read; false, from then on, once none is left.
    bool take();
    // Whether a walk stopped at the limit, leaving folders unread.
    bool stopped() const { return stopped_; }
    std::size_t max_entries() const { return max_; }
    // The entries read so far.
    std::size_t used() const { return used_; }

  private:
    std::filesystem::path project_;
    std::vector<std::filesystem::path> allowed_;
    std::size_t max_;
    std::size_t used_ = 0;
    bool stopped_ = false;
};

struct WalkEntry {
    std::string name;
    // A folder, or a link to one (where it leads is checked when it is entered).
    bool is_dir = false;
};

// One walk of a folder tree: each real folder (device and inode) is listed once.
class FolderWalk {
  public:
    explicit FolderWalk(WalkBudget& budget) : budget_(budget) {}

    // The entries of `dir` ("." and ".." left out); none when it resolves outside the project or
    // was listed before in this walk. When the budget runs out, what was read so far.
    std::optional<std::vector<WalkEntry>> list(const std::filesystem::path& dir);

  private:
    WalkBudget& budget_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

} // namespace quill::state
