// The project's identity on screen: the notices about its project file and the "Project settings"
// dialog, on the headless host inside the main layout.

#include "screens/main_layout.hpp"
#include "screens/project_folder.hpp"
#include "screens/project_notices.hpp"
#include "screens/project_settings.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"

#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LinkedInPost;
using state::LlmProvider;
using state::Post;
using state::ProjectConfig;
using state::ProjectFileReport;
using state::ProjectPosts;

constexpr const char* OPENER = ".topbar > .btn-project-settings";
constexpr const char* SAVE = ".modal-footer > .btn-primary";

class ProjectSettingsTest : public ScreenTest {
  protected:
    void mount_layout() {
        runtime.mount(ui::component(MainLayout,
                                    SharedState{config, posts, selected_post, edit_mode,
                                                show_settings, content_mode, selected_linkedin_post,
                                                light_mode, project, report},
                                    model));
        settle();
    }
    void open_dialog() {
        click(OPENER);
        ASSERT_TRUE(host.query(".modal.project-settings"));
    }
    void type(std::string_view selector, std::string_view text) {
        ASSERT_TRUE(host.type(selector, text)) << selector;
        settle();
    }
    std::string field(std::string_view selector) const {
        auto id = host.query(selector);
        EXPECT_TRUE(id) << selector;
        return id ? host.value(*id) : std::string();
    }
    fs::path project_file() const { return project_dir() / "quilltide.yaml"; }

    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    ui::Signal<ProjectPosts> posts{state::load_posts(project_dir().string())};
    ui::Signal<std::optional<Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    ui::Signal<bool> show_settings{false};
    ui::Signal<ContentMode> content_mode{ContentMode::Blog};
    ui::Signal<std::optional<LinkedInPost>> selected_linkedin_post{std::nullopt};
    ui::Signal<bool> light_mode{false};
    ui::Signal<ProjectConfig> project{ProjectConfig::load(project_dir().string())};
    ui::Signal<ProjectFileReport> report{ProjectFileReport{}};
    EditorModel model = make_editor_model();
};

TEST_F(ProjectSettingsTest, SaveWritesTheFileUpdatesTheProjectAndSaysSo) {
    mount_layout();
    open_dialog();
    EXPECT_EQ(texts(".project-settings .settings-field > label"),
              (std::vector<std::string>{"Site name", "Address", "Author", "Tags", "System prompt",
                                        "Teasers", "Publish scheduled posts automatically",
                                        "Languages"}));
    // Every label names its field.
    for (ui::NodeId label : host.query_all(".project-settings label"))
        EXPECT_TRUE(host.query("#" + host.attribute(label, "for").value_or("missing")))
            << host.text(label);
    EXPECT_EQ(field("#project-site-name"), "Harbor Notes");
    EXPECT_EQ(field("#project-site-url"), "https://harbor.example");
    EXPECT_EQ(field("#project-author"), "Harbor Team");
    EXPECT_EQ(field("#project-tags"), "notes");
    EXPECT_EQ(field("#project-system-prompt"), "You write short notes.");
    EXPECT_EQ(field("#project-languages"), "fr, en");
    EXPECT_TRUE(host.attribute(*host.query("#project-languages"), "readonly"));
    EXPECT_FALSE(host.attribute(*host.query("#project-teasers"), "checked")) << "teasers off";

    type("#project-site-name", "  Quay Notes ");
    type("#project-site-url", "https://quay.example/blog");
    type("#project-author", "Quay Crew");
    type("#project-tags", " harbour,  boats ,tides");
    type("#project-system-prompt", "You write about quays.");
    ASSERT_TRUE(host.set_checked(*host.query("#project-teasers"), true));
    settle();
    click(SAVE);

    ProjectConfig expected = ProjectConfig::load(project_dir().string());
    EXPECT_EQ(expected.site_name, "Quay Notes");
    EXPECT_EQ(expected.site_url, "https://quay.example/blog");
    EXPECT_EQ(expected.author, "Quay Crew");
    EXPECT_EQ(expected.default_tags, (std::vector<std::string>{"harbour", "boats", "tides"}));
    EXPECT_EQ(expected.system_prompt, "You write about quays.");
    EXPECT_TRUE(expected.social_enabled);
    EXPECT_TRUE(expected.content_paths) << "the layout is kept";
    EXPECT_EQ(project.peek(), expected);
    EXPECT_FALSE(host.query(".modal"));
    EXPECT_EQ(text_of(".project-status"), "Project settings saved.");
    EXPECT_EQ(attribute_of(".project-status", "role"), "status");
    EXPECT_EQ(text_of(".topbar-project-name"), "Quay Notes");

    // Reopened: what was saved.
    open_dialog();
    EXPECT_EQ(field("#project-site-name"), "Quay Notes");
    EXPECT_EQ(field("#project-tags"), "harbour, boats, tides");
}

