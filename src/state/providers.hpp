#pragma once

#include <optional>
#include <string_view>

namespace quill::state {

enum class LlmProvider { DeepSeek, Claude };

// Everything that names or reaches one provider; the settings, the calls and the settings dialog
// all read it from here.
struct ProviderInfo {
    LlmProvider provider;
    // The serialized form and the text the UI shows.
    std::string_view name;
    std::string_view model;
    // The environment variable holding the API key when the settings hold none.
    std::string_view key_variable;
    // The public endpoint: a base address and the request path under it.
    std::string_view base_url;
    std::string_view path;
    // The process environment variable (never read from a ".env" file) that redirects the calls,
    // as the provider's own SDK accepts it.
    std::string_view base_url_variable;
    // The settings dialog's label and placeholder for the key field.
    std::string_view key_label;
    std::string_view key_placeholder;
};

// In the order the settings dialog offers them.
inline constexpr ProviderInfo PROVIDERS[] = {
    {LlmProvider::DeepSeek, "DeepSeek", "deepseek-chat", "DEEPSEEK_API_KEY",
     "https://api.deepseek.com", "/chat/completions", "DEEPSEEK_BASE_URL", "DeepSeek API Key",
     "sk-..."},
    {LlmProvider::Claude, "Claude", "claude-sonnet-4-6", "ANTHROPIC_API_KEY",
     "https://api.anthropic.com", "/v1/messages", "ANTHROPIC_BASE_URL", "Anthropic API Key",
     "sk-ant-..."},
};

[[nodiscard]] constexpr const ProviderInfo& provider_info(LlmProvider provider) {
    for (const ProviderInfo& info : PROVIDERS)
        if (info.provider == provider)
            return info;
    return PROVIDERS[0];
}

// "DeepSeek" / "Claude".
[[nodiscard]] constexpr std::string_view provider_name(LlmProvider provider) {
    return provider_info(provider).name;
}

// Whether `name` is a provider's key variable: the only variables a ".env" may set for the app.
[[nodiscard]] constexpr bool is_provider_key_variable(std::string_view name) {
    for (const ProviderInfo& info : PROVIDERS)
        if (info.key_variable == name)
            return true;
    return false;
}

// The provider whose name is exactly `name`.
[[nodiscard]] std::optional<LlmProvider> provider_from_name(std::string_view name);

} // namespace quill::state
