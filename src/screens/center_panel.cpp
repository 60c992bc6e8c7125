#include "screens/center_panel.hpp"

#include "api/blog_queue.hpp"
#include "api/generation.hpp"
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

constexpr std::string_view GENERATING_POST = "Generating blog post\u2026";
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

// The form mode: title, angle and language of a post to generate, and the button that does it.
ui::Node new_post_form(Signal<std::string> title_input, Signal<std::string> summary_input,
                       Signal<std::string> language, bool busy, const std::string& status,
                       std::function<void()> generate) {
    const std::string& title = title_input.get();
    const std::string& summary = summary_input.get();
    return el(
        "div", {cls("form")},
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
        status_line(status),
        el("button",
           {cls("btn-primary btn-generate"), ui::disabled(busy || title.empty() || summary.empty()),
            ui::on_click(std::move(generate))},
           busy ? "Generating\u2026" : "Generate & queue"));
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

ui::Node CenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                     Signal<std::optional<Post>> selected_post, Signal<bool> edit_mode,
                     EditorModel model) {
    auto title_input = s.use_signal("");
    auto summary_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto generating = s.use_signal(false);
    auto status_message = s.use_signal("");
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

    ui::Scope* scope = &s;
    auto generate = [=] {
        auto start = start_generation(config.peek(), generating.peek(), status_message);
        if (!start)
            return;
        const std::string title = title_input.peek();
        const std::string summary = summary_input.peek();
        const std::string lang = language.peek();
        const std::string folder = start->folder;
        const state::LlmProvider provider = start->provider;
        const std::string key = start->key;
        scope->spawn([=]() -> ui::Task<void> {
            generating.set(true);
            status_message.set(std::string(GENERATING_POST));
            // Loaded afresh, so hand edits of the project file since it was opened count.
            const state::ProjectConfig project = state::ProjectConfig::load(folder);
            auto body = co_await api::generate_post(key, provider, project, title, summary, lang);
            if (!body) {
                status_message.set(error_status(body.error().message));
                generating.set(false);
                co_return;
            }
            auto path = api::save_to_queue(folder, title, summary, lang, *body, project);
            if (!path) {
                status_message.set(save_error_status(path.error().message));
                generating.set(false);
                co_return;
            }
            const std::string file_name = path->substr(path->rfind('/') + 1);
            if (!project.social_enabled) {
                status_message.set("Saved: " + file_name);
            } else {
                status_message.set(std::string(GENERATING_SOCIAL));
                auto social = co_await api::generate_social_posts(
                    key, provider, title, summary, api::article_url(project.site_url, lang, *path),
                    lang);
                if (!social) {
                    status_message.set("Saved: " + file_name +
                                       " (social failed: " + social.error().message + ")");
                } else {
                    // A teaser file that cannot be written is not reported: the post is saved.
                    (void)api::save_social(*path, *social);
                    status_message.set("Saved: " + file_name + " + social posts");
                }
            }
            posts.set(state::load_posts(folder));
            generating.set(false);
        });
    };

    auto new_post = [=] {
        edit_mode.set(false);
        close_post(model);
        selected_post.set(std::nullopt);
    };

    const bool editing = edit_mode.get();
    const bool has_selection = selected_post.get().has_value();

    ui::Node body = editing ? ui::component(PostEditor, config, posts, model, status_message)
                            : new_post_form(title_input, summary_input, language, generating.get(),
                                            status_message.get(), generate);

    return el(
        "div", {cls("panel panel-center")},
        el("div", {cls("mode-tabs")}, tab(!editing, "+ New post", new_post),
           tab(
               editing, "Edit selected", [edit_mode] { edit_mode.set(true); }, !has_selection)),
        orphan_notices(model, &s.runtime()), std::move(body));
}

} // namespace quill::screens
