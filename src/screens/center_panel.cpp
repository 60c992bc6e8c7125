#include "screens/center_panel.hpp"

#include "api/blog_queue.hpp"
#include "api/generation.hpp"
#include "api/site_posts.hpp"
#include "screens/generation_form.hpp"
#include "screens/generation_job.hpp"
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

// Shown from the moment the post is queued until the first piece of teaser text arrives and
// `on_social` replaces it.
constexpr std::string_view GENERATING_SOCIAL = "Generating social posts\u2026";
constexpr FieldText TITLE_FIELD{"post-title", "Title",
                                "Votre carri\u00e8re est-elle un carr\u00e9 dans un rond ?"};
constexpr FieldText SUMMARY_FIELD{"post-summary", "Summary / angle",
                                  "Explorer le concept du P-E Fit..."};

// The form of a new post. A generator's blog gets neutral examples in its language; the app's
// own layout keeps its own.
ui::Node new_post_form(Signal<std::string> title, Signal<std::string> summary,
                       Signal<std::string> language, const std::string& status,
                       Signal<RunPhase> phase, GenerationButtons buttons,
                       const state::ProjectConfig& project) {
    FieldText title_text = TITLE_FIELD;
    FieldText summary_text = SUMMARY_FIELD;
    use_neutral_examples(title_text, summary_text, project, language.get(), POST_EXAMPLES);
    buttons.off_reason = generation_off_reason(project);
    return generation_form({title_text, title}, {summary_text, summary}, language, status, phase,
                           std::move(buttons), &project);
}

// An empty `is_disabled` adds no disabled attribute. `value_or` is needed because the argument is
// evaluated even when the condition is false, where `value()` would throw.
ui::Node tab(bool active, const char* label, std::function<void()> on_click,
             std::optional<bool> is_disabled = std::nullopt) {
    return el("button",
              {cls(active ? "tab active" : "tab"),
               ui::when(is_disabled.has_value(), ui::disabled(is_disabled.value_or(false))),
               ui::on_click(std::move(on_click))},
              label);
}

// Which orphan's Dismiss is being asked about, and a count of the questions: each one moves the
// focus by a token of its own.
struct DismissQuestion {
    // The draft's doc_key; empty when none is asked about.
    std::string key;
    int asked = 0;
    bool operator==(const DismissQuestion&) const = default;
};

// Drafts whose post is gone (published or deleted by another program while the app was not
// running): offered once, so that the text is not lost without a word. Dismiss deletes the only
// copy of that text, so it asks first, in the row's way of asking ("Already published.").
std::vector<ui::Node> orphan_notices(const EditorModel& model, ui::Runtime* runtime,
                                     ui::Signal<DismissQuestion> question) {
    std::vector<ui::Node> notices;
    const DismissQuestion asking = question.get();
    for (const state::StoredDraft& orphan : model.orphans.get()) {
        auto remove = [model, question, key = orphan.key] {
            (void)state::remove_draft(model.mirror->project(), key);
            model.orphans.update([&](std::vector<state::StoredDraft>& all) {
                std::erase_if(all, [&](const state::StoredDraft& d) { return d.key == key; });
            });
            question.update([](DismissQuestion& q) { q.key.clear(); });
        };
        const bool confirming = asking.key == doc_key(orphan.key);
        const std::string round = doc_key(orphan.key) + "-" + std::to_string(asking.asked);
        auto keep = [question] { question.update([](DismissQuestion& q) { q.key.clear(); }); };
        ui::Node actions =
            confirming
                ? el("div",
                     {cls("draft-notice-actions draft-notice-confirm"),
                      ui::on("keydown", [keep](ui::Event&) { keep(); },
                             {.prevent_default = true, .keys = {"Escape"}})},
                     el("span", {cls("confirm-text")}, "Delete the kept text?"),
                     el("button", {cls("btn-small btn-danger"), ui::on_click(remove)}, "Delete"),
                     el("button",
                        {cls("btn-small"), ui::attr("data-focus", "orphan-keep-" + round),
                         ui::on_click(keep)},
                        "Keep"))
                : el("div", {cls("draft-notice-actions")},
                     el("button", {cls("btn-small"), ui::on_click([=, text = orphan.text] {
                                       copy_to_clipboard(*runtime, text);
                                       remove();
                                   })},
                        "Copy text"),
                     el("button",
                        {cls("btn-small"),
                         // Back from the question, the focus is where it was.
                         ui::when(asking.asked > 0,
                                  ui::attr("data-focus", "orphan-dismiss-" + round)),
                         ui::on_click([question, key = orphan.key] {
                             question.update([&](DismissQuestion& q) {
                                 q.key = doc_key(key);
                                 ++q.asked;
                             });
                         })},
                        "Dismiss"));
        const std::string where =
            orphan.key.lang + " " + std::string(state::section_name(orphan.key.section));
        notices.push_back(el("div", {cls("draft-notice"), ui::attr("role", "status")},
                             el("p", "Unsaved changes to " + orphan.key.file_name + " (" + where +
                                         ") from " + local_time_text(orphan.taken_at) +
                                         " were kept, but the post no longer exists."),
                             std::move(actions))
                              .key(doc_key(orphan.key)));
    }
    return notices;
}

} // namespace

