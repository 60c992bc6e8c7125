#include "screens/about_dialog.hpp"
#include "screens/app.hpp"
#include "screens/shortcuts_window.hpp"
#include "screens/stylesheet.hpp"
#include "screens_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::screens::testing {
namespace {

using nlohmann::json;

constexpr std::string_view SUBTITLE =
    "Select your blog project folder. You can configure the LLM provider afterwards.";

class AppTest : public ScreenTest {
  protected:
    // Settling lets the first render and the work it starts finish, so queries made right
    // afterwards see a complete screen.
    void mount_app() {
        runtime.mount(ui::component(App, requests));
        settle();
    }
    // The key is JSON rather than text, so that a test can pass nullptr and store a null key.
    void store_project(std::string_view provider = "Claude", json key = "sk-stored") {
        store_settings(
            {{"project_path", project_dir().string()}, {"provider", provider}, {"api_key", key}});
    }
    // Icon and title name the scheme a click would switch to, not the current one: the sun goes
    // with "Switch to light mode" while the page is dark.
    void expect_theme_button(std::string_view icon, std::string_view title) {
        EXPECT_EQ(text_of("button.btn-theme"), icon);
        EXPECT_EQ(attribute_of("button.btn-theme", "title"), title);
    }
    // Empty at the start, meaning nobody has handed over a folder. A test may fill it before or
    // after mounting.
    FolderRequest requests{std::nullopt};
};

TEST_F(AppTest, FirstRunShowsTheSetupScreen) {
    mount_app();

    // Starting up without settings must not write any; the file appears once there is a choice to
    // store.
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_FALSE(host.query(".layout"));
    auto card = host.query(".setup-screen > .setup-card");
    ASSERT_TRUE(card);
    std::vector<std::string> tags;
    // The child tags are compared as a whole, so an extra or reordered element in the card fails
    // here even if the texts below are right.
    for (ui::NodeId child : host.children(*card))
        tags.push_back(host.tag(child));
    EXPECT_EQ(tags, (std::vector<std::string>{"h1", "p", "p", "button"}));

    EXPECT_EQ(text_of(".setup-card > h1"), "Inkharbor");
    EXPECT_EQ(text_of("p.setup-subtitle"), SUBTITLE);
    // The text of an element includes that of its descendants, so the paragraph's text holds the
    // path that is checked again in its code element.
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
    // The whole sheet has to arrive unchanged in that one text node, with nothing escaped or cut.
    EXPECT_EQ(css, embedded::stylesheet_css);

    // The dark palette on the root, the light one from the desktop or the class, in that order.
    EXPECT_NE(css.find("--bg0: #140a1a;"), std::string::npos);
    EXPECT_NE(css.find("--text1: #e6d4f5;"), std::string::npos);
    const auto media = css.find("@media (prefers-color-scheme: light)");
    // The search starts at the media query, so that a match before it does not count.
    const auto guarded = css.find("body:not(.dark) {", media);
    const auto light = css.find("body.light {");
    const auto dark = css.find("body.dark {");
    ASSERT_NE(media, std::string::npos);
    ASSERT_NE(guarded, std::string::npos);
    ASSERT_NE(light, std::string::npos);
    ASSERT_NE(dark, std::string::npos);
    // All three selectors have the same specificity, since :not() counts as much as its argument,
    // so the later rule wins. With the class rules behind the media query, a click on the theme
    // button overrides the desktop's preference.
    EXPECT_LT(guarded, light);
    EXPECT_LT(light, dark);
    // The cut from one rule's start to the other's keeps the search inside the light palette; the
    // same property also stands in the dark one.
    EXPECT_NE(css.substr(light, dark - light).find("--bg0: #faf7ff;"), std::string::npos);
    EXPECT_NE(css.substr(light, dark - light).find("--text1: #33244a;"), std::string::npos);
    EXPECT_NE(css.substr(dark).find("--bg0: #140a1a;"), std::string::npos);
}

TEST_F(AppTest, StylesheetStaysWhenTheScreenChanges) {
    mount_app();
    auto before = host.query_all("style");
    ASSERT_TRUE(host.query(".setup-screen"));
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    host.answer_pick_folder(project_dir().string());
    wait_for(".layout");
    EXPECT_EQ(host.query_all("style"), before);
}

// One possible answer to the colour scheme query and whether it must lead to the light theme. JSON
// true alone does: the number 1, the text "true", null and a failed evaluation leave the page
// dark.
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
    // On a light desktop the first click sends 'dark' and the second 'light'; on a dark one it is
    // the other way round.
    EXPECT_EQ(evaluated().back(), light ? to_dark : to_light);
    if (light)
        expect_theme_button("\u2600", "Switch to light mode");
    else
        expect_theme_button("\U0001F319", "Switch to dark mode");

