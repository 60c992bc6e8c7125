// The LinkedIn generation panel on the headless host, its model on a loopback server.

#include "api/llm_client.hpp"
#include "screens/linkedin_center_panel.hpp"
#include "screens/linkedin_preview_panel.hpp"
#include "screens_test_support.hpp"
#include "state/env_guard.hpp"
#include "state/post_files.hpp"
#include "support/llm_streams.hpp"
#include "support/loopback_server.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

using namespace std::chrono_literals;
using state::AppConfig;
using state::LlmProvider;
using state::ProjectPosts;
using test::claude_reply;
using test::claude_stream_start;
using test::EnvGuard;
using test::LoopbackServer;

// The settings without a stored key. Built as a fresh record: GCC 12 at -O3 takes a reset of the
// key inside Signal::update for a read of uninitialised memory (-Wmaybe-uninitialized).
AppConfig without_key(const AppConfig& config) {
    AppConfig next;
    // The key is left at its default because it is not copied, and so is any other field not named
    // here.
    next.project_path = config.project_path;
    next.provider = config.provider;
    return next;
}

// Shows the panel while `shown` holds, so that a test can remove it.
// The panel and the preview sharing a generation, as the main layout has them.
ui::Node Family(ui::Scope& s, ui::Signal<AppConfig> config, ui::Signal<ProjectPosts> posts,
                ui::Signal<state::ProjectConfig> project) {
    const GenerationSignals gen = make_generation_signals(s);
    auto nothing = s.use_signal(std::optional<state::LinkedInPost>{});
    return ui::fragment(ui::component(LinkedInCenterPanel, config, posts, gen, project),
                        ui::component(LinkedInPreviewPanel, config, posts, project, nothing,
                                      gen.view, make_editor_model()));
}

ui::Node Holder(ui::Scope&, ui::Signal<bool> shown, ui::Signal<AppConfig> config,
                ui::Signal<ProjectPosts> posts, ui::Signal<state::ProjectConfig> project) {
    return shown.get() ? ui::component(Family, config, posts, project) : ui::none();
}

class LinkedInCenterPanelTest : public ScreenTest {
  protected:
    void SetUp() override {
        runtime.mount(ui::component(Holder, shown, config, posts, project));
        settle();
    }
    void fill_form(std::string_view topic, std::string_view angle) {
        ASSERT_TRUE(host.type(".form input", topic));
        ASSERT_TRUE(host.type(".form textarea", angle));
        settle();
    }
    std::string field(std::string_view selector) const { return host.value(*host.query(selector)); }
    bool generate_disabled() const { return host.disabled(*host.query("button.btn-generate")); }
    std::string status() const {
        auto all = host.query_all(".panel-center p.status-msg");
        return all.empty() ? std::string() : host.text(all.front());
    }
    // Until the generation has ended: idle again, or its text waiting for a choice.
    void generate_and_wait() {
        ASSERT_TRUE(host.click("button.btn-generate"));
        ASSERT_TRUE(ui::run_until([&] {
            return !host.query_text("button.btn-generate", "Generate & queue").empty() ||
                   host.query(".generation-choice").has_value();
        }));
        settle();
    }
    fs::path queued(std::string_view lang, std::string_view name) const {
        return project_dir() / "content" / lang / "linkedin/queue" / name;
    }

    // Declared before `claude_url`, whose initialiser needs the server's address; members are
    // built in declaration order.
    LoopbackServer server;
    EnvGuard claude_url{std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str()};
    // The key is meant to come from `config` alone: one exported in the developer's shell would
    // otherwise upset the case that expects no key.
    EnvGuard claude_key{"ANTHROPIC_API_KEY", nullptr};
    EnvGuard deepseek_key{"DEEPSEEK_API_KEY", nullptr};

    ui::Signal<bool> shown{true};
    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    ui::Signal<ProjectPosts> posts{state::load_posts(project_dir().string())};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
};

