#include "api/linkedin_queue.hpp"

#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "api/slug.hpp"
#include "api/trash.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"
#include "state/project_config.hpp"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace quill::api {

namespace {

std::string linkedin_post_text(std::string_view topic, std::string_view date, std::string_view lang,
                               std::string_view body) {
    namespace key = state::front_matter_key;
    const std::array<state::FrontMatterField, 4> fields{{
        {key::TOPIC, topic},
        {key::DATE, date},
        {key::LANG, lang},
        {key::STATUS, state::DRAFT_STATUS},
    }};
    std::string text = state::write_front_matter(fields);
    text += "\n";
    text += body;
    return text;
}

} // namespace

Result<std::string> save_linkedin_to_queue(std::string_view project_folder, std::string_view topic,
                                           std::string_view lang, std::string_view body) {
    return save_linkedin_to_queue(project_folder, topic, lang, body, today_local());
}

Result<std::string> save_linkedin_to_queue(std::string_view project_folder, std::string_view topic,
                                           std::string_view lang, std::string_view body,
                                           std::string_view date) {
    TRY(check_lang_code(lang));
    const std::string slug = slugify(topic);
    const auto queue = state::resolve_linkedin_paths(project_folder, lang).first;
    const state::ProjectBounds bounds(project_folder);
    TRY(make_directories(bounds, queue));
    const auto path = queue / (slug + ".md");
    TRY(state::write_inside(bounds, path, linkedin_post_text(topic, date, lang, body),
                            state::Existing::Refuse));
    return path.string();
}

Result<std::string> save_linkedin_edit(std::string_view project_folder, std::string_view lang,
                                       std::string_view file_name, std::string_view body,
                                       std::string_view opened_body) {
    TRY(check_lang_code(lang));
    TRY(check_file_name(file_name));
    const state::ProjectBounds bounds(project_folder);
    const auto path = state::resolve_linkedin_paths(project_folder, lang).first / file_name;
    TRY(check_not_linked_outside(bounds, path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail_os(errno);
    const std::string on_disk = TRY(state::read_file_of(path, state::ReadKind::Post));
    const auto split = state::split_front_matter(on_disk);
    if (split.body != opened_body)
        return fail(std::string(file_name) +
                    " changed on disk since it was opened; it was not overwritten.");
    std::string text(
        on_disk.substr(0, static_cast<std::size_t>(split.body.data() - on_disk.data())));
    text += body;
    TRY(state::write_inside(bounds, path, text, state::Existing::ReplaceThroughLinks,
                            st.st_mode & 07777));
    return path.string();
}

Result<void> publish_linkedin_post(std::string_view project_folder, std::string_view lang,
                                   std::string_view file_name, const state::ProjectConfig& config,
                                   ExistingPost existing) {
    return publish_linkedin_post(project_folder, lang, file_name, config, today_local(), existing);
}

Result<void> publish_linkedin_post(std::string_view project_folder, std::string_view lang,
                                   std::string_view file_name, const state::ProjectConfig& config,
                                   std::string_view today, ExistingPost existing) {
    TRY(check_lang_code(lang));
    TRY(check_file_name(file_name));
    const auto [queue, published] = state::resolve_linkedin_paths(project_folder, lang);
    const auto destination = published / file_name;
    std::vector<std::filesystem::path> replaced;
    if (existing == ExistingPost::Trash)
        replaced = {destination};
    const std::string day(today);
    TRY(publish_journaled(project_folder, config,
                          {queue / file_name, destination,
                           [&day](std::string_view text) { return mark_published(text, day); },
                           std::move(replaced)}));
    return {};
}

Result<Removal> delete_linkedin_queued(std::string_view project_folder, std::string_view lang,
                                       std::string_view file_name) {
    TRY(check_lang_code(lang));
    TRY(check_file_name(file_name));
    const state::ProjectBounds bounds(project_folder);
    const auto path = state::resolve_linkedin_paths(project_folder, lang).first / file_name;
    TRY(check_not_linked_outside(bounds, path));
    return Removal{{TRY(move_to_trash(bounds, path.string()))}};
}

} // namespace quill::api