ui::Task<std::string> write_teasers(BlogInputs in, GenerationStart start, std::string path,
                                    Signal<std::string> status, GenerationSignals gen) {
    status.set(std::string(GENERATING_SOCIAL));
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
    api::TextSink on_social = [status](const std::string& text) {
        status.set(writing_social_status(text));
    };
    const std::string url = api::post_address(
        in.project, start.folder, in.lang, in.project.list_name(start.folder, path), today_local());
    auto social = co_await api::generate_social_posts(
        start.key, start.provider, in.title, in.summary, url, in.lang, std::move(on_social));
    std::string done = saved_status(path);
    if (!social) {
        done += " (social failed: ";
        done += social.error().message;
        done += ")";
        co_return done;
    }
    // A teaser file that cannot be written is not reported: the post is saved.
    (void)api::save_social(start.folder, in.project, path, *social);
    gen.view.update([&](std::optional<StreamView>& view) {
        if (view)
            view->social = *social;
    });
    done += " + social posts";
    co_return done;
}

namespace {

// A post's generation: the body, queued, then its teasers when the project asks for them.
GenerationJob blog_job(const GenerationStart& start, BlogInputs in, Signal<std::string> status,
                       GenerationSignals gen) {
    GenerationJob job;
    job.lang = in.lang;
    job.request = [start, in](api::TextSink on_text) {
        return api::generate_post(start.key, start.provider, in.project, in.title, in.summary,
                                  in.lang, std::move(on_text));
    };
    job.save = [folder = start.folder, in](const std::string& body) {
        return api::save_to_queue(folder, in.title, in.summary, in.lang, body, in.project);
    };
    job.commit_message = "New post: " + in.title;
    if (!in.project.social_enabled)
        return job;
    job.after_save = [=](const std::string& path) {
        return write_teasers(in, start, path, status, gen);
    };
    job.stopped_after_save = [](const std::string& path) {
        // The post itself is queued; only its teasers were being written.
        return saved_status(path) + " (social posts stopped)";
    };
    return job;
}

} // namespace

ui::Node CenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                     Signal<std::optional<Post>> selected_post, Signal<bool> edit_mode,
                     EditorModel model, GenerationSignals gen, Signal<state::ProjectConfig> project,
                     GitCommits git) {
    auto title_input = s.use_signal("");
    auto summary_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto status_message = s.use_signal("");
    auto dismiss_question = s.use_signal(DismissQuestion{});
    // The post the effect last opened: only another post clears the status line.
    auto& shown = s.use_hook([] { return std::optional<state::DraftKey>{}; });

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

    use_project_language(s, language, project);

    const GenerationButtons buttons = use_generation(
        s, {config, posts, status_message, gen, git}, [=](const GenerationStart& start) {
            return blog_job(start,
                            {title_input.peek(), summary_input.peek(), language.peek(),
                             state::ProjectConfig::load(start.folder)},
                            status_message, gen);
        });

    auto new_post = [=] {
        edit_mode.set(false);
        close_post(model);
        selected_post.set(std::nullopt);
    };

    const bool editing = edit_mode.get();
    const bool has_selection = selected_post.get().has_value();

    ui::Node body =
        editing ? ui::component(PostEditor, config, posts, model, status_message, project, git)
                : new_post_form(title_input, summary_input, language, status_message.get(),
                                gen.phase, buttons, project.get());

    return el(
        "div", {cls("panel panel-center"), ui::attr("data-region", "editing")},
        el("div", {cls("mode-tabs")}, tab(!editing, "+ New post", new_post),
           tab(
               editing, "Edit selected", [edit_mode] { edit_mode.set(true); }, !has_selection)),
        orphan_notices(model, &s.runtime(), dismiss_question), std::move(body));
}

} // namespace quill::screens
