// A blog in other languages than French and English: a tab per language in every panel that picks
// one, each language's own lists, and a generation written and queued in the chosen language.

#include "api/llm_client.hpp"
#include "screens/main_layout.hpp"
#include "screens_test_support.hpp"
#include "state/env_guard.hpp"
#include "state/post_files.hpp"
#include "support/llm_streams.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LinkedInPost;
using state::LlmProvider;
using state::Post;
using state::ProjectPosts;
using state::Section;
using test::claude_reply;
using test::EnvGuard;
using test::LoopbackServer;

std::string post_text(std::string_view title) {
    return "---\ntitle: \"" + std::string(title) + "\"\n---\nText.\n";
}

class LanguagesTest : public ScreenTest {
  protected:
    LanguagesTest() {
        // The app's own layout, its project file naming German and Chinese folders.
        state::ProjectConfig written = state::ProjectConfig::defaults();
        written.social_enabled = false;
        written.content_paths =
            state::ContentPaths{{{"de", {"content/de/queue", "content/de/blog"}},
                                 {"zh", {"content/zh/queue", "content/zh/blog"}}}};
        EXPECT_TRUE(state::write_project_file(folder(), written));
        write_file(scratch("polyglot/content/de/queue/entwurf.md"), post_text("Ein Entwurf"));
        write_file(scratch("polyglot/content/de/blog/hafen.md"), post_text("Der Hafen"));
        write_file(scratch("polyglot/content/zh/blog/gang.md"), post_text("港口"));
        write_file(scratch("polyglot/content/zh/linkedin/queue/zhao.md"),
                   "---\ntopic: 招聘\n---\nBody\n");
        write_file(scratch("polyglot/content/fr/queue/brouillon.md"), post_text("Un brouillon"));
        project.set(state::ProjectConfig::load(folder()));
        posts.set(state::load_posts(folder(), project.peek()));
    }

    std::string folder() const { return scratch("polyglot").string(); }
    void mount_layout() {
        runtime.mount(
            ui::component(MainLayout,
                          SharedState{config, posts, selected_post, edit_mode, show_settings,
                                      content_mode, selected_linkedin_post, light_mode, project},
                          model));
        settle();
    }
    // Each tab of the group under `panel` as it reads, the active one marked "*".
    std::vector<std::string> tabs(std::string_view panel) const {
        std::vector<std::string> out;
        for (ui::NodeId tab : host.query_all(std::string(panel) + " .lang-tabs > *"))
            out.push_back((host.has_class(tab, "active") ? "*" : "") + host.text(tab));
        return out;
    }
    std::vector<std::string> tab_titles(std::string_view panel) const {
        std::vector<std::string> out;
        for (ui::NodeId tab : host.query_all(std::string(panel) + " .lang-tabs > *"))
            out.push_back(host.attribute(tab, "title").value_or(""));
        return out;
    }
    std::vector<std::string> titles() const { return texts(".post-item-title"); }
    std::vector<std::string> queued_names(std::string_view lang) const {
        std::vector<std::string> out;
        for (const Post& post : state::blog_list(posts.peek(), lang, Section::Queue))
            out.push_back(post.file_name);
        return out;
    }

    LoopbackServer server;
    EnvGuard claude_url{std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str()};
    EnvGuard claude_key{"ANTHROPIC_API_KEY", nullptr};

    ui::Signal<AppConfig> config{AppConfig{folder(), LlmProvider::Claude, "sk"}};
    ui::Signal<ProjectPosts> posts{ProjectPosts{}};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::defaults()};
    ui::Signal<std::optional<Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    ui::Signal<bool> show_settings{false};
    ui::Signal<ContentMode> content_mode{ContentMode::Blog};
    ui::Signal<std::optional<LinkedInPost>> selected_linkedin_post{std::nullopt};
    ui::Signal<bool> light_mode{false};
    EditorModel model = make_editor_model();
};

