// The settings reader on arbitrary bytes; whatever it accepts must survive a save and a reload.
#include "state/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = quill::state::parse_app_config(text);
    if (config) {
        auto again = quill::state::parse_app_config(quill::state::serialize_app_config(*config));
        if (!again || *again != *config)
            __builtin_trap();
    }
    return 0;
}
