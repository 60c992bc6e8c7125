#pragma once

#include "base/result.hpp"
#include "state/providers.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::state {

// Where the API key is kept: the desktop keyring, or the settings file where none runs.
enum class KeyPlace { File, Keyring };

// The per-user settings kept in "config.json".
struct AppConfig {
    std::optional<std::string> project_path;
    LlmProvider provider = LlmProvider::DeepSeek;
    std::optional<std::string> api_key;
    // Not in the file, whose `api_key` is null while the keyring holds the key.
    KeyPlace key_place = KeyPlace::File;

    bool operator==(const AppConfig&) const = default;

    static std::filesystem::path config_path();
    // Never fails: anything unusable gives the default record.
    static AppConfig load();
    // Writes the settings file (owner-only). On failure the file keeps its previous content and
    // the error is the OS's text of the failed step; callers decide whether the user hears of it.
    [[nodiscard]] Result<void> save() const;
    // Empty when no key is available.
    std::string resolved_api_key() const;
};

// The pieces behind load/save, for tests and fuzzing.
std::optional<AppConfig> parse_app_config(std::string_view text);
std::string serialize_app_config(const AppConfig& config);
AppConfig load_app_config_from(const std::filesystem::path& file);
[[nodiscard]] Result<void> save_app_config_to(const AppConfig& config,
                                              const std::filesystem::path& file);

} // namespace quill::state
