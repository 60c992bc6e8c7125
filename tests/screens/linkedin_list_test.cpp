// The LinkedIn list and preview on the headless host, over a scratch copy of a project.

#include "screens/linkedin_preview_panel.hpp"
#include "screens/post_lists.hpp"
#include "screens/preview_panel.hpp"
#include "screens/preview_parts.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"
#include "support/trash_home.hpp"

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LinkedInPost;
using state::ProjectPosts;

ui::Node Harness(ui::Scope& s, SharedState shared, EditorModel model) {
    return ui::el("div", {ui::cls("panels")},
                  ui::component(PostLists, shared, ContentMode::LinkedIn, model, s.task_owner()),
                  ui::component(LinkedInPreviewPanel, shared.config, shared.posts, shared.project,
                                shared.selected_linkedin_post,
                                s.use_signal(std::optional<StreamView>{}), model));
}

// Builds a post file from front matter and a body. An empty topic or date leaves the key out
// altogether instead of writing an empty value: ("", "", "draft", "No date.") yields only lang and
// status between the dashes. Topic, date and status go between quotes without escaping, so they
// must hold no quote or backslash; the body may hold anything.
std::string linkedin_file(std::string_view topic, std::string_view date, std::string_view status,
                          std::string_view body) {
    std::string text = "---\n";
    if (!topic.empty())
        text += "topic: \"" + std::string(topic) + "\"\n";
    if (!date.empty())
        text += "date: \"" + std::string(date) + "\"\n";
    return text + "lang: \"fr\"\nstatus: \"" + std::string(status) + "\"\n---\n\n" +
           std::string(body);
}

// Spaces, line breaks and characters that code would have to escape: all part of the text.
const std::string BODY = "Line one\n\n  indented `tick` ${x} \\ end";

// Holds the signals the mounted components share, so a test can peek at the selection a click
// made, or push new posts from disk with reload().
class LinkedInListTest : public ScreenTest {
  protected:
    // Writes the files first, then loads them, then mounts, so the first render already has the
    // full lists: four French posts in the queue (the three written here and annonce.md), one
    // French post published and one English post in the queue.
    void SetUp() override {
        // The tests look files up in the trash by name, so one left over from an earlier run could
        // pass for theirs.
        test::empty_trash();
        // The fixture's annonce.md is dated 2024-03-02.
        write_file(queue("recent.md"), linkedin_file("Recent", "2024-05-10", "draft", BODY));
        write_file(queue("undated.md"), linkedin_file("", "", "draft", "No date."));
        write_file(queue("older.md"), linkedin_file("Older", "2024-01-02", "draft", "Old."));
        write_file(posted("done.md"), linkedin_file("Done", "2024-02-01", "published", "Done."));
        // The helper writes lang "fr" here too; the post is still expected under the EN tab,
        // because it lies in the content/en folder.
        write_file(project_dir() / "content/en/linkedin/queue/hello.md",
                   linkedin_file("Hello", "2024-04-04", "draft", "Hi."));
        reload();
        runtime.mount(ui::component(
            Harness,
            SharedState{config, posts, ui::Signal(std::optional<state::Post>{}), ui::Signal(false),
                        ui::Signal(false), ui::Signal(ContentMode::LinkedIn), selected,
                        ui::Signal(false)},
            make_editor_model()));
        settle();
    }