    ASSERT_TRUE(host.click(*host.query("button.btn-theme")));
    settle();
    EXPECT_EQ(evaluated().back(), light ? to_light : to_dark);
    // Two scripts from mounting and one for each click make four, so the desktop's answer by
    // itself sends nothing to the page.
    EXPECT_EQ(evaluated().size(), 4u);
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, ColourScheme,
                         ::testing::Values(SchemeCase{"LightDesktop", json(true), true},
                                           SchemeCase{"DarkDesktop", json(false), false},
                                           SchemeCase{"NoAnswer", json(nullptr), false},
                                           SchemeCase{"TruthyNumber", json(1), false},
                                           SchemeCase{"TextTrue", json("true"), false},
                                           SchemeCase{"FailedEvaluation", fail("page not ready"),
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Change folder" offers the recent projects; whichever way it is left, the open project stays.
TEST_F(AppTest, ChangeFolderOffersTheRecentProjectsAndCancellingKeepsTheProject) {
    const fs::path older = scratch("older");
    write_file(older / "quilltide.yaml", "site_name: Older Site\n");
    const json stored{{"project_path", project_dir().string()},
                      {"provider", "Claude"},
                      {"api_key", "sk-stored"},
                      {"recent_projects", {older.string(), scratch("gone").string()}}};
    store_settings(stored);
    mount_app();
    ASSERT_TRUE(host.query(".layout"));

    auto leave = std::vector<std::function<void()>>{
        [&] { click_text(".project-chooser button", "Cancel"); },
        [&] {
            ASSERT_TRUE(host.press_key(*host.query(".modal.project-chooser"), "keydown", "Escape"));
        },
        [&] { click(".modal-backdrop"); },
        [&] {
            click_text(".project-chooser button", "Open other\u2026");
            host.answer_pick_folder(std::nullopt);
        },
    };
    for (std::size_t i = 0; i < leave.size(); ++i) {
        click("button.btn-small.btn-danger");
        // A folder no longer there is not offered.
        EXPECT_EQ(texts(".recent-project-path"), (std::vector<std::string>{older.string()})) << i;
        leave[i]();
        settle();
        EXPECT_FALSE(host.query(".project-chooser")) << i;
        EXPECT_EQ(text_of(".topbar-path"), project_dir().string()) << i;
        EXPECT_EQ(stored_settings(), stored) << i;
    }
    // The folder dialog starts beside the open project.
    EXPECT_EQ(host.folder_starts(),
              (std::vector<std::string>{project_dir().parent_path().string()}));
}

TEST_F(AppTest, ARecentProjectOpensAndTheOneLeftBecomesRecent) {
    const fs::path older = scratch("older");
    fs::copy(project_dir(), older, fs::copy_options::recursive);
    std::string yaml = read_file(older / "quilltide.yaml");
    yaml.replace(yaml.find("Harbor Notes"), 12, "Older Site");
    write_file(older / "quilltide.yaml", yaml);
    store_settings({{"project_path", project_dir().string()},
                    {"provider", "Claude"},
                    {"api_key", nullptr},
                    {"recent_projects", {older.string()}}});
    mount_app();

    click("button.btn-small.btn-danger");
    EXPECT_EQ(texts(".recent-project-name"), (std::vector<std::string>{"older"}));
    click(".recent-project");
    wait_for(".layout");
    EXPECT_FALSE(host.query(".project-chooser"));
    EXPECT_EQ(text_of(".topbar-project-name"), "Older Site");
    EXPECT_EQ(stored_settings(), (json{{"project_path", older.string()},
                                       {"provider", "Claude"},
                                       {"api_key", nullptr},
                                       {"recent_projects", {project_dir().string()}}}));
    EXPECT_FALSE(texts(".post-item-title").empty());
}

TEST_F(AppTest, PickingAFolderStoresItAndShowsTheMainLayout) {
    store_settings({{"project_path", nullptr}, {"provider", "Claude"}, {"api_key", "sk-kept"}});
    mount_app();

    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    // The request is there right after the click, before the runtime settles.
    EXPECT_EQ(host.folder_requests(), (std::vector<std::string>{"Select blog project folder"}));
    // The window stays responsive while the dialog is open.
    settle();
    EXPECT_TRUE(host.query(".setup-screen"));

    host.answer_pick_folder(project_dir().string());
    wait_for(".layout");

    EXPECT_FALSE(host.query(".setup-screen"));
    EXPECT_EQ(text_of(".topbar-project-name"), "Harbor Notes");
    EXPECT_EQ(text_of(".topbar-path"), project_dir().string());
    // The file is compared as a whole: storing the new path must not lose the key that was there
    // before.
    EXPECT_EQ(stored_settings(), (json{{"project_path", project_dir().string()},
                                       {"provider", "Claude"},
                                       {"api_key", "sk-kept"}}));
}

TEST_F(AppTest, CancellingTheDialogChangesNothing) {
    mount_app();
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    host.answer_pick_folder(std::nullopt);
    settle();
    // The dialog was answered, not left open, so what follows is the effect of the cancel itself.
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
    click_text(".project-chooser button", "Open other\u2026");
    host.answer_pick_folder(other.string());
    wait_for(".topbar-project-name");
    settle();

    EXPECT_EQ(text_of(".topbar-project-name"), "Second Site");
    EXPECT_EQ(text_of(".provider-badge"), "DeepSeek");
    EXPECT_EQ(stored_settings(), (json{{"project_path", other.string()},
                                       {"provider", "DeepSeek"},
                                       {"api_key", nullptr},
                                       {"recent_projects", {project_dir().string()}}}));
}

// A dialog still open when its screen goes away is abandoned: its answer changes nothing.
TEST_F(AppTest, ADialogOutlivingTheSetupScreenIsIgnored) {
    mount_app();
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    // The button does not wait for the first dialog, so two clicks leave two requests pending.
    ASSERT_TRUE(host.click(*host.query("button.btn-primary")));
    ASSERT_EQ(host.pending_folder_requests(), 2u);

    host.answer_pick_folder(project_dir().string());
    wait_for(".layout");
    // One answer was given but both requests are gone: the second was dropped together with the
    // setup screen that had asked for it.
    EXPECT_EQ(host.pending_folder_requests(), 0u);

    host.answer_pick_folder(scratch("elsewhere").string());
    settle();
    EXPECT_EQ(text_of(".topbar-path"), project_dir().string());
    EXPECT_EQ(stored_settings()["project_path"], project_dir().string());
}

// The command line and a later launch hand a folder over; it opens as a picked one does, in
// place of the stored folder, and the same folder can come again while the chooser is open.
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
    const json expected{{"project_path", project_dir().string()},
                        {"provider", "Claude"},
                        {"api_key", "sk-kept"},
                        {"recent_projects", {stored.string()}}};
    EXPECT_EQ(stored_settings(), expected);

    click("button.btn-danger");
    ASSERT_TRUE(host.query(".project-chooser"));
    requests.set(project_dir().string());
    settle();
    EXPECT_TRUE(host.query(".layout"));
    EXPECT_EQ(stored_settings(), expected);
    EXPECT_TRUE(host.folder_requests().empty()) << "no dialog takes part";
}

// A palette chosen with the theme button or the menu is the next start's; "Follow the desktop"
// gives the choice back to the desktop.
TEST_F(AppTest, ThePaletteChosenIsKeptAndFollowingTheDesktopForgetsIt) {
    const json three{
        {"project_path", project_dir().string()}, {"provider", "Claude"}, {"api_key", nullptr}};
    store_settings(three);
    mount_app();
    host.answer_evaluate(json(false));
    settle();
    click("button.btn-theme");
    EXPECT_EQ(evaluated().back(), "document.body.className = 'light';");
    json light = three;
    light["palette"] = "light";
    EXPECT_EQ(stored_settings(), light);

    click("button.btn-menu");
    EXPECT_EQ(attribute_of(".menu-item[aria-checked='true']", "role"), "menuitemradio");
    EXPECT_EQ(text_of(".menu-item[aria-checked='true']"), "Light");
    click_text(".menu-item", "Dark");
    EXPECT_EQ(evaluated().back(), "document.body.className = 'dark';");
    expect_theme_button("\u2600", "Switch to light mode");
    EXPECT_EQ(stored_settings()["palette"], "dark");

    click_text(".menu-item", "Follow the desktop");
    EXPECT_EQ(stored_settings(), three);
    const auto sent = evaluated();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "document.body.className = '';");
    EXPECT_EQ(sent.back(), std::string(COLOR_SCHEME_QUERY));
    // The statements sent before it are answered first.
    while (host.pending_evaluations() > 1)
        host.answer_evaluate(json(nullptr));
    host.answer_evaluate(json(true));
    ASSERT_TRUE(ui::run_until([&] { return host.pending_evaluations() == 0; }));
    settle();
    expect_theme_button("\U0001F319", "Switch to dark mode");
}

TEST_F(AppTest, AStoredPaletteIsShownAtStartWithoutAskingTheDesktop) {
    for (const char* palette : {"light", "dark"}) {
        SCOPED_TRACE(palette);
        store_settings({{"project_path", project_dir().string()},
                        {"provider", "Claude"},
                        {"api_key", nullptr},
                        {"palette", palette}});
        ui::HeadlessHost page;
        ui::Runtime again(page);
        again.mount(ui::component(App, requests));
        ASSERT_TRUE(ui::run_until([&] { return page.evaluations().size() >= 2; }));
        std::vector<std::string> sent;
        for (const auto& e : page.evaluations())
            sent.push_back(e.function_body);
        EXPECT_EQ(sent,
                  (std::vector<std::string>{
                      "document.body.className = '" + std::string(palette) + "';",
                      "document.documentElement.lang = 'en'; document.title = 'Inkharbor';"}));
        const bool light = std::string_view(palette) == "light";
        auto button = page.query("button.btn-theme");
        ASSERT_TRUE(button);
        EXPECT_EQ(page.text(*button), light ? "\U0001F319" : "\u2600");
    }
}

TEST_F(AppTest, ThePrimaryMenuOpensWithF10AndItsButtonAndLeadsToItsDialogs) {
    store_project();
    mount_app();
    const ui::NodeId body = 0;
    EXPECT_EQ(attribute_of("button.btn-menu", "aria-expanded"), "false");
    ASSERT_TRUE(host.press_key(body, "keydown", "F10"));
    settle();
    EXPECT_TRUE(host.last_default_prevented());
    EXPECT_EQ(attribute_of("button.btn-menu", "aria-expanded"), "true");
    EXPECT_EQ(texts(".primary-menu .menu-item-label"),
              (std::vector<std::string>{"Follow the desktop", "Light", "Dark", "Project settings",
                                        "Keyboard Shortcuts", "About Inkharbor"}));
    ASSERT_TRUE(host.press_key(*host.query(".primary-menu"), "keydown", "Escape"));
    settle();
    EXPECT_FALSE(host.query(".primary-menu"));
    ASSERT_TRUE(host.press_key(body, "keydown", "F10"));
    settle();
    ASSERT_TRUE(host.press_key(body, "keydown", "F10"));
    settle();
    EXPECT_FALSE(host.query(".primary-menu")) << "F10 again closes it";

    struct Entry {
        const char* label;
        const char* dialog;
    };
    for (const Entry& entry : {Entry{"Project settings", ".modal.project-settings"},
                               Entry{"Keyboard Shortcuts", ".modal.shortcuts-window"},
                               Entry{"About Inkharbor", ".modal.about-dialog"}}) {
        click("button.btn-menu");
        click_text(".menu-item-label", entry.label);
        EXPECT_FALSE(host.query(".primary-menu")) << entry.label;
        ASSERT_TRUE(host.query(entry.dialog)) << entry.label;
        EXPECT_EQ(host.query_all(".modal").size(), 1u);
        ASSERT_TRUE(host.press_key(*host.query(entry.dialog), "keydown", "Escape"));
        settle();
        EXPECT_FALSE(host.query(".modal")) << entry.label;
    }
}

TEST_F(AppTest, TheShortcutsWindowListsEveryShortcutOfTheTable) {
    store_project();
    mount_app();
    struct Opening {
        const char* key;
        bool ctrl;
    };
    for (const Opening& way : {Opening{"?", true}, Opening{"F1", false}}) {
        ASSERT_TRUE(host.press_key(0, "keydown", way.key, {.ctrl = way.ctrl, .shift = way.ctrl}));
        settle();
        ASSERT_TRUE(host.query(".modal.shortcuts-window")) << way.key;
        EXPECT_EQ(text_of("#shortcuts-title"), "Keyboard Shortcuts");
        std::vector<std::string> listed;
        for (const ShortcutGroup& group : shortcut_groups())
            for (const Shortcut& shortcut : group.shortcuts)
                listed.push_back(std::string(shortcut.action));
        EXPECT_EQ(texts(".shortcut-action"), listed);
        click_text(".shortcuts-window button", "\u2715");
        EXPECT_FALSE(host.query(".modal"));
    }
    // Each chord as its keycaps.
    ASSERT_TRUE(host.press_key(0, "keydown", "F1"));
    settle();
    const std::vector<std::string> keys = texts(".shortcut-keys");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "CtrlShiftZorCtrlY"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "CtrlWorCtrlQ"), keys.end());
    // Every shortcut the layout itself hears is in the table.
    for (std::string_view chord : {"Ctrl+?", "F1", "F10", "Ctrl+N", "Ctrl+,", "Ctrl+R", "Ctrl+W",
                                   "Ctrl+Q", "Ctrl+K", "Ctrl+S", "F6"}) {
        bool found = false;
        for (const ShortcutGroup& group : shortcut_groups())
            for (const Shortcut& shortcut : group.shortcuts)
                found = found || std::find(shortcut.keys.begin(), shortcut.keys.end(), chord) !=
                                     shortcut.keys.end();
        EXPECT_TRUE(found) << chord;
    }
}

