#include "state/providers.hpp"

namespace quill::state {

std::optional<LlmProvider> provider_from_name(std::string_view name) {
    for (const ProviderInfo& info : PROVIDERS)
        if (info.name == name)
            return info.provider;
    return std::nullopt;
}

} // namespace quill::state
