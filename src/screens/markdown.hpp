#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quill::state {
struct ProjectConfig;
}

namespace quill::screens {

// The extensions a blog's generator renders beyond tables and strikethrough, which are always on.
struct MarkdownExtensions {
    bool footnotes = false;  // "[^1]" and "[^1]: text"
    bool task_lists = false; // "- [ ] x", "- [x] y": disabled checkboxes
    bool operator==(const MarkdownExtensions&) const = default;
};

// The extensions of the open project's generator; none for the app's own layout.
[[nodiscard]] MarkdownExtensions markdown_extensions(const state::ProjectConfig& project);

// The Markdown of a post's whole file text: the body after the front matter, cut as the post
// readers cut it; the whole text when there is no complete front matter.
[[nodiscard]] std::string markdown_source(std::string_view content);

// The source with every table row cut to 100 cells, which is what `render_markdown` parses: a
// delimiter row loses the cells after them (they draw nothing), any other row keeps the rest as
// text in its last cell. Nothing when no line is that wide, so every other text renders exactly as
// written.
[[nodiscard]] std::optional<std::string> cap_table_rows(std::string_view source);

// CommonMark to an HTML fragment as cmark-gfm renders it, with pipe tables, strikethrough and the
// `extensions` asked for. Raw HTML passes through: the page's content security policy keeps it
// inert.
[[nodiscard]] std::string render_markdown(std::string_view source, MarkdownExtensions extensions);

// Held while cmark-gfm parses: its extensions turn their inline characters on and off in one
// process-wide table at every parse, so two parses at once (a long post on a worker thread) must
// take turns.
[[nodiscard]] std::unique_lock<std::mutex> lock_markdown_parser();

} // namespace quill::screens
