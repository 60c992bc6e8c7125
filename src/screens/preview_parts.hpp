#pragma once

// Pieces that the blog preview, the LinkedIn preview and a streamed reply's preview draw alike.

#include "state/posts.hpp"
#include "ui/ui.hpp"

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

// A card of text to copy: a header with the icon, the name and the copy button ("Copied ✓" once
// `copied`), then the text as plain text (its first 64 KiB and an ellipsis when it is longer),
// with `body_style` as its inline style if given.
ui::Node social_card(const char* icon_class, const char* icon, const char* name, bool copied,
                     std::function<void()> copy, const std::string& body,
                     const char* body_style = nullptr);

// In place of a post's text, for a post listed without it: "<file> cannot be opened: <why>."
ui::Node unreadable_note(const state::Post& post);

} // namespace quill::screens
