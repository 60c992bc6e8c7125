#include "api/post_edit.hpp"

#include "api/publication.hpp"
#include "state/file_io.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quill::api {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;

std::string changed_on_disk_message(std::string_view file_name) {
    return "The queue already holds a different " + std::string(file_name) +
           " (changed on disk, or another post of that name); it was not overwritten.";
}

} // namespace

Result<std::string> save_post_edit(std::string_view project_folder, std::string_view lang,
                                   std::string_view file_name, std::string_view text,
                                   std::string_view opened_text,
                                   const state::ProjectConfig& config) {
    TRY(check_lang_code(lang));
    TRY(check_post_name(config, file_name));
    // A generator's blog saves a post where it is, published or not.
    const auto path = config.post_path(project_folder, lang, true, file_name);

    const state::ProjectBounds bounds(project_folder, config);
    TRY(check_not_linked_outside(bounds, path));
    auto existing = state::Existing::Refuse;
    mode_t mode = NEW_FILE_MODE;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        const std::string on_disk = TRY(state::read_file_of(path, state::ReadKind::Post));
        if (on_disk != opened_text)
            return fail(changed_on_disk_message(file_name));
        // A post that is a link to a file kept elsewhere is saved into that file.
        existing = state::Existing::ReplaceThroughLinks;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail_os(errno);
    }
    // Refuse for a new file: one that appears meanwhile is not overwritten either.
    TRY(state::write_inside(bounds, path, text, existing, mode));
    return path.string();
}

} // namespace quill::api
