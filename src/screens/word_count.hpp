#pragma once

#include "screens/editor_model.hpp"
#include "ui/ui.hpp"

#include <cstddef>
#include <string>

namespace quill::screens {

// The reading speed the reading time is given at.
inline constexpr std::size_t WORDS_PER_MINUTE = 200;

// "1,234 words · 7 min read (200 words/min)"; "1 word", "0 words".
[[nodiscard]] std::string word_count_text(std::size_t words);

// The open post's words (its Markdown without the front matter, by ICU's word breaks) and reading
// time, for the editor's footer. Counted on a worker thread, one count at a time and again when
// the text changed meanwhile, so that typing in a long post never waits for it; until the first
// count of a post arrives it shows nothing.
ui::Node EditorWordCount(ui::Scope& scope, EditorModel model);

} // namespace quill::screens
