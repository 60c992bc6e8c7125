#include "api/trash.hpp"

#include <cerrno>
#include <gio/gio.h>
#include <memory>
#include <sys/stat.h>

namespace quill::api {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

} // namespace

Result<void> move_to_trash(const std::string& path) {
    // Checked here so that a missing post reads like the other file operations, and because GIO
    // would trash a directory with everything in it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return fail_os(errno);
    if (S_ISDIR(st.st_mode))
        return fail_os(EISDIR);

    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return fail(std::move(message));
    }
    return {};
}

} // namespace quill::api
