#include "screens/center_panel.hpp"

#include "api/blog_queue.hpp"
#include "api/generation.hpp"
#include "api/post_edit.hpp"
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
constexpr std::string_view SAVED_EDIT = "Saved.";
constexpr std::string_view TITLE_PLACEHOLDER =
    "Votre carri\u00e8re est-elle un carr\u00e9 dans un rond ?";
constexpr std::string_view SUMMARY_PLACEHOLDER = "Explorer le concept du P-E Fit...";

std::string error_status(std::string_view message) {
    return "Error: " + std::string(message);
}
std::string save_error_status(std::string_view message) {
    return "Save error: " + std::string(message);
}

// The post the editor holds and the file text it was opened with: a save replaces the file only
// while it still holds that text, so nothing another program wrote is overwritten unseen.
struct OpenedPost {
    std::string file_name;
    std::string lang;
    std::string text;
    bool operator==(const OpenedPost&) const = default;
};

ui::Node tab(bool active, const char* label, std::function<void()> on_click,
             std::optional<bool> is_disabled = std::nullopt) {
    return el("button",
              {cls(active ? "tab active" : "tab"),
               ui::when(is_disabled.has_value(), ui::disabled(is_disabled.value_or(false))),
               ui::on_click(std::move(on_click))},
              label);
}

} // namespace

ui::Node CenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                     Signal<std::optional<Post>> selected_post, Signal<bool> edit_mode) {
    auto title_input = s.use_signal("");
    auto summary_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto generating = s.use_signal(false);
    auto status_message = s.use_signal("");
    auto editor_text = s.use_signal("");
    // Never read while rendering: it draws nothing.
    auto opened = s.use_signal(std::optional<OpenedPost>{});

    s.use_effect([=] {
        const std::optional<Post>& post = selected_post.get();
        if (!post) {
            // The next selection opens afresh, even of the same post.
            opened.set(std::nullopt);
            return;
        }
        title_input.set(post->title);
        summary_input.set(post->description);
        language.set(post->lang);
        editor_text.set(post->content);
        edit_mode.set(true);
        // Each keystroke writes the edited text back into the selection and so runs this again;
        // only another post resets the text a save compares the file with.
        const auto& open = opened.peek();
        if (!open || open->file_name != post->file_name || open->lang != post->lang)
            opened.set(OpenedPost{post->file_name, post->lang, post->content});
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
        selected_post.set(std::nullopt);
    };

    auto edit = [=](const std::string& text) {
        editor_text.set(text);
        if (selected_post.peek())
            selected_post.update([&](std::optional<Post>& post) { post->content = text; });
    };

    auto save = [=] {
        const std::optional<Post>& post = selected_post.peek();
        if (!post)
            return;
        const std::string folder = config.peek().project_path.value_or("");
        const std::string text = editor_text.peek();
        const auto& open = opened.peek();
        // Without a record of the opened post (not expected once the selection effect ran), the
        // selection's own text is the best guess of what the editor started from.
        const std::string& opened_text = open ? open->text : post->content;
        auto saved = api::save_post_edit(folder, post->lang, post->file_name, text, opened_text,
                                         state::ProjectConfig::load(folder));
        if (!saved) {
            status_message.set(save_error_status(saved.error().message));
            return;
        }
        opened.set(OpenedPost{post->file_name, post->lang, text});
        status_message.set(std::string(SAVED_EDIT));
        posts.set(state::load_posts(folder));
    };

    const bool editing = edit_mode.get();
    const bool has_selection = selected_post.get().has_value();
    const std::string& status = status_message.get();

    ui::Node body;
    if (!editing) {
        const bool busy = generating.get();
        const std::string& title = title_input.get();
        const std::string& summary = summary_input.get();
        body = el(
            "div", {cls("form")},
            el("div", {cls("field")}, el("label", {ui::attr("for", "post-title")}, "Title"),
               el("input",
                  {ui::attr("id", "post-title"),
                   ui::attr("placeholder", std::string(TITLE_PLACEHOLDER)), ui::value(title),
                   ui::on_input([title_input](const std::string& v) { title_input.set(v); })})),
            el("div", {cls("field")},
               el("label", {ui::attr("for", "post-summary")}, "Summary / angle"),
               el("textarea",
                  {ui::attr("id", "post-summary"),
                   ui::attr("placeholder", std::string(SUMMARY_PLACEHOLDER)), ui::attr("rows", "4"),
                   ui::value(summary),
                   ui::on_input([summary_input](const std::string& v) { summary_input.set(v); })})),
            el("div", {cls("field field-row")}, el("label", "Language"), lang_tabs(language)),
            status_line(status),
            el("button",
               {cls("btn-primary btn-generate"),
                ui::disabled(busy || title.empty() || summary.empty()), ui::on_click(generate)},
               busy ? "Generating\u2026" : "Generate & queue"));
    } else {
        body = el(
            "div",
            {cls("editor-wrap"), ui::on("keydown", [save](ui::Event&) { save(); },
                                        {.prevent_default = true, .keys = {"Ctrl+s"}})},
            el("textarea",
               {cls("md-editor"), ui::attr("aria-label", "Post Markdown"),
                ui::attr("aria-keyshortcuts", "Control+S"), ui::attr("spellcheck", "false"),
                ui::value(editor_text.get()), ui::on_input(edit)}),
            status_line(status),
            el("button",
               {cls("btn-primary"), ui::attr("title", "Save changes (Ctrl+S)"), ui::on_click(save)},
               "Save changes"));
    }

    return el(
        "div", {cls("panel panel-center")},
        el("div", {cls("mode-tabs")}, tab(!editing, "+ New post", new_post),
           tab(
               editing, "Edit selected", [edit_mode] { edit_mode.set(true); }, !has_selection)),
        std::move(body));
}

} // namespace quill::screens
