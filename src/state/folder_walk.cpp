#include "state/folder_walk.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> real_path(const fs::path& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.empty() ? "." : path.c_str(), buffer) == nullptr)
        return std::nullopt;
    return fs::path(buffer);
}

// Trees the kernel makes up: their links lead anywhere and their listings never end.
bool is_kernel_tree(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

bool is_below(const fs::path& path, const fs::path& root) {
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    // "a/b/" ends in an empty component.
    return root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
}

std::string walk_stopped_notice(std::size_t max_entries) {
    const std::string plain = std::to_string(max_entries);
    std::string digits;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0)
            digits += ',';
        digits += plain[i];
    }
    return "Stopped reading after " + digits + " files: the lists may be incomplete.";
}

WalkBudget::WalkBudget(const fs::path& project_folder, std::size_t max_entries)
    : project_(real_path(project_folder).value_or(fs::absolute(project_folder))),
      max_(max_entries) {}

void WalkBudget::allow(const fs::path& folder) {
    if (auto real = real_path(folder))
        allowed_.push_back(std::move(*real));
}

std::optional<fs::path> WalkBudget::resolve_inside(const fs::path& dir) const {
    auto real = real_path(dir);
    if (!real)
        return std::nullopt;
    const bool allowed =
        std::ranges::any_of(allowed_, [&](const fs::path& root) { return is_below(*real, root); });
    if (!allowed && !is_below(*real, project_))
        return std::nullopt;
    return real;
}

bool WalkBudget::take() {
    if (used_ >= max_) {
        stopped_ = true;
        return false;
    }
    ++used_;
    return true;
}

std::optional<std::vector<WalkEntry>> FolderWalk::list(const fs::path& dir) {
    auto real = budget_.resolve_inside(dir);
    if (!real)
        return std::nullopt;
    const int fd = ::open(real->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || is_kernel_tree(fd) ||
        !seen_.emplace(info.st_dev, info.st_ino).second) {
        ::close(fd);
        return std::nullopt;
    }
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<WalkEntry> entries;
    // A read error ends the listing; what was listed so far is kept.
    while (dirent* entry = ::readdir(stream)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!budget_.take())
            break;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target {};
            is_dir = ::fstatat(fd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        entries.push_back({std::string(name), is_dir});
    }
    ::closedir(stream);
    // In name order, so that of two links to one folder the same one is followed every time.
    std::ranges::sort(entries, {}, &WalkEntry::name);
    return entries;
}

} // namespace quill::state
