#include "screens/linkedin_preview_panel.hpp"

#include "api/linkedin_queue.hpp"
#include "screens/posts_reload.hpp"
#include "screens/preview_panel.hpp"
#include "screens/screen_parts.hpp"
#include "screens/social_text.hpp"

#include <algorithm>

namespace quill::screens {

using state::LinkedInPost;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// A queued post's text being edited, and the body it started from.
struct LinkedInEdit {
    std::string lang;
    std::string file_name;
    std::string opened_body;
    // A kept draft whose post changed on disk after it was made: never saved over that change.
    bool changed_on_disk = false;
    bool operator==(const LinkedInEdit&) const = default;
};

state::DraftKey draft_key(const LinkedInEdit& edit) {
    return state::DraftKey{edit.lang, state::Section::Queue, edit.file_name,
                           state::Family::LinkedIn};
}

const LinkedInPost* find_linkedin(const state::ProjectPosts& posts, const LinkedInEdit& edit) {
    const auto& list = state::linkedin_list(posts, edit.lang, state::Section::Queue);
    auto it = std::ranges::find(list, edit.file_name, &LinkedInPost::file_name);
    return it == list.end() ? nullptr : &*it;
}

} // namespace

ui::Node LinkedInPreviewPanel(ui::Scope& s, Signal<state::AppConfig> config,
                              Signal<state::ProjectPosts> posts,
                              Signal<state::ProjectConfig> project,
                              Signal<std::optional<LinkedInPost>> selected,
                              Signal<std::optional<StreamView>> stream, EditorModel model) {
    // Stays set for the panel's life, whatever is selected next.
    auto copied = s.use_signal(false);
    auto editing = s.use_signal(std::optional<LinkedInEdit>());
    auto edited_text = s.use_signal("");
    auto status = s.use_signal("");
    // Another post selected: its own text, not the edit of the last one; an unsaved edit of it,
    // from before or from an earlier run, is open again.
    s.use_effect([=] {
        const auto& now = selected.get();
        editing.set(std::nullopt);
        if (!now || now->status == "published")
            return;
        const Drafts& drafts = model.drafts.peek();
        if (auto kept = drafts.find(linkedin_draft_key(*now)); kept != drafts.end()) {
            edited_text.set(kept->second.text);
            editing.set(
                LinkedInEdit{now->lang, now->file_name, kept->second.base, kept->second.conflict});
        }
    });
    const auto& post = selected.get();
    ui::Runtime* runtime = &s.runtime();
    if (const auto& view = stream.get(); view && (view->live || !post)) {
        auto copy = [runtime, copied, body = social_plain_text(view->text)] {
            copy_to_clipboard(*runtime, body);
            copied.set(true);
        };
        return stream_preview(*view, social_card("social-icon", "in", "LinkedIn", copied.get(),
                                                 copy, linkedin_card_text(view->text)));
    }
    if (!post)
        return empty_preview_panel();

    const bool queued = post->status != "published";
    auto start_edit = [=, lang = post->lang, file_name = post->file_name, body = post->body] {
        edited_text.set(body);
        status.set("");
        editing.set(LinkedInEdit{lang, file_name, body});
    };
    auto save = [=] {
        const auto& edit = editing.peek();
        if (!edit)
            return;
        if (edit->changed_on_disk) {
            status.set(save_error_status(edit->file_name +
                                         " changed on disk since it was opened; it was not "
                                         "overwritten."));
            return;
        }
        const std::string folder = config.peek().project_path.value_or("");
        auto saved = api::save_linkedin_edit(folder, edit->lang, edit->file_name,
                                             edited_text.peek(), edit->opened_body);
        if (!saved) {
            status.set(save_error_status(saved.error().message));
            return;
        }
        const LinkedInEdit done = *edit;
        drop_draft(model, draft_key(done));
        reload_post(posts, folder, project.peek(), state::Family::LinkedIn, done.file_name);
        if (const LinkedInPost* now = find_linkedin(posts.peek(), done))
            selected.set(*now);
        editing.set(std::nullopt);
        status.set("Saved.");
    };
    auto cancel = [=] {
        if (const auto& edit = editing.peek())
            drop_draft(model, draft_key(*edit));
        editing.set(std::nullopt);
        status.set("");
    };

    const auto& edit = editing.get();
    std::optional<ui::Node> edit_button;
    if (queued && !edit)
        edit_button =
            el("button",
               {cls("btn-small linkedin-edit-button"),
                ui::attr("aria-label", "Edit the LinkedIn post"), ui::on_click(start_edit)},
               "Edit");
    ui::Node content = ui::none();
    if (edit) {
        const std::string& text = edited_text.get();
        const CardText counted = linkedin_card_text(text);
        content = el(
            "div",
            {cls("linkedin-editor"), ui::on("keydown", [save](ui::Event&) { save(); },
                                            {.prevent_default = true, .keys = {"Ctrl+s"}})},
            el("div", {cls("linkedin-edit-head")},
               el("label", {ui::attr("for", "linkedin-edit-text")}, "LinkedIn post text"),
               character_count(counted)),
            el("textarea",
               {ui::attr("id", "linkedin-edit-text"), cls("linkedin-edit-text"),
                ui::attr("rows", "14"), ui::attr("aria-keyshortcuts", "Control+S"), ui::value(text),
                ui::on_input([edited_text, editing, model](const std::string& v) {
                    edited_text.set(v);
                    if (const auto& edit = editing.peek())
                        record_linkedin_edit(model, draft_key(*edit), v, edit->opened_body);
                })}),
            over_limit_warning(counted),
            el("div", {cls("linkedin-edit-actions")},
               el("button",
                  {cls("btn-primary"), ui::attr("title", "Save changes (Ctrl+S)"),
                   ui::on_click(save)},
                  "Save changes"),
               el("button", {cls("btn-small"), ui::on_click(cancel)}, "Cancel")));
    } else {
        auto copy = [runtime, copied, body = social_plain_text(post->body)] {
            copy_to_clipboard(*runtime, body);
            copied.set(true);
        };
        content = social_card("social-icon", "in", "LinkedIn", copied.get(), copy,
                              linkedin_card_text(post->body));
    }
    return el("div",
              // Focusable, so that the keyboard can scroll a long post.
              {cls("panel panel-right"), ui::attr("data-region", "preview"),
               ui::attr("tabindex", "0"), ui::attr("role", "region"),
               ui::attr("aria-label", "Preview")},
              preview_meta(post->lang, post->date, post->status, std::move(edit_button)),
              status_line(status.get()), std::move(content));
}

} // namespace quill::screens
