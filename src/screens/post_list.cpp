/*
 * Draws one language's queued and published blog posts and runs the actions of their rows. The
 * list builds a row component for each post, passing down the signals for language and status that
 * they share. A click on a row opens its post in the editor model, while the buttons of a queued
 * row publish or delete it. Both actions end in report_list_action, which gets the result, the
 * status signal and the posts signal. Publishing runs as a spawned task, deleting directly in the
 * handler.
 */
#include "screens/post_list.hpp"

#include "api/blog_queue.hpp"
#include "api/publication.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"

#include <algorithm>
#include <vector>

namespace quill::screens {

using state::AppConfig;
using state::Post;
using state::ProjectPosts;
using ui::Signal;

namespace {

// A language other than "fr" gets the English list. The reference points into `posts`, so it is
// good only as long as that object lives.
const std::vector<Post>& queue_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.queue_fr : posts.queue_en;
}

const std::vector<Post>& published_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.published_fr : posts.published_en;
}

// Publishes (or, with Trash, first moves the published post of that name to the trash) and
// reloads the lists; a failure goes to the list's status line.
ui::Task<void> publish(Signal<AppConfig> config, Signal<ProjectPosts> posts,
                       Signal<std::string> status, std::string lang, std::string file_name,
                       api::ExistingPost existing) {
    // The folder is read once, before the wait, so the publishing and the report after it use the
    // same one even if the configuration changes meanwhile.
    const std::string folder = config.peek().project_path.value_or("");
    status.set("Publishing " + file_name + "…");
    auto done = co_await api::publish_post(folder, lang, file_name,
                                           state::ProjectConfig::load(folder), existing);
    report_list_action(done, "Publish error: ", status, posts, folder);
}

} // namespace

ui::Node PostItem(ui::Scope& s, PostRow row, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                  Signal<std::optional<Post>> selected_post, EditorModel model,
                  Signal<std::string> language, bool is_selected, bool is_queued,
                  ui::TaskOwner work, Signal<std::string> status) {
    // Publishing over a published post of the same name waits for the user's word.
    auto confirming = s.use_signal(false);

    // The post is looked up by its key at the click, not held from the draw; if a reload has taken
    // it out of the lists, the click does nothing.
    auto select = [=] {
        const state::DraftKey key{language.peek(),
                                  is_queued ? state::Section::Queue : state::Section::Published,
                                  row.file_name};
        if (const Post* post = find_post(posts.peek(), key))
            open_post(model, selected_post, *post, key);
    };
    // The language is read at the click and handed to the task as a copy, so a publish begun on
    // the French tab stays French after a switch to English.
    auto start_publish = [=](api::ExistingPost existing) {
        work.spawn(publish(config, posts, status, language.peek(), row.file_name, existing));
    };
    // Looks in the lists as they stand when asked, and only among the published posts of the
    // current language; the same name in the other language is no conflict.
    auto published_already = [=] {
        const auto& published = published_of(posts.peek(), language.peek());
        return std::ranges::find(published, row.file_name, &Post::file_name) != published.end();
    };
    auto remove = [=] {
        const std::string folder = config.peek().project_path.value_or("");
        auto removed = api::delete_queued(folder, language.peek(), row.file_name,
                                          state::ProjectConfig::load(folder));
        // Only success or the error is passed on; a value returned by a successful delete is
        // dropped.
        report_list_action(removed ? Result<void>{} : std::unexpected(removed.error()),
                           "Delete error: ", status, posts, folder);
    };

    std::optional<ui::Node> actions;
    // Published rows have no actions: the optional stays empty for them.
    if (is_queued)
        actions = queued_actions(confirming, {.publish_text = "Publish",
                                              .publish_title = nullptr,
                                              .conflict_question = "Already published.",
                                              .conflicts = published_already,
                                              .publish = start_publish,
                                              .remove = remove});
    return post_row(row, is_selected, select, std::move(actions));
}

ui::Node PostList(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                  Signal<std::optional<Post>> selected_post, EditorModel model,
                  ui::TaskOwner work) {
    auto language = s.use_signal("fr");
    auto status = s.use_signal("");

    const std::string& lang = language.get();
    const ProjectPosts& all = posts.get();
    // Read for the rows' markers; the open post's entry changes only with its first edit, its
    // undo to the file's text, or when another post opens.
    const Drafts& drafts = model.drafts.get();
    const auto& open = model.key.get();
    const auto& queue = queue_of(all, lang);
    const auto& published = published_of(all, lang);

    auto rows = [&](const std::vector<Post>& list, bool queued) {
        std::vector<ui::Node> out;
        out.reserve(list.size());
        const state::Section section = queued ? state::Section::Queue : state::Section::Published;
        for (const Post& p : list) {
            // Language, section and file name identify a row together: with a.md both queued and
            // published, opening the queued one selects that row only, and its unsaved marker
            // stays off the other.
            const state::DraftKey key{lang, section, p.file_name};
            const bool is_selected = open && *open == key;
            out.push_back(ui::component(PostItem,
                                        PostRow{p.file_name, p.title, p.date, drafts.contains(key)},
                                        config, posts, selected_post, model, language, is_selected,
                                        queued, work, status)
                              // A row is its language's post: a question open on it must not
                              // show on a same-named post of the other language.
                              .key(lang + "/" + p.file_name));
        }
        return out;
    };

    // The counts are the full sizes of the lists, so three queued posts give "Queue (3)" and an
    // empty list keeps its label with 0.
    return list_panel(language, status.get(), "Queue (" + std::to_string(queue.size()) + ")",
                      rows(queue, true), "Published (" + std::to_string(published.size()) + ")",
                      rows(published, false));
}

} // namespace quill::screens
