#include "state/project_bounds.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

// The path with every link of its existing part followed; the rest taken as written.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

fs::path allowed_folder(const fs::path& project, const std::string& allowed) {
    const fs::path named(allowed);
    return named.is_absolute() ? named : project / named;
}

} // namespace

ProjectBounds::ProjectBounds(std::string_view project_folder,
                             const std::vector<std::string>& allowed) {
    const fs::path project(project_folder.empty() ? "." : project_folder);
    roots_.push_back(resolved(fs::absolute(project)));
    for (const std::string& folder : allowed)
        roots_.push_back(resolved(fs::absolute(allowed_folder(project, folder))));
}

ProjectBounds::ProjectBounds(std::string_view project_folder, const ProjectConfig& config)
    : ProjectBounds(project_folder, config.allowed_outside) {}

bool ProjectBounds::holds_folder(const fs::path& folder) const {
    std::error_code ec;
    const fs::path real = resolved(fs::absolute(folder, ec));
    return std::ranges::any_of(roots_, [&](const fs::path& root) { return is_below(real, root); });
}

Result<void> ProjectBounds::check(const fs::path& target) const {
    if (!holds_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path()))
        return fail(outside_project_message(target));
    return {};
}

Result<void> ProjectBounds::check_through_links(const fs::path& target) const {
    TRY(check(target));
    std::error_code ec;
    if (!fs::is_symlink(target, ec))
        return {};
    const fs::path end = resolved(fs::absolute(target, ec));
    if (!holds_folder(end.parent_path()))
        return fail(outside_project_message(target));
    return {};
}

std::string outside_project_message(const fs::path& path) {
    return "Refused: " + utf8_lossy(path.native()) + " is outside the project.";
}

Result<void> write_inside(const ProjectBounds& bounds, const fs::path& target,
                          std::string_view data, Existing existing, mode_t mode) {
    auto staged = TRY(stage_inside(bounds, target, data, existing, mode));
    return staged.commit();
}

Result<StagedFile> stage_inside(const ProjectBounds& bounds, const fs::path& target,
                                std::string_view data, Existing existing, mode_t mode) {
    TRY(existing == Existing::ReplaceThroughLinks ? bounds.check_through_links(target)
                                                  : bounds.check(target));
    return StagedFile::create(target, data, existing, mode);
}

bool is_linked_outside(const ProjectBounds& bounds, const fs::path& post) {
    std::error_code ec;
    return fs::is_symlink(post, ec) && !bounds.check_through_links(post);
}

std::vector<OutsideFolder> set_aside_outside_folders(std::string_view project_folder,
                                                     ProjectConfig& config) {
    const fs::path folder(project_folder);
    const ProjectBounds project_only(project_folder);
    std::vector<OutsideFolder> outside;
    auto usable = [&](const std::string& path) {
        if (std::ranges::find(config.allowed_outside, path) != config.allowed_outside.end())
            return true;
        if (is_relative_below(path) && project_only.holds_folder(folder / path))
            return true;
        if (std::ranges::find(outside, OutsideFolder{path}) == outside.end())
            outside.push_back(OutsideFolder{path});
        return false;
    };
    if (config.content_paths) {
        auto& langs = config.content_paths->langs;
        for (auto it = langs.begin(); it != langs.end();) {
            // Both are checked, so that the notice names each folder. A folder below the project
            // that a link takes elsewhere leaves the language its other one (a blog's drafts
            // beside its posts linked away): walks do not enter it, and no write reaches it.
            const bool queue = usable(it->second.queue);
            const bool blog = usable(it->second.blog);
            const bool named_below =
                is_relative_below(it->second.queue) && is_relative_below(it->second.blog);
            if ((queue && blog) || (named_below && (queue || blog))) {
                ++it;
                continue;
            }
            config.set_aside.paths.langs.insert(*it);
            it = langs.erase(it);
        }
    }
    if (config.static_dirs) {
        auto& dirs = *config.static_dirs;
        for (auto it = dirs.begin(); it != dirs.end();) {
            // "" is the project itself.
            if (it->empty() || usable(*it)) {
                ++it;
                continue;
            }
            config.set_aside.static_dirs.push_back(std::move(*it));
            it = dirs.erase(it);
        }
    }
    return outside;
}

std::string outside_folder_text(std::string_view path) {
    return "quilltide.yaml names a folder outside the project: " + std::string(path) +
           " \u2014 it is not used.";
}

} // namespace quill::state
