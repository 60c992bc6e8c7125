#include "screens/main_layout.hpp"
#include "screens_test_support.hpp"
#include "state/pane_sizes.hpp"
#include "state/post_files.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LinkedInPost;
using state::LlmProvider;
using state::Post;
using state::ProjectPosts;
using ui::KeyModifiers;

// The layout mounted on its own, with the shared values held by the test.
class MainLayoutTest : public ScreenTest {
  protected:
    void mount_layout() {
        runtime.mount(
            ui::component(MainLayout,
                          SharedState{config, posts, selected_post, edit_mode, show_settings,
                                      content_mode, selected_linkedin_post, light_mode, project},
                          model));
        settle();
    }
    std::vector<ui::NodeId> panels() const { return host.query_all(".panels > .panel"); }
    // The French queue's post, opened as a click on its row opens it.
    void open_queued_post() {
        open_post(model, selected_post,
                  state::blog_list(posts.peek(), "fr", state::Section::Queue).front(),
                  state::DraftKey{"fr", state::Section::Queue, "brouillon.md"});
        settle();
    }

    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    // Loaded once, during construction and before the test body, so project_dir() must be ready by
    // then.
    ui::Signal<ProjectPosts> posts{state::load_posts(project_dir().string())};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
    ui::Signal<std::optional<Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    ui::Signal<bool> show_settings{false};
    ui::Signal<ContentMode> content_mode{ContentMode::Blog};
    ui::Signal<std::optional<LinkedInPost>> selected_linkedin_post{std::nullopt};
    ui::Signal<bool> light_mode{false};
    EditorModel model = make_editor_model();
};

TEST_F(MainLayoutTest, TopBarElementsInOrder) {
    mount_layout();
    auto topbar = host.query(".layout > .topbar");
    ASSERT_TRUE(topbar);
    std::vector<std::string> shape;
    for (ui::NodeId child : host.children(*topbar))
        shape.push_back(host.tag(child) + "." + host.attribute(child, "class").value_or("") + ":" +
                        host.text(child));
    EXPECT_EQ(shape, (std::vector<std::string>{
                         "span.topbar-title:Inkharbor",
                         "span.topbar-project-name:Harbor Notes",
                         "div.mode-tabs:BlogLinkedIn",
                         "span.topbar-path:" + project_dir().string(),
                         "span.provider-badge:Claude",
                         "button.btn-small:\u21BB",
                         "button.btn-small btn-danger:Change folder",
                         "button.btn-theme:\u2600",
                         "button.btn-small btn-project-settings:Project settings",
                         "button.btn-icon:\u2699",
                         "button.btn-menu:\u2630",
                     }));
    EXPECT_EQ(attribute_of("button.btn-small", "aria-label"), "Reload posts");
    EXPECT_EQ(attribute_of("button.btn-icon", "aria-label"), "Settings");
    EXPECT_EQ(attribute_of("button.btn-icon", "title"), "Settings");
    EXPECT_EQ(attribute_of("button.btn-theme", "title"), "Switch to light mode");
}

// A divider's width, dragged in the page, is the panel's at once and kept for the next start, for
// its project alone; one out of bounds is brought within them.
TEST_F(MainLayoutTest, PaneWidthsAreKeptPerProject) {
    mount_layout();
    auto resize = [&](const char* divider, std::uint64_t width) {
        const auto node = host.query(divider);
        ASSERT_TRUE(node);
        ui::PageEvent e{.node = *node, .type = "panesize", .bubbles = false};
        e.size = width;
        ASSERT_TRUE(host.fire(*node, std::move(e)));
        settle();
    };
    EXPECT_EQ(attribute_of(".panels", "style"), "--list-width: 240px; --center-width: 340px");
    resize(".pane-divider-list", 300);
    resize(".pane-divider-center", 5000);
    EXPECT_EQ(attribute_of(".panels", "style"), "--list-width: 300px; --center-width: 900px");
    EXPECT_EQ(attribute_of(".pane-divider-center", "aria-valuenow"), "900");

    // What the next start reads for this project, and for another.
    EXPECT_EQ(state::load_pane_sizes(state::pane_sizes_path(), project_dir().string()),
              (state::PaneSizes{300, 900}));
    EXPECT_EQ(state::load_pane_sizes(state::pane_sizes_path(), "/another/project"),
              state::PaneSizes{});
}

