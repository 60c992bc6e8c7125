#include "screens/post_editor.hpp"

#include "screens/posts_reload.hpp"
#include "screens/preview_parts.hpp"
#include "screens/screen_parts.hpp"
#include "screens/selection_edit.hpp"
#include "screens/word_count.hpp"
#include "state/project_bounds.hpp"

#include <optional>
#include <string_view>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view SAVED_EDIT = "Saved.";

// Over the editor while a restored draft and its file disagree: the user picks one, nothing is
// merged.
ui::Node conflict_notice(const EditorModel& model, const state::DraftKey& key,
                         const std::string& file_text, std::int64_t taken_at,
                         Signal<std::string> status) {
    return el("div", {cls("draft-notice"), ui::attr("role", "alert")},
              el("p", key.file_name + " changed on disk after these unsaved changes were made (" +
                          local_time_text(taken_at) + ")."),
              el("div", {cls("draft-notice-actions")},
                 el("button", {cls("btn-small"), ui::on_click([=] {
                                   // The handler holds copies of the key and file text from the
                                   // draw, so the choice applies to the text the notice was made
                                   // for.
                                   keep_draft_over_file(model, key, file_text);
                                   status.set("");
                               })},
                    "Keep my changes"),
                 el("button", {cls("btn-small"), ui::on_click([=] {
                                   take_file_over_draft(model, key, file_text);
                                   status.set("");
                               })},
                    "Use the file")));
}

} // namespace

std::string read_only_text(std::string_view file_name) {
    return "Read-only: " + std::string(file_name) + " is a link to a file outside the project.";
}

ui::Node PostEditor(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                    EditorModel model, Signal<std::string> status_message,
                    Signal<state::ProjectConfig> project, GitCommits git) {
    // Asked of the disk once per post opened, not at every keystroke's render.
    struct ReadOnly {
        std::optional<state::DraftKey> key;
        std::uint64_t config_version = 0;
        std::uint64_t project_version = 0;
        bool linked_outside = false;
    };
    auto& read_only_of = s.use_hook([] { return ReadOnly{}; });
    auto save = [=] {
        const auto& key = model.key.peek();
        if (!key)
            return;
        const std::string folder = config.peek().project_path.value_or("");
        const state::ProjectConfig project = state::ProjectConfig::load(folder);
        const state::Post* post = find_post(posts.peek(), *key);
        // A post listed without its text has nothing to save over the file.
        if (post && !post->unreadable.empty())
            return;
        const std::string title = post ? post->title : key->file_name;
        auto saved = save_post_draft(model, folder, *key, project);
        if (!saved) {
            status_message.set(save_error_status(saved.error().message));
            return;
        }
        status_message.set(std::string(SAVED_EDIT));
        reload_post(posts, folder, project, state::Family::Blog, key->file_name);
        if (!saved->empty())
            git.work.spawn(git_commit_files(git.news, folder, project, {*saved}, "Save: " + title));
    };
    auto edit = [model, posts](ui::Event& event) {
        record_edit(model, event, posts.peek());
        // Taken (or typed over): a new editor element must not put it in again.
        if (!model.proposal.peek().text.empty())
            model.proposal.set(Proposal{});
    };
    const SelectionAsk ask = use_selection_ask(s);
    // An ask belongs to the post it was made in.
    s.use_effect([ask, model] {
        (void)model.key.get();
        ask.run->cancel();
        if (ask.proposal.peek())
            ask.proposal.set(std::nullopt);
    });

    const auto& key = model.key.get();
    const bool proposed =
        key && model.proposal.get().doc == key && !model.proposal.get().text.empty();
    // A post listed without its text (a link to a device, say) has nothing to show, read-only or
    // not.
    if (key)
        if (const state::Post* post = find_post(posts.get(), *key);
            post && !post->unreadable.empty())
            return el("div", {cls("editor-wrap")}, unreadable_note(*post));
    std::optional<ui::Node> notice;
    bool read_only = false;
    if (key) {
        const std::string folder = config.get().project_path.value_or("");
        const state::ProjectConfig& open = project.get();
        if (read_only_of.key != key || read_only_of.config_version != config.version() ||
            read_only_of.project_version != project.version())
            read_only_of = ReadOnly{
                key, config.version(), project.version(),
                state::is_linked_outside(state::ProjectBounds(folder, open),
                                         open.post_path(folder, key->lang, true, key->file_name))};
        read_only = read_only_of.linked_outside;
    }
    if (read_only) {
        notice = el("div", {cls("draft-notice read-only-notice"), ui::attr("role", "status")},
                    el("p", read_only_text(key->file_name)));
    } else if (key) {
        const Drafts& drafts = model.drafts.get();
        auto draft = drafts.find(*key);
        const state::Post* post = find_post(posts.get(), *key);
        if (draft != drafts.end() && draft->second.conflict && post)
            notice =
                conflict_notice(model, *key, post->content, draft->second.taken_at, status_message);
    }

    return el(
        "div",
        {cls("editor-wrap"), ui::on("keydown", [save](ui::Event&) { save(); },
                                    {.prevent_default = true, .keys = {"Ctrl+s"}})},
        std::move(notice),
        // The text as it is, with nothing to type into.
        read_only
            ? el("textarea",
                 {cls("md-editor md-editor-read-only"), ui::attr("readonly", ""),
                  ui::attr("aria-label", "Post Markdown (read-only)"), ui::value(model.text.get())})
            : el("quill-editor",
                 {cls("md-editor"), ui::attr("data-region-entry", ""),
                  ui::attr("data-label", "Post Markdown"),
                  ui::attr("data-keyshortcuts", "Control+S"),
                  ui::attr("data-doc", key ? doc_key(*key) : std::string()),
                  ui::when(proposed, ui::attr("data-proposal", model.proposal.get().text)),
                  ui::attr("data-replace", ask.answer.get()), ui::value(model.text.get()),
                  ui::on("input", edit),
                  ui::on("ask",
                         [ask, status_message](ui::Event& e) { take_ask(ask, e, status_message); }),
                  ui::on("askdrop", [ask, status_message](
                                        ui::Event& e) { drop_ask(ask, e, status_message); })}),
        read_only || !key
            ? ui::none()
            : ui::component(SelectionPanel, ask, config, project, key->lang, status_message),
        // Always there, one line tall: a status appearing moves neither the text nor Save.
        el("p",
           {cls("status-msg"), ui::attr("role", "status"), ui::attr("title", status_message.get())},
           status_message.get()),
        ui::component(EditorWordCount, model),
        el("button",
           {cls("btn-primary"), ui::attr("title", "Save changes (Ctrl+S)"), ui::on_click(save),
            ui::disabled(read_only)},
           "Save changes"));
}

} // namespace quill::screens
