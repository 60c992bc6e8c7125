#include "screens/preview_parts.hpp"

#include "base/text_counts.hpp"
#include "screens/social_text.hpp"

#include <cstddef>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

// The script's variable `text` is the key of the JSON argument in copy_to_clipboard; the two must
// be renamed together.
constexpr std::string_view COPY_STATEMENT = "await navigator.clipboard.writeText(text);";
constexpr const char* COPIED = "Copied \u2713";

// The length goes along in bytes, not characters. GLib returns a newly allocated string, which is
// copied before it is freed here.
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

std::string grouped_number(std::size_t n) {
    // Built forwards: GCC 12 at -O3 misreads inserts into the same string as overlapping copies.
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

CardText linkedin_card_text(const std::string& markdown) {
    const std::string shown = card_text(markdown);
    return {el("div", {cls("social-card-body social-card-rendered")}, social_rendered(shown)),
            count_characters(social_plain_text(markdown)), LINKEDIN_POST_LIMIT, "LinkedIn",
            "Characters of the text as Copy gives it"};
}

CardText x_card_text(const std::string& text) {
    return {el("p", {cls("social-card-body")}, card_text(text)), x_post_length(text), X_POST_LIMIT,
            "X", "As X counts: a link is 23, most CJK characters and emoji 2"};
}

ui::Node character_count(const CardText& text) {
    const std::string count = grouped_number(text.length) + " / " + grouped_number(text.limit);
    return el("span",
              {cls(text.length > text.limit ? "char-count over" : "char-count"),
               ui::attr("title", text.counting), ui::attr("aria-label", count + " characters")},
              count);
}

std::optional<ui::Node> over_limit_warning(const CardText& text) {
    if (text.length <= text.limit)
        return std::nullopt;
    return el("p", {cls("char-count-warning"), ui::attr("role", "status")},
              std::string("Over ") + text.network + "\u2019s " + grouped_number(text.limit) +
                  "-character limit by " + grouped_number(text.length - text.limit) + ".");
}

ui::Node social_card(const char* icon_class, const char* icon, const char* name, bool copied,
                     std::function<void()> copy, CardText text) {
    return el("div", {cls("social-card")},
              el("div", {cls("social-card-header")}, el("span", {cls(icon_class)}, icon),
                 el("span", name), character_count(text),
                 el("button",
                    {cls("btn-copy"),
                     ui::attr("aria-label",
                              std::string(copied ? "Copied the " : "Copy the ") + name + " post"),
                     ui::on_click(std::move(copy))},
                    copied ? COPIED : "Copy")),
              over_limit_warning(text), std::move(text.shown));
}

void copy_to_clipboard(ui::Runtime& runtime, std::string text) {
    runtime.run_script(std::string(COPY_STATEMENT), nlohmann::json{{"text", std::move(text)}});
}

// Any status other than "published" takes the draft colours, while the badge still shows the
// status word as it was given.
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
