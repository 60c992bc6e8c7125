#include "api/trash.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::api {

namespace {

namespace fs = std::filesystem;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GFilePtr = std::unique_ptr<GFile, ObjectUnref>;
using GText = std::unique_ptr<char, Free>;

// A trash directory, and the folder its relative "Path=" entries start from.
struct TrashDir {
    fs::path dir;
    fs::path top;
};

// The highest directory above `dir` on the same file system (symbolic links resolved), where a
// mount's own trash lives.
fs::path mount_top(const fs::path& dir) {
    std::error_code ec;
    fs::path current = fs::canonical(dir, ec);
    struct stat st {};
    if (ec || ::stat(current.c_str(), &st) != 0)
        return {};
    while (current != current.root_path()) {
        struct stat parent {};
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev)
            break;
        current = current.parent_path();
    }
    return current;
}

// Every trash GIO may pick for `path`: the home trash, or the global or per-user one at the top of
// the file's mount. Listing them all saves guessing GIO's choice.
std::vector<TrashDir> trash_dirs_for(const fs::path& path) {
    std::vector<TrashDir> dirs;
    const fs::path data = g_get_user_data_dir();
    dirs.push_back({data / "Trash", data});
    const fs::path top = mount_top(path.parent_path());
    if (!top.empty()) {
        const std::string uid = std::to_string(::geteuid());
        dirs.push_back({top / ".Trash" / uid, top});
        std::string own = ".Trash-";
        own += uid;
        dirs.push_back({top / own, top});
    }
    return dirs;
}

std::set<std::string> info_names(const TrashDir& trash) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(trash.dir / "info", ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The original path a ".trashinfo" file records, or empty when it has none that reads.
fs::path recorded_path(const fs::path& info, const fs::path& top) {
    std::ifstream in(info);
    constexpr std::string_view KEY = "Path=";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(KEY))
            continue;
        const GText decoded(g_uri_unescape_string(line.c_str() + KEY.size(), nullptr));
        if (!decoded)
            return {};
        const fs::path recorded = decoded.get();
        return (recorded.is_absolute() ? recorded : top / recorded).lexically_normal();
    }
    return {};
}

// The entry g_file_trash just made for the file that was `original` (device and inode taken
// before the move, which a rename keeps): new since `before`, recording that path, and holding
// that very file. Another entry for the same path, such as an earlier deletion of the same post,
// fails the first test.
std::optional<TrashedFile> find_entry(const std::vector<TrashDir>& trashes,
                                      const std::vector<std::set<std::string>>& before,
                                      const TrashedFile& original, const struct stat& identity) {
    constexpr std::string_view SUFFIX = ".trashinfo";
    for (size_t i = 0; i < trashes.size(); ++i) {
        for (const auto& name : info_names(trashes[i])) {
            if (before[i].contains(name) || !name.ends_with(SUFFIX) || name.size() == SUFFIX.size())
                continue;
            const fs::path info = trashes[i].dir / "info" / name;
            if (recorded_path(info, trashes[i].top) != fs::path(original.original_path))
                continue;
            const fs::path moved =
                trashes[i].dir / "files" / name.substr(0, name.size() - SUFFIX.size());
            struct stat st {};
            if (::lstat(moved.c_str(), &st) != 0 || st.st_dev != identity.st_dev ||
                st.st_ino != identity.st_ino)
                continue;
            return TrashedFile{original.original_path, moved.string(), info.string()};
        }
    }
    return std::nullopt;
}

std::string cannot_restore(const TrashedFile& file) {
    std::string text = "Can't restore ";
    text += fs::path(file.original_path).filename().string();
    text += ": ";
    return text;
}

// Never over another file: an atomic no-replace rename, else (a file system without one, or a
// trash on another mount) GIO's move, which checks first and copies across mounts.
Result<void> move_back(const TrashedFile& file) {
    const auto occupied = [&] {
        return fail(cannot_restore(file) + "a file of that name is back in its folder.");
    };
    if (::renameat2(AT_FDCWD, file.trashed_path.c_str(), AT_FDCWD, file.original_path.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    const int code = errno;
    if (code == EEXIST)
        return occupied();
    if (code != EXDEV && code != EINVAL && code != ENOSYS)
        return fail(cannot_restore(file) + os_error_text(code));

    const GFilePtr from(g_file_new_for_path(file.trashed_path.c_str()));
    const GFilePtr to(g_file_new_for_path(file.original_path.c_str()));
    GError* error = nullptr;
    const auto flags =
        static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);
    if (g_file_move(from.get(), to.get(), flags, nullptr, nullptr, nullptr, &error))
        return {};
    const bool exists = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS);
    std::string message = error->message;
    g_error_free(error);
    if (exists)
        return occupied();
    return fail(cannot_restore(file) + message);
}

} // namespace

Result<TrashedFile> move_to_trash(const std::string& path) {
    // Checked here so that a missing post reads like the other file operations, and because GIO
    // would trash a directory with everything in it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return fail_os(errno);
    if (S_ISDIR(st.st_mode))
        return fail_os(EISDIR);

    const GFilePtr file(g_file_new_for_path(path.c_str()));
    // GIO's own spelling of the path (absolute, without "." or ".."), which it records.
    const GText absolute(g_file_get_path(file.get()));
    TrashedFile trashed{.original_path = absolute.get()};
    const auto trashes = trash_dirs_for(trashed.original_path);
    std::vector<std::set<std::string>> before;
    for (const auto& trash : trashes)
        before.push_back(info_names(trash));

    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return fail(std::move(message));
    }
    // The file is in the trash either way; without its entry it just cannot be put back from here.
    return find_entry(trashes, before, trashed, st).value_or(trashed);
}

Result<TrashedFile> move_to_trash(const state::ProjectBounds& bounds, const std::string& path) {
    TRY(bounds.check(path));
    return move_to_trash(path);
}

Result<void> restore_from_trash(const TrashedFile& file) {
    if (file.trashed_path.empty())
        return fail(cannot_restore(file) + "where it went in the trash is unknown.");
    struct stat st {};
    if (::lstat(file.trashed_path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return fail(cannot_restore(file) + "it is no longer in the trash.");
        return fail(cannot_restore(file) + os_error_text(errno));
    }
    TRY(move_back(file));
    // The file is back; a note left behind would only list a missing file in the trash.
    (void)::unlink(file.info_path.c_str());
    return {};
}

Result<void> undo_removal(const Removal& removal) {
    for (const auto& file : removal.files)
        TRY(restore_from_trash(file));
    return {};
}

} // namespace quill::api
