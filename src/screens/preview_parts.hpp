#pragma once

// Pieces that the blog preview, the LinkedIn preview and a streamed reply's preview draw alike.

#include "state/posts.hpp"
#include "ui/ui.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quill::screens {

inline constexpr const char* EMPTY_PREVIEW_TEXT =
    "Select a post or generate a new one to preview it here.";

// Puts `text` on the system clipboard through the page, byte for byte. The text travels as an
// argument of the page call, never spliced into its code.
void copy_to_clipboard(ui::Runtime& runtime, std::string text);

// The meta row shared by both previews: language badge, date, status badge.
// `extra` (a link to the post's site) ends the row.
ui::Node preview_meta(const std::string& lang, const std::string& date, const std::string& status,
                      std::optional<ui::Node> extra = std::nullopt);

// The right column while nothing is selected.
ui::Node empty_preview_panel();

inline constexpr std::size_t LINKEDIN_POST_LIMIT = 3000;

// What a card shows of its text and how long the network finds it.
struct CardText {
    ui::Node shown;
    std::size_t length = 0;
    std::size_t limit = 0;
    const char* network = "";
    // How the network counts, for the count's tooltip.
    const char* counting = "";
};

// A LinkedIn text: its Markdown drawn as LinkedIn shows it, counted in characters (grapheme
// clusters) of the plain text that Copy gives.
[[nodiscard]] CardText linkedin_card_text(const std::string& markdown);
// An X text as it is, counted as X weighs it (a link 23, most CJK characters 2).
[[nodiscard]] CardText x_card_text(const std::string& text);

// "1,234"
[[nodiscard]] std::string grouped_number(std::size_t n);

// "1,234 / 3,000", marked "over" past the limit.
ui::Node character_count(const CardText& text);
// "Over LinkedIn's 3,000-character limit by 12." past the limit.
std::optional<ui::Node> over_limit_warning(const CardText& text);

// A card of text to copy: a header with the icon, the name, the text's length against the
// network's limit and the copy button ("Copied ✓" once `copied`), past the limit a warning, then
// the text (its first 64 KiB and an ellipsis when it is longer).
ui::Node social_card(const char* icon_class, const char* icon, const char* name, bool copied,
                     std::function<void()> copy, CardText text);

// In place of a post's text, for a post listed without it: "<file> cannot be opened: <why>."
ui::Node unreadable_note(const state::Post& post);

} // namespace quill::screens