TEST_F(AppTest, AboutShowsTheVersionTheWebsiteAndTheLicense) {
    store_project();
    mount_app();
    click("button.btn-menu");
    click_text(".menu-item-label", "About Inkharbor");
    EXPECT_EQ(text_of(".about-version"), "Version " + std::string(app_version()));
    EXPECT_FALSE(app_version().empty());
    EXPECT_EQ(text_of(".about-license"), "License: Proprietary (LicenseRef-proprietary)");
    click(".about-website");
    EXPECT_EQ(host.opened_uris,
              (std::vector<std::string>{"https://github.com/inkharbor/inkharbor"}));
    click_text(".about-dialog button", "Close");
    EXPECT_FALSE(host.query(".modal"));
}

// Ctrl+Q and Ctrl+W close the window as its close button does: asking first about unsaved
// changes.
TEST_F(AppTest, CtrlQClosesTheSetupScreen) {
    mount_app();
    ASSERT_TRUE(host.press_key(0, "keydown", "q", {.ctrl = true}));
    settle();
    EXPECT_EQ(host.windows_closed(), 1u);
}

TEST_F(AppTest, CtrlWClosesAWindowWithNothingUnsaved) {
    store_project();
    mount_app();
    ASSERT_TRUE(host.press_key(0, "keydown", "w", {.ctrl = true}));
    settle();
    EXPECT_TRUE(host.last_default_prevented());
    EXPECT_EQ(host.windows_closed(), 1u);
}

