#include "screens/screen_parts.hpp"

#include "state/post_files.hpp"

#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;
using ui::Signal;

namespace {

ui::Node lang_tab(Signal<std::string> language, const char* code, const char* label,
                  const char* name) {
    const bool active = language.get() == code;
    return el("button",
              {cls(active ? "tab active" : "tab"), ui::attr("title", name),
               ui::attr("aria-pressed", active ? "true" : "false"),
               ui::on_click([language, code] { language.set(code); })},
              label);
}

} // namespace

std::string error_status(std::string_view message) {
    return "Error: " + std::string(message);
}

std::string save_error_status(std::string_view message) {
    return "Save error: " + std::string(message);
}

ui::Node lang_tabs(Signal<std::string> language) {
    return el("div",
              {cls("lang-tabs"), ui::attr("role", "group"), ui::attr("aria-label", "Language")},
              lang_tab(language, "fr", "FR", "French"), lang_tab(language, "en", "EN", "English"));
}

std::optional<GenerationStart> start_generation(const state::AppConfig& settings, bool generating,
                                                Signal<std::string> status) {
    if (generating)
        return std::nullopt;
    std::string key = settings.resolved_api_key();
    if (key.empty()) {
        status.set(std::string(NO_API_KEY_TEXT));
        return std::nullopt;
    }
    return GenerationStart{settings.project_path.value_or(""), settings.provider, std::move(key)};
}

ui::Node status_line(const std::string& message, const char* classes) {
    if (message.empty())
        return ui::none();
    return el("p", {cls(classes)}, message);
}

ui::Handler stop_then(std::function<void()> fn) {
    return [fn = std::move(fn)](ui::Event& e) {
        e.stop_propagation();
        fn();
    };
}

ui::Node post_row(const PostRow& row, bool is_selected, std::function<void()> select,
                  std::optional<ui::Node> actions) {
    // The title is the row's button for the keyboard: its Enter or Space click bubbles to the
    // row, which takes clicks anywhere on it for the mouse.
    return el(
        "div",
        {cls(is_selected ? "post-item selected" : "post-item"), ui::on_click(std::move(select))},
        el("button",
           {cls("post-item-title"), ui::attr("type", "button"),
            ui::when(is_selected, ui::attr("aria-current", "true"))},
           row.title),
        row.unsaved
            ? el("span",
                 {cls("unsaved-marker"), ui::attr("role", "img"),
                  ui::attr("aria-label", "Unsaved changes"), ui::attr("title", "Unsaved changes")},
                 "\u25CF")
            : ui::none(),
        el("div", {cls("post-item-date")}, row.date), std::move(actions));
}

ui::Node queued_actions(Signal<bool> confirming, QueuedActions actions) {
    auto publish = actions.publish;
    if (confirming.get())
        return el("div", {cls("post-item-actions post-item-confirm")},
                  el("span", {cls("confirm-text")}, actions.conflict_question),
                  el("button",
                     {cls("btn-micro btn-publish"), ui::on("click", stop_then([=] {
                                                               confirming.set(false);
                                                               publish(api::ExistingPost::Trash);
                                                           }))},
                     "Replace"),
                  el("button", {cls("btn-micro"), ui::on("click", stop_then([confirming] {
                                                             confirming.set(false);
                                                         }))},
                     "Cancel"));

    auto conflicts = actions.conflicts;
    auto on_publish = [=] {
        if (conflicts())
            confirming.set(true);
        else
            publish(api::ExistingPost::Refuse);
    };
    return el("div", {cls("post-item-actions")},
              el("button",
                 {cls("btn-micro btn-publish"),
                  ui::when(actions.publish_title != nullptr,
                           ui::attr("title", actions.publish_title ? actions.publish_title : "")),
                  ui::on("click", stop_then(on_publish))},
                 actions.publish_text),
              el("button",
                 {cls("btn-micro btn-delete"), ui::attr("title", "Delete"),
                  ui::attr("aria-label", "Delete"),
                  ui::on("click", stop_then(std::move(actions.remove)))},
                 "\u2715"));
}

void report_list_action(const Result<void>& done, std::string_view error_prefix,
                        Signal<std::string> status, Signal<state::ProjectPosts> posts,
                        const std::string& folder) {
    if (!done) {
        status.set(std::string(error_prefix) + done.error().message);
        return;
    }
    status.set("");
    posts.set(state::load_posts(folder));
}

ui::Node list_panel(Signal<std::string> language, const std::string& status,
                    std::string queue_label, std::vector<ui::Node> queued, std::string second_label,
                    std::vector<ui::Node> second) {
    return el("div", {cls("panel panel-left")}, lang_tabs(language),
              status_line(status, "status-msg list-status"),
              el("div", {cls("section-label")}, std::move(queue_label)), std::move(queued),
              el("div", {cls("section-label section-label-published")}, std::move(second_label)),
              std::move(second));
}

} // namespace quill::screens
