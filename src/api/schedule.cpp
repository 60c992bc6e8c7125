#include "api/schedule.hpp"

#include "api/post_edit.hpp"
#include "base/calendar.hpp"
#include "state/front_matter.hpp"

#include <algorithm>

namespace quill::api {

namespace key = state::front_matter_key;

Result<std::string> scheduled_text(std::string_view text, std::optional<std::string_view> at) {
    const state::SiteFrontMatter fm = state::read_site_front_matter(text);
    if (!fm.format)
        return fail("This post has no front matter to keep its schedule in.");
    std::string out(text);
    // The line as the app writes it, or as it was written plain.
    if (const std::string* old = fm.find(key::PUBLISH_AT)) {
        out = state::remove_front_matter_line(out, key::PUBLISH_AT,
                                              state::quoted_scalar(*fm.format, *old));
        out = state::remove_front_matter_line(out, key::PUBLISH_AT, *old);
    }
    if (!at)
        return out;
    if (!is_schedule_time(*at))
        return fail("Not a date and time: \"" + std::string(*at) + "\".");
    return state::set_front_matter_value(out, key::PUBLISH_AT,
                                         state::quoted_scalar(*fm.format, *at));
}

Result<void> schedule_post(std::string_view project_folder, std::string_view lang,
                           std::string_view file_name, std::string_view opened_text,
                           std::optional<std::string_view> at, const state::ProjectConfig& config) {
    const std::string text = TRY(scheduled_text(opened_text, at));
    TRY(save_post_edit(project_folder, lang, file_name, text, opened_text, config));
    return {};
}

std::vector<DuePost> due_posts(const state::ProjectPosts& posts, std::string_view now) {
    std::vector<DuePost> due;
    for (const state::LanguagePosts& each : posts.langs)
        for (const state::Post& post : each.queue)
            if (!post.scheduled.empty() && post.scheduled <= now && post.unreadable.empty())
                due.push_back({each.lang, post.file_name, post.title, post.scheduled});
    std::ranges::sort(due, {}, &DuePost::scheduled);
    return due;
}

} // namespace quill::api
