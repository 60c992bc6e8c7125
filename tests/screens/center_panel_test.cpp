#include "api/llm_client.hpp"
#include "screens/center_panel.hpp"
#include "screens/preview_panel.hpp"
#include "screens_test_support.hpp"
#include "state/env_guard.hpp"
#include "state/post_files.hpp"
#include "support/llm_streams.hpp"
#include "support/loopback_server.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

using namespace std::chrono_literals;
using state::AppConfig;
using state::LlmProvider;
using state::Post;
using state::ProjectPosts;
using test::claude_reply;
using test::claude_stream_end;
using test::claude_stream_start;
using test::EnvGuard;
using test::LoopbackServer;

const std::string NO_KEY = "No API key configured \u2014 open \u2699 Settings.";

// The panel and the preview sharing a generation, as the main layout has them.
ui::Node Family(ui::Scope& s, ui::Signal<AppConfig> config, ui::Signal<ProjectPosts> posts,
                ui::Signal<std::optional<Post>> selected_post, ui::Signal<bool> edit_mode,
                EditorModel model, ui::Signal<state::ProjectConfig> project) {
    const GenerationSignals gen = make_generation_signals(s);
    return ui::fragment(
        ui::component(CenterPanel, config, posts, selected_post, edit_mode, model, gen, project,
                      GitCommits{s.use_signal(GitNews{}), s.task_owner()}),
        ui::component(PreviewPanel, config, project, selected_post, model, gen.view));
}

// Shows them while `shown` holds, so that a test can remove them.
ui::Node Holder(ui::Scope&, ui::Signal<bool> shown, ui::Signal<AppConfig> config,
                ui::Signal<ProjectPosts> posts, ui::Signal<std::optional<Post>> selected_post,
                ui::Signal<bool> edit_mode, EditorModel model,
                ui::Signal<state::ProjectConfig> project) {
    return shown.get()
               ? ui::component(Family, config, posts, selected_post, edit_mode, model, project)
               : ui::none();
}

class CenterPanelTest : public ScreenTest {
  protected:
    void mount() {
        runtime.mount(
            ui::component(Holder, shown, config, posts, selected_post, edit_mode, model, project));
        settle();
    }
    void type(std::string_view selector, std::string_view text) {
        ASSERT_TRUE(host.type(selector, text)) << selector;
        settle();
    }
    void fill_form(std::string_view title, std::string_view summary) {
        type(".form input", title);
        type(".form textarea", summary);
    }
    std::string field(std::string_view selector) const {
        auto id = host.query(selector);
        EXPECT_TRUE(id) << selector;
        return id ? host.value(*id) : std::string();
    }
    bool generate_disabled() const {
        auto id = host.query("button.btn-generate");
        EXPECT_TRUE(id);
        return id && host.disabled(*id);
    }
    // An empty line is no status line at all.
    std::string status() const {
        auto all = host.query_all(".panel-center p.status-msg");
        EXPECT_LE(all.size(), 1u);
        return all.empty() ? std::string() : host.text(all.front());
    }
    bool edit_selected_disabled() const {
        auto found = host.query_text(".mode-tabs > button", "Edit selected");
        EXPECT_EQ(found.size(), 1u);
        return !found.empty() && host.disabled(found.front());
    }
    // "tag.class" of each child element of the one element matching `selector` (an absent
    // optional part leaves an empty text node in its place, which is skipped).
    std::vector<std::string> shape(std::string_view selector) const {
        std::vector<std::string> out;
        if (auto parent = host.query(selector))
            for (ui::NodeId child : host.children(*parent))
                if (!host.tag(child).empty())
                    out.push_back(host.tag(child) + "." +
                                  host.attribute(child, "class").value_or(""));
        return out;
    }
    void wait_until_idle() {
        ASSERT_TRUE(ui::run_until(
            [&] { return !host.query_text("button.btn-generate", "Generate & queue").empty(); }));
        settle();
    }
    void enable_teasers() {
        const fs::path file = project_dir() / "quilltide.yaml";
        std::string yaml = read_file(file);
        yaml.replace(yaml.find("social_enabled: false"), 21, "social_enabled: true");
        write_file(file, yaml);
    }
    Post queued_post() const {
        return state::blog_list(posts.peek(), "fr", state::Section::Queue).front();
    }
    // Opens a post as a click on its row in the list would.
    void open(const Post& post, state::Section section = state::Section::Queue) {
        open_post(model, selected_post, post, state::DraftKey{post.lang, section, post.file_name});
        settle();
    }
    fs::path queue_file(std::string_view lang, std::string_view name) const {
        return project_dir() / "content" / lang / "queue" / name;
    }

