#include "screens/setup_screen.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"

#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LlmProvider;
using state::ProjectPosts;

// The screen mounted on its own, so that the test can read the lists it loads.
class SetupScreenTest : public ScreenTest {
  protected:
    void mount_screen() {
        runtime.mount(ui::component(SetupScreen, config, posts, project, report));
        settle();
    }
    // Picks `folder` in the dialog and waits until the settings name a folder.
    void pick(std::string folder) {
        ASSERT_TRUE(host.click("button.btn-primary"));
        host.answer_pick_folder(std::move(folder));
        ASSERT_TRUE(ui::run_until([&] { return config.peek().project_path.has_value(); }));
        settle();
    }

    ui::Signal<AppConfig> config{AppConfig{std::nullopt, LlmProvider::Claude, "sk-keep"}};
    ui::Signal<ProjectPosts> posts{ProjectPosts{}};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::defaults()};
    ui::Signal<state::ProjectFileReport> report{state::ProjectFileReport{}};
};

TEST_F(SetupScreenTest, ChosenFolderFillsTheListsAndTheSettings) {
    mount_screen();
    pick(project_dir().string());

    EXPECT_EQ(posts.peek(), state::load_posts(project_dir().string()));
    ASSERT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 1u);
    EXPECT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue)[0].title, "Un brouillon");
    EXPECT_EQ(state::blog_list(posts.peek(), "en", state::Section::Published).size(), 1u);
    EXPECT_EQ(state::linkedin_list(posts.peek(), "fr", state::Section::Queue).size(), 1u);
    EXPECT_EQ(config.peek(), (AppConfig{project_dir().string(), LlmProvider::Claude, "sk-keep"}));
    EXPECT_EQ(state::AppConfig::load(), config.peek());
    EXPECT_EQ(report.peek(), state::ProjectFileReport{}) << "its project file was already there";
}

TEST_F(SetupScreenTest, EmptyFolderGivesEmptyListsAndIsStored) {
    const fs::path empty = scratch("empty");
    fs::create_directories(empty);
    posts.set(state::load_posts(project_dir().string())); // lists of an earlier project
    mount_screen();
    pick(empty.string());

    EXPECT_EQ(posts.peek(), ProjectPosts{});
    EXPECT_EQ(state::AppConfig::load().project_path, empty.string());
}

TEST_F(SetupScreenTest, DetectedLayoutGainsAProjectFile) {
    const fs::path site = scratch("site");
    write_file(site / "content/en/blog/first.md", "---\ntitle: First\n---\nBody\n");
    mount_screen();
    pick(site.string());

    EXPECT_TRUE(fs::exists(site / "quilltide.yaml"));
    EXPECT_EQ(project.peek(), state::ProjectConfig::load(site.string())) << "held as written";
    EXPECT_TRUE(report.peek().created);
    ASSERT_EQ(state::blog_list(posts.peek(), "en", state::Section::Published).size(), 1u);
    EXPECT_EQ(state::blog_list(posts.peek(), "en", state::Section::Published)[0].title, "First");
}

TEST_F(SetupScreenTest, FolderNameIsTakenAsUtf8WithReplacements) {
    const std::string odd = scratch("caf\xE9").string();
    mount_screen();
    pick(odd);

    EXPECT_EQ(config.peek().project_path, scratch("caf\xEF\xBF\xBD").string());
}

// The folder dialog starts beside the last project, else at home.
TEST_F(SetupScreenTest, TheFolderDialogStartsBesideTheLastProject) {
    const quill::test::UserDirGuard home{"HOME", scratch("home")};
    fs::create_directories(scratch("home"));
    config.update([&](AppConfig& c) {
        c.recent_projects = {project_dir().string(), "/elsewhere/gone/blog"};
    });
    mount_screen();
    ASSERT_TRUE(host.click("button.btn-primary"));
    config.update([&](AppConfig& c) { c.recent_projects = {"/elsewhere/gone/blog"}; });
    ASSERT_TRUE(host.click("button.btn-primary"));
    config.update([&](AppConfig& c) { c.recent_projects.clear(); });
    ASSERT_TRUE(host.click("button.btn-primary"));
    settle();
    EXPECT_EQ(host.folder_starts(),
              (std::vector<std::string>{project_dir().parent_path().string(),
                                        scratch("home").string(), scratch("home").string()}));
}

} // namespace
} // namespace quill::screens::testing