TEST_F(AppTest, CtrlQAndCtrlWAskFirstAboutUnsavedChanges) {
    store_project();
    mount_app();
    click(".post-item");
    click_text(".panel-center .tab", "Edit selected");
    ASSERT_TRUE(host.type("quill-editor.md-editor", "Changed.\n"));
    settle();
    for (const char* key : {"q", "w"}) {
        ASSERT_TRUE(host.press_key(0, "keydown", key, {.ctrl = true}));
        settle();
        EXPECT_EQ(host.windows_closed(), 0u) << key;
        ASSERT_TRUE(host.query(".close-question")) << key;
        click_text(".close-question button", "Cancel");
    }
}

TEST_F(AppTest, CtrlNStartsANewPost) {
    store_project();
    mount_app();
    click(".post-item");
    click_text(".panel-center .tab", "Edit selected");
    ASSERT_TRUE(host.query("quill-editor.md-editor"));
    ASSERT_TRUE(
        host.press_key(*host.query("quill-editor.md-editor"), "keydown", "n", {.ctrl = true}));
    settle();
    EXPECT_TRUE(host.last_default_prevented());
    EXPECT_FALSE(host.query("quill-editor.md-editor"));
    EXPECT_TRUE(host.query("#post-title"));
    EXPECT_EQ(texts(".post-item.selected").size(), 0u);
}

} // namespace
} // namespace quill::screens::testing