    // Must stay ahead of the guards, which read its base_url() when they are built. Members are
    // destroyed in reverse order, so the variables are restored before the server goes away.
    LoopbackServer server;
    EnvGuard claude_url{std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str()};
    EnvGuard deepseek_url{std::string(api::DEEPSEEK_BASE_URL_VARIABLE), server.base_url().c_str()};
    // A null value leaves the variable unset, so a key from the machine running the tests cannot
    // replace the one in the config. The test without a key depends on this.
    EnvGuard claude_key{"ANTHROPIC_API_KEY", nullptr};
    EnvGuard deepseek_key{"DEEPSEEK_API_KEY", nullptr};

    ui::Signal<bool> shown{true};
    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    ui::Signal<ProjectPosts> posts{state::load_posts(project_dir().string())};
    ui::Signal<std::optional<Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    EditorModel model = make_editor_model();
    // The fixture's project, read as the app reads it when the project opens.
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
};

TEST_F(CenterPanelTest, FormFieldsLanguageAndGenerateButtonRules) {
    mount();
    EXPECT_EQ(classes_of(".panel-center > .mode-tabs > button"),
              (std::vector<std::string>{"tab active", "tab"}));
    EXPECT_EQ(texts(".mode-tabs > button"),
              (std::vector<std::string>{"+ New post", "Edit selected"}));
    EXPECT_TRUE(edit_selected_disabled());
    EXPECT_EQ(texts(".form > .field > label"),
              (std::vector<std::string>{"Title", "Summary / angle", "Language"}));
    EXPECT_EQ(attribute_of(".form input", "placeholder"),
              "Votre carri\u00e8re est-elle un carr\u00e9 dans un rond ?");
    EXPECT_EQ(attribute_of(".form textarea", "placeholder"), "Explorer le concept du P-E Fit...");
    EXPECT_EQ(attribute_of(".form textarea", "rows"), "4");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(text_of("button.btn-primary.btn-generate"), "Generate & queue");

    EXPECT_EQ(classes_of(".field-row .lang-tabs > button"),
              (std::vector<std::string>{"tab active", "tab"}));
    click_text(".lang-tabs > button", "EN");
    EXPECT_EQ(classes_of(".lang-tabs > button"), (std::vector<std::string>{"tab", "tab active"}));

    // The button needs both fields to be non-empty, and the text is not trimmed: a single space in
    // each, as in the last case, enables it. The form is reused, so each case overwrites both
    // fields.
    const struct {
        const char* title;
        const char* summary;
        bool disabled;
    } cases[] = {
        {"", "", true}, {"T", "", true}, {"", "S", true}, {"T", "S", false}, {" ", " ", false},
    };
    for (const auto& c : cases) {
        fill_form(c.title, c.summary);
        EXPECT_EQ(generate_disabled(), c.disabled) << '"' << c.title << "\" \"" << c.summary << '"';
    }
}

TEST_F(CenterPanelTest, WithoutAnApiKeyNothingStarts) {
    config.set(AppConfig{config.peek().project_path, config.peek().provider, std::nullopt});
    mount();
    fill_form("My post", "Angle");
    click("button.btn-generate");
    EXPECT_EQ(status(), NO_KEY);
    EXPECT_EQ(shape(".panel-center > .form"),
              (std::vector<std::string>{"div.field", "div.field", "div.field field-row",
                                        "div.generation-actions", "p.status-msg"}));
    EXPECT_EQ(text_of("button.btn-generate"), "Generate & queue");
    EXPECT_FALSE(generate_disabled());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(queue_file("fr", "my-post.md")));
}

