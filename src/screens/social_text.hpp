#pragma once

// A LinkedIn text as LinkedIn takes it: its Markdown read by cmark-gfm and its marks dropped,
// since LinkedIn shows "**bold**" literally.

#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

// The text to paste into LinkedIn: emphasis and headings as their words, a link as its text and
// its address ("text (https://…)"), list items after "• " or their number, blocks apart by a blank
// line, the text's own line breaks kept.
[[nodiscard]] std::string social_plain_text(std::string_view markdown);

// The same text drawn: bold, italics, lists and line breaks as elements, links as the plain text
// gives them (nothing in it can be followed or reach out of the card).
[[nodiscard]] ui::Node social_rendered(std::string_view markdown);

} // namespace quill::screens