TEST_F(MainLayoutTest, TabsSwitchTheFamilyOfPanels) {
    mount_layout();
    const std::vector<std::string> three{"panel panel-left", "panel panel-center",
                                         "panel panel-right"};
    EXPECT_EQ(classes_of(".topbar > .mode-tabs > button"),
              (std::vector<std::string>{"tab active", "tab"}));
    EXPECT_EQ(texts(".topbar > .mode-tabs > button"),
              (std::vector<std::string>{"Blog", "LinkedIn"}));
    EXPECT_EQ(classes_of(".panels > .panel"), three);
    const auto blog_panels = panels();

    open_queued_post();
    edit_mode.set(true);
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(content_mode.peek(), ContentMode::LinkedIn);
    EXPECT_EQ(classes_of(".topbar > .mode-tabs > button"),
              (std::vector<std::string>{"tab", "tab active"}));
    EXPECT_EQ(classes_of(".panels > .panel"), three);
    // The blog panels are gone, not reused.
    for (ui::NodeId old : blog_panels)
        EXPECT_FALSE(host.exists(old));
    const auto linkedin_panels = panels();

    // The active tab again: nothing changes.
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(panels(), linkedin_panels);
    EXPECT_EQ(classes_of(".topbar > .mode-tabs > button"),
              (std::vector<std::string>{"tab", "tab active"}));

    click_text(".topbar > .mode-tabs > button", "Blog");
    EXPECT_EQ(content_mode.peek(), ContentMode::Blog);
    EXPECT_EQ(classes_of(".topbar > .mode-tabs > button"),
              (std::vector<std::string>{"tab active", "tab"}));
    for (ui::NodeId old : linkedin_panels)
        EXPECT_FALSE(host.exists(old));
    // The selection and the editor survive the round trip.
    EXPECT_EQ(selected_post.peek(),
              state::blog_list(posts.peek(), "fr", state::Section::Queue).front());
    EXPECT_TRUE(edit_mode.peek());
    EXPECT_EQ(host.value(*host.query(".md-editor")),
              state::blog_list(posts.peek(), "fr", state::Section::Queue).front().content);
}

TEST_F(MainLayoutTest, RefreshListsAPostAddedOnDisk) {
    mount_layout();
    ASSERT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 1u);
    open_queued_post();
    write_file(
        project_dir() / "content/fr/queue/nouveau.md",
        "---\ntitle: \"Nouveau\"\ndate: 2024-04-01\nlang: fr\nstatus: draft\n---\n\nTexte.\n");

    click_text("button.btn-small", "\u21BB");

    const auto& queue = state::blog_list(posts.peek(), "fr", state::Section::Queue);
    std::vector<std::string> names;
    for (const auto& post : queue)
        names.push_back(post.file_name);
    EXPECT_EQ(names, (std::vector<std::string>{"brouillon.md", "nouveau.md"}));
    EXPECT_EQ(queue[1].title, "Nouveau");
    EXPECT_EQ(state::blog_list(posts.peek(), "en", state::Section::Published).size(), 1u);
    EXPECT_EQ(state::linkedin_list(posts.peek(), "fr", state::Section::Queue).size(), 1u);
    ASSERT_TRUE(selected_post.peek());
    EXPECT_EQ(selected_post.peek()->file_name, "brouillon.md");
    EXPECT_EQ(content_mode.peek(), ContentMode::Blog);
}

TEST_F(MainLayoutTest, CtrlCommaOpensTheSettingsAndCtrlRReloadsWhereverTheFocusIs) {
    mount_layout();
    open_queued_post();
    const ui::NodeId editor = *host.query("quill-editor.md-editor");
    const ui::NodeId body = 0; // nothing focused

    ASSERT_TRUE(host.press_key(body, "keydown", ","));
    settle();
    EXPECT_FALSE(show_settings.peek()) << "a comma alone is typing";
    ASSERT_TRUE(host.press_key(body, "keydown", ",", {.ctrl = true}));
    settle();
    EXPECT_TRUE(show_settings.peek());
    EXPECT_TRUE(host.last_default_prevented());
    ASSERT_TRUE(host.press_key(*host.query("input"), "keydown", ",", {.ctrl = true}));
    settle();
    EXPECT_TRUE(show_settings.peek()) << "opens, never closes";

    write_file(
        project_dir() / "content/fr/queue/nouveau.md",
        "---\ntitle: \"Nouveau\"\ndate: 2024-04-01\nlang: fr\nstatus: draft\n---\n\nTexte.\n");
    for (KeyModifiers wrong : {KeyModifiers{}, KeyModifiers{.ctrl = true, .alt = true}}) {
        ASSERT_TRUE(host.press_key(editor, "keydown", "r", wrong));
        settle();
        EXPECT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 1u);
    }
    // From inside the editor: the shortcut is heard before the field.
    ASSERT_TRUE(host.press_key(editor, "keydown", "r", {.ctrl = true}));
    settle();
    EXPECT_TRUE(host.last_default_prevented()) << "the web page itself must not reload";
    EXPECT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 2u);
    ASSERT_TRUE(selected_post.peek());
    EXPECT_EQ(selected_post.peek()->file_name, "brouillon.md");
}

