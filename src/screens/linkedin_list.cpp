/*
 * Draws one language's LinkedIn posts as a queue and a posted list, and carries out what a click
 * on a row asks for. The list holds the language and the status line as signals and hands both to
 * its rows, so a row's handlers read the language at the click and report into the shared line. A
 * row is given a few texts rather than the whole post, and its handlers find the post again by
 * file name. Marking as posted and deleting both end in report_list_action.
 */
#include "screens/linkedin_list.hpp"

#include "api/linkedin_queue.hpp"

#include <algorithm>
#include <vector>

namespace quill::screens {

using state::AppConfig;
using state::LinkedInPost;
using state::ProjectPosts;
using ui::Signal;

namespace {

constexpr const char* MARK_POSTED_TITLE = "Mark as posted (after you've published it on LinkedIn)";

// A language other than "fr" gets the English list, so an unknown code is not an error. The result
// refers into `posts` and is good only while that value is unchanged.
const std::vector<LinkedInPost>& queue_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.linkedin_queue_fr : posts.linkedin_queue_en;
}

const std::vector<LinkedInPost>& posted_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.linkedin_published_fr : posts.linkedin_published_en;
}

} // namespace

ui::Node LinkedInItem(ui::Scope& s, PostRow row, Signal<AppConfig> config,
                      Signal<ProjectPosts> posts, Signal<std::optional<LinkedInPost>> selected,
                      Signal<std::string> language, bool is_selected, bool is_queued,
                      Signal<std::string> status) {
    // Marking as posted over a posted post of the same name waits for the user's word.
    auto confirming = s.use_signal(false);

    // The row has no post body, so the whole post is looked up at the click. If the file name is
    // no longer in the list, the selection stays as it was.
    auto select = [=] {
        const ProjectPosts& all = posts.peek();
        const auto& list =
            is_queued ? queue_of(all, language.peek()) : posted_of(all, language.peek());
        auto it = std::ranges::find(list, row.file_name, &LinkedInPost::file_name);
        if (it != list.end())
            selected.set(*it);
    };
    // Only the file name counts: a queued "launch.md" conflicts with a posted "launch.md" even
    // when their topics differ.
    auto posted_already = [=] {
        const auto& posted = posted_of(posts.peek(), language.peek());
        return std::ranges::find(posted, row.file_name, &LinkedInPost::file_name) != posted.end();
    };
    auto mark_posted = [=](api::ExistingPost existing) {
        const std::string folder = config.peek().project_path.value_or("");
        auto done = api::publish_linkedin_post(folder, language.peek(), row.file_name, existing);
        report_list_action(done, "Mark posted error: ", status, posts, folder);
    };
    auto remove = [=] {
        const std::string folder = config.peek().project_path.value_or("");
        auto done = api::delete_linkedin_queued(folder, language.peek(), row.file_name);
        // A successful delete gives back a value that this list has no use for; it is dropped so
        // that both actions report a Result<void>.
        report_list_action(done ? Result<void>{} : std::unexpected(done.error()),
                           "Delete error: ", status, posts, folder);
    };

    // Stays empty for a posted row, which is drawn without actions.
    std::optional<ui::Node> actions;
    if (is_queued)
        actions = queued_actions(confirming, {.publish_text = "Mark posted",
                                              .publish_title = MARK_POSTED_TITLE,
                                              .conflict_question = "Already posted.",
                                              .conflicts = posted_already,
                                              .publish = mark_posted,
                                              .remove = remove});
    return post_row(row, is_selected, select, std::move(actions));
}

ui::Node LinkedInList(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                      Signal<std::optional<LinkedInPost>> selected) {
    auto language = s.use_signal("fr");
    auto status = s.use_signal("");

    const std::string& lang = language.get();
    const ProjectPosts& all = posts.get();
    const auto& selection = selected.get();
    const auto& queue = queue_of(all, lang);
    const auto& posted = posted_of(all, lang);

    // In list order: the lists come sorted newest first, undated last.
    auto rows = [&](const std::vector<LinkedInPost>& list, bool queued) {
        std::vector<ui::Node> out;
        out.reserve(list.size());
        for (const LinkedInPost& p : list) {
            const bool is_selected = selection && selection->file_name == p.file_name;
            out.push_back(ui::component(LinkedInItem, PostRow{p.file_name, p.topic, p.date}, config,
                                        posts, selected, language, is_selected, queued, status)
                              // A question open on a row stays with its language's post.
                              .key(lang + "/" + p.file_name));
        }
        return out;
    };

    return list_panel(language, status.get(), "Queue (" + std::to_string(queue.size()) + ")",
                      rows(queue, true), "Posted (" + std::to_string(posted.size()) + ")",
                      rows(posted, false));
}

} // namespace quill::screens
