// The blog list and the blog preview on the headless host, over a scratch copy of a project.

#include "screens/post_lists.hpp"
#include "screens/preview_panel.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"
#include "support/trash_home.hpp"

using namespace quill;
using namespace quill::screens;
using namespace quill::screens::testing;

namespace {

ui::Node Harness(ui::Scope& s, ui::Signal<state::AppConfig> config,
                 ui::Signal<state::ProjectConfig> project, ui::Signal<state::ProjectPosts> posts,
                 ui::Signal<std::optional<state::Post>> selected, EditorModel model,
                 ui::Signal<bool> show_list) {
    return ui::el("div", {ui::cls("panels")},
                  show_list.get()
                      ? ui::component(PostLists,
                                      SharedState{config, posts, selected, ui::Signal(false),
                                                  ui::Signal(false), ui::Signal(ContentMode::Blog),
                                                  ui::Signal(std::optional<state::LinkedInPost>{}),
                                                  ui::Signal(false)},
                                      ContentMode::Blog, model, s.task_owner())
                      : ui::none(),
                  ui::component(PreviewPanel, config, project, selected, model,
                                s.use_signal(std::optional<StreamView>{})));
}

// The table and the ~~strikethrough~~ are Markdown extensions that the preview test looks for as
// HTML. The tests also compare this text whole with the selection, the editor and the restored
// file, so a change here must stay valid for both uses.
const char* const QUEUED = "---\ntitle: \"Un brouillon\"\ndate: \"2024-05-01\"\nstatus: \"draft\"\n"
                           "lang: \"fr\"\n---\n\n# Titre\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                           "~~old~~ new\n";

class BlogListTest : public ScreenTest {
  protected:
    void SetUp() override {
        quill::test::empty_trash();
        write_file(project_dir() / "content/fr/queue/brouillon.md", QUEUED);
        write_file(project_dir() / "content/fr/queue/brouillon.social.json",
                   R"({"linkedin": "Line one\nback`tick \\ ${x}", "twitter": "Short"})");
        write_file(project_dir() / "content/fr/queue/second.md", "no front matter\n");
        state::AppConfig settings;
        settings.project_path = project_dir().string();
        config.set(settings);
        posts.set(state::load_posts(project_dir().string()));
        runtime.mount(ui::component(Harness, config, project, posts, selected, model, show_list));
        settle();
    }

    // The first row with that title (the queue comes before the published list).
    ui::NodeId row(std::string_view title) {
        // The row is the parent of its title element. A missing title records a failure and gives
        // 0, which keeps front() from being called on an empty result.
        auto found = host.query_text(".post-item-title", title);
        EXPECT_FALSE(found.empty()) << title;
        return found.empty() ? 0 : *host.parent(found.front());
    }
    std::vector<std::string> row_titles() { return texts(".post-item-title"); }
    // Rows repeat the same button texts, so the text alone does not identify a button. A match
    // must also have the row as its grandparent, which holds for the actions and for the
    // confirmation buttons, both of which sit in a wrapper inside the row.
    ui::NodeId button_in(ui::NodeId row_node, std::string_view text) {
        for (ui::NodeId b : host.query_all("button"))
            if (host.text(b) == text && host.parent(*host.parent(b)) == row_node)
                return b;
        ADD_FAILURE() << "no " << text << " button in the row";
        return 0;
    }
    void wait_until(const std::function<bool()>& done) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after a timeout still run and may fail as well.
        ASSERT_TRUE(ui::run_until(done, std::chrono::seconds(10)));
        settle();
    }

    ui::Signal<state::AppConfig> config{state::AppConfig{}};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::defaults()};
    ui::Signal<state::ProjectPosts> posts{state::ProjectPosts{}};
    ui::Signal<std::optional<state::Post>> selected{std::nullopt};
    ui::Signal<bool> show_list{true};
    EditorModel model = make_editor_model();
};

TEST_F(BlogListTest, TabsChooseTheListsAndRowsSelectTheirPost) {
    EXPECT_EQ(classes_of(".lang-tabs button"), (std::vector<std::string>{"tab active", "tab"}));
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (2)", "Published (0)"}));
    EXPECT_EQ(row_titles(), (std::vector<std::string>{"Un brouillon", "second.md"}));
    EXPECT_EQ(texts(".post-item-actions button").size(), 6u);

    // The title is a button, so that Tab reaches the row and Enter or Space clicks it; the row
    // hears that click.
    const ui::NodeId title = host.query_text(".post-item-title", "Un brouillon").front();
    EXPECT_EQ(host.tag(title), "button");
    ASSERT_TRUE(host.click(title));
    ASSERT_TRUE(selected.peek());
    EXPECT_EQ(selected.peek()->content, QUEUED) << "the row selects the whole post";
    EXPECT_EQ(model.text.peek(), QUEUED) << "the editor does not hold the whole post";
    EXPECT_EQ(classes_of(".post-item")[0], "post-item selected");
    EXPECT_EQ(attribute_of(".post-item.selected .post-item-title", "aria-current"), "true");

    ASSERT_TRUE(host.click(host.query_text(".lang-tabs button", "EN").front()));
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (0)", "Published (1)"}));
    EXPECT_EQ(texts(".post-item-actions button"), std::vector<std::string>{"Unpublish"})
        << "published rows have only Unpublish";
    EXPECT_TRUE(selected.peek()) << "switching language deselected the post";
}

// Follows one post from its row to the preview: the front matter becomes the meta line, the body
// becomes HTML, and the teasers from the .social.json file become cards with a copy button.
TEST_F(BlogListTest, PreviewShowsMetaTeasersAndRenderedMarkdownAndCopiesByteForByte) {
    EXPECT_EQ(text_of(".preview-empty p"), EMPTY_PREVIEW_TEXT);
    ASSERT_TRUE(host.click(row("Un brouillon")));
    EXPECT_EQ(texts(".preview-meta span"), (std::vector<std::string>{"FR", "2024-05-01", "draft"}));
    EXPECT_EQ(classes_of(".status-badge"), std::vector<std::string>{"status-badge draft"});
    const std::string html = host.inner_html(*host.query(".preview-content"));
    EXPECT_NE(html.find("<table>"), std::string::npos) << html;
    EXPECT_NE(html.find("<del>old</del>"), std::string::npos) << html;
    // Looks for a key of the front matter, since the title's text could also be missing for other
    // reasons.
    EXPECT_EQ(html.find("title:"), std::string::npos) << "the front matter was rendered";

    const auto copy_buttons = host.query_all(".btn-copy");
    ASSERT_EQ(copy_buttons.size(), 2u);
    ASSERT_TRUE(host.click(copy_buttons[0]));
    // The confirmation belongs to one button at a time: copying the second teaser below turns the
    // first label back to "Copy".
    EXPECT_EQ(texts(".btn-copy"), (std::vector<std::string>{"Copied \u2713", "Copy"}));
    ASSERT_FALSE(host.evaluations().empty());
    const auto& copy = host.evaluations().back();
    // The text travels as an argument of the evaluated function and its body stays free of it, so
    // quotes, backslashes or ${x} in a teaser cannot alter the script.
    EXPECT_EQ(copy.arguments["text"], "Line one\nback`tick \\ ${x}");
    EXPECT_EQ(copy.function_body.find("back`tick"), std::string::npos)
        << "the text was spliced into code";
    ASSERT_TRUE(host.click(host.query_all(".btn-copy")[1]));
    EXPECT_EQ(texts(".btn-copy"), (std::vector<std::string>{"Copy", "Copied \u2713"}));

    // This post has neither a teaser file nor front matter, so the social section disappears and
    // the whole file counts as body.
    ASSERT_TRUE(host.click(row("second.md")));
    EXPECT_TRUE(host.query_all(".social-section").empty());
    EXPECT_EQ(text_of(".preview-content"), "no front matter\n");
}

// The preview renders the footnotes and task lists of the open project's generator, and follows
// the project when it changes; a footnote's anchor opens nothing.
TEST_F(BlogListTest, PreviewRendersTheExtensionsOfTheProjectsGenerator) {
    write_file(project_dir() / "content/fr/queue/notes.md",
               "---\ntitle: \"Notes\"\nlang: \"fr\"\n---\n\nVu[^1].\n\n- [x] fait\n\n[^1]: Oui.\n");
    posts.set(state::load_posts(project_dir().string()));
    settle();
    ASSERT_TRUE(host.click(row("Notes")));
    const auto html = [&] { return host.inner_html(*host.query(".preview-content")); };
    EXPECT_EQ(html(), "<p>Vu<a href=\"Oui.\">^1</a>.</p>\n<ul>\n<li>[x] fait</li>\n</ul>\n")
        << "the app's own layout has no extensions";

    state::ProjectConfig hugo = project.peek();
    hugo.site = state::SiteRules{.generator = state::Generator::Eleventy};
    project.set(hugo);
    settle();
    EXPECT_EQ(html(), "<p>Vu<a href=\"Oui.\">^1</a>.</p>\n<ul>\n<li>[x] fait</li>\n</ul>\n")
        << "Eleventy's markdown-it renders neither";

    hugo.site = state::SiteRules{.generator = state::Generator::Hugo};
    project.set(hugo);
    settle();
    EXPECT_NE(html().find("<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\""),
              std::string::npos)
        << html();
    EXPECT_NE(html().find("<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> fait</li>"),
              std::string::npos)
        << html();

    const ui::NodeId content = *host.query(".preview-content");
    ASSERT_TRUE(host.click_link(content, "#fn-1"));
    ASSERT_TRUE(host.click_link(content, "#fnref-1"));
    settle();
    EXPECT_TRUE(host.opened_uris.empty());
    EXPECT_TRUE(host.query_all(".panel-right p.status-msg").empty());
}

// Links of the preview open in the browser, read against the post's public address; one that
// cannot be opened says why; a published post opens on its site.
TEST_F(BlogListTest, PreviewLinksOpenInTheBrowser) {
    ASSERT_TRUE(host.click(row("Un brouillon")));
    settle();
    EXPECT_EQ(attribute_of(".preview-content", "data-media-doc"), "fr/queue/brouillon.md");
    EXPECT_TRUE(host.query(".preview-content[data-isolated]"));
    EXPECT_TRUE(host.query_text(".panel-right button", "View on site \u2197").empty())
        << "a queued post is not on the site yet";
    const ui::NodeId content = *host.query(".preview-content");
    ASSERT_TRUE(host.click_link(content, "/en/blog/other"));
    ASSERT_TRUE(host.click_link(content, "#section"));
    settle();
    EXPECT_EQ(host.opened_uris, std::vector<std::string>{"https://harbor.example/en/blog/other"});

    // Makes the host refuse to open addresses until the reset below; without that reset the "View
    // on site" click would fail too.
    host.open_failure = "no browser here";
    ASSERT_TRUE(host.click_link(content, "https://x.example/"));
    settle();
    EXPECT_EQ(text_of(".panel-right p.status-msg"),
              "Cannot open https://x.example/: no browser here");
    host.open_failure.reset();

    ASSERT_TRUE(host.click(host.query_text(".lang-tabs button", "EN").front()));
    ASSERT_TRUE(host.click(row("Hello")));
    settle();
    // The failure message goes with the post it arose in, so selecting another one must clear it.
    EXPECT_TRUE(host.query_all(".panel-right p.status-msg").empty()) << "another post, no old word";
    ASSERT_TRUE(host.click(host.query_text(".panel-right button", "View on site \u2197").front()));
    settle();
    EXPECT_EQ(host.opened_uris.back(), "https://harbor.example/en/blog/hello");
}

// Only web and mail links reach the desktop; any other scheme is shown instead.
TEST_F(BlogListTest, PreviewLinksOfOtherSchemesAreShownNotOpened) {
    ASSERT_TRUE(host.click(row("Un brouillon")));
    settle();
    const ui::NodeId content = *host.query(".preview-content");
    const struct {
        const char* href;
        bool opens;
    } cases[] = {
        {"https://x.example/a", true},         {"HTTP://x.example/b", true},
        {"mailto:crew@x.example", true},       {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},         {"data:text/html,<b>x</b>", false},
        {"quill-file://preview/image", false}, {"x-custom:open", false},
    };
    for (const auto& c : cases) {
        host.opened_uris.clear();
        ASSERT_TRUE(host.click_link(content, c.href));
        settle();
        if (c.opens) {
            EXPECT_EQ(host.opened_uris, std::vector<std::string>{c.href});
            EXPECT_TRUE(host.query_all(".panel-right p.status-msg").empty()) << c.href;
        } else {
            EXPECT_TRUE(host.opened_uris.empty()) << c.href;
            EXPECT_EQ(text_of(".panel-right p.status-msg"),
                      std::string("Not opened: ") + c.href + " (only web and mail links open)");
        }
    }
}

TEST_F(BlogListTest, PublishOutlivesTheListAndAConflictAsksBeforeReplacing) {
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Publish")));
    EXPECT_FALSE(selected.peek()) << "Publish also selected the row";
    show_list.set(false); // the list goes away mid-publish; the work goes on
    settle();
    wait_until(
        [&] { return !state::blog_list(posts.peek(), "fr", state::Section::Published).empty(); });
    EXPECT_TRUE(fs::exists(project_dir() / "content/fr/blog/second.md"));

    // The same name again: the row asks first; Cancel keeps both files.
    write_file(project_dir() / "content/fr/queue/second.md", "newer text\n");
    posts.set(state::load_posts(project_dir().string()));
    show_list.set(true);
    settle();
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Publish")));
    EXPECT_EQ(text_of(".post-item-confirm .confirm-text"), "Already published.");
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Cancel")));
    EXPECT_TRUE(host.query_all(".post-item-confirm").empty());
    EXPECT_EQ(read_file(project_dir() / "content/fr/blog/second.md"), "no front matter\n");

    // Replace: the old published post goes to the trash, the new one is published.
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Publish")));
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Replace")));
    wait_until(
        [&] { return state::blog_list(posts.peek(), "fr", state::Section::Queue).size() == 1; });
    EXPECT_EQ(text_of(".list-status"), "Published: second.md");
    EXPECT_EQ(read_file(project_dir() / "content/fr/blog/second.md"), "newer text\n");
    EXPECT_EQ(read_file(quill::test::trashed("second.md")), "no front matter\n");
}

// Puts second.md in three places: the French queue, the French published posts and the English
// queue. Only the French pair conflicts, so a question remembered by file name alone would wrongly
// show up under EN.
TEST_F(BlogListTest, AQuestionStaysWithItsLanguage) {
    write_file(project_dir() / "content/fr/blog/second.md", "published\n");
    write_file(project_dir() / "content/en/queue/second.md", "english\n");
    posts.set(state::load_posts(project_dir().string()));
    settle();
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Publish")));
    EXPECT_EQ(text_of(".post-item-confirm .confirm-text"), "Already published.");

    // The English post of the same name is another post: it asks nothing.
    ASSERT_TRUE(host.click(host.query_text(".lang-tabs button", "EN").front()));
    // Makes sure the English row is on screen; otherwise the missing question below would prove
    // nothing.
    ASSERT_FALSE(host.query_text(".post-item-title", "second.md").empty());
    EXPECT_TRUE(host.query_all(".post-item-confirm").empty());
}

TEST_F(BlogListTest, DeleteMovesToTheTrashAndErrorsShowInTheStatusLine) {
    ASSERT_TRUE(host.click(button_in(row("Un brouillon"), "\u2715")));
    EXPECT_EQ(row_titles(), std::vector<std::string>{"second.md"});
    EXPECT_TRUE(fs::exists(quill::test::trashed("brouillon.md")));
    // The teaser file moves along with its post, which is what lets Undo bring back both.
    EXPECT_TRUE(fs::exists(quill::test::trashed("brouillon.social.json")));
    EXPECT_EQ(text_of(".list-status"), "Moved to the trash.");
    EXPECT_EQ(text_of(".post-item-title[data-focus]"), "second.md") << "the focus goes on";

    // Undo brings the post and its teaser back where they were, and the row with them.
    ASSERT_TRUE(host.click(host.query_text(".list-status-line button", "Undo").front()));
    EXPECT_EQ(row_titles(), (std::vector<std::string>{"Un brouillon", "second.md"}));
    EXPECT_EQ(read_file(project_dir() / "content/fr/queue/brouillon.md"), QUEUED);
    EXPECT_TRUE(fs::exists(project_dir() / "content/fr/queue/brouillon.social.json"));
    EXPECT_TRUE(host.query_all(".list-status").empty());
    // Deletes the post again after the Undo, which shows that a restored row works and leaves
    // second.md alone for the failures below.
    ASSERT_TRUE(host.click(button_in(row("Un brouillon"), "\u2715")));
    EXPECT_EQ(row_titles(), std::vector<std::string>{"second.md"});

    // Removed behind the app's back: both actions say why they did nothing.
    fs::remove(project_dir() / "content/fr/queue/second.md");
    ASSERT_TRUE(host.click(button_in(row("second.md"), "\u2715")));
    EXPECT_EQ(text_of(".list-status"), "Delete error: No such file or directory (os error 2)");
    ASSERT_TRUE(host.click(button_in(row("second.md"), "Publish")));
    // The line still shows the delete error when Publish is clicked, so the wait looks for the new
    // prefix rather than for just some status.
    wait_until([&] { return texts(".list-status").front().starts_with("Publish error: "); });
    EXPECT_EQ(row_titles(), std::vector<std::string>{"second.md"}) << "lists reloaded on failure";
}

} // namespace
