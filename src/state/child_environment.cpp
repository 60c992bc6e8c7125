#include "state/child_environment.hpp"

#include "state/providers.hpp"

#include <string_view>
#include <unistd.h>

namespace quill::state {

std::vector<std::string> child_environment(const char* const* parent) {
    std::vector<std::string> out;
    for (const char* const* entry = parent; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' is a name with no value to getenv; leaving it out costs nothing.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || is_provider_key_variable(text.substr(0, equals)))
            continue;
        out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> child_environment() {
    return child_environment(environ);
}

} // namespace quill::state
