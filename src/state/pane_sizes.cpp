#include "state/pane_sizes.hpp"

#include "state/draft_store.hpp"
#include "state/file_io.hpp"
#include "state/read_limits.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

namespace quill::state {

namespace {

constexpr std::size_t MAX_PROJECTS = 50;
constexpr const char* PROJECTS_KEY = "projects";

// The file's projects, most recent first: [{"folder", "list", "center"}...]; empty when unreadable.
nlohmann::json read_projects(const std::filesystem::path& file) {
    auto text = read_file_of(file, ReadKind::Config);
    if (!text)
        return nlohmann::json::array();
    auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object())
        return nlohmann::json::array();
    auto projects = doc.find(PROJECTS_KEY);
    if (projects == doc.end() || !projects->is_array())
        return nlohmann::json::array();
    return *projects;
}

int width_of(const nlohmann::json& entry, const char* key, int fallback) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_number_integer() ? found->get<int>() : fallback;
}

bool is_entry_of(const nlohmann::json& entry, std::string_view folder) {
    auto found = entry.find("folder");
    return entry.is_object() && found != entry.end() && found->is_string() &&
           found->get_ref<const std::string&>() == folder;
}

} // namespace

PaneSizes clamped(PaneSizes sizes) {
    return {std::clamp(sizes.list, MIN_LIST_WIDTH, MAX_LIST_WIDTH),
            std::clamp(sizes.center, MIN_CENTER_WIDTH, MAX_CENTER_WIDTH)};
}

std::filesystem::path pane_sizes_path() {
    return app_state_dir() / "panes.json";
}

PaneSizes load_pane_sizes(const std::filesystem::path& file, std::string_view project_folder) {
    const PaneSizes defaults;
    for (const nlohmann::json& entry : read_projects(file))
        if (is_entry_of(entry, project_folder))
            return clamped({width_of(entry, "list", defaults.list),
                            width_of(entry, "center", defaults.center)});
    return defaults;
}

Result<void> save_pane_sizes(const std::filesystem::path& file, std::string_view project_folder,
                             PaneSizes sizes) {
    sizes = clamped(sizes);
    nlohmann::json projects = nlohmann::json::array();
    projects.push_back(
        {{"folder", project_folder}, {"list", sizes.list}, {"center", sizes.center}});
    for (const nlohmann::json& entry : read_projects(file))
        if (entry.is_object() && !is_entry_of(entry, project_folder) &&
            projects.size() < MAX_PROJECTS)
            projects.push_back(entry);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const nlohmann::json doc{{PROJECTS_KEY, std::move(projects)}};
    return write_file_atomic(file,
                             doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                             Existing::Replace, 0600);
}

} // namespace quill::state