TEST_F(CenterPanelTest, AFolderWhoseLayoutWasNotRecognisedCannotGenerate) {
    const fs::path bare = scratch("bare");
    write_file(bare / "README.md", "Notes\n");
    config.update([&](AppConfig& c) { c.project_path = bare.string(); });
    project.set(state::ProjectConfig::load(bare.string()));
    mount();
    fill_form("My post", "Angle");
    EXPECT_TRUE(generate_disabled());
    EXPECT_EQ(text_of(".generation-actions > p.generation-off"),
              "Generation is off: this folder's layout was not recognised, so there is nowhere to "
              "queue posts.");
    EXPECT_EQ(attribute_of("button.btn-generate", "aria-describedby"), "generation-off");
    EXPECT_EQ(attribute_of("#generation-off", "class"), "generation-off");
    EXPECT_FALSE(host.click("button.btn-generate"));
    settle();
    EXPECT_TRUE(server.requests().empty());

    // A recognised project generates again, and says nothing about it.
    project.set(state::ProjectConfig::load(project_dir().string()));
    settle();
    EXPECT_FALSE(generate_disabled());
    EXPECT_FALSE(host.query(".generation-off"));
    EXPECT_EQ(attribute_of("button.btn-generate", "aria-describedby"), "<none>");
}

