// The project file reader on arbitrary bytes; a record it accepts must read back equal from what
// the writer makes of it.
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/project_config.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The writer replaces invalid UTF-8 (which YAML escapes can produce), so only records of valid
// text are expected to come back unchanged.
bool all_text_valid(const quill::state::ProjectConfig& c) {
    using quill::valid_utf8;
    bool ok = valid_utf8(c.site_name) && valid_utf8(c.site_url) && valid_utf8(c.author) &&
              valid_utf8(c.system_prompt);
    for (const auto& tag : c.default_tags)
        ok = ok && valid_utf8(tag);
    if (c.content_paths)
        for (const auto& [lang, paths] : c.content_paths->langs)
            ok = ok && valid_utf8(lang) && valid_utf8(paths.queue) && valid_utf8(paths.blog);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = quill::state::parse_project_yaml(text);
    if (config && all_text_valid(*config)) {
        auto written = quill::state::serialize_project_yaml(*config);
        auto again = quill::state::parse_project_yaml(written);
        if (!again || *again != *config)
            __builtin_trap();
    }
    return 0;
}