TEST_F(ProjectSettingsTest, ClosingWithoutSaveWritesNothing) {
    mount_layout();
    const std::string before = read_file(project_file());
    const ProjectConfig held = project.peek();
    const struct {
        const char* how;
        std::function<void()> close;
    } ways[] = {
        {"Cancel", [this] { click_text(".modal-footer > button", "Cancel"); }},
        {"\u2715", [this] { click(".project-settings .modal-header > .btn-icon"); }},
        {"backdrop", [this] { click(".modal-backdrop"); }},
        {"Escape",
         [this] {
             ASSERT_TRUE(host.press_key(*host.query("#project-author"), "keydown", "Escape"));
             EXPECT_TRUE(host.last_default_prevented());
             settle();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        open_dialog();
        type("#project-site-name", "Unsaved");
        type("#project-tags", "a, b");
        way.close();
        EXPECT_FALSE(host.query(".modal"));
        EXPECT_EQ(read_file(project_file()), before);
        EXPECT_EQ(project.peek(), held);
        EXPECT_FALSE(host.query(".project-status"));
    }
    // Reopened: the file's values again.
    open_dialog();
    EXPECT_EQ(field("#project-site-name"), "Harbor Notes");
}

TEST_F(ProjectSettingsTest, EachInvalidValueSaysWhichFieldAndWritesNothing) {
    mount_layout();
    const std::string before = read_file(project_file());
    const ProjectConfig held = project.peek();
    const struct {
        const char* field;
        const char* typed;
        const char* error;
    } cases[] = {
        {"#project-site-name", "", "Site name: a name is required."},
        {"#project-site-name", " \t\u00a0", "Site name: a name is required."},
        {"#project-site-url", "harbor.example",
         "Address: not an absolute http:// or https:// address with a host, such as "
         "https://example.com."},
        {"#project-site-url", "ftp://harbor.example",
         "Address: not an absolute http:// or https:// address with a host, such as "
         "https://example.com."},
        {"#project-site-url", "https://",
         "Address: not an absolute http:// or https:// address with a host, such as "
         "https://example.com."},
        {"#project-site-url", "https:///path",
         "Address: not an absolute http:// or https:// address with a host, such as "
         "https://example.com."},
        {"#project-site-url", "https://harbor example.com",
         "Address: not an absolute http:// or https:// address with a host, such as "
         "https://example.com."},
        {"#project-tags", "a,,b", "Tags: one of them is empty; separate tags with single commas."},
        {"#project-tags", "a, ", "Tags: one of them is empty; separate tags with single commas."},
        {"#project-tags", ", a", "Tags: one of them is empty; separate tags with single commas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        open_dialog();
        type(c.field, c.typed);
        click(SAVE);
        EXPECT_EQ(text_of(".project-settings .settings-error"), c.error);
        EXPECT_EQ(attribute_of(".project-settings .settings-error", "role"), "alert");
        EXPECT_EQ(attribute_of(c.field, "aria-invalid"), "true");
        EXPECT_EQ(attribute_of(c.field, "aria-describedby"), "project-settings-error");
        EXPECT_EQ(host.query_all("[aria-invalid]").size(), 1u) << "only the wrong field";
        EXPECT_EQ(read_file(project_file()), before);
        EXPECT_EQ(project.peek(), held);
        EXPECT_TRUE(host.query(".modal")) << "stays open";
        click_text(".modal-footer > button", "Cancel");
    }
}

TEST_F(ProjectSettingsTest, AddressesAndTagsThatAreAccepted) {
    const char* addresses[] = {"",
                               "  ",
                               "http://harbor.example",
                               "HTTPS://Harbor.Example/",
                               "https://harbor.example:8443/blog?x=1#top",
                               "https://user@harbor.example",
                               "http://localhost",
                               "http://[::1]:8080/",
                               "https://h\u00e4fen.example"};
    for (const char* address : addresses) {
        ProjectSettingsFields fields{"Site", address, "", "a, b", "", true};
        EXPECT_EQ(project_settings_problem(fields), std::nullopt) << address;
    }
    const char* rejected[] = {
        "https://harbor.example:", "https://harbor.example:80a", "https://[::1",
        "https://.example",        "mailto:a@b.example",         "//harbor.example"};
    for (const char* address : rejected) {
        ProjectSettingsFields fields{"Site", address, "", "", "", true};
        auto problem = project_settings_problem(fields);
        ASSERT_TRUE(problem) << address;
        EXPECT_EQ(problem->field, "project-site-url");
    }
    EXPECT_EQ(split_tags(""), std::vector<std::string>{});
    EXPECT_EQ(split_tags("  "), std::vector<std::string>{});
    EXPECT_EQ(split_tags(" one "), std::vector<std::string>{"one"});
    EXPECT_EQ(split_tags("a,\u00a0b\u2003, c d"), (std::vector<std::string>{"a", "b", "c d"}));
}

TEST_F(ProjectSettingsTest, AFailedWriteIsSaidAndTheProjectIsKept) {
    mount_layout();
    const ProjectConfig held = project.peek();
    // A folder where the file belongs: it cannot be replaced.
    fs::remove(project_file());
    fs::create_directories(project_file() / "inside");
    open_dialog();
    type("#project-author", "Someone");
    click(SAVE);
    const std::string error = text_of(".project-settings .settings-error");
    EXPECT_TRUE(error.starts_with("Not saved: ")) << error;
    EXPECT_TRUE(host.query_all("[aria-invalid]").empty());
    EXPECT_EQ(project.peek(), held);
    EXPECT_TRUE(host.query(".modal"));
    EXPECT_TRUE(fs::is_directory(project_file()));
}

TEST_F(ProjectSettingsTest, FirstOpenNoticeSaysWhatWasRecordedUntilDismissed) {
    const std::string long_prompt =
        "You write calm, practical notes about harbours, boats and the people who work on the "
        "quays, in plain words.";
    project.update([&](ProjectConfig& p) {
        p.system_prompt = long_prompt;
        p.default_tags = {"notes", "quays"};
    });
    report.set(ProjectFileReport{.created = true, .problem = {}});
    mount_layout();

    const auto layout = host.children(*host.query(".layout"));
    ASSERT_GE(layout.size(), 3u);
    EXPECT_TRUE(host.has_class(layout[1], "project-notices")) << "right under the top bar";
    EXPECT_EQ(attribute_of(".project-notice", "role"), "status");
    EXPECT_EQ(text_of(".project-notice > p"),
              "Inkharbor recorded this blog's identity in " + project_file().string() + ":");
    EXPECT_EQ(texts(".project-identity dt"),
              (std::vector<std::string>{"Name", "Address", "Author", "Languages", "Tags",
                                        "System prompt"}));
    EXPECT_EQ(
        texts(".project-identity dd"),
        (std::vector<std::string>{"Harbor Notes", "https://harbor.example", "Harbor Team", "fr, en",
                                  "notes, quays", long_prompt.substr(0, 80) + "\u2026"}));
    EXPECT_EQ(texts(".project-notice-actions > button"),
              (std::vector<std::string>{"Project settings", "Dismiss"}));

    // Its button opens the dialog; what is saved there shows in the notice.
    click(".btn-notice-settings");
    ASSERT_TRUE(host.query(".modal.project-settings"));
    type("#project-site-name", "Quay Notes");
    click(SAVE);
    EXPECT_EQ(texts(".project-identity dd").front(), "Quay Notes");

    click(".project-notice .btn-notice-dismiss");
    EXPECT_FALSE(host.query(".project-notice"));
    EXPECT_FALSE(report.peek().created);
    EXPECT_TRUE(host.query(".panels")) << "the panels stay";

    // A reload that finds the file there does not bring it back.
    click("button[aria-label='Reload posts']");
    EXPECT_FALSE(host.query(".project-notice"));
}

TEST_F(ProjectSettingsTest, NoNoticeWithoutSomethingToSay) {
    mount_layout();
    EXPECT_FALSE(host.query(".project-notices"));
    EXPECT_EQ(classes_of(".layout > *"), (std::vector<std::string>{"topbar", "panels"}));
}

TEST_F(ProjectSettingsTest, AProblemIsAnAlertUntilDismissed) {
    report.set(
        ProjectFileReport{.created = false, .problem = "hugo.toml, line 3: expected a value"});
    mount_layout();
    EXPECT_EQ(attribute_of(".project-notice-problem", "role"), "alert");
    EXPECT_EQ(text_of(".project-notice-problem > p"),
              "hugo.toml, line 3: expected a value \u2014 nothing was written.");
    EXPECT_FALSE(host.query(".project-identity"));
    click(".project-notice-problem .btn-notice-dismiss");
    EXPECT_FALSE(host.query(".project-notices"));
    EXPECT_EQ(report.peek(), ProjectFileReport{});
}

TEST_F(ProjectSettingsTest, AStoppedReadingNoticeStandsBesideAProblemUntilDismissed) {
    const std::string notice = "Stopped reading after 200,000 files: the lists may be incomplete.";
    report.set(ProjectFileReport{
        .created = false, .problem = "hugo.toml, line 3: expected a value", .notice = notice});
    mount_layout();
    EXPECT_EQ(classes_of(".project-notices > *"),
              (std::vector<std::string>{"project-notice project-notice-problem",
                                        "project-notice project-notice-walk"}));
    EXPECT_EQ(attribute_of(".project-notice-walk", "role"), "status");
    EXPECT_EQ(text_of(".project-notice-walk > p"), notice);
    EXPECT_TRUE(host.query(".panels")) << "the lists stay beside it";

    click(".project-notice-walk .btn-notice-dismiss");
    EXPECT_FALSE(host.query(".project-notice-walk"));
    EXPECT_EQ(report.peek().notice, "");
    EXPECT_TRUE(host.query(".project-notice-problem")) << "each notice goes on its own";
}

// An open held in its worker thread until the test lets it go; a stale one hands over empty
// lists, as an open of the folder before its posts were there would.
struct HeldOpen {
    bool stale = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<bool> settled = std::make_shared<bool>(false);
    OpenRun run() const {
        return OpenRun{.open =
                           [released = released, stale = stale](const std::string& folder) {
                               released.wait();
                               if (stale)
                                   return state::OpenProject{ProjectConfig::defaults(), {}};
                               return state::open_project(folder);
                           },
                       .wait = std::chrono::milliseconds(0),
                       .settled = [settled = settled] { *settled = true; }};
    }
};

constexpr std::string_view NEW_POST = "---\ntitle: Nouveau\n---\nx\n";

TEST_F(ProjectSettingsTest, ALongReloadShowsTheListsReadingThenFillsThem) {
    mount_layout();
    ASSERT_TRUE(host.query(".post-item"));
    write_file(project_dir() / "content/fr/queue/nouveau.md", NEW_POST);

    HeldOpen held;
    reload_project(config, posts, project, report, held.run());
    settle();
    EXPECT_EQ(text_of(".panels .lists-reading"), "Reading the blog\u2026");
    EXPECT_EQ(attribute_of(".lists-reading", "role"), "status");
    EXPECT_FALSE(host.query(".post-item"));
    EXPECT_TRUE(host.query(".topbar")) << "the window stays usable";

    held.release.set_value();
    ASSERT_TRUE(ui::run_until([&] { return report.peek().reading == 0; }));
    settle();
    EXPECT_FALSE(host.query(".lists-reading"));
    EXPECT_EQ(host.query_text(".post-item-title", "Nouveau").size(), 1u);
}

TEST_F(ProjectSettingsTest, AnOpenStartedLaterWinsOverOneStillReading) {
    mount_layout();
    HeldOpen first;
    first.stale = true;
    reload_project(config, posts, project, report, first.run());
    settle();
    ASSERT_TRUE(host.query(".lists-reading"));

    write_file(project_dir() / "content/fr/queue/nouveau.md", NEW_POST);
    HeldOpen second;
    reload_project(config, posts, project, report, second.run());
    second.release.set_value();
    ASSERT_TRUE(ui::run_until([&] { return report.peek().reading == 0; }));
    settle();
    EXPECT_EQ(host.query_text(".post-item-title", "Nouveau").size(), 1u);

    // The first one's lists, handed over last, are not taken.
    first.release.set_value();
    ASSERT_TRUE(ui::run_until([&] { return *first.settled; }));
    settle();
    EXPECT_EQ(host.query_text(".post-item-title", "Nouveau").size(), 1u);
    EXPECT_FALSE(host.query(".lists-reading"));
}

TEST_F(ProjectSettingsTest, ALongOpenOfAChosenFolderShowsTheLayoutReadingAtOnce) {
    HeldOpen held;
    posts.set({});
    report.set(ProjectFileReport{});
    config.update([](AppConfig& c) { c.project_path.reset(); });
    open_project_folder(config, posts, project, report, project_dir().string(), held.run());
    EXPECT_EQ(config.peek().project_path, project_dir().string());
    mount_layout();
    EXPECT_EQ(text_of(".lists-reading"), "Reading the blog\u2026");

    held.release.set_value();
    ASSERT_TRUE(ui::run_until([&] { return report.peek().reading == 0; }));
    settle();
    EXPECT_FALSE(host.query(".lists-reading"));
    EXPECT_EQ(texts(".post-item-title").size(), 1u) << "the French queue's one post";
}

TEST_F(ProjectSettingsTest, ADialogOfEachKindAtATime) {
    mount_layout();
    open_dialog();
    click(".topbar > button.btn-icon");
    EXPECT_TRUE(show_settings.peek());
    EXPECT_EQ(host.query_all(".modal").size(), 1u);
    EXPECT_FALSE(host.query(".modal.project-settings"));
    open_dialog();
    EXPECT_FALSE(show_settings.peek());
    EXPECT_EQ(host.query_all(".modal").size(), 1u);
}

TEST_F(ProjectSettingsTest, PromptExcerpt) {
    const std::string eighty(80, 'a');
    const struct {
        std::string prompt;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"  Short prompt.\n", "Short prompt."},
        {eighty, eighty},
        {eighty + "b", eighty + "\u2026"},
        {std::string(79, 'a') + " bcd", std::string(79, 'a') + "\u2026"},
        // Characters, not bytes: eighty of them, each two bytes.
        {std::string(40, 'x') +
             [] {
                 std::string e;
                 for (int i = 0; i < 41; ++i)
                     e += "\u00e9";
                 return e;
             }(),
         std::string(40, 'x') +
             [] {
                 std::string e;
                 for (int i = 0; i < 40; ++i)
                     e += "\u00e9";
                 return e;
             }() +
             "\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prompt_excerpt(c.prompt), c.shown) << c.prompt;
}

} // namespace
} // namespace quill::screens::testing

namespace quill::screens::testing {
namespace {

// A project file that names a queue outside the project: the language is left out and said so
// until the folder is allowed in the dialog, which records it and lists its posts.
TEST_F(ProjectSettingsTest, AFolderOutsideIsNamedAndCanBeAllowedOnce) {
    const fs::path outside = scratch("outside");
    write_file(outside / "queue" / "far.md",
               "---\ntitle: \"Far\"\nstatus: draft\ndate: \"2026-01-01\"\n---\n\nFar.\n");
    std::string text = state::serialize_project_yaml(project.peek());
    const std::string queue = (outside / "queue").string();
    text.replace(text.find("queue: content/en/queue"), 23, "queue: " + queue);
    write_file(project_file(), text);
    state::OpenProject opened = state::open_project(project_dir().string());
    project.set(opened.config);
    posts.set(opened.posts);
    report.set(opened.report);
    ASSERT_EQ(report.peek().outside, std::vector<std::string>{queue});
    EXPECT_FALSE(project.peek().content_paths->langs.contains("en"));

    mount_layout();
    EXPECT_EQ(attribute_of(".project-notice-outside", "role"), "alert");
    EXPECT_EQ(text_of(".project-notice-outside > p"),
              "quilltide.yaml names a folder outside the project: " + queue +
                  " \u2014 it is not used.");
    click(".project-notice-outside .btn-notice-settings");
    ASSERT_TRUE(host.query(".modal.project-settings"));
    EXPECT_EQ(text_of(".project-settings .btn-allow-outside"), "Allow " + queue);
    EXPECT_EQ(read_file(project_file()), text) << "nothing written before the click";

    click(".project-settings .btn-allow-outside");
    EXPECT_EQ(state::parse_project_yaml(read_file(project_file()))->allowed_outside,
              std::vector<std::string>{queue});
    EXPECT_TRUE(report.peek().outside.empty());
    EXPECT_FALSE(host.query(".project-notice-outside"));
    EXPECT_FALSE(host.query(".btn-allow-outside"));
    EXPECT_EQ(project.peek().content_paths->langs.at("en").queue, queue);
    ASSERT_EQ(state::blog_list(posts.peek(), "en", state::Section::Queue).size(), 1U);
    EXPECT_EQ(state::blog_list(posts.peek(), "en", state::Section::Queue)[0].file_name, "far.md");
}

} // namespace
} // namespace quill::screens::testing