TEST_F(CenterPanelTest, AGeneratorsBlogHasNeutralPlaceholdersInItsLanguage) {
    mount();
    const struct {
        const char* name;
        std::optional<state::ProjectConfig> project;
        const char* form_lang;
        std::string title;
        std::string summary;
    } cases[] = {
        {"German blog", generator_blog("de", {"de"}), "fr", "Was wir in diesem Jahr gelernt haben",
         "Der Kerngedanke, f\u00fcr wen er ist, was die Leser mitnehmen..."},
        {"English and French blog, French chosen", generator_blog("en", {"en", "fr"}), "fr",
         "Ce que nous avons appris cette ann\u00e9e",
         "L'id\u00e9e principale, \u00e0 qui elle s'adresse, ce que le lecteur en retient..."},
        {"English and French blog, English chosen", generator_blog("en", {"en", "fr"}), "en",
         "What we learned this year", "The main idea, who it is for, what readers take away..."},
        {"Japanese blog", generator_blog("ja", {"ja"}), "fr",
         "\u4eca\u5e74\u5b66\u3093\u3060\u3053\u3068",
         "\u4e3b\u306a\u30a2\u30a4\u30c7\u30a2\u3001\u5bfe\u8c61\u8aad\u8005\u3001\u8aad"
         "\u8005\u304c\u5f97\u3089\u308c\u308b\u3053\u3068\u2026"},
        {"Swedish blog: English", generator_blog("sv", {"sv"}), "fr", "What we learned this year",
         "The main idea, who it is for, what readers take away..."},
        {"the app's own layout", std::nullopt, "fr",
         "Votre carri\u00e8re est-elle un carr\u00e9 dans un rond ?",
         "Explorer le concept du P-E Fit..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.set(c.project.value_or(state::ProjectConfig::load(project_dir().string())));
        settle();
        if (auto tab = host.query_text(".form .lang-tabs > button",
                                       c.form_lang == std::string("fr") ? "FR" : "EN");
            !tab.empty()) {
            ASSERT_TRUE(host.click(tab.front()));
            settle();
        }
        EXPECT_EQ(attribute_of(".form input", "placeholder"), c.title);
        EXPECT_EQ(attribute_of(".form textarea", "placeholder"), c.summary);
    }
}

TEST_F(CenterPanelTest, GenerationOutcomes) {
    const std::string teasers = R"({"linkedin": "L", "twitter": "T"})";
    const struct {
        const char* name;
        bool teasers_enabled;
        bool reachable;
        std::string reply;
        std::string status;
        std::size_t requests;
        bool queued;
        bool teaser_file;
    } cases[] = {
        {"no teasers", false, true, "Body.", "Saved: my-post.md", 1, true, false},
        {"teasers", true, true, teasers, "Saved: my-post.md + social posts", 2, true, true},
        {"teaser reply not JSON", true, true, "Body.",
         "Saved: my-post.md (social failed: Failed to parse social posts JSON from LLM response)",
         2, true, false},
        {"network error", true, false, "",
         "Error: Claude request failed: connection refused by 127.0.0.1", 0, false, false},
    };
    bool teasers_on = false;
    mount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply_with({claude_reply(c.reply)});
        const std::size_t requests_before = server.requests().size();
        const std::string unreachable =
            "http://127.0.0.1:" + std::to_string(LoopbackServer::unused_port());
        EnvGuard redirect(std::string(api::CLAUDE_BASE_URL_VARIABLE),
                          c.reachable ? server.base_url().c_str() : unreachable.c_str());
        for (const auto& entry : fs::directory_iterator(project_dir() / "content/fr/queue"))
            if (entry.path().filename().string().starts_with("my-post"))
                fs::remove(entry.path());
        if (c.teasers_enabled && !teasers_on) {
            enable_teasers();
            teasers_on = true;
        }
        posts.set(state::load_posts(project_dir().string()));
        settle();
        const ProjectPosts before = posts.peek();

        fill_form("My post", "An angle");
        click("button.btn-generate");
        wait_until_idle();

        EXPECT_EQ(status(), c.status);
        const auto requests = server.requests();
        EXPECT_EQ(requests.size() - requests_before, c.requests);
        EXPECT_EQ(fs::exists(queue_file("fr", "my-post.md")), c.queued);
        // The teasers link to the new article.
        if (c.requests == 2) {
            EXPECT_NE(requests.back().body.find("https://harbor.example/fr/blog/my-post"),
                      std::string::npos);
        }
        std::vector<std::string> listed;
        for (const Post& post : state::blog_list(posts.peek(), "fr", state::Section::Queue))
            listed.push_back(post.file_name);
        if (c.queued) {
            ASSERT_EQ(listed, (std::vector<std::string>{"brouillon.md", "my-post.md"}));
            const Post& added = state::blog_list(posts.peek(), "fr", state::Section::Queue)[1];
            EXPECT_EQ(added.description, "An angle");
            EXPECT_EQ(added.social.has_value(), c.teaser_file);
            // The generated post stays in the preview, its teasers in their cards once complete.
            EXPECT_EQ(host.query_all(".panel-right .social-card").size(), c.teaser_file ? 2u : 0u);
            EXPECT_NE(
                text_of(".panel-right .preview-content").find(c.teaser_file ? "linkedin" : "Body."),
                std::string::npos);
        } else {
            EXPECT_EQ(posts.peek(), before);
        }
        // The form keeps its content and nothing gets selected.
        EXPECT_EQ(field(".form input"), "My post");
        EXPECT_EQ(field(".form textarea"), "An angle");
        EXPECT_EQ(selected_post.peek(), std::nullopt);
        EXPECT_FALSE(edit_mode.peek());
    }
}

