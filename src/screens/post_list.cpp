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
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

const std::vector<Post>& queue_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.queue_fr : posts.queue_en;
}

const std::vector<Post>& published_of(const ProjectPosts& posts, const std::string& lang) {
    return lang == "fr" ? posts.published_fr : posts.published_en;
}

ui::Node lang_tab(Signal<std::string> language, const char* code, const char* label) {
    return el("button",
              {cls(language.get() == code ? "tab active" : "tab"),
               ui::on_click([language, code] { language.set(code); })},
              label);
}

// Publishes (or, with Trash, first moves the published post of that name to the trash) and
// reloads the lists; a failure goes to the list's status line.
ui::Task<void> publish(Signal<AppConfig> config, Signal<ProjectPosts> posts,
                       Signal<std::string> status, std::string lang, std::string file_name,
                       api::ExistingPost existing) {
    const std::string folder = config.peek().project_path.value_or("");
    status.set("Publishing " + file_name + "…");
    auto done = co_await api::publish_post(folder, lang, file_name,
                                           state::ProjectConfig::load(folder), existing);
    if (!done) {
        status.set("Publish error: " + done.error().message);
        co_return;
    }
    status.set("");
    posts.set(state::load_posts(folder));
}

} // namespace

ui::Node PostItem(ui::Scope& s, PostRow row, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                  Signal<std::optional<Post>> selected_post, Signal<std::string> language,
                  bool is_selected, bool is_queued, ui::TaskOwner work,
                  Signal<std::string> status) {
    // Publishing over a published post of the same name waits for the user's word.
    auto confirming = s.use_signal(false);

    auto select = [=] {
        const ProjectPosts& all = posts.peek();
        const auto& list =
            is_queued ? queue_of(all, language.peek()) : published_of(all, language.peek());
        auto it = std::ranges::find(list, row.file_name, &Post::file_name);
        if (it != list.end())
            selected_post.set(*it);
    };
    auto start_publish = [=](api::ExistingPost existing) {
        confirming.set(false);
        work.spawn(publish(config, posts, status, language.peek(), row.file_name, existing));
    };
    auto on_publish = [=](ui::Event& e) {
        e.stop_propagation();
        const auto& published = published_of(posts.peek(), language.peek());
        if (std::ranges::find(published, row.file_name, &Post::file_name) != published.end())
            confirming.set(true);
        else
            start_publish(api::ExistingPost::Refuse);
    };
    auto on_delete = [=](ui::Event& e) {
        e.stop_propagation();
        const std::string folder = config.peek().project_path.value_or("");
        auto removed = api::delete_queued(folder, language.peek(), row.file_name,
                                          state::ProjectConfig::load(folder));
        if (!removed) {
            status.set("Delete error: " + removed.error().message);
            return;
        }
        status.set("");
        posts.set(state::load_posts(folder));
    };
    auto stop_then = [](auto fn) {
        return [fn](ui::Event& e) {
            e.stop_propagation();
            fn();
        };
    };

    std::optional<ui::Node> actions;
    if (is_queued && confirming.get())
        actions =
            el("div", {cls("post-item-actions post-item-confirm")},
               el("span", {cls("confirm-text")}, "Already published."),
               el("button",
                  {cls("btn-micro btn-publish"),
                   ui::on("click", stop_then([=] { start_publish(api::ExistingPost::Trash); }))},
                  "Replace"),
               el("button",
                  {cls("btn-micro"), ui::on("click", stop_then([=] { confirming.set(false); }))},
                  "Cancel"));
    else if (is_queued)
        actions =
            el("div", {cls("post-item-actions")},
               el("button", {cls("btn-micro btn-publish"), ui::on("click", on_publish)}, "Publish"),
               el("button", {cls("btn-micro btn-delete"), ui::on("click", on_delete)}, "\u2715"));

    return el("div", {cls(is_selected ? "post-item selected" : "post-item"), ui::on_click(select)},
              el("div", {cls("post-item-title")}, row.title),
              el("div", {cls("post-item-date")}, row.date), std::move(actions));
}

ui::Node PostList(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                  Signal<std::optional<Post>> selected_post, ui::TaskOwner work) {
    auto language = s.use_signal("fr");
    auto status = s.use_signal("");

    const std::string& lang = language.get();
    const ProjectPosts& all = posts.get();
    const auto& selected = selected_post.get();
    const auto& queue = queue_of(all, lang);
    const auto& published = published_of(all, lang);

    auto rows = [&](const std::vector<Post>& list, bool queued) {
        std::vector<ui::Node> out;
        out.reserve(list.size());
        for (const Post& p : list) {
            const bool is_selected = selected && selected->file_name == p.file_name;
            out.push_back(ui::component(PostItem, PostRow{p.file_name, p.title, p.date}, config,
                                        posts, selected_post, language, is_selected, queued, work,
                                        status)
                              .key(p.file_name));
        }
        return out;
    };

    const std::string& message = status.get();
    return el("div", {cls("panel panel-left")},
              el("div", {cls("lang-tabs")}, lang_tab(language, "fr", "FR"),
                 lang_tab(language, "en", "EN")),
              message.empty() ? ui::none() : el("p", {cls("status-msg list-status")}, message),
              el("div", {cls("section-label")}, "Queue (" + std::to_string(queue.size()) + ")"),
              rows(queue, true),
              el("div", {cls("section-label section-label-published")},
                 "Published (" + std::to_string(published.size()) + ")"),
              rows(published, false));
}

} // namespace quill::screens
