#include "screens/preview_parts.hpp"

#include <cstddef>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace quill::screens {

using ui::cls;
using ui::el;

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

// The most of a card's text drawn: a page holding megabytes of text in one paragraph stops
// answering. The copy button still copies the whole text.
constexpr std::size_t CARD_TEXT_BYTES = 64 * 1024;

std::string card_text(const std::string& body) {
    if (body.size() <= CARD_TEXT_BYTES)
        return body;
    std::size_t end = CARD_TEXT_BYTES;
    // Not in the middle of a character: back to the first byte of the one cut.
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80)
        --end;
    return body.substr(0, end) + "\u2026";
}

} // namespace

ui::Node empty_preview_panel() {
    return el("div", {cls("panel panel-right"), ui::attr("data-region", "preview")},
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
                 card_text(body)));
}

void copy_to_clipboard(ui::Runtime& runtime, std::string text) {
    runtime.run_script(std::string(COPY_STATEMENT), nlohmann::json{{"text", std::move(text)}});
}

ui::Node preview_meta(const std::string& lang, const std::string& date, const std::string& status,
                      std::optional<ui::Node> extra) {
    return el(
        "div", {cls("preview-meta")}, el("span", {cls("preview-lang-badge")}, upper_case(lang)),
        el("span", {cls("preview-date")}, date),
        el("span", {cls(status == "published" ? "status-badge published" : "status-badge draft")},
           status),
        std::move(extra));
}

ui::Node unreadable_note(const state::Post& post) {
    return el("div", {cls("post-unreadable"), ui::attr("role", "note")},
              el("p", post.file_name + " cannot be opened: " + post.unreadable + "."));
}

} // namespace quill::screens