TEST_F(CenterPanelTest, SelectingAPostOpensItAndNewPostKeepsTheForm) {
    // Adds a description to the post, because "+ New post" fills the summary field from it and the
    // check below needs a value to find.
    write_file(
        queue_file("fr", "brouillon.md"),
        "---\ntitle: \"Un brouillon\"\ndescription: \"Un angle\"\nlang: fr\n---\n\nCorps.\n");
    posts.set(state::load_posts(project_dir().string()));
    mount();
    open(queued_post());
    EXPECT_TRUE(edit_mode.peek());
    EXPECT_FALSE(host.query(".form"));
    EXPECT_EQ(classes_of(".mode-tabs > button"), (std::vector<std::string>{"tab", "tab active"}));
    EXPECT_EQ(attribute_of(".editor-wrap > quill-editor.md-editor", "data-label"), "Post Markdown");
    EXPECT_EQ(attribute_of(".md-editor", "data-keyshortcuts"), "Control+S");
    EXPECT_EQ(attribute_of(".md-editor", "data-doc"), "fr/queue/brouillon.md");
    EXPECT_EQ(field(".md-editor"), read_file(queue_file("fr", "brouillon.md")));
    EXPECT_EQ(text_of(".editor-wrap > button.btn-primary"), "Save changes");

    click_text(".mode-tabs > button", "+ New post");
    EXPECT_FALSE(edit_mode.peek());
    // "+ New post" drops the selection but first carries the post's title, description and
    // language into the form.
    EXPECT_EQ(selected_post.peek(), std::nullopt);
    EXPECT_EQ(field(".form input"), "Un brouillon");
    EXPECT_EQ(field(".form textarea"), "Un angle");
    EXPECT_EQ(classes_of(".lang-tabs > button"), (std::vector<std::string>{"tab active", "tab"}));
    EXPECT_TRUE(edit_selected_disabled());

    // A language other than the two leaves both buttons off.
    Post other = queued_post();
    // Changes the copy alone; neither the file nor the lists know this language.
    other.lang = "de";
    open(other);
    click_text(".mode-tabs > button", "+ New post");
    EXPECT_EQ(classes_of(".lang-tabs > button"), (std::vector<std::string>{"tab", "tab"}));

    // With a selection, "Edit selected" goes back to the editor.
    open(queued_post());
    // Leaves the editor without touching the selection, a state that "+ New post" cannot produce
    // because it clears the selection.
    edit_mode.set(false);
    settle();
    ASSERT_TRUE(host.query(".form"));
    EXPECT_FALSE(edit_selected_disabled());
    click_text(".mode-tabs > button", "Edit selected");
    EXPECT_TRUE(edit_mode.peek());
    EXPECT_EQ(field(".md-editor"), queued_post().content);
}

// Each keystroke reaches the editor's text (the selection keeps the file's); the save compares
// the file with the text the editor was opened with, not with the last keystroke's.
TEST_F(CenterPanelTest, EditingAndSavingAQueuedPost) {
    const fs::path file = queue_file("fr", "brouillon.md");
    const std::string original = read_file(file);
    mount();
    open(queued_post());

    type(".md-editor", original + "Encore.\n");
    type(".md-editor", original + "Encore une ligne.\n");
    EXPECT_EQ(model.text.peek(), original + "Encore une ligne.\n");
    ASSERT_TRUE(selected_post.peek());
    EXPECT_EQ(selected_post.peek()->content, original);
    EXPECT_EQ(selected_post.peek()->title, "Un brouillon");
    EXPECT_EQ(field(".md-editor"), original + "Encore une ligne.\n");
    EXPECT_EQ(read_file(file), original);

    click("button.btn-primary");
    EXPECT_EQ(status(), "Saved.");
    EXPECT_EQ(read_file(file), original + "Encore une ligne.\n");
    EXPECT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).front().content,
              original + "Encore une ligne.\n");

    // The saved text is what the next save compares with; Ctrl+S in the editor saves too, and
    // keeps the web view from its own Save.
    type(".md-editor", original + "Fin.\n");
    const ui::NodeId editor = *host.query(".md-editor");
    ASSERT_TRUE(host.press_key(editor, "keydown", "s"));
    settle();
    EXPECT_EQ(read_file(file), original + "Encore une ligne.\n");
    ASSERT_TRUE(host.press_key(editor, "keydown", "s", {.ctrl = true}));
    settle();
    EXPECT_TRUE(host.last_default_prevented());
    EXPECT_EQ(status(), "Saved.");
    EXPECT_EQ(read_file(file), original + "Fin.\n");
}

