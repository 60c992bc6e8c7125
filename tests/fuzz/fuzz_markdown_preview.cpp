// The preview panel's path from a post file's text to HTML: the body after the front matter, then
// md4c. The body is the text's tail, and valid UTF-8 stays valid UTF-8.
#include "fuzz_check.hpp"
#include "screens/markdown.hpp"
#include "state/file_io.hpp"

#include <cstddef>
#include <cstdint>

using quill::fuzz::check;
using quill::state::is_valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = quill::fuzz::text_of(data, size);
    const std::string source = quill::screens::markdown_source(content);
    check(content.ends_with(source), "the body is the text's tail");
    const std::string html = quill::screens::render_markdown(source);
    if (is_valid_utf8(content))
        check(is_valid_utf8(html), "valid UTF-8 renders to valid UTF-8");
    return 0;
}
