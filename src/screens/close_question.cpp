#include "screens/close_question.hpp"

#include "screens/posts_reload.hpp"
#include "state/project_config.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// The script does nothing if the dialog has already gone. The dialog can take focus only because
// it has a tabindex of -1.
constexpr std::string_view FOCUS_STATEMENT = "document.querySelector('.close-question')?.focus();";

std::string post_label(const state::DraftKey& key) {
    const std::string family = key.family == state::Family::LinkedIn ? " LinkedIn" : "";
    return key.file_name + " (" + key.lang + family + " " +
           std::string(state::section_name(key.section)) + ")";
}

} // namespace

ui::Node CloseQuestion(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                       EditorModel model, Signal<bool> asking) {
    auto failures = s.use_signal(std::vector<std::string>{});
    ui::Runtime* runtime = &s.runtime();
    ui::Host* host = &s.host();
    s.use_once([&s, runtime] {
        // A turn later, once the dialog is in the page.
        s.spawn([runtime]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            runtime->run_script(std::string(FOCUS_STATEMENT));
        });
    });

    auto cancel = [asking] { asking.set(false); };
    auto discard = [=] {
        discard_drafts(model);
        asking.set(false);
        host->close_window();
    };
    auto save_all = [=] {
        const std::string folder = config.peek().project_path.value_or("");
        const state::ProjectConfig project = state::ProjectConfig::load(folder);
        std::vector<std::string> failed;
        for (const auto& [key, draft] : current_drafts(model)) {
            auto saved = save_post_draft(model, folder, key, project);
            if (!saved)
                failed.push_back("Could not save " + post_label(key) + ": " +
                                 saved.error().message);
            reload_post(posts, folder, project, key.family, key.file_name);
        }
        if (!failed.empty()) {
            failures.set(std::move(failed));
            return;
        }
        asking.set(false);
        host->close_window();
    };

    std::vector<ui::Node> names;
    for (const auto& [key, draft] : model.drafts.get())
        names.push_back(el("li", post_label(key)).key(doc_key(key)));
    std::vector<ui::Node> errors;
    for (const std::string& message : failures.get())
        errors.push_back(el("p", {cls("settings-error")}, message));

    return ui::fragment(
        el("div", {cls("modal-backdrop")}),
        el("div",
           {cls("modal close-question"), ui::attr("role", "alertdialog"),
            ui::attr("aria-modal", "true"), ui::attr("aria-labelledby", "close-question-title"),
            ui::attr("tabindex", "-1"),
            ui::on("keydown", [cancel](ui::Event&) { cancel(); },
                   {.prevent_default = true, .keys = {"Escape"}, .page_wide = true})},
           el("div", {cls("modal-header")},
              el("h2", {ui::attr("id", "close-question-title")}, "Unsaved changes")),
           el("div", {cls("modal-body")}, el("p", "These posts have changes that are not saved:"),
              el("ul", {cls("close-question-posts")}, std::move(names)), std::move(errors)),
           el("div", {cls("modal-footer")},
              el("button", {cls("btn-small"), ui::on_click(cancel)}, "Cancel"),
              el("button", {cls("btn-small btn-danger"), ui::on_click(discard)}, "Discard"),
              el("button", {cls("btn-primary"), ui::on_click(save_all)}, "Save all"))));
}

} // namespace quill::screens
