#include "screens/center_panel.hpp"

#include "api/blog_queue.hpp"
#include "api/generation.hpp"
#include "screens/generation_run.hpp"
#include "screens/post_editor.hpp"
#include "screens/preview_panel.hpp"
#include "screens/screen_parts.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quill::screens {

using state::AppConfig;
using state::Post;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view GENERATING_SOCIAL = "Generating social posts\u2026";
constexpr std::string_view TITLE_PLACEHOLDER =
    "Votre carri\u00e8re est-elle un carr\u00e9 dans un rond ?";
constexpr std::string_view SUMMARY_PLACEHOLDER = "Explorer le concept du P-E Fit...";

ui::Node tab(bool active, const char* label, std::function<void()> on_click,
             std::optional<bool> is_disabled = std::nullopt) {
    return el("button",
              {cls(active ? "tab active" : "tab"),
               ui::when(is_disabled.has_value(), ui::disabled(is_disabled.value_or(false))),
               ui::on_click(std::move(on_click))},
              label);
}

// The form mode: title, angle and language of a post to generate, and the buttons that run it.
ui::Node new_post_form(Signal<std::string> title_input, Signal<std::string> summary_input,
                       Signal<std::string> language, const std::string& status,
                       GenerationButtons buttons, ui::Prop escape) {
    const std::string& title = title_input.get();
    const std::string& summary = summary_input.get();
    buttons.can_generate = !title.empty() && !summary.empty();
    return el(
        "div", {cls("form"), std::move(escape)},
        el("div", {cls("field")}, el("label", {ui::attr("for", "post-title")}, "Title"),
           el("input",
              {ui::attr("id", "post-title"),
               ui::attr("placeholder", std::string(TITLE_PLACEHOLDER)), ui::value(title),
               ui::on_input([title_input](const std::string& v) { title_input.set(v); })})),
        el("div", {cls("field")}, el("label", {ui::attr("for", "post-summary")}, "Summary / angle"),
           el("textarea",
              {ui::attr("id", "post-summary"),
               ui::attr("placeholder", std::string(SUMMARY_PLACEHOLDER)), ui::attr("rows", "4"),
               ui::value(summary),
               ui::on_input([summary_input](const std::string& v) { summary_input.set(v); })})),
        el("div", {cls("field field-row")}, el("label", "Language"), lang_tabs(language)),
        status_line(status), generation_buttons(std::move(buttons)));
}

// Drafts whose post is gone (published or deleted by another program while the app was not
// running): offered once, so that the text is not lost without a word.
std::vector<ui::Node> orphan_notices(const EditorModel& model, ui::Runtime* runtime) {
    std::vector<ui::Node> notices;
    for (const state::StoredDraft& orphan : model.orphans.get()) {
        auto dismiss = [model, key = orphan.key] {
            (void)state::remove_draft(model.mirror->project(), key);
            model.orphans.update([&](std::vector<state::StoredDraft>& all) {
                std::erase_if(all, [&](const state::StoredDraft& d) { return d.key == key; });
            });
        };
        const std::string where =
            orphan.key.lang + " " + std::string(state::section_name(orphan.key.section));
        notices.push_back(
            el("div", {cls("draft-notice"), ui::attr("role", "status")},
               el("p", "Unsaved changes to " + orphan.key.file_name + " (" + where + ") from " +
                           local_time_text(orphan.taken_at) +
                           " were kept, but the post no longer exists."),
               el("div", {cls("draft-notice-actions")},
                  el("button", {cls("btn-small"), ui::on_click([=, text = orphan.text] {
                                    copy_to_clipboard(*runtime, text);
                                    dismiss();
                                })},
                     "Copy text"),
                  el("button", {cls("btn-small"), ui::on_click(dismiss)}, "Dismiss")))
                .key(doc_key(orphan.key)));
    }
    return notices;
}

} // namespace

// What one generation works on, copied at the click, and how far it got.
struct BlogRun {
    std::string folder;
    state::LlmProvider provider = state::LlmProvider::Claude;
    std::string key;
    std::string title;
    std::string summary;
    std::string lang;
    state::ProjectConfig project;
    // Set once the body is queued: the run is writing the teasers.
    std::optional<std::string> saved_path;
};

std::string file_name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