TEST_F(LinkedInCenterPanelTest, FormAndGenerateButtonRules) {
    EXPECT_EQ(classes_of(".panel-center > .mode-tabs > button"),
              std::vector<std::string>{"tab active"});
    EXPECT_EQ(text_of(".mode-tabs > button"), "+ New LinkedIn post");
    EXPECT_EQ(texts(".form > .field > label"),
              (std::vector<std::string>{"Product / topic", "Angle / key points", "Language"}));
    EXPECT_EQ(attribute_of(".form input", "placeholder"),
              "e.g. Reviora \u2014 automated PR review");
    EXPECT_EQ(attribute_of(".form textarea", "placeholder"),
              "What problem it solves, standout feature, who it's for...");
    EXPECT_EQ(attribute_of(".form textarea", "rows"), "4");
    EXPECT_EQ(classes_of(".field-row .lang-tabs > button"),
              (std::vector<std::string>{"tab active", "tab"}));

    // Only an empty field disables the button; a single space counts as filled. The order matters:
    // the last row leaves both fields filled and the button enabled, which the click without a key
    // below relies on.
    const struct {
        const char* topic;
        const char* angle;
        bool disabled;
    } cases[] = {
        {"", "", true}, {"T", "", true}, {"", "A", true}, {"T", "A", false}, {" ", " ", false}};
    for (const auto& c : cases) {
        fill_form(c.topic, c.angle);
        EXPECT_EQ(generate_disabled(), c.disabled) << '"' << c.topic << "\" \"" << c.angle << '"';
    }

    // Without a key nothing starts.
    config.set(without_key(config.peek()));
    settle();
    ASSERT_TRUE(host.click("button.btn-generate"));
    settle();
    EXPECT_EQ(status(), "No API key configured \u2014 open \u2699 Settings.");
    EXPECT_FALSE(generate_disabled());
    // The refusal comes before any network traffic, not as an answer from the model.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinkedInCenterPanelTest, AFolderWhoseLayoutWasNotRecognisedCannotGenerate) {
    const fs::path bare = scratch("bare");
    write_file(bare / "README.md", "Notes\n");
    project.set(state::ProjectConfig::load(bare.string()));
    settle();
    fill_form("Ship it", "Angle");
    EXPECT_TRUE(generate_disabled());
    EXPECT_EQ(text_of(".generation-actions > p.generation-off"),
              "Generation is off: this folder's layout was not recognised, so there is nowhere to "
              "queue posts.");
    EXPECT_FALSE(host.click("button.btn-generate"));
    settle();
    EXPECT_TRUE(server.requests().empty());

    project.set(state::ProjectConfig::load(project_dir().string()));
    settle();
    EXPECT_FALSE(generate_disabled());
    EXPECT_FALSE(host.query(".generation-off"));
}

TEST_F(LinkedInCenterPanelTest, AGeneratorsBlogHasNeutralPlaceholdersInItsLanguage) {
    project.set(generator_blog("de", {"de"}));
    settle();
    EXPECT_EQ(attribute_of(".form input", "placeholder"),
              "z. B. Unsere neue Version \u2014 was sich \u00e4ndert");
    EXPECT_EQ(attribute_of(".form textarea", "placeholder"),
              "Welches Problem es l\u00f6st, was heraussticht, f\u00fcr wen es ist...");

    project.set(generator_blog("en", {"en", "fr"}));
    settle();
    EXPECT_EQ(attribute_of(".form input", "placeholder"),
              "e.g. Our new release \u2014 what changes")
        << "the form follows the blog to its main language";
    click_text(".lang-tabs > button", "FR");
    EXPECT_EQ(attribute_of(".form input", "placeholder"),
              "ex. Notre nouvelle version \u2014 ce qui change");
}

