// The settings dialog on the headless host, opened from the main layout's ⚙.

#include "screens/main_layout.hpp"
#include "screens/settings_modal.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quill::screens::testing {
namespace {

using nlohmann::json;
using state::AppConfig;
using state::LinkedInPost;
using state::LlmProvider;
using state::Post;
using state::ProjectPosts;

constexpr const char* SETTINGS_BUTTON = ".topbar > button.btn-icon";

// Every log record of the process, whatever its level, while a test runs.
std::vector<std::string>& captured_logs() {
    static std::vector<std::string> logs;
    static const bool installed = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
                std::string record;
                for (gsize i = 0; i < count; ++i)
                    if (fields[i].length < 0)
                        record += std::string(static_cast<const char*>(fields[i].value)) + " ";
                captured_logs().push_back(record);
                return G_LOG_WRITER_HANDLED;
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
    return logs;
}

class SettingsModalTest : public ScreenTest {
  protected:
    void SetUp() override {
        captured_logs().clear();
        runtime.mount(
            ui::component(MainLayout,
                          SharedState{config, posts, selected_post, edit_mode, show_settings,
                                      content_mode, selected_linkedin_post, light_mode},
                          model));
        settle();
    }
    void open() {
        click(SETTINGS_BUTTON);
        ASSERT_TRUE(host.query(".modal"));
    }
    void type_key(std::string_view key) {
        ASSERT_TRUE(host.type(".key-input-row > input", key));
        settle();
    }
    std::string key_field() const { return host.value(*host.query(".key-input-row > input")); }
    std::string key_attribute(std::string_view name) const {
        return attribute_of(".key-input-row > input", name);
    }
    // The page statements sent so far that move the focus, as the elements they pick.
    std::vector<std::vector<ui::NodeId>> focus_targets() const {
        std::vector<std::vector<ui::NodeId>> out;
        for (const auto& e : host.evaluations())
            if (e.function_body.find("focus()") != std::string::npos)
                out.push_back(host.query_all(e.arguments.at("selector").get<std::string>()));
        return out;
    }

    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, {}}};
    ui::Signal<ProjectPosts> posts{state::load_posts(project_dir().string())};
    ui::Signal<std::optional<Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    ui::Signal<bool> show_settings{false};
    ui::Signal<ContentMode> content_mode{ContentMode::Blog};
    ui::Signal<std::optional<LinkedInPost>> selected_linkedin_post{std::nullopt};
    ui::Signal<bool> light_mode{false};
    EditorModel model = make_editor_model();
};

