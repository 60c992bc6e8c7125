#include "state/env_guard.hpp"
#include "state/leftovers.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::state;
using quill::test::EnvGuard;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

const std::string SUFFIX = ".quilltide-tmp-x1Y2z3";

// Paths are relative to the root and sorted, since directory iteration has no set order. A link to
// a file is listed under its own name.
std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            names.push_back(entry.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Leftovers, TheProjectsWrittenFoldersAreCleanedAndNothingElse) {
    TempDir dir;
    const fs::path project = dir / "project";
    // French is moved to `drafts/fr` and `posts/fr`, so `content/fr/queue` no longer counts as a
    // written folder; English is not listed and keeps its default folders.
    write_file(project / "quilltide.yaml",
               "site_name: S\nsite_url: https://s\nauthor: A\ndefault_tags: []\n"
               "system_prompt: P\nsocial_enabled: true\ncontent_paths:\n  langs:\n"
               "    fr: {queue: drafts/fr, blog: posts/fr}\n");
    const std::vector<std::string> written = {"drafts/fr",
                                              "posts/fr",
                                              "content/en/queue",
                                              "content/en/blog",
                                              "content/fr/linkedin/queue",
                                              "content/fr/linkedin/published",
                                              "content/en/linkedin/queue",
                                              "content/en/linkedin/published"};
    for (const auto& folder : written) {
        write_file(project / folder / "a.md", "post");
        write_file(project / folder / (".a.md" + SUFFIX), "partial");
        write_file(project / folder / (".a.social.json" + SUFFIX), "partial");
    }
    // In the project root just the leftover of quilltide.yaml goes; `.a.md` with the same suffix
    // stays there.
    write_file(project / (".quilltide.yaml" + SUFFIX), "partial");
    // Folders the application never writes into, and a name that is not ours.
    const std::vector<std::string> kept = {".a.md" + SUFFIX, "content/fr/queue/.a.md" + SUFFIX,
                                           "other/.a.md" + SUFFIX, "drafts/fr/.a.md.tmp-x1Y2z3"};
    for (const auto& path : kept)
        write_file(project / path, "not ours to remove");

    remove_project_leftovers(project.string());

    std::vector<std::string> expected = kept;
    expected.push_back("quilltide.yaml");
    for (const auto& folder : written)
        expected.push_back(folder + "/a.md");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_under(project), expected);
}

TEST(Leftovers, TheSettingsFolderAndTheLinkTargetAreCleaned) {
    TempDir dir;
    quill::test::UserDirGuard config_home("XDG_CONFIG_HOME", dir / "config");
    write_file(dir / "dots" / "config.json", "{}");
    fs::create_directories(dir / "config" / "quilltide");
    fs::create_symlink("../../dots/config.json", dir / "config" / "quilltide" / "config.json");
    write_file(dir / "config" / "quilltide" / (".config.json" + SUFFIX), "partial");
    write_file(dir / "dots" / (".config.json" + SUFFIX), "partial");
    write_file(dir / "dots" / (".bashrc" + SUFFIX), "not of the settings file");

    remove_settings_leftovers();

    EXPECT_EQ(files_under(dir.path()),
              (std::vector<std::string>{"config/quilltide/config.json", "dots/.bashrc" + SUFFIX,
                                        "dots/config.json"}));
}