ui::Node CenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                     Signal<std::optional<Post>> selected_post, Signal<bool> edit_mode,
                     EditorModel model, GenerationSignals gen) {
    auto title_input = s.use_signal("");
    auto summary_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto status_message = s.use_signal("");
    // The post the effect last opened: only another post clears the status line.
    auto& shown = s.use_hook([] { return std::optional<state::DraftKey>{}; });
    auto& job = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    auto& run = s.use_hook([] { return BlogRun{}; });

    s.use_effect([=, &shown] {
        const std::optional<Post>& post = selected_post.get();
        if (!post) {
            // Opening the same post again after the form is a new opening.
            shown.reset();
            return;
        }
        title_input.set(post->title);
        summary_input.set(post->description);
        language.set(post->lang);
        edit_mode.set(true);
        const auto& key = model.key.peek();
        if (key == shown)
            return;
        shown = key;
        const Drafts& drafts = model.drafts.peek();
        auto draft = key ? drafts.find(*key) : drafts.end();
        status_message.set(draft != drafts.end() && draft->second.restored
                               ? "Unsaved changes from " + local_time_text(draft->second.taken_at) +
                                     " restored"
                               : std::string());
    });

    BlogRun* current = &run;
    auto show_text = [gen](const std::string& text) { gen.show_text(text); };
    // The text stays on show, waiting for "Queue anyway" or "Discard".
    auto interrupt = [gen, status_message](std::string status) {
        gen.interrupt(status_message, std::move(status));
    };
    auto finish = [=](std::string status) {
        gen.end_view();
        gen.phase.set(RunPhase::Idle);
        status_message.set(std::move(status));
        posts.set(state::load_posts(current->folder));
    };
    // After the body is queued, the teasers; each step may be stopped between its waits.
    auto body_done = [=](const std::string& path) -> ui::Task<void> {
        const BlogRun& r = *current;
        const std::string file_name = file_name_of(path);
        if (!r.project.social_enabled) {
            finish("Saved: " + file_name);
            co_return;
        }
        current->saved_path = path;
        status_message.set(std::string(GENERATING_SOCIAL));
        // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
        api::TextSink on_social = [status_message](const std::string& text) {
            status_message.set(writing_social_status(text));
        };
        const std::string url = api::article_url(r.project.site_url, r.lang, path);
        auto social = co_await api::generate_social_posts(r.key, r.provider, r.title, r.summary,
                                                          url, r.lang, std::move(on_social));
        if (!social) {
            finish("Saved: " + file_name + " (social failed: " + social.error().message + ")");
            co_return;
        }
        // A teaser file that cannot be written is not reported: the post is saved.
        (void)api::save_social(path, *social);
        gen.view.update([&](std::optional<StreamView>& view) {
            if (view)
                view->social = *social;
        });
        finish("Saved: " + file_name + " + social posts");
    };
    auto save_body = [=](const std::string& body) -> Result<std::string> {
        const BlogRun& r = *current;
        return api::save_to_queue(r.folder, r.title, r.summary, r.lang, body, r.project);
    };

    auto generate = [=, &job] {
        auto start =
            start_generation(config.peek(), gen.phase.peek() == RunPhase::Running, status_message);
        if (!start)
            return;
        *current = BlogRun{start->folder,        start->provider, start->key, title_input.peek(),
                           summary_input.peek(), language.peek(), {},         std::nullopt};
        job.start([=]() -> ui::Task<void> {
            gen.phase.set(RunPhase::Running);
            gen.view.set(StreamView{current->lang, {}, true, std::nullopt});
            status_message.set(waiting_status(current->provider));
            // Loaded afresh, so hand edits of the project file since it was opened count.
            current->project = state::ProjectConfig::load(current->folder);
            const BlogRun& r = *current;
            // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
            api::TextSink on_body = [=](const std::string& text) {
                show_text(text);
                status_message.set(writing_status(text));
            };
            auto body = co_await api::generate_post(r.key, r.provider, r.project, r.title,
                                                    r.summary, r.lang, std::move(on_body));
            if (!body) {
                interrupt(error_status(body.error().message));
                co_return;
            }
            show_text(body->text);
            if (body->end == api::ReplyEnd::LengthLimit) {
                interrupt(length_limit_status(body->text));
                co_return;
            }
            auto path = save_body(body->text);
            if (!path) {
                interrupt(save_error_status(path.error().message));
                co_return;
            }
            co_await body_done(*path);
        });
    };

    auto stop = [=, &job] {
        job.cancel();
        if (auto saved = std::exchange(current->saved_path, std::nullopt)) {
            // The post itself is queued; only its teasers were being written.
            finish("Saved: " + file_name_of(*saved) + " (social posts stopped)");
            return;
        }
        const auto& view = gen.view.peek();
        interrupt(stopped_status(view ? view->text : std::string()));
    };
    auto queue_anyway = [=] {
        const auto& view = gen.view.peek();
        auto path = save_body(view ? view->text : std::string());
        if (!path) {
            status_message.set(save_error_status(path.error().message));
            return;
        }
        finish("Saved: " + file_name_of(*path));
    };
    auto discard = [gen, status_message] { gen.discard(status_message); };

    auto new_post = [=] {
        edit_mode.set(false);
        close_post(model);
        selected_post.set(std::nullopt);
    };

    const bool editing = edit_mode.get();
    const bool has_selection = selected_post.get().has_value();

    ui::Node body = editing
                        ? ui::component(PostEditor, config, posts, model, status_message)
                        : new_post_form(title_input, summary_input, language, status_message.get(),
                                        GenerationButtons{.phase = gen.phase.get(),
                                                          .generate = generate,
                                                          .stop = stop,
                                                          .queue_anyway = queue_anyway,
                                                          .discard = discard},
                                        stop_on_escape(gen.phase, stop));

    return el(
        "div", {cls("panel panel-center")},
        el("div", {cls("mode-tabs")}, tab(!editing, "+ New post", new_post),
           tab(
               editing, "Edit selected", [edit_mode] { edit_mode.set(true); }, !has_selection)),
        orphan_notices(model, &s.runtime()), std::move(body));
}

} // namespace quill::screens