TEST_F(MainLayoutTest, SiteNameAndBadgeFollowTheirSources) {
    mount_layout();
    EXPECT_EQ(text_of(".topbar-project-name"), "Harbor Notes");

    // The project file is read when the project opens, not by a render (here a tab switch); a
    // hand edit shows after a reload (Ctrl+R, ↻), which reads it again.
    std::string yaml = read_file(project_dir() / "quilltide.yaml");
    // 12 is the length of "Harbor Notes". The name must be in the file, or find() returns npos and
    // replace() throws.
    yaml.replace(yaml.find("Harbor Notes"), 12, "Renamed Site");
    write_file(project_dir() / "quilltide.yaml", yaml);
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(text_of(".topbar-project-name"), "Harbor Notes");
    click("button[aria-label='Reload posts']");
    EXPECT_EQ(text_of(".topbar-project-name"), "Renamed Site");
    // The reload updates the shared signal itself, not only the text in the top bar.
    EXPECT_EQ(project.peek().site_name, "Renamed Site");

    // The badge follows the config signal, so no reload is needed, only settle() for the render to
    // catch up.
    config.update([](AppConfig& c) { c.provider = LlmProvider::DeepSeek; });
    settle();
    EXPECT_EQ(text_of(".provider-badge"), "DeepSeek");
}

TEST_F(MainLayoutTest, UnrecognisedFolderShowsItsOwnNameAndNoProjectSettings) {
    const fs::path bare = scratch("bare");
    fs::create_directories(bare);
    write_file(bare / "README.md", "Notes\n");
    config.set(AppConfig{bare.string(), LlmProvider::DeepSeek, std::nullopt});
    project.set(state::ProjectConfig::load(bare.string()));
    mount_layout();
    // Not the built-in identity, which this folder never had.
    EXPECT_EQ(text_of(".topbar-project-name"), "bare");
    EXPECT_EQ(text_of(".topbar-path"), bare.string());
    EXPECT_FALSE(host.query(".btn-project-settings"));
    // Nor in the menu.
    click("button.btn-menu");
    EXPECT_EQ(texts(".primary-menu .menu-item-label"),
              (std::vector<std::string>{"Follow the desktop", "Light", "Dark", "Keyboard Shortcuts",
                                        "About Inkharbor"}));
    EXPECT_FALSE(fs::exists(bare / "quilltide.yaml"));
}

TEST_F(MainLayoutTest, SettingsButtonFlipsShowSettingsAndTheDialogComesLast) {
    mount_layout();
    click(".topbar > button.btn-icon");
    EXPECT_TRUE(show_settings.peek());
    const auto layout = host.children(*host.query(".layout"));
    // Stops the test here if the dialog is not there, since the next lines index the third and
    // fourth children. The backdrop comes just before the dialog.
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_TRUE(host.has_class(layout[2], "modal-backdrop"));
    EXPECT_TRUE(host.has_class(layout[3], "modal"));
    click(".topbar > button.btn-icon");
    EXPECT_FALSE(show_settings.peek());
    // Closing removes the dialog from the tree instead of hiding it.
    EXPECT_FALSE(host.query(".modal"));
}

TEST_F(MainLayoutTest, ThemeButtonFollowsLightModeAndSendsTheChosenPalette) {
    // Set before mounting, so the first render is already the light one, with the moon as the
    // button's sign.
    light_mode.set(true);
    mount_layout();
    EXPECT_EQ(text_of("button.btn-theme"), "\U0001F319");
    EXPECT_EQ(attribute_of("button.btn-theme", "title"), "Switch to dark mode");

    click("button.btn-theme");
    EXPECT_FALSE(light_mode.peek());
    EXPECT_EQ(text_of("button.btn-theme"), "\u2600");
    EXPECT_EQ(attribute_of("button.btn-theme", "title"), "Switch to light mode");
    click("button.btn-theme");
    EXPECT_TRUE(light_mode.peek());
    // The whole list is compared: one script per click, dark and then light, and none for the
    // light mode that was set before mounting.
    EXPECT_EQ(evaluated(), (std::vector<std::string>{"document.body.className = 'dark';",
                                                     "document.body.className = 'light';"}));
}

} // namespace
} // namespace quill::screens::testing
