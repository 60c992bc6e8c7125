#include "state/user_dirs.hpp"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quill::state {

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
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
