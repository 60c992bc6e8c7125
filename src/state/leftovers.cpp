#include "state/leftovers.hpp"

#include "state/file_io.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"

namespace quill::state {

void remove_settings_leftovers() {
    remove_stale_temporaries_of(AppConfig::config_path());
}

void remove_project_leftovers(std::string_view project_folder) {
    remove_stale_temporaries_of(std::filesystem::path(project_folder) / PROJECT_FILE_NAME);
    remove_project_leftovers(project_folder, ProjectConfig::load(project_folder));
}

void remove_project_leftovers(std::string_view project_folder, const ProjectConfig& config) {
    remove_stale_temporaries_of(std::filesystem::path(project_folder) / PROJECT_FILE_NAME);
    for (const std::string& lang : config.languages()) {
        for (const DirPair& dirs : {config.resolve_paths(project_folder, lang),
                                    resolve_linkedin_paths(project_folder, lang)}) {
            remove_stale_temporaries(dirs.first);
            remove_stale_temporaries(dirs.second);
        }
    }
}

} // namespace quill::state