// The footer counts the body's words (not the front matter's) and follows the typing; the count
// arrives from a worker thread.
TEST_F(CenterPanelTest, TheFooterCountsTheWordsOfTheBody) {
    mount();
    open(queued_post());
    const std::string front = "---\ntitle: \"Many words in the title\"\n---\n\n";
    auto shows = [&](const std::string& expected) {
        return ui::run_until([&] {
            settle();
            return host.text(*host.query(".word-count")) == expected;
        });
    };
    const struct {
        std::string body;
        const char* shown;
    } cases[] = {
        {"", "0 words"},
        {"**One**", "1 word \u00b7 1 min read (200 words/min)"},
        {"# Titre\n\nL'\u00e9t\u00e9 \u00e0 Paris, 2024.",
         "5 words \u00b7 1 min read (200 words/min)"},
        {"\u6211\u559c\u6b22\u5b66\u4e60\u4e2d\u6587", "4 words \u00b7 1 min read (200 words/min)"},
    };
    for (const auto& c : cases) {
        type(".md-editor", front + c.body);
        EXPECT_TRUE(shows(c.shown)) << c.body << ": " << host.text(*host.query(".word-count"));
    }
    std::string long_body;
    for (int i = 0; i < 1201; ++i)
        long_body += "mot ";
    type(".md-editor", front + long_body);
    EXPECT_TRUE(shows("1,201 words \u00b7 7 min read (200 words/min)"))
        << host.text(*host.query(".word-count"));
}

// A post whose file is a link to a file outside the project: shown read-only, and Ctrl+S refuses
// and says why; the file outside is never written.
TEST_F(CenterPanelTest, APostLinkedOutsideIsReadOnly) {
    const fs::path outside = scratch("elsewhere") / "far.md";
    const std::string text = "---\ntitle: \"Far\"\nstatus: draft\n---\n\nFar.\n";
    write_file(outside, text);
    fs::create_symlink(outside, queue_file("fr", "far.md"));
    posts.set(state::load_posts(project_dir().string()));
    mount();
    const auto& queue = state::blog_list(posts.peek(), "fr", state::Section::Queue);
    auto far = std::ranges::find(queue, std::string("far.md"), &Post::file_name);
    ASSERT_NE(far, queue.end());
    open(*far);

    EXPECT_EQ(text_of(".read-only-notice > p"),
              "Read-only: far.md is a link to a file outside the project.");
    EXPECT_FALSE(host.query(".editor-wrap > quill-editor"));
    EXPECT_TRUE(host.attribute(*host.query("textarea.md-editor-read-only"), "readonly"));
    EXPECT_EQ(field("textarea.md-editor-read-only"), text);
    EXPECT_TRUE(host.disabled(*host.query(".editor-wrap > button.btn-primary")));
    ASSERT_TRUE(host.press_key(*host.query(".editor-wrap"), "keydown", "s", {.ctrl = true}));
    settle();
    EXPECT_NE(status().find("Refused: "), std::string::npos) << status();
    EXPECT_NE(status().find("it is opened read-only."), std::string::npos) << status();
    EXPECT_EQ(read_file(outside), text);

    // A post of the project's own stays editable.
    open(queued_post());
    EXPECT_FALSE(host.query(".read-only-notice"));
    EXPECT_TRUE(host.query(".editor-wrap > quill-editor"));
}

