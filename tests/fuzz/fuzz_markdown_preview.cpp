// The preview panel's path from a post file's text to HTML: the body after the front matter, then
// cmark-gfm, without and with the generators' extensions. The body is the text's tail, valid UTF-8
// stays valid UTF-8, and the HTML is what cmark-gfm writes with its own allocator, so a fault in
// the preview's arena shows.
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "screens/markdown.hpp"
#include "state/file_io.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using quill::valid_utf8;
using quill::fuzz::check;

namespace {

std::string reference_html(std::string_view markdown,
                           quill::screens::MarkdownExtensions extensions = {}) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_UNSAFE | (extensions.footnotes ? CMARK_OPT_FOOTNOTES : 0);
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : {"table", "strikethrough"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    if (extensions.task_lists)
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("tasklist"));
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    std::string result = html;
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = quill::fuzz::text_of(data, size);
    const std::string source = quill::screens::markdown_source(content);
    check(content.ends_with(source), "the body is the text's tail");
    for (const quill::screens::MarkdownExtensions extensions :
         {quill::screens::MarkdownExtensions{},
          quill::screens::MarkdownExtensions{.footnotes = true, .task_lists = true}}) {
        const std::string html = quill::screens::render_markdown(source, extensions);
        if (valid_utf8(content))
            check(valid_utf8(html), "valid UTF-8 renders to valid UTF-8");
        // Only U+FFFE and U+FFFF, which cmark-gfm writes as the bytes 0xFE and 0xFF, and the half
        // characters its footnote labels can leave, differ.
        // Rows wider than the cap are cut before parsing; what is parsed then is cmark-gfm's.
        const std::optional<std::string> capped = quill::screens::cap_table_rows(source);
        if (const std::string reference = reference_html(capped ? *capped : source, extensions);
            reference.find_first_of("\xFE\xFF") == std::string::npos && valid_utf8(reference))
            check(html == reference, "the HTML is cmark-gfm's");
    }
    return 0;
}
