#pragma once

#include "base/result.hpp"
#include "state/providers.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// Where the API key is kept: the desktop keyring, or the settings file where none runs.
enum class KeyPlace { File, Keyring };

// The palette the user chose with the theme button or the menu; `Desktop` follows the desktop's.
enum class Palette { Desktop, Light, Dark };

// How many folders the project chooser offers.
inline constexpr std::size_t MAX_RECENT_PROJECTS = 8;

// The per-user settings kept in "config.json". `palette` and `recent_projects` are written only
// when they hold something, so a record without them is the file of three keys.
struct AppConfig {
    AppConfig() = default;
    // The three fields every settings file has; the others keep their defaults.
    AppConfig(std::optional<std::string> path, LlmProvider llm, std::optional<std::string> key)
        : project_path(std::move(path)), provider(llm), api_key(std::move(key)) {}

    std::optional<std::string> project_path;
    LlmProvider provider = LlmProvider::DeepSeek;
    std::optional<std::string> api_key;
    // Not in the file, whose `api_key` is null while the keyring holds the key.
    KeyPlace key_place = KeyPlace::File;
    Palette palette = Palette::Desktop;
    // Project folders open before the one open now, the latest first, without repeats.
    std::vector<std::string> recent_projects;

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

// Puts `folder` first among the recent projects, dropping its older place and the oldest beyond
// MAX_RECENT_PROJECTS.
void remember_project(AppConfig& config, const std::string& folder);
// Makes `folder` the open project; the one open until now becomes the latest recent one.
void switch_project(AppConfig& config, std::string folder);

// The pieces behind load/save, for tests and fuzzing.
std::optional<AppConfig> parse_app_config(std::string_view text);
std::string serialize_app_config(const AppConfig& config);
AppConfig load_app_config_from(const std::filesystem::path& file);
[[nodiscard]] Result<void> save_app_config_to(const AppConfig& config,
                                              const std::filesystem::path& file);

} // namespace quill::state
