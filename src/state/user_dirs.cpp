#include "state/user_dirs.hpp"

#include <glib.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quill::state {

namespace {

// GLib takes XDG_CONFIG_HOME / XDG_STATE_HOME as they are, a relative one too, and derives the
// default from the home even when that is empty. The base directory rules ignore relative values,
// as this app always has: such a result gives way to the home's own folder.
std::optional<std::filesystem::path> xdg_home(const char* from_glib, const char* under_home) {
    if (from_glib != nullptr && std::filesystem::path(from_glib).is_absolute())
        return std::filesystem::path(from_glib);
    if (auto home = home_dir())
        return *home / under_home;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> home_dir() {
    // An empty HOME is GLib's "" where the app has always asked the password database.
    if (const char* home = g_get_home_dir(); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> config_home() {
    return xdg_home(g_get_user_config_dir(), ".config");
}

std::optional<std::filesystem::path> state_home() {
    return xdg_home(g_get_user_state_dir(), ".local/state");
}

std::string canonical_folder(std::string_view folder, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    fs::path given(folder);
    if (folder == "~" || folder.starts_with("~/")) {
        if (auto home = home_dir())
            given = *home / std::string(folder.substr(std::min<std::size_t>(folder.size(), 2)));
    }
    fs::path path = (given.is_absolute() ? given : base / given).lexically_normal();
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (!ec)
        path = real.lexically_normal();
    std::string out = path.string();
    while (out.size() > 1 && out.ends_with('/'))
        out.pop_back();
    return out;
}

std::string canonical_folder(std::string_view folder) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return canonical_folder(folder, ec ? std::filesystem::path("/") : here);
}

} // namespace quill::state
