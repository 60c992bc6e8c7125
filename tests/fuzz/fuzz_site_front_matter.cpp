// A generator's front matter (YAML or TOML) on arbitrary bytes: the parsers never bring the app
// down, the body starts inside the text, and setting a key changes nothing outside the block.
#include "state/front_matter.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fm = quill::state::read_site_front_matter(text);
    check(fm.body_offset <= text.size());
    check(fm.format.has_value() || (fm.values.empty() && fm.body_offset == 0));
    // Plain lines read without the parser give what the parser gives, where it takes the block.
    const auto parsed =
        quill::state::read_site_front_matter(text, quill::state::YamlReading::ParserOnly);
    if (parsed.well_formed)
        check(parsed.values == fm.values);

    const std::string set = quill::state::set_front_matter_value(text, "draft", "false");
    if (!fm.format) {
        check(set == text);
        return 0;
    }
    // The body is the same bytes after the rewrite.
    const auto after = quill::state::read_site_front_matter(set);
    check(after.format == fm.format);
    check(std::string_view(set).substr(after.body_offset) == text.substr(fm.body_offset));
    check(quill::state::has_front_matter_key(set, "draft"));
    return 0;
}
