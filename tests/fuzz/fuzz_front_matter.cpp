// Front matter split and field lookup on arbitrary bytes: the views stay inside the input, and a
// found value is a piece of its line unless an escape was decoded, and is valid UTF-8 when the
// text is (post files are read only then).
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/post_files.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = quill::state::split_front_matter(text);
    check(inside(split.front_matter, text));
    check(inside(split.body, text));
    check(!split.body.starts_with('\n') || split.body == text);
    if (!split.front_matter.empty())
        check(text.starts_with("---"));

    const bool valid_text = quill::valid_utf8(text);
    // The readers' keys, plus one taken from the input so that odd keys get exercised too.
    size_t key_end = text.find_first_of(":\n");
    std::string_view own_key = text.substr(0, key_end == std::string_view::npos ? 0 : key_end);
    for (std::string_view key :
         {std::string_view("title"), std::string_view("description"), std::string_view("date"),
          std::string_view("lang"), std::string_view("status"), std::string_view("topic"),
          std::string_view(""), own_key}) {
        for (std::string_view source : {split.front_matter, text}) {
            auto value = quill::state::extract_field(source, key);
            if (!value)
                continue;
            // Only an escape ("\n", "\x0a", "''") gives text that the line does not hold.
            const bool escaped = source.find('\\') != std::string_view::npos ||
                                 source.find("''") != std::string_view::npos;
            check(escaped || value->find('\n') == std::string::npos);
            check(escaped || source.find(*value) != std::string_view::npos);
            check(!valid_text || quill::valid_utf8(*value));
        }
    }
    return 0;
}