    fs::path queue(std::string_view name) const {
        return project_dir() / "content/fr/linkedin/queue" / name;
    }
    fs::path posted(std::string_view name) const {
        return project_dir() / "content/fr/linkedin/published" / name;
    }
    // Reads the disk again into the posts signal. A file written or removed after SetUp stays
    // unknown to the lists until this runs or an action in the app reloads them.
    void reload() {
        posts.set(state::load_posts(project_dir().string()));
        settle();
    }
    // Finds the title's node and steps up to its parent, the element that takes the click. When no
    // title matches, it records a failure and returns 0 rather than reading the front of an empty
    // vector, and the caller goes on with that id.
    ui::NodeId row(std::string_view title) {
        auto found = host.query_text(".post-item-title", title);
        EXPECT_FALSE(found.empty()) << title;
        return found.empty() ? 0 : *host.parent(found.front());
    }
    // The same button text occurs in several rows, so a button counts only if its grandparent is
    // the wanted row. The confirmation's Cancel and Replace are reached the same way. A failed
    // ASSERT or FAIL leaves this helper only: the calling test continues.
    void click_in_row(std::string_view title, std::string_view button) {
        const ui::NodeId r = row(title);
        for (ui::NodeId b : host.query_all(".post-item-actions button"))
            if (host.text(b) == button && host.parent(*host.parent(b)) == r) {
                // Returns right after the click, since the redraw it causes may have removed the
                // other buttons gathered by the query.
                ASSERT_TRUE(host.click(b));
                settle();
                return;
            }
        FAIL() << "no " << button << " button in the row " << title;
    }
    std::vector<std::string> statuses() const { return texts(".list-status"); }

    // These initialisers run before SetUp, so project_dir() must already be usable when the
    // fixture is constructed. The posts start empty until reload() fills them.
    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), {}, {}}};
    ui::Signal<ProjectPosts> posts{ProjectPosts{}};
    ui::Signal<std::optional<LinkedInPost>> selected{std::nullopt};
};

TEST_F(LinkedInListTest, NewestFirstUndatedLastAndTabsKeepTheSelection) {
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (4)", "Posted (1)"}));
    // A row without a topic is titled by its file name.
    EXPECT_EQ(texts(".post-item-title"),
              (std::vector<std::string>{"Recent", "Annonce", "Older", "undated.md", "Done"}));
    // The undated row still has its date element, with empty text, which keeps the two lists of
    // titles and dates aligned.
    EXPECT_EQ(texts(".post-item-date"), (std::vector<std::string>{"2024-05-10", "2024-03-02",
                                                                  "2024-01-02", "", "2024-02-01"}));
    EXPECT_EQ(texts(".post-item-actions > .btn-publish").size(), 4u) << "posted rows have none";
    EXPECT_EQ(attribute_of(".btn-publish", "title"),
              "Mark as posted (after you've published it on LinkedIn)");
    // Four crosses for five rows: like the publish button, the delete button is missing from the
    // posted row.
    EXPECT_EQ(texts(".post-item-actions > .btn-delete"), std::vector<std::string>(4, "\u2715"));

    ASSERT_TRUE(host.click(row("Done")));
    settle();
    ASSERT_TRUE(selected.peek());
    EXPECT_EQ(selected.peek()->body, "Done.");
    // Done is the only posted row and the posted section comes second, so its element is the last
    // one.
    EXPECT_EQ(classes_of(".post-item").back(), "post-item selected");

    ASSERT_TRUE(host.click(host.query_text(".lang-tabs button", "EN").front()));
    settle();
    EXPECT_EQ(classes_of(".lang-tabs button"), (std::vector<std::string>{"tab", "tab active"}));
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (1)", "Posted (0)"}));
    EXPECT_EQ(texts(".post-item-title"), std::vector<std::string>{"Hello"});
    // done.md is French and no longer listed under EN, yet it stays selected.
    EXPECT_EQ(selected.peek()->file_name, "done.md");
}

TEST_F(LinkedInListTest, PreviewShowsTheTextRenderedAndCopiesItAsPlainTextAsAnArgument) {
    EXPECT_EQ(text_of(".preview-empty p"), EMPTY_PREVIEW_TEXT);
    ASSERT_TRUE(host.click(row("Recent")));
    settle();
    EXPECT_EQ(texts(".preview-meta span"), (std::vector<std::string>{"FR", "2024-05-10", "draft"}));
    EXPECT_EQ(classes_of(".status-badge"), std::vector<std::string>{"status-badge draft"});
    EXPECT_EQ(text_of(".social-card .social-icon"), "in");
    EXPECT_EQ(texts(".social-card-body p"),
              (std::vector<std::string>{"Line one", "indented tick ${x} \\ end"}));
    EXPECT_EQ(text_of(".social-card-body code"), "tick");
    EXPECT_EQ(texts(".post-item-title").size(), 5u) << "the topic is not shown in the preview";

    ASSERT_TRUE(host.click(".btn-copy"));
    settle();
    EXPECT_EQ(text_of(".btn-copy"), "Copied \u2713");
    ASSERT_FALSE(host.evaluations().empty());
    const auto& copy = host.evaluations().back();
    EXPECT_EQ(copy.arguments["text"], "Line one\n\nindented tick ${x} \\ end");
    EXPECT_EQ(copy.function_body.find("tick"), std::string::npos) << "text spliced into code";

    // The marker stays with the panel, not with the post.
    ASSERT_TRUE(host.click(row("Done")));
    settle();
    EXPECT_EQ(classes_of(".status-badge"), std::vector<std::string>{"status-badge published"});
    EXPECT_EQ(text_of(".btn-copy"), "Copied \u2713");
}

