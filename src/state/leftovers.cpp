#include "state/leftovers.hpp"

#include "state/file_io.hpp"
#include "state/folder_walk.hpp"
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
    // Only the project's own folders are tidied: a content folder linked elsewhere is not its.
    const WalkBudget inside{std::filesystem::path(project_folder)};
    for (const std::string& lang : config.languages()) {
        for (const DirPair& dirs : {config.resolve_paths(project_folder, lang),
                                    resolve_linkedin_paths(project_folder, lang)}) {
            for (const std::filesystem::path& dir : {dirs.first, dirs.second})
                if (inside.resolve_inside(dir))
                    remove_stale_temporaries(dir);
        }
    }
}

} // namespace quill::state
