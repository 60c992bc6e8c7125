#include "screens/app.hpp"
#include "screens/stylesheet.hpp"
#include "screens_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::screens::testing {
namespace {

using nlohmann::json;

constexpr std::string_view SUBTITLE =
    "Select your blog project folder. You can configure the LLM provider afterwards.";

class AppTest : public ScreenTest {
  protected:
    void mount_app() {
        runtime.mount(ui::component(App, requests));
        settle();
    }
    void store_project(std::string_view provider = "Claude", json key = "sk-stored") {
        store_settings(
            {{"project_path", project_dir().string()}, {"provider", provider}, {"api_key", key}});
    }
    void expect_theme_button(std::string_view icon, std::string_view title) {
        EXPECT_EQ(text_of("button.btn-theme"), icon);
        EXPECT_EQ(attribute_of("button.btn-theme", "title"), title);
    }
    FolderRequest requests{std::nullopt};
};

TEST_F(AppTest, FirstRunShowsTheSetupScreen) {
    mount_app();

    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_FALSE(host.query(".layout"));
    auto card = host.query(".setup-screen > .setup-card");
    ASSERT_TRUE(card);
    std::vector<std::string> tags;
    for (ui::NodeId child : host.children(*card))
        tags.push_back(host.tag(child));
    EXPECT_EQ(tags, (std::vector<std::string>{"h1", "p", "p", "button"}));

    EXPECT_EQ(text_of(".setup-card > h1"), "Inkharbor");
    EXPECT_EQ(text_of("p.setup-subtitle"), SUBTITLE);
    EXPECT_EQ(text_of("p.setup-hint"), "Expected structure: content/{fr,en}/{queue,blog}/*.md");
    EXPECT_EQ(text_of("p.setup-hint > code"), "content/{fr,en}/{queue,blog}/*.md");
    EXPECT_EQ(text_of("button.btn-primary"), "Open Project Folder");
    // Nothing opens a dialog by itself.
    EXPECT_TRUE(host.folder_requests().empty());
}

TEST_F(AppTest, StoredFolderShowsTheMainLayoutWithTheProjectsName) {
    store_project();
    mount_app();

    EXPECT_FALSE(host.query(".setup-screen"));
    EXPECT_EQ(text_of(".layout > .topbar > span.topbar-title"), "Inkharbor");
    EXPECT_EQ(text_of(".topbar > span.topbar-project-name"), "Harbor Notes");
    EXPECT_EQ(text_of(".topbar > span.topbar-path"), project_dir().string());
    EXPECT_EQ(text_of(".topbar > span.provider-badge"), "Claude");
    EXPECT_EQ(
        classes_of(".layout > .panels > .panel"),
        (std::vector<std::string>{"panel panel-left", "panel panel-center", "panel panel-right"}));
    EXPECT_TRUE(host.folder_requests().empty());
}

TEST_F(AppTest, StylesheetIsTheOnlyChildOfOneStyleElement) {
    mount_app();

    auto styles = host.query_all("style");
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(host.parent(styles[0]), ui::BODY_NODE);
    auto children = host.children(styles[0]);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(host.tag(children[0]), ""); // a text node
    const std::string css = host.text(styles[0]);
    EXPECT_EQ(css, embedded::stylesheet_css);

    // The dark palette on the root, the light one from the desktop or the class, in that order.
    EXPECT_NE(css.find("--bg0: #140a1a;"), std::string::npos);
    EXPECT_NE(css.find("--text1: #e6d4f5;"), std::string::npos);
    const auto media = css.find("@media (prefers-color-scheme: light)");
    const auto guarded = css.find("body:not(.dark) {", media);
    const auto light = css.find("body.light {");
    const auto dark = css.find("body.dark {");
    ASSERT_NE(media, std::string::npos);
    ASSERT_NE(guarded, std::string::npos);
    ASSERT_NE(light, std::string::npos);
    ASSERT_NE(dark, std::string::npos);
    EXPECT_LT(guarded, light);
    EXPECT_LT(light, dark);
    EXPECT_NE(css.substr(light, dark - light).find("--bg0: #faf7ff;"), std::string::npos);
    EXPECT_NE(css.substr(light, dark - light).find("--text1: #33244a;"), std::string::npos);
    EXPECT_NE(css.substr(dark).find("--bg0: #140a1a;"), std::string::npos);
}

TEST_F(AppTest, StylesheetStaysWhenTheScreenChanges) {
    store_project();
    mount_app();
    auto before = host.query_all("style");
    ASSERT_TRUE(host.click(*host.query("button.btn-danger")));
    settle();
    ASSERT_TRUE(host.query(".setup-screen"));
    EXPECT_EQ(host.query_all("style"), before);
}

struct SchemeCase {
    const char* name;
    Result<json> answer;
    bool light;
};

class ColourScheme : public AppTest, public ::testing::WithParamInterface<SchemeCase> {};

// The answer sets the button; each click flips it and sends the palette it chose.
TEST_P(ColourScheme, SetsTheThemeButtonAndItsStatements) {
    store_project();
    mount_app();
    // The page's language and title go with the query, for screen readers.
    ASSERT_EQ(evaluated(),
              (std::vector<std::string>{
                  "return window.matchMedia('(prefers-color-scheme: light)').matches;",
                  "document.documentElement.lang = 'en'; document.title = 'Inkharbor';"}));
    // Until the desktop answers, the dark palette is assumed.
    expect_theme_button("\u2600", "Switch to light mode");

    host.answer_evaluate(GetParam().answer);
    settle();

    const std::string to_dark = "document.body.className = 'dark';";
    const std::string to_light = "document.body.className = 'light';";
    const bool light = GetParam().light;
    if (light)
        expect_theme_button("\U0001F319", "Switch to dark mode");
    else
        expect_theme_button("\u2600", "Switch to light mode");

    ASSERT_TRUE(host.click(*host.query("button.btn-theme")));
    settle();
    EXPECT_EQ(evaluated().back(), light ? to_dark : to_light);
    if (light)
        expect_theme_button("\u2600", "Switch to light mode");
    else
        expect_theme_button("\U0001F319", "Switch to dark mode");

    ASSERT_TRUE(host.click(*host.query("button.btn-theme")));
    settle();
    EXPECT_EQ(evaluated().back(), light ? to_light : to_dark);
    EXPECT_EQ(evaluated().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ColourScheme,
                         ::testing::Values(SchemeCase{"LightDesktop", json(true), true},
                                           SchemeCase{"DarkDesktop", json(false), false},
                                           SchemeCase{"NoAnswer", json(nullptr), false},
                                           SchemeCase{"TruthyNumber", json(1), false},
                                           SchemeCase{"TextTrue", json("true"), false},
                                           SchemeCase{"FailedEvaluation", fail("page not ready"),
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, ChangeFolderClearsTheStoredFolderAndReturnsToSetup) {
    store_project("Claude", "sk-stored");
    mount_app();
    ASSERT_TRUE(host.query(".layout"));

    ASSERT_TRUE(host.click(*host.query("button.btn-small.btn-danger")));
    settle();

    EXPECT_FALSE(host.query(".layout"));
    EXPECT_EQ(text_of("button.btn-primary"), "Open Project Folder");
    EXPECT_EQ(stored_settings(),
              (json{{"project_path", nullptr}, {"provider", "Claude"}, {"api_key", "sk-stored"}}));
}

TEST_F(AppTest, PickingAFolderStoresItAndShowsTheMainLayout) {
    store_settings({{"project_path", nullptr}, {"provider", "Claude"}, {"api_key", "sk-kept"}});
    mount_app();

    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    EXPECT_EQ(host.folder_requests(), (std::vector<std::string>{"Select blog project folder"}));
    // The window stays responsive while the dialog is open.
    settle();
    EXPECT_TRUE(host.query(".setup-screen"));

    host.answer_pick_folder(project_dir().string());
    wait_for(".layout");

    EXPECT_FALSE(host.query(".setup-screen"));
    EXPECT_EQ(text_of(".topbar-project-name"), "Harbor Notes");
    EXPECT_EQ(text_of(".topbar-path"), project_dir().string());
    EXPECT_EQ(stored_settings(), (json{{"project_path", project_dir().string()},
                                       {"provider", "Claude"},
                                       {"api_key", "sk-kept"}}));
}

TEST_F(AppTest, CancellingTheDialogChangesNothing) {
    mount_app();
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    host.answer_pick_folder(std::nullopt);
    settle();
    EXPECT_EQ(host.pending_folder_requests(), 0u);

    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_TRUE(host.query(".setup-screen"));
    EXPECT_FALSE(host.query(".layout"));
}

TEST_F(AppTest, ChangeFolderThenAnotherFolder) {
    store_project("DeepSeek", nullptr);
    mount_app();
    const fs::path other = scratch("other");
    write_file(
        other / "quilltide.yaml",
        read_file(project_dir() / "quilltide.yaml")
            .replace(0, std::string("site_name: Harbor Notes").size(), "site_name: Second Site"));

    ASSERT_TRUE(host.click(*host.query("button.btn-danger")));
    settle();
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    host.answer_pick_folder(other.string());
    wait_for(".layout");

    EXPECT_EQ(text_of(".topbar-project-name"), "Second Site");
    EXPECT_EQ(text_of(".provider-badge"), "DeepSeek");
    EXPECT_EQ(
        stored_settings(),
        (json{{"project_path", other.string()}, {"provider", "DeepSeek"}, {"api_key", nullptr}}));
}

// A dialog still open when its screen goes away is abandoned: its answer changes nothing.
TEST_F(AppTest, ADialogOutlivingTheSetupScreenIsIgnored) {
    mount_app();
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    ASSERT_EQ(host.pending_folder_requests(), 2u);

    host.answer_pick_folder(project_dir().string());
    wait_for(".layout");
    EXPECT_EQ(host.pending_folder_requests(), 0u);

    host.answer_pick_folder(scratch("elsewhere").string());
    settle();
    EXPECT_EQ(text_of(".topbar-path"), project_dir().string());
    EXPECT_EQ(stored_settings()["project_path"], project_dir().string());
}

// The command line and a later launch hand a folder over; it opens as a picked one does, in
// place of the stored folder, and the same folder can come again after "Change folder".
TEST_F(AppTest, AHandedOverFolderOpensLikeAPickedOne) {
    const fs::path stored = scratch("stored");
    write_file(stored / "quilltide.yaml", "site_name: Stored Site\n");
    store_settings(
        {{"project_path", stored.string()}, {"provider", "Claude"}, {"api_key", "sk-kept"}});
    requests.set(project_dir().string());
    mount_app();

    EXPECT_EQ(requests.peek(), std::nullopt);
    EXPECT_EQ(text_of(".topbar-project-name"), "Harbor Notes");
    EXPECT_EQ(text_of(".topbar-path"), project_dir().string());
    EXPECT_FALSE(texts(".post-item-title").empty()) << "the folder's posts are not listed";
    const json expected{
        {"project_path", project_dir().string()}, {"provider", "Claude"}, {"api_key", "sk-kept"}};
    EXPECT_EQ(stored_settings(), expected);

    click("button.btn-danger");
    ASSERT_TRUE(host.query(".setup-screen"));
    requests.set(project_dir().string());
    settle();
    EXPECT_TRUE(host.query(".layout"));
    EXPECT_EQ(stored_settings(), expected);
    EXPECT_TRUE(host.folder_requests().empty()) << "no dialog takes part";
}

} // namespace
} // namespace quill::screens::testing