TEST_F(LinkedInCenterPanelTest, FieldsAreClearedOnlyAfterASuccessfulSave) {
    const struct {
        const char* name;
        bool reachable;
        bool name_taken;
        std::string status;
    } cases[] = {
        {"model unreachable", false, false,
         "Error: Claude request failed: connection refused by 127.0.0.1"},
        {"queue file exists", true, true, "Save error: File exists (os error 17)"},
        {"saved", true, false, "Saved: ship-it.md"},
    };
    click_text(".lang-tabs > button", "EN");
    server.reply_with({claude_reply("Our post.\n\n#launch")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unreachable =
            "http://127.0.0.1:" + std::to_string(LoopbackServer::unused_port());
        EnvGuard redirect(std::string(api::CLAUDE_BASE_URL_VARIABLE),
                          c.reachable ? server.base_url().c_str() : unreachable.c_str());
        fs::remove(queued("en", "ship-it.md"));
        if (c.name_taken)
            write_file(queued("en", "ship-it.md"), "taken");
        const ProjectPosts before = posts.peek();

        fill_form("Ship it", "Angle");
        generate_and_wait();
        EXPECT_EQ(status(), c.status);
        const bool saved = c.status.starts_with("Saved");
        EXPECT_EQ(field(".form input"), saved ? "" : "Ship it");
        EXPECT_EQ(field(".form textarea"), saved ? "" : "Angle");
        EXPECT_EQ(classes_of(".lang-tabs > button"),
                  (std::vector<std::string>{"tab", "tab active"}));
        if (saved) {
            ASSERT_EQ(state::linkedin_list(posts.peek(), "en", state::Section::Queue).size(), 1u);
            EXPECT_EQ(state::linkedin_list(posts.peek(), "en", state::Section::Queue).front().body,
                      "Our post.\n\n#launch");
            EXPECT_EQ(state::linkedin_list(posts.peek(), "en", state::Section::Queue).front().lang,
                      "en");
        } else {
            EXPECT_EQ(posts.peek(), before) << "lists reloaded after a failure";
        }
        // A text that could not be saved is kept for another try.
        if (c.name_taken) {
            EXPECT_EQ(texts(".generation-choice > button"),
                      (std::vector<std::string>{"Queue anyway", "Discard"}));
            ASSERT_TRUE(host.click("button.btn-discard"));
            settle();
        }
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_NE(server.requests().back().body.find("Ship it"), std::string::npos);
}

// The post shows in the preview as it arrives; after Stop, "Queue anyway" saves it as the
// generation would have, fields cleared.
TEST_F(LinkedInCenterPanelTest, StreamedPostStopThenQueueAnyway) {
    server.reply_with({claude_stream_start({"Our launch.\n\n", "More soon"}), /*hang=*/true});
    const std::size_t queued_before =
        state::linkedin_list(posts.peek(), "fr", state::Section::Queue).size();
    fill_form("Ship it", "Angle");
    ASSERT_TRUE(host.click("button.btn-generate"));
    ASSERT_TRUE(ui::run_until([&] {
        settle();
        return status() == "Writing\u2026 4 words";
    }));
    EXPECT_EQ(texts(".panel-right .social-card-body p"),
              (std::vector<std::string>{"Our launch.", "More soon"}));
    ASSERT_TRUE(host.click("button.btn-stop"));
    settle();
    EXPECT_TRUE(server.wait_closed_by_client(5s));
    EXPECT_EQ(status(), "Stopped after 4 words. Nothing was saved.");
    EXPECT_FALSE(fs::exists(queued("fr", "ship-it.md")));

    ASSERT_TRUE(host.click("button.btn-queue-anyway"));
    settle();
    EXPECT_EQ(status(), "Saved: ship-it.md");
    EXPECT_EQ(state::linkedin_list(posts.peek(), "fr", state::Section::Queue).size(),
              queued_before + 1);
    const auto& queue = state::linkedin_list(posts.peek(), "fr", state::Section::Queue);
    const auto saved = std::ranges::find(queue, "ship-it.md", &state::LinkedInPost::file_name);
    ASSERT_NE(saved, queue.end());
    EXPECT_EQ(saved->body, "Our launch.\n\nMore soon");
    EXPECT_EQ(field(".form input"), "");
    EXPECT_EQ(field(".form textarea"), "");
}

// A second click that reaches the handler before the page has replaced the button with Stop
// starts nothing;
// removing the panel cancels the running generation.
TEST_F(LinkedInCenterPanelTest, OneGenerationAtATimeAndRemovalCancelsIt) {
    // No text ever arrives, which keeps the status at the waiting message for the checks below.
    server.reply_with({"", /*hang=*/true});
    fill_form("Ship it", "Angle");
    // Page updates are held back from here on, so both clicks land on the same Generate button.
    host.set_deferred(true);
    ASSERT_TRUE(host.click("button.btn-generate"));
    // Not even the key check runs for the ignored click: its message would replace the status.
    config.set(without_key(config.peek()));
    ASSERT_TRUE(host.click("button.btn-generate"));
    // Applying a batch can give the runtime new work and the other way round, so the loop runs
    // until neither has anything left. FALSE keeps the main loop from blocking when no event is
    // ready.
    while (host.apply_pending() || runtime.flush_pending())
        g_main_context_iteration(nullptr, FALSE);
    host.set_deferred(false);
    settle();
    EXPECT_EQ(status(), "Waiting for Claude\u2026");
    EXPECT_EQ(texts(".generation-actions > button"), std::vector<std::string>{"Stop"});
    // The request must have reached the server before the panel is removed, or there would be no
    // connection to see closed.
    ASSERT_TRUE(ui::run_until([&] { return server.requests().size() == 1; }));

    shown.set(false);
    settle();
    EXPECT_TRUE(server.wait_closed_by_client(5s));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(queued("fr", "ship-it.md")));

    // A panel shown again starts afresh: neither the typed fields nor the status of the cancelled
    // generation carry over.
    shown.set(true);
    settle();
    EXPECT_EQ(field(".form input"), "");
    EXPECT_EQ(status(), "");
}

} // namespace
} // namespace quill::screens::testing
