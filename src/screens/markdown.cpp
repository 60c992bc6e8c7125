#include "screens/markdown.hpp"

#include "state/post_files.hpp"

#include <md4c-html.h>

namespace quill::screens {

namespace {

// Nothing else: no permissive autolinks, task lists, underline, LaTeX math or wiki links.
constexpr unsigned PARSER_FLAGS = MD_DIALECT_COMMONMARK | MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
// Entities decoded and HTML5 void tags, as CommonMark's reference output has them.
constexpr unsigned RENDERER_FLAGS = 0;

void append(const MD_CHAR* text, MD_SIZE size, void* out) {
    static_cast<std::string*>(out)->append(text, size);
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// md4c writes a character reference to a surrogate ("&#xD800;") as the surrogate's three bytes,
// which are not UTF-8. CommonMark makes such a reference U+FFFD, as long as the bytes it replaces.
void replace_encoded_surrogates(std::string& html) {
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    for (std::size_t at = html.find('\xED'); at != std::string::npos;
         at = html.find('\xED', at + 1)) {
        if (at + 2 < html.size() && static_cast<unsigned char>(html[at + 1]) >= 0xA0 &&
            is_continuation(html[at + 1]) && is_continuation(html[at + 2]))
            html.replace(at, REPLACEMENT.size(), REPLACEMENT);
    }
}

} // namespace

std::string markdown_source(std::string_view content) {
    return std::string(state::split_front_matter(content).body);
}

std::string render_markdown(std::string_view source) {
    std::string html;
    // The output is usually a little longer than the source.
    html.reserve(source.size() + source.size() / 4);
    // md4c fails only when it runs out of memory; what was rendered so far is kept.
    (void)md_html(source.data(), static_cast<MD_SIZE>(source.size()), &append, &html, PARSER_FLAGS,
                  RENDERER_FLAGS);
    replace_encoded_surrogates(html);
    return html;
}

} // namespace quill::screens
