#include "api/schedule.hpp"

#include "api/blog_queue.hpp"
#include "api/post_edit.hpp"
#include "api/publish_journal.hpp"
#include "base/calendar.hpp"
#include "state/front_matter.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"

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

async::Task<std::vector<DueOutcome>> publish_due(std::string project_folder, std::string now,
                                                 GitLimits git_limits) {
    std::vector<DueOutcome> outcomes;
    state::OpenProject opened = state::open_project(project_folder);
    // A publication a crash cut short is finished first, as an open of the window does.
    if (finish_interrupted_publication(project_folder, opened.config))
        opened.posts = state::load_posts(project_folder, opened.config);
    const state::ProjectConfig& config = opened.config;
    const bool commits =
        config.commit_changes.value_or(true) && find_work_tree(project_folder).has_value();
    for (const DuePost& due : due_posts(opened.posts, now)) {
        DueOutcome outcome{due, "Published: " + due.title};
        std::optional<GitSnapshot> before;
        if (commits) {
            auto taking = git_snapshot(project_folder, git_limits);
            if (auto taken = co_await std::move(taking))
                before = std::move(*taken);
        }
        auto publishing = publish_post(project_folder, due.lang, due.file_name, config);
        auto published = co_await std::move(publishing);
        if (!published) {
            outcome.line = "Not published: " + due.title + ": " + published.error().message;
            outcome.failed = true;
            outcomes.push_back(std::move(outcome));
            continue;
        }
        if (!published->script) {
            outcome.line += " \u2014 the site script failed: " + published->script.error().message;
            outcome.failed = true;
        }
        if (before) {
            auto committing =
                commit_since(std::move(*before), "Publish: " + due.title,
                             config.push_after_publishing.value_or(false), git_limits);
            if (auto committed = co_await std::move(committing); !committed) {
                outcome.line += " (git: " + first_line(committed.error().message) + ")";
                outcome.failed = true;
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    co_return outcomes;
}

} // namespace quill::api
