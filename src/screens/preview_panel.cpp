#include "screens/preview_panel.hpp"

#include "screens/markdown.hpp"

#include <glib.h>

namespace quill::screens {

using state::Post;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view COPY_STATEMENT = "await navigator.clipboard.writeText(text);";
constexpr const char* COPIED = "Copied \u2713";

std::string upper_case(const std::string& text) {
    // Full Unicode case mapping ("ß" gives "SS").
    char* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(upper);
    g_free(upper);
    return out;
}

} // namespace

ui::Node empty_preview_panel() {
    return el("div", {cls("panel panel-right")},
              el("div", {cls("preview-empty")}, el("p", EMPTY_PREVIEW_TEXT)));
}

ui::Node social_card(const char* icon_class, const char* icon, const char* name, bool copied,
                     std::function<void()> copy, const std::string& body, const char* body_style) {
    return el("div", {cls("social-card")},
              el("div", {cls("social-card-header")}, el("span", {cls(icon_class)}, icon),
                 el("span", name),
                 el("button",
                    {cls("btn-copy"),
                     ui::attr("aria-label",
                              std::string(copied ? "Copied the " : "Copy the ") + name + " post"),
                     ui::on_click(std::move(copy))},
                    copied ? COPIED : "Copy")),
              el("p",
                 {cls("social-card-body"),
                  ui::when(body_style != nullptr, ui::attr("style", body_style ? body_style : ""))},
                 body));
}

void copy_to_clipboard(ui::Runtime& runtime, std::string text) {
    runtime.run_script(std::string(COPY_STATEMENT), nlohmann::json{{"text", std::move(text)}});
}

ui::Node preview_meta(const std::string& lang, const std::string& date, const std::string& status) {
    return el(
        "div", {cls("preview-meta")}, el("span", {cls("preview-lang-badge")}, upper_case(lang)),
        el("span", {cls("preview-date")}, date),
        el("span", {cls(status == "published" ? "status-badge published" : "status-badge draft")},
           status));
}

namespace {

std::optional<ui::Node> social_section(const state::SocialPosts& social, Signal<std::string> copied,
                                       ui::Runtime* runtime) {
    const std::string which = copied.get();
    auto copy = [=](std::string text, const char* marker) {
        return [=] {
            copy_to_clipboard(*runtime, text);
            copied.set(marker);
        };
    };
    return el("div", {cls("social-section")}, el("h3", {cls("social-heading")}, "Social Posts"),
              social_card("social-icon", "in", "LinkedIn", which == "linkedin",
                          copy(social.linkedin, "linkedin"), social.linkedin),
              social_card("social-icon social-icon-x", "\U0001D54F", "X / Twitter",
                          which == "twitter", copy(social.twitter, "twitter"), social.twitter));
}

ui::Node rendered(const std::string& markdown) {
    return el("div", {cls("preview-content blog-content"),
                      ui::inner_html(render_markdown(markdown_source(markdown)))});
}

} // namespace

ui::Node PreviewPanel(ui::Scope& s, Signal<std::optional<Post>> selected_post,
                      Signal<std::string> text, Signal<std::optional<StreamView>> stream) {
    auto copied = s.use_signal("");
    const auto& selected = selected_post.get();
    ui::Runtime* runtime = &s.runtime();
    if (const auto& view = stream.get(); view && (view->live || !selected))
        return stream_preview(*view, rendered(view->text),
                              view->social ? social_section(*view->social, copied, runtime)
                                           : std::nullopt);
    if (!selected)
        return empty_preview_panel();

    const Post& post = *selected;
    std::optional<ui::Node> social;
    if (post.social)
        social = social_section(*post.social, copied, runtime);
    // Focusable, so that the keyboard can scroll a long post.
    return el("div",
              {cls("panel panel-right"), ui::attr("tabindex", "0"), ui::attr("role", "region"),
               ui::attr("aria-label", "Preview")},
              preview_meta(post.lang, post.date, post.status), std::move(social),
              rendered(text.get()));
}

} // namespace quill::screens