TEST_F(LanguagesTest, EveryLanguageOfTheProjectHasItsTabAndItsLists) {
    mount_layout();
    const std::vector<std::string> all{"*FR", "EN", "DE", "ZH"};
    const std::vector<std::string> names{"French", "English", "German", "Chinese"};
    EXPECT_EQ(tabs(".panel-left"), all);
    EXPECT_EQ(tab_titles(".panel-left"), names);
    EXPECT_EQ(tabs(".panel-center"), all);
    EXPECT_EQ(titles(), std::vector<std::string>{"Un brouillon"});

    click_text(".panel-left .lang-tabs button", "DE");
    EXPECT_EQ(tabs(".panel-left"), (std::vector<std::string>{"FR", "EN", "*DE", "ZH"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ein Entwurf", "Der Hafen"}));
    click_text(".panel-left .lang-tabs button", "ZH");
    EXPECT_EQ(titles(), std::vector<std::string>{"港口"});
    // The form picks its language on its own.
    EXPECT_EQ(tabs(".panel-center"), all);

    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(tabs(".panel-left"), all);
    EXPECT_EQ(tabs(".panel-center"), all);
    EXPECT_EQ(tab_titles(".panel-center"), names);
    EXPECT_TRUE(titles().empty());
    click_text(".panel-left .lang-tabs button", "ZH");
    EXPECT_EQ(titles(), std::vector<std::string>{"招聘"});
    click_text(".panel-center .lang-tabs button", "ZH");
    EXPECT_EQ(tabs(".panel-center"), (std::vector<std::string>{"FR", "EN", "DE", "*ZH"}));
}

TEST_F(LanguagesTest, AGenerationInGermanIsAskedForInGermanAndQueuedInTheGermanList) {
    mount_layout();
    server.reply_with({claude_reply("Der Text.")});
    click_text(".panel-center .lang-tabs button", "DE");
    ASSERT_TRUE(host.type(".form input", "Mein Post"));
    ASSERT_TRUE(host.type(".form textarea", "Am Kai"));
    settle();
    click("button.btn-generate");
    ASSERT_TRUE(ui::run_until(
        [&] { return !host.query_text("button.btn-generate", "Generate & queue").empty(); }));
    settle();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("Write entirely in German."), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch("polyglot/content/de/queue/mein-post.md")));
    EXPECT_EQ(queued_names("de"), (std::vector<std::string>{"entwurf.md", "mein-post.md"}));
    EXPECT_EQ(queued_names("fr"), std::vector<std::string>{"brouillon.md"});
}

TEST_F(LanguagesTest, AGermanGeneratorBlogOpensOnItsOneTab) {
    state::ProjectConfig hugo = state::ProjectConfig::defaults();
    hugo.site = state::SiteRules{state::Generator::Hugo,         "de",  state::LanguageRule::Single,
                                 state::FrontMatterFormat::Yaml, false, "date"};
    hugo.content_paths = state::ContentPaths{{{"de", {"content/posts", "content/posts"}}}};
    ProjectPosts german;
    Post post;
    post.file_name = "content/posts/hafen.md";
    post.title = "Der Hafen";
    post.lang = "de";
    post.status = "published";
    post.content = post_text("Der Hafen");
    state::blog_list(german, "de", Section::Published).push_back(post);
    project.set(hugo);
    posts.set(german);
    mount_layout();

    const std::vector<std::string> one{"FR: none", "EN: none", "*DE"};
    EXPECT_EQ(tabs(".panel-left"), one);
    EXPECT_EQ(tab_titles(".panel-left"),
              (std::vector<std::string>{"This blog has no French posts",
                                        "This blog has no English posts", "German"}));
    EXPECT_EQ(tabs(".panel-center"), one);
    EXPECT_EQ(titles(), std::vector<std::string>{"Der Hafen"});
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(tabs(".panel-left"), one);
    EXPECT_EQ(tabs(".panel-center"), one);
}

} // namespace
} // namespace quill::screens::testing