// The section counts tell the story: 4 and 1 at the start, 3 and 2 once Older is posted, 2 and 2
// once Recent is in the trash, and unchanged by the two failures.
TEST_F(LinkedInListTest, MarkPostedAndDeleteReloadOrSayWhyNot) {
    click_in_row("Older", "Mark posted");
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (3)", "Posted (2)"}));
    EXPECT_TRUE(fs::exists(posted("older.md")));
    EXPECT_FALSE(selected.peek()) << "the button's click reached the row";
    EXPECT_EQ(statuses(), std::vector<std::string>{"Posted: Older"});
    EXPECT_EQ(texts(".post-item-title[data-focus]").size(), 1u) << "the focus stays in the list";

    click_in_row("Recent", "\u2715");
    EXPECT_FALSE(fs::exists(queue("recent.md")));
    // The trashed file must equal what SetUp wrote, character for character.
    EXPECT_EQ(read_file(test::trashed("recent.md")),
              linkedin_file("Recent", "2024-05-10", "draft", BODY));
    EXPECT_FALSE(selected.peek());
    EXPECT_EQ(statuses(), std::vector<std::string>{"Moved to the trash."});

    // Removed behind the app's back: the row stays and the status line says why.
    const struct {
        const char* button;
        const char* status;
    } failures[] = {
        {"Mark posted", "Mark posted error: No such file or directory (os error 2)"},
        {"\u2715", "Delete error: No such file or directory (os error 2)"},
    };
    // No reload() follows, so the posts signal still lists the file and its buttons can be
    // clicked.
    fs::remove(queue("undated.md"));
    // Both failures use the same row, which works only because a failed action leaves it in place.
    // Comparing with a single status also shows that the second error replaces the first instead
    // of adding to it.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.button);
        click_in_row("undated.md", f.button);
        EXPECT_EQ(statuses(), std::vector<std::string>{f.status});
        EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (2)", "Posted (2)"}));
    }
    // The next success replaces the line.
    click_in_row("Annonce", "Mark posted");
    EXPECT_EQ(statuses(), std::vector<std::string>{"Posted: Annonce"});
}