TEST_F(CenterPanelTest, SaveRules) {
    const fs::path published = project_dir() / "content/en/blog/hello.md";
    const std::string published_text = read_file(published);
    const struct {
        const char* name;
        bool published;
        bool make_en_queue;
        std::optional<std::string> changed_on_disk;
        std::string status;
    } cases[] = {
        {"published post with a queue directory", true, true, std::nullopt, "Saved."},
        {"published post without a queue directory", true, false, std::nullopt,
         "Save error: No such file or directory (os error 2)"},
        {"queued post changed on disk", false, false, "Written by another program.\n",
         "Save error: The queue already holds a different brouillon.md (changed on disk, or "
         "another post of that name); it was not overwritten."},
    };
    mount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project_dir() / "content/en/queue");
        if (c.make_en_queue)
            fs::create_directories(project_dir() / "content/en/queue");
        posts.set(state::load_posts(project_dir().string()));
        if (c.published)
            open(state::blog_list(posts.peek(), "en", state::Section::Published).front(),
                 state::Section::Published);
        else
            open(queued_post());
        const fs::path target =
            c.published ? queue_file("en", "hello.md") : queue_file("fr", "brouillon.md");
        if (c.changed_on_disk)
            write_file(target, *c.changed_on_disk);
        const std::string edited = selected_post.peek()->content + "Edited.\n";
        type(".md-editor", edited);
        click("button.btn-primary");

        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(shape(".panel-center > .editor-wrap"),
                  (std::vector<std::string>{"quill-editor.md-editor", "p.status-msg",
                                            "p.word-count", "button.btn-primary"}));
        EXPECT_EQ(read_file(published), published_text);
        if (c.status == "Saved.") {
            EXPECT_EQ(read_file(target), edited);
            ASSERT_EQ(state::blog_list(posts.peek(), "en", state::Section::Queue).size(), 1u);
            EXPECT_EQ(state::blog_list(posts.peek(), "en", state::Section::Queue).front().content,
                      edited);
        } else if (c.changed_on_disk) {
            EXPECT_EQ(read_file(target), *c.changed_on_disk);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
    }

    // With nothing selected the button does nothing.
    selected_post.set(std::nullopt);
    click_text(".mode-tabs > button", "+ New post");
    edit_mode.set(true);
    settle();
    const std::string last = status();
    click("button.btn-primary");
    EXPECT_EQ(status(), last);
}

// The reply shows in the preview as it arrives; Stop closes the connection and saves nothing, and
// the text waits for "Queue anyway" (saved as the generation would have) or "Discard".
TEST_F(CenterPanelTest, StreamedReplyStopQueueAnywayAndDiscard) {
    server.reply_with({claude_stream_start({"# Le phare\n\nIl ", "veille sur la baie."}),
                       /*hang=*/true});
    mount();
    fill_form("My post", "An angle");
    click("button.btn-generate");
    ASSERT_TRUE(ui::run_until([&] {
        settle();
        return status() == "Writing\u2026 7 words";
    }));
    EXPECT_NE(
        host.inner_html(*host.query(".panel-right .preview-content")).find("<h1>Le phare</h1>"),
        std::string::npos);
    EXPECT_EQ(attribute_of(".panel-right", "aria-busy"), "true");
    EXPECT_EQ(texts(".generation-actions > button"), std::vector<std::string>{"Stop"});

    click("button.btn-stop");
    EXPECT_TRUE(server.wait_closed_by_client(5s));
    EXPECT_EQ(status(), "Stopped after 7 words. Nothing was saved.");
    EXPECT_NE(text_of(".panel-right .preview-content").find("veille sur la baie."),
              std::string::npos);
    EXPECT_EQ(attribute_of(".panel-right", "aria-busy"), "false");
    EXPECT_EQ(texts(".generation-choice > button"),
              (std::vector<std::string>{"Queue anyway", "Discard"}));
    EXPECT_FALSE(fs::exists(queue_file("fr", "my-post.md")));

    click("button.btn-queue-anyway");
    EXPECT_EQ(status(), "Saved: my-post.md");
    const std::string saved = read_file(queue_file("fr", "my-post.md"));
    EXPECT_TRUE(saved.ends_with("# Le phare\n\nIl veille sur la baie.")) << saved;
    EXPECT_NE(saved.find("description: \"An angle\""), std::string::npos) << saved;
    ASSERT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 2u);
    EXPECT_EQ(texts(".generation-actions > button"), std::vector<std::string>{"Generate & queue"});

    // Escape in the form stops too; Discard lets the text go.
    server.reply_with({claude_stream_start({"Autre texte"}), /*hang=*/true});
    fill_form("Second", "Angle");
    click("button.btn-generate");
    ASSERT_TRUE(ui::run_until([&] {
        settle();
        return status() == "Writing\u2026 2 words";
    }));
    ASSERT_TRUE(host.press_key(*host.query(".form input"), "keydown", "Escape"));
    settle();
    EXPECT_EQ(status(), "Stopped after 2 words. Nothing was saved.");
    click("button.btn-discard");
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(host.query(".preview-empty"));
    EXPECT_FALSE(fs::exists(queue_file("fr", "second.md")));
}

