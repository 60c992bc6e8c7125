// The teaser file reader on arbitrary bytes; a pair it accepts must read back equal from the
// written form.
#include "state/post_files.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto social = quill::state::parse_social_posts(text);
    if (social) {
        nlohmann::ordered_json doc;
        doc["linkedin"] = social->linkedin;
        doc["twitter"] = social->twitter;
        auto again = quill::state::parse_social_posts(doc.dump(2));
        if (!again || *again != *social)
            __builtin_trap();
    }
    return 0;
}
