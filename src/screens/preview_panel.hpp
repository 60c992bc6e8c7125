#pragma once

#include "state/posts.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

inline constexpr const char* EMPTY_PREVIEW_TEXT =
    "Select a post or generate a new one to preview it here.";

// Puts `text` on the system clipboard through the page, byte for byte. The text travels as an
// argument of the page call, never spliced into its code.
void copy_to_clipboard(ui::Runtime& runtime, std::string text);

// The meta row shared by both previews: language badge, date, status badge.
ui::Node preview_meta(const std::string& lang, const std::string& date, const std::string& status);

// The blog preview: meta row, the teasers with copy buttons, the Markdown rendered.
ui::Node PreviewPanel(ui::Scope& scope, ui::Signal<std::optional<state::Post>> selected_post);

} // namespace quill::screens