// The conflict is one of file names: done.md exists in both folders. The topics differ so that the
// two rows can be told apart by title.
TEST_F(LinkedInListTest, MarkingOverAPostedPostAsksFirst) {
    const std::string newer = linkedin_file("Done again", "2024-06-01", "draft", "Newer.");
    write_file(queue("done.md"), newer);
    reload();

    click_in_row("Done again", "Mark posted");
    EXPECT_EQ(text_of(".post-item-confirm .confirm-text"), "Already posted.");
    EXPECT_FALSE(selected.peek());
    click_in_row("Done again", "Cancel");
    EXPECT_TRUE(host.query_all(".post-item-confirm").empty());
    EXPECT_EQ(read_file(queue("done.md")), newer);
    // "Done." with its full stop is found in the old body but not in the newer file, whose topic
    // is "Done again".
    EXPECT_NE(read_file(posted("done.md")).find("Done."), std::string::npos);

    // Cancelling is not remembered as an answer, so the question has to come up again before
    // Replace can be clicked.
    click_in_row("Done again", "Mark posted");
    click_in_row("Done again", "Replace");
    EXPECT_FALSE(fs::exists(queue("done.md")));
    EXPECT_NE(read_file(posted("done.md")).find("Newer."), std::string::npos);
    // The replaced post is not lost: it goes to the trash while the newer one takes its name.
    EXPECT_NE(read_file(test::trashed("done.md")).find("Done."), std::string::npos);
    // The queue had grown to five and is back to four; the posted count stays at one because a
    // file was replaced, not added.
    EXPECT_EQ(texts(".section-label"), (std::vector<std::string>{"Queue (4)", "Posted (1)"}));
    EXPECT_EQ(statuses(), std::vector<std::string>{"Posted: Done again"});
}

} // namespace
// A queued post edited in the preview: its count follows the text, the save keeps its front
// matter, the list and the preview show the new text; a file changed meanwhile is not overwritten.
TEST_F(LinkedInListTest, AQueuedPostIsEditedAndSaved) {
    ASSERT_TRUE(host.click(row("Done")));
    settle();
    EXPECT_TRUE(host.query_all(".linkedin-edit-button").empty()) << "a posted post stays as it is";

    ASSERT_TRUE(host.click(row("Older")));
    settle();
    EXPECT_EQ(text_of(".social-card .char-count"), "4 / 3,000");
    ASSERT_TRUE(host.click(".linkedin-edit-button"));
    settle();
    EXPECT_EQ(host.value(*host.query("#linkedin-edit-text")), "Old.");
    ASSERT_TRUE(host.type("#linkedin-edit-text", "**New** text, [site](https://example.com)."));
    settle();
    // What Copy gives: "New text, site (https://example.com)."
    EXPECT_EQ(text_of(".linkedin-editor .char-count"), "37 / 3,000");
    EXPECT_TRUE(host.query_all(".char-count-warning").empty());
    ASSERT_TRUE(host.type("#linkedin-edit-text", std::string(3001, 'a')));
    settle();
    EXPECT_EQ(classes_of(".linkedin-editor .char-count"),
              std::vector<std::string>{"char-count over"});
    EXPECT_EQ(text_of(".char-count-warning"), "Over LinkedIn\u2019s 3,000-character limit by 1.");
    ASSERT_TRUE(host.type("#linkedin-edit-text", "**New** text."));
    settle();
    ASSERT_TRUE(host.click(host.query_text(".linkedin-editor button", "Save changes").front()));
    settle();
    EXPECT_EQ(text_of(".panel-right .status-msg"), "Saved.");
    EXPECT_EQ(read_file(queue("older.md")),
              linkedin_file("Older", "2024-01-02", "draft", "**New** text."));
    ASSERT_TRUE(selected.peek());
    EXPECT_EQ(selected.peek()->body, "**New** text.");
    EXPECT_EQ(text_of(".social-card-body strong"), "New");
    EXPECT_TRUE(host.query_all(".linkedin-editor").empty());

    // Changed by another program after the edit began: refused, the other text kept.
    ASSERT_TRUE(host.click(".linkedin-edit-button"));
    settle();
    write_file(queue("older.md"), linkedin_file("Older", "2024-01-02", "draft", "Theirs."));
    ASSERT_TRUE(host.type("#linkedin-edit-text", "Mine."));
    const ui::NodeId field = *host.query("#linkedin-edit-text");
    ASSERT_TRUE(host.press_key(field, "keydown", "s", {.ctrl = true}));
    settle();
    EXPECT_EQ(text_of(".panel-right .status-msg"),
              "Save error: older.md changed on disk since it was opened; it was not overwritten.");
    EXPECT_EQ(read_file(queue("older.md")),
              linkedin_file("Older", "2024-01-02", "draft", "Theirs."));
    EXPECT_FALSE(host.query_all(".linkedin-editor").empty()) << "the edit stays to copy from";
}

} // namespace quill::screens::testing

namespace quill::screens::testing {
namespace {

TEST(GroupedNumber, ThousandsAreSetApartByCommas) {
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {0, "0"},        {999, "999"},      {1000, "1,000"},
        {3000, "3,000"}, {12345, "12,345"}, {1234567, "1,234,567"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(grouped_number(n), text) << n;
}

} // namespace
} // namespace quill::screens::testing