TEST_F(SettingsModalTest, ProviderTextsFollowTheChoiceBeforeAnySave) {
    open();
    EXPECT_EQ(texts(".provider-btn-name"), (std::vector<std::string>{"DeepSeek", "Claude"}));
    EXPECT_EQ(texts(".provider-btn-model"),
              (std::vector<std::string>{"deepseek-chat", "claude-sonnet-4-6"}));
    EXPECT_EQ(texts(".modal-header > *"), (std::vector<std::string>{"Settings", "\u2715"}));
    EXPECT_EQ(key_field(), "");
    type_key("sk-typed");

    const struct {
        const char* button;
        std::vector<std::string> classes;
        const char* label;
        const char* placeholder;
        const char* variable;
    } cases[] = {
        {"Claude",
         {"provider-btn", "provider-btn active"},
         "Anthropic API Key",
         "sk-ant-...",
         "ANTHROPIC_API_KEY"},
        {"DeepSeek",
         {"provider-btn active", "provider-btn"},
         "DeepSeek API Key",
         "sk-...",
         "DEEPSEEK_API_KEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        click_text(".provider-btn-name", c.button);
        EXPECT_EQ(classes_of(".provider-selector > button"), c.classes);
        EXPECT_EQ(texts(".settings-field > label"),
                  (std::vector<std::string>{"LLM Provider", c.label}));
        EXPECT_EQ(key_attribute("placeholder"), c.placeholder);
        EXPECT_EQ(text_of("p.settings-hint"),
                  "Leave empty to use the " + std::string(c.variable) + " environment variable.");
        EXPECT_EQ(text_of(".settings-hint > code"), c.variable);
        EXPECT_EQ(key_field(), "sk-typed");
    }
    EXPECT_EQ(text_of(".provider-badge"), "Claude") << "changed before Save";
    EXPECT_EQ(config.peek().provider, LlmProvider::Claude);

    // The eye shows the key in clear and hides it again.
    const struct {
        const char* type;
        const char* title;
        const char* icon;
    } eye[] = {{"password", "Show", "\U0001F441"},
               {"text", "Hide", "\U0001F648"},
               {"password", "Show", "\U0001F441"}};
    for (const auto& e : eye) {
        EXPECT_EQ(key_attribute("type"), e.type);
        EXPECT_EQ(attribute_of(".btn-toggle-key", "title"), e.title);
        EXPECT_EQ(text_of("button.btn-icon.btn-toggle-key"), e.icon);
        click(".btn-toggle-key");
    }
}

TEST_F(SettingsModalTest, SaveTrimsTheKeyAndStoresBothSettings) {
    open();
    click_text(".provider-btn-name", "DeepSeek");
    const struct {
        const char* typed;
        json stored;
    } cases[] = {
        {"  sk-abc \t", "sk-abc"},
        {"\u00a0sk-nbsp\u2003", "sk-nbsp"},
        {"   ", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type_key(c.typed);
        click_text(".modal-footer > button.btn-primary", "Save");
        EXPECT_EQ(stored_settings(), (json{{"project_path", project_dir().string()},
                                           {"provider", "DeepSeek"},
                                           {"api_key", c.stored}}));
        const AppConfig& now = config.peek();
        EXPECT_EQ(now.api_key, c.stored.is_null()
                                   ? std::nullopt
                                   : std::optional<std::string>(c.stored.get<std::string>()));
        EXPECT_EQ(text_of("p.settings-saved"), "Saved \u2713");
        EXPECT_EQ(key_field(), c.typed) << "the field keeps what was typed";
    }
    struct stat info {};
    ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(show_settings.peek());
    EXPECT_EQ(text_of(".provider-badge"), "DeepSeek");

    // The key typed and saved above never reached a log record.
    for (const std::string& record : captured_logs())
        EXPECT_EQ(record.find("sk-abc"), std::string::npos) << record;
}

TEST_F(SettingsModalTest, AFailedSaveSaysSoAndKeepsTheChoiceForThisRun) {
    // A file where the settings folder belongs.
    write_file(config_file().parent_path(), "not a folder");
    open();
    type_key("sk-kept");
    click_text(".modal-footer > button", "Save");
    EXPECT_EQ(text_of("p.settings-error"),
              settings_not_stored_text("Not a directory (os error 20)"));
    EXPECT_TRUE(host.query_all(".settings-saved").empty());
    EXPECT_EQ(config.peek().api_key, "sk-kept");
    EXPECT_EQ(read_file(config_file().parent_path()), "not a folder");

    fs::remove(config_file().parent_path());
    click_text(".modal-footer > button", "Save");
    EXPECT_EQ(text_of("p.settings-saved"), "Saved \u2713");
    EXPECT_TRUE(host.query_all(".settings-error").empty());
    EXPECT_EQ(stored_settings()["api_key"], "sk-kept");
}

TEST_F(SettingsModalTest, ClosingDiscardsWhatWasNotSaved) {
    store_settings({{"project_path", project_dir().string()},
                    {"provider", "Claude"},
                    {"api_key", "sk-stored"}});
    config.set(AppConfig::load());
    settle();
    const std::string stored = read_file(config_file());

    const struct {
        const char* how;
        std::function<void()> close;
    } ways[] = {
        {"backdrop", [this] { click(".modal-backdrop"); }},
        {"\u2715", [this] { click(".modal-header > button.btn-icon"); }},
        {"Escape",
         [this] {
             ASSERT_TRUE(
                 host.press_key(*host.query(".key-input-row > input"), "keydown", "Escape"));
             EXPECT_TRUE(host.last_default_prevented());
             settle();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        open();
        EXPECT_EQ(key_field(), "sk-stored");
        click_text(".provider-btn-name", "DeepSeek");
        type_key("sk-unsaved");
        click(".btn-toggle-key");
        // Neither a click inside the box nor Enter in the field closes it.
        click(".modal-body");
        ASSERT_TRUE(host.press_key(*host.query(".key-input-row > input"), "keydown", "Enter"));
        settle();
        ASSERT_TRUE(host.query(".modal"));

        way.close();
        EXPECT_FALSE(show_settings.peek());
        EXPECT_FALSE(host.query(".modal-backdrop"));
        EXPECT_EQ(read_file(config_file()), stored);
        EXPECT_EQ(config.peek().api_key, "sk-stored");
        EXPECT_EQ(config.peek().provider, LlmProvider::Claude);
    }
    // Reopened: the stored values, hidden, and no confirmation line.
    open();
    EXPECT_EQ(key_field(), "sk-stored");
    EXPECT_EQ(key_attribute("type"), "password");
    EXPECT_EQ(classes_of(".provider-selector > button"),
              (std::vector<std::string>{"provider-btn", "provider-btn active"}));
    EXPECT_TRUE(host.query_all(".settings-saved").empty());
}

// The keyring the start found is gone by the Save (the tests' bus cannot be reached): the key goes
// into the file, even with the dialog closed at once, and the dialog says so.
TEST_F(SettingsModalTest, AKeyringGoneSinceTheStartLeavesTheKeyToTheFile) {
    AppConfig start = config.peek();
    start.key_place = state::KeyPlace::Keyring;
    config.set(start);
    settle();
    open();
    EXPECT_EQ(text_of("p.settings-key-place"), "The key is kept in the desktop keyring.");
    type_key("sk-late");
    click_text(".modal-footer > button", "Save");
    click(".modal-backdrop");
    ASSERT_TRUE(ui::run_until([&] { return fs::exists(config_file()); }));
    settle();
    EXPECT_EQ(stored_settings()["api_key"], "sk-late");
    EXPECT_EQ(config.peek().key_place, state::KeyPlace::File);
    EXPECT_EQ(config.peek().api_key, "sk-late");

    open();
    EXPECT_EQ(text_of("p.settings-key-place"),
              "The key is kept in the settings file, readable only by you.");
}

TEST_F(SettingsModalTest, FocusGoesIntoTheDialogAndBackToTheSettingsButton) {
    open();
    ASSERT_TRUE(ui::run_until([&] { return focus_targets().size() == 1; }));
    const ui::NodeId dialog = *host.query(".modal");
    EXPECT_EQ(focus_targets().back(), std::vector<ui::NodeId>{dialog});
    EXPECT_EQ(host.attribute(dialog, "tabindex"), "-1") << "the box cannot take the focus";
    EXPECT_EQ(host.attribute(dialog, "role"), "dialog");

    click(".modal-backdrop");
    ASSERT_EQ(focus_targets().size(), 2u);
    EXPECT_EQ(focus_targets().back(), std::vector<ui::NodeId>{*host.query(SETTINGS_BUTTON)});
    EXPECT_EQ(host.text(focus_targets().back().front()), "\u2699");
}

} // namespace
} // namespace quill::screens::testing