// Stopped while the teasers are written: the post itself is queued already and stays so.
TEST_F(CenterPanelTest, StopWhileTheTeasersAreWrittenKeepsThePost) {
    enable_teasers();
    server.reply_next({claude_reply("Le corps.")});
    server.reply_with({claude_stream_start({"{\"linkedin\": \"L"}), /*hang=*/true});
    mount();
    fill_form("My post", "An angle");
    click("button.btn-generate");
    ASSERT_TRUE(ui::run_until([&] {
        settle();
        return status().starts_with("Writing social posts\u2026");
    }));
    EXPECT_TRUE(fs::exists(queue_file("fr", "my-post.md")));
    click("button.btn-stop");
    EXPECT_TRUE(server.wait_closed_by_client(5s));
    EXPECT_EQ(status(), "Saved: my-post.md (social posts stopped)");
    EXPECT_EQ(texts(".generation-actions > button"), std::vector<std::string>{"Generate & queue"});
    ASSERT_EQ(state::blog_list(posts.peek(), "fr", state::Section::Queue).size(), 2u);
    EXPECT_FALSE(state::blog_list(posts.peek(), "fr", state::Section::Queue)[1].social.has_value());
}

// A reply the provider cut at its token limit is not queued as if complete.
TEST_F(CenterPanelTest, AReplyCutAtTheLengthLimitIsOfferedNotSaved) {
    // The stream ends in an orderly way, but with "max_tokens" as its stop reason. The end of the
    // stream alone therefore does not make a reply complete.
    server.reply_with({claude_stream_start({"Un d\u00e9but"}) + claude_stream_end("max_tokens")});
    mount();
    fill_form("My post", "An angle");
    click("button.btn-generate");
    // Waits for the choice buttons rather than for idle: the generate button does not come back
    // while the text awaits a decision.
    ASSERT_TRUE(ui::run_until([&] {
        settle();
        return host.query(".generation-choice").has_value();
    }));
    EXPECT_EQ(status(), "Stopped at the length limit after 2 words. Nothing was saved.");
    EXPECT_FALSE(fs::exists(queue_file("fr", "my-post.md")));
    EXPECT_EQ(text_of(".panel-right .preview-content"), "Un d\u00e9but\n");
}

// A second click that reaches the handler before the page has replaced the button with Stop
// starts nothing (nor stops anything); removing the panel cancels the running generation.
TEST_F(CenterPanelTest, OneGenerationAtATimeAndRemovalCancelsIt) {
    server.reply_with({"", /*hang=*/true});
    mount();
    fill_form("My post", "An angle");
    host.set_deferred(true);
    ASSERT_TRUE(host.click("button.btn-generate"));
    // Not even the key check runs for the ignored click: its message would replace the status.
    config.set(AppConfig{config.peek().project_path, config.peek().provider, std::nullopt});
    ASSERT_TRUE(host.click("button.btn-generate"));
    while (host.apply_pending() || runtime.flush_pending())
        g_main_context_iteration(nullptr, FALSE);
    host.set_deferred(false);
    settle();
    EXPECT_EQ(status(), "Waiting for Claude\u2026");
    EXPECT_EQ(texts(".generation-actions > button"), std::vector<std::string>{"Stop"});
    // The fields stay usable meanwhile.
    type(".form input", "Another");
    EXPECT_EQ(field(".form input"), "Another");
    ASSERT_TRUE(ui::run_until([&] { return server.requests().size() == 1; }));

    shown.set(false);
    settle();
    EXPECT_TRUE(server.wait_closed_by_client(5s));
    EXPECT_FALSE(fs::exists(queue_file("fr", "my-post.md")));

    // Back again: fresh local state.
    shown.set(true);
    settle();
    EXPECT_EQ(field(".form input"), "");
    EXPECT_EQ(classes_of(".lang-tabs > button"), (std::vector<std::string>{"tab active", "tab"}));
    EXPECT_EQ(text_of("button.btn-generate"), "Generate & queue");
    EXPECT_EQ(status(), "");
}

} // namespace
} // namespace quill::screens::testing
