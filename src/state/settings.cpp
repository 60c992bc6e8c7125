#include "state/settings.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/json_reader.hpp"
#include "state/user_dirs.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quill::state {

namespace {

constexpr std::string_view PROJECT_PATH_KEY = "project_path";
constexpr std::string_view PROVIDER_KEY = "provider";
constexpr std::string_view API_KEY_KEY = "api_key";
constexpr std::string_view PALETTE_KEY = "palette";
constexpr std::string_view RECENT_PROJECTS_KEY = "recent_projects";
constexpr std::string_view LIGHT = "light";
constexpr std::string_view DARK = "dark";
constexpr std::string_view APP_DIR_NAME = "quilltide";
constexpr std::string_view CONFIG_FILE_NAME = "config.json";
// The file may hold an API key: never readable by anyone else, not even while it is written.
constexpr mode_t CONFIG_FILE_MODE = 0600;

// A string member that may be missing or null; nullopt-of-optional marks a wrong type.
std::optional<std::optional<std::string>> optional_string(const json::TopLevel& top,
                                                          std::string_view key) {
    const json::Value* value = json::find(top, key);
    if (value == nullptr || value->kind == json::Value::Kind::Null)
        return std::optional<std::string>();
    if (value->kind != json::Value::Kind::String)
        return std::nullopt;
    return std::optional<std::string>(value->text);
}

// Later additions to the file: a value of theirs that cannot be used leaves the default, never
// the whole record (which would lose the project and the key).
Palette palette_of(const json::TopLevel& top) {
    const json::Value* value = json::find(top, PALETTE_KEY);
    if (value == nullptr || value->kind != json::Value::Kind::String)
        return Palette::Desktop;
    if (value->text == LIGHT)
        return Palette::Light;
    if (value->text == DARK)
        return Palette::Dark;
    return Palette::Desktop;
}

std::vector<std::string> recent_projects_of(const json::TopLevel& top) {
    const json::Value* value = json::find(top, RECENT_PROJECTS_KEY);
    AppConfig config;
    if (value == nullptr || !value->strings)
        return {};
    // Oldest first, so that each one remembered goes before those it is older than.
    for (auto it = value->strings->rbegin(); it != value->strings->rend(); ++it)
        if (!it->empty())
            remember_project(config, *it);
    return std::move(config.recent_projects);
}

} // namespace

void remember_project(AppConfig& config, const std::string& folder) {
    auto& recent = config.recent_projects;
    std::erase(recent, folder);
    recent.insert(recent.begin(), folder);
    if (recent.size() > MAX_RECENT_PROJECTS)
        recent.resize(MAX_RECENT_PROJECTS);
}

void switch_project(AppConfig& config, std::string folder) {
    if (config.project_path && *config.project_path != folder)
        remember_project(config, *config.project_path);
    std::erase(config.recent_projects, folder);
    config.project_path = std::move(folder);
}

std::optional<AppConfig> parse_app_config(std::string_view text) {
    auto top = json::read_top_level(text);
    if (!top || top->kind != json::TopLevel::Kind::Object)
        return std::nullopt;

    AppConfig config;
    const json::Value* provider = json::find(*top, PROVIDER_KEY);
    if (provider == nullptr || provider->kind != json::Value::Kind::String)
        return std::nullopt;
    auto parsed_provider = provider_from_name(provider->text);
    if (!parsed_provider)
        return std::nullopt;
    config.provider = *parsed_provider;

    auto project_path = optional_string(*top, PROJECT_PATH_KEY);
    auto api_key = optional_string(*top, API_KEY_KEY);
    if (!project_path || !api_key)
        return std::nullopt;
    config.project_path = std::move(*project_path);
    config.api_key = std::move(*api_key);
    config.palette = palette_of(*top);
    config.recent_projects = recent_projects_of(*top);
    return config;
}

std::string serialize_app_config(const AppConfig& config) {
    auto string_or_null = [](const std::optional<std::string>& s) {
        return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json doc;
    doc[std::string(PROJECT_PATH_KEY)] = string_or_null(config.project_path);
    doc[std::string(PROVIDER_KEY)] = std::string(provider_name(config.provider));
    doc[std::string(API_KEY_KEY)] = config.key_place == KeyPlace::Keyring
                                        ? nlohmann::ordered_json(nullptr)
                                        : string_or_null(config.api_key);
    if (config.palette != Palette::Desktop)
        doc[std::string(PALETTE_KEY)] =
            std::string(config.palette == Palette::Light ? LIGHT : DARK);
    if (!config.recent_projects.empty())
        doc[std::string(RECENT_PROJECTS_KEY)] = config.recent_projects;
    // Invalid UTF-8 (only possible from a path the OS handed over) becomes U+FFFD rather than
    // making the write fail.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AppConfig load_app_config_from(const std::filesystem::path& file) {
    auto text = read_file_of(file, ReadKind::Config);
    if (!text || !valid_utf8(*text))
        return AppConfig{};
    return parse_app_config(*text).value_or(AppConfig{});
}

Result<void> save_app_config_to(const AppConfig& config, const std::filesystem::path& file) {
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            return fail_os(ec.value());
    }
    return write_file_atomic(file, serialize_app_config(config), Existing::ReplaceThroughLinks,
                             CONFIG_FILE_MODE);
}

std::filesystem::path AppConfig::config_path() {
    auto base = config_home();
    if (!base)
        return std::filesystem::path(".") / CONFIG_FILE_NAME;
    return *base / APP_DIR_NAME / CONFIG_FILE_NAME;
}

AppConfig AppConfig::load() {
    AppConfig config = load_app_config_from(config_path());
    // A hand-edited "~/blog" or "blog/" must key the same drafts as the folder chosen in the app.
    if (config.project_path && !config.project_path->empty())
        config.project_path = canonical_folder(*config.project_path);
    return config;
}

Result<void> AppConfig::save() const {
    return save_app_config_to(*this, config_path());
}

std::string AppConfig::resolved_api_key() const {
    if (api_key && !api_key->empty())
        return *api_key;
    const char* value = std::getenv(std::string(provider_info(provider).key_variable).c_str());
    if (value == nullptr || !valid_utf8(value))
        return {};
    return value;
}

} // namespace quill::state
