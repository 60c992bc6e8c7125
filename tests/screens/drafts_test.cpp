// Unsaved changes ("drafts") across the whole app: they follow their post through selections,
// families and tabs, save where their list says, hold the window open when it closes, and come
// back after a run that ended without saving them.

#include "screens/app.hpp"
#include "screens/editor_model.hpp"
#include "screens_test_support.hpp"
#include "state/draft_store.hpp"
#include "state/post_files.hpp"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace quill::screens::testing {
namespace {

using state::DraftKey;
using state::Section;

const std::string SECOND =
    "---\ntitle: \"Second\"\ndate: 2024-03-02\nlang: fr\n---\n\nDeuxi\u00e8me texte.\n";
// No `lang`: the post takes its directory's.
const std::string NOTE = "---\ntitle: \"Note\"\ndate: 2024-03-03\n---\n\nAn English note.\n";
// In the English queue, though its front matter says otherwise.
const std::string MISLABELLED =
    "---\ntitle: \"Mislabelled\"\ndate: 2024-03-05\nlang: fr\n---\n\nWritten in English.\n";
// Windows line ends and no final newline.
const std::string CRLF = "---\r\ntitle: \"Crlf\"\r\ndate: 2024-03-04\r\n---\r\n\r\n"
                         "Line one\r\nLine two\r\nLine three";

const DraftKey FIRST_KEY{"fr", Section::Queue, "brouillon.md"};

class DraftsTest : public ScreenTest {
  protected:
    DraftsTest() {
        write_file(fr_queue("second.md"), SECOND);
        write_file(fr_queue("crlf.md"), CRLF);
        write_file(project_dir() / "content/en/queue/note.md", NOTE);
        write_file(project_dir() / "content/en/queue/mislabelled.md", MISLABELLED);
        store_settings(
            {{"project_path", project_dir().string()}, {"provider", "Claude"}, {"api_key", "sk"}});
    }

    fs::path fr_queue(std::string_view name) const {
        return project_dir() / "content/fr/queue" / name;
    }
    std::string project() const { return project_dir().string(); }

    void mount_app() {
        runtime.mount(ui::component(App, requests));
        settle();
    }
    // A click on the post's row, in the list's current language.
    void open_row(std::string_view title) { click_text(".post-item-title", title); }
    void show_language(std::string_view label) {
        click_text(".panel-left .lang-tabs button", label);
    }
    void edit(std::string_view text) {
        ASSERT_TRUE(host.type(".md-editor", text));
        settle();
    }
    std::string editor_text() const {
        auto id = host.query(".md-editor");
        EXPECT_TRUE(id);
        return id ? host.value(*id) : std::string();
    }
    std::string status() const {
        auto all = host.query_all(".panel-center p.status-msg");
        EXPECT_LE(all.size(), 1u);
        return all.empty() ? std::string() : host.text(all.front());
    }
    // The titles of the rows that show the unsaved marker.
    std::vector<std::string> marked_rows() const {
        std::vector<std::string> out;
        for (ui::NodeId marker : host.query_all(".post-item > .unsaved-marker"))
            for (ui::NodeId sibling : host.children(*host.parent(marker)))
                if (host.has_class(sibling, "post-item-title"))
                    out.push_back(host.text(sibling));
        return out;
    }
    // The button `label` of the notice that names `file_name`.
    ui::NodeId notice_button(std::string_view file_name, std::string_view label) const {
        for (ui::NodeId button : host.query_all(".draft-notice .draft-notice-actions > button")) {
            const ui::NodeId notice = *host.parent(*host.parent(button));
            if (host.text(button) == label &&
                host.text(notice).find(file_name) != std::string::npos)
                return button;
        }
        ADD_FAILURE() << "no " << label << " for " << file_name;
        return 0;
    }
    // What the state directory holds for the project: file name to text.
    std::map<std::string, std::string> stored_drafts() const {
        std::map<std::string, std::string> out;
        for (const auto& draft : state::load_drafts(project()))
            out[draft.key.file_name] = draft.text;
        return out;
    }

    // An earlier run of the app on the same project and state directory: types each text into
    // the post of that row title, waits until the drafts are on disk, as a crash a moment later
    // would find them, then ends without saving.
    void earlier_run(const std::map<std::string, std::string>& edits) {
        ui::HeadlessHost earlier;
        ui::Runtime earlier_runtime{earlier};
        earlier_runtime.mount(ui::component(App, requests));
        settle();
        std::set<std::string> typed;
        for (const auto& [title, text] : edits) {
            const auto row = earlier.query_text(".post-item-title", title);
            ASSERT_EQ(row.size(), 1u) << title;
            ASSERT_TRUE(earlier.click(row.front()));
            settle();
            ASSERT_TRUE(earlier.type(".md-editor", text));
            settle();
            typed.insert(text);
        }
        auto stored_texts = [&] {
            std::set<std::string> out;
            for (const auto& [name, text] : stored_drafts())
                out.insert(text);
            return out;
        };
        ASSERT_TRUE(
            ui::run_until([&] { return stored_texts() == typed; }, std::chrono::seconds(10)))
            << "the drafts did not reach the disk while the app was running";
    }

    // An earlier run that typed `text` into the French "Annonce" LinkedIn post's edit view and
    // ended without saving once the draft was on disk.
    void earlier_linkedin_run(std::string_view text) {
        ui::HeadlessHost earlier;
        ui::Runtime earlier_runtime{earlier};
        earlier_runtime.mount(ui::component(App, requests));
        settle();
        ASSERT_TRUE(
            earlier.click(earlier.query_text(".topbar > .mode-tabs > button", "LinkedIn").front()));
        settle();
        ASSERT_TRUE(earlier.click(earlier.query_text(".post-item-title", "Annonce").front()));
        settle();
        ASSERT_TRUE(earlier.click(".linkedin-edit-button"));
        settle();
        ASSERT_TRUE(earlier.type("#linkedin-edit-text", text));
        settle();
        ASSERT_TRUE(
            ui::run_until([&] { return !stored_drafts().empty(); }, std::chrono::seconds(10)))
            << "the draft did not reach the disk while the app was running";
    }

    FolderRequest requests{std::nullopt};
};

TEST_F(DraftsTest, AnEditFollowsItsPostAcrossSelectionsFamiliesAndTabs) {
    mount_app();
    const std::string first = read_file(fr_queue("brouillon.md"));
    const std::string edited = first + "Plus.\n";
    open_row("Un brouillon");
    edit(edited);
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});
    EXPECT_EQ(attribute_of(".unsaved-marker", "role"), "img");
    EXPECT_EQ(attribute_of(".unsaved-marker", "aria-label"), "Unsaved changes");
    EXPECT_NE(text_of(".preview-content").find("Plus."), std::string::npos)
        << "the preview does not follow the editor";

    open_row("Second");
    EXPECT_EQ(editor_text(), SECOND);
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});
    open_row("Un brouillon");
    EXPECT_EQ(editor_text(), edited);

    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    click_text(".topbar > .mode-tabs > button", "Blog");
    EXPECT_EQ(editor_text(), edited);
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});

    // The English lists have no drafts; the editor keeps the French post meanwhile.
    show_language("EN");
    EXPECT_TRUE(marked_rows().empty());
    EXPECT_EQ(editor_text(), edited);
    show_language("FR");
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});

    // Typed back to the file's text: nothing is unsaved any more.
    edit(first);
    EXPECT_TRUE(marked_rows().empty());
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first);
}

// The page reports a keystroke made in the first post after the program opened the second: it
// belongs to the first post's draft, and the second post's text is left alone.
TEST_F(DraftsTest, AKeystrokeThatCrossesASwitchGoesToThePostItWasTypedIn) {
    mount_app();
    open_row("Un brouillon");
    const std::string first = editor_text();
    const ui::NodeId editor = *host.query(".md-editor");

    host.set_deferred(true);
    ASSERT_TRUE(host.click(host.query_text(".post-item-title", "Second").front()));
    ASSERT_EQ(host.pending_batches(), 1u);
    ASSERT_TRUE(host.type(editor, first + "Tap\u00e9.\n"));
    while (host.apply_pending() || runtime.flush_pending())
        g_main_context_iteration(nullptr, FALSE);
    host.set_deferred(false);
    settle();

    EXPECT_EQ(attribute_of(".md-editor", "data-doc"), "fr/queue/second.md");
    EXPECT_EQ(editor_text(), SECOND);
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});
    open_row("Un brouillon");
    EXPECT_EQ(editor_text(), first + "Tap\u00e9.\n");
    open_row("Second");
    EXPECT_EQ(editor_text(), SECOND);
    EXPECT_EQ(read_file(fr_queue("second.md")), SECOND);
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first);
}

// A save goes to the queue of the list the post was opened from, whatever the front matter
// says, and replaces exactly what was edited.
TEST_F(DraftsTest, SaveWritesIntoTheListsQueueAndChangesOnlyWhatWasEdited) {
    const fs::path en_queue = project_dir() / "content/en/queue";
    const struct {
        const char* name;
        const char* language;
        const char* title;
        fs::path opened;
        fs::path saved;
        const char* from; // the edit: the first `from` becomes `to`
        const char* to;
    } cases[] = {
        {"queued post without lang", "EN", "Note", en_queue / "note.md", en_queue / "note.md",
         "An English", "An edited"},
        {"queued post whose lang names another language", "EN", "Mislabelled",
         en_queue / "mislabelled.md", en_queue / "mislabelled.md", "Written", "Still written"},
        {"CRLF post without a final newline", "FR", "Crlf", fr_queue("crlf.md"),
         fr_queue("crlf.md"), "Line two", "Line 2"},
        {"published post", "EN", "Hello", project_dir() / "content/en/blog/hello.md",
         en_queue / "hello.md", "Hello world.", "Hello, edited world."},
    };
    mount_app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = read_file(c.opened);
        std::string edited = original;
        edited.replace(edited.find(c.from), std::strlen(c.from), c.to);
        show_language(c.language);
        open_row(c.title);
        ASSERT_EQ(editor_text(), original);
        edit(edited);
        click(".editor-wrap > button.btn-primary");

        EXPECT_EQ(status(), "Saved.");
        EXPECT_EQ(read_file(c.saved), edited);
        EXPECT_EQ(read_file(c.opened), c.opened == c.saved ? edited : original);
        EXPECT_TRUE(marked_rows().empty());
    }
    EXPECT_FALSE(fs::exists(fr_queue("note.md")));
    EXPECT_FALSE(fs::exists(fr_queue("mislabelled.md")));
    EXPECT_FALSE(fs::exists(fr_queue("hello.md")));

    // The status line was about that post.
    open_row("Note");
    EXPECT_EQ(status(), "");
}

TEST_F(DraftsTest, ClosingWithDraftsAsksAndCancelOrDiscardDoWhatTheySay) {
    mount_app();
    EXPECT_TRUE(host.request_close()) << "nothing unsaved, yet the window stayed";
    EXPECT_EQ(host.windows_closed(), 1u);

    const std::string first = read_file(fr_queue("brouillon.md"));
    open_row("Un brouillon");
    edit(first + "Un.\n");
    open_row("Second");
    edit(SECOND + "Deux.\n");
    EXPECT_FALSE(host.request_close());
    settle();
    EXPECT_EQ(host.windows_closed(), 1u);
    EXPECT_EQ(texts(".close-question .close-question-posts > li"),
              (std::vector<std::string>{"brouillon.md (fr queue)", "second.md (fr queue)"}));
    // Whatever the answer, what was typed is on disk already.
    EXPECT_EQ(stored_drafts(),
              (std::map<std::string, std::string>{{"brouillon.md", first + "Un.\n"},
                                                  {"second.md", SECOND + "Deux.\n"}}));

    click_text(".close-question button", "Cancel");
    EXPECT_FALSE(host.query(".close-question"));
    EXPECT_EQ(host.windows_closed(), 1u);
    EXPECT_EQ(marked_rows(), (std::vector<std::string>{"Un brouillon", "Second"}));
    EXPECT_EQ(editor_text(), SECOND + "Deux.\n");

    // Escape is Cancel.
    EXPECT_FALSE(host.request_close());
    settle();
    ASSERT_TRUE(host.query(".close-question"));
    ASSERT_TRUE(host.press_key(ui::BODY_NODE, "keydown", "Escape"));
    settle();
    EXPECT_FALSE(host.query(".close-question"));
    EXPECT_EQ(marked_rows().size(), 2u);

    EXPECT_FALSE(host.request_close());
    settle();
    click_text(".close-question button", "Discard");
    EXPECT_EQ(host.windows_closed(), 2u);
    EXPECT_TRUE(stored_drafts().empty());
    EXPECT_TRUE(fs::is_empty(state::drafts_dir())) << "a draft file was left behind";
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first);
    EXPECT_EQ(read_file(fr_queue("second.md")), SECOND);
}

TEST_F(DraftsTest, SaveAllSavesEveryDraftAndClosesOrNamesThePostItCouldNotSave) {
    mount_app();
    const std::string first = read_file(fr_queue("brouillon.md"));
    open_row("Un brouillon");
    edit(first + "Un.\n");
    open_row("Second");
    edit(SECOND + "Deux.\n");
    // Another program changes the first post meanwhile: its save must not overwrite that.
    write_file(fr_queue("brouillon.md"), "Changed elsewhere.\n");

    EXPECT_FALSE(host.request_close());
    settle();
    click_text(".close-question button", "Save all");
    EXPECT_EQ(host.windows_closed(), 0u);
    EXPECT_EQ(texts(".close-question p.settings-error"),
              std::vector<std::string>{
                  "Could not save brouillon.md (fr queue): The queue already holds a different "
                  "brouillon.md (changed on disk, or another post of that name); it was not "
                  "overwritten."});
    EXPECT_EQ(texts(".close-question .close-question-posts > li"),
              std::vector<std::string>{"brouillon.md (fr queue)"});
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), "Changed elsewhere.\n");
    EXPECT_EQ(read_file(fr_queue("second.md")), SECOND + "Deux.\n");
    EXPECT_EQ(stored_drafts(),
              (std::map<std::string, std::string>{{"brouillon.md", first + "Un.\n"}}));

    // The file is back as the draft found it: now everything saves and the window closes.
    write_file(fr_queue("brouillon.md"), first);
    click_text(".close-question button", "Save all");
    EXPECT_EQ(host.windows_closed(), 1u);
    EXPECT_FALSE(host.query(".close-question"));
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first + "Un.\n");
    EXPECT_TRUE(stored_drafts().empty());
    EXPECT_TRUE(marked_rows().empty());
}

// The LinkedIn post the fixture queues in French, as its edit view shows it.
const std::string ANNONCE_BODY = "Un post LinkedIn.\n";

TEST_F(DraftsTest, ALinkedInEditIsADraftTooAndTheCloseQuestionSavesIt) {
    const fs::path annonce = project_dir() / "content/fr/linkedin/queue/annonce.md";
    const std::string before = read_file(annonce);
    ASSERT_NE(before.find(ANNONCE_BODY), std::string::npos);
    mount_app();
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    open_row("Annonce");
    click(".linkedin-edit-button");
    ASSERT_TRUE(host.type("#linkedin-edit-text", "Mon texte."));
    settle();
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Annonce"});

    // Another post and back: the edit is still there.
    click_text(".topbar > .mode-tabs > button", "Blog");
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    open_row("Annonce");
    ASSERT_TRUE(host.query("#linkedin-edit-text"));
    EXPECT_EQ(host.value(*host.query("#linkedin-edit-text")), "Mon texte.");

    EXPECT_FALSE(host.request_close());
    settle();
    EXPECT_EQ(texts(".close-question .close-question-posts > li"),
              std::vector<std::string>{"annonce.md (fr LinkedIn queue)"});
    const auto stored = state::load_drafts(project());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key,
              (DraftKey{"fr", Section::Queue, "annonce.md", state::Family::LinkedIn}));
    EXPECT_EQ(stored[0].text, "Mon texte.");
    EXPECT_EQ(read_file(annonce), before) << "the blog post of that name is another draft";

    click_text(".close-question button", "Save all");
    EXPECT_EQ(host.windows_closed(), 1u);
    std::string saved = before;
    saved.replace(saved.find(ANNONCE_BODY), ANNONCE_BODY.size(), "Mon texte.");
    EXPECT_EQ(read_file(annonce), saved);
    EXPECT_TRUE(stored_drafts().empty());
    EXPECT_TRUE(marked_rows().empty());
}

TEST_F(DraftsTest, ALinkedInDraftOfAnEarlierRunComesBackInItsEditViewAndCancelDropsIt) {
    earlier_linkedin_run("D'avant.");
    mount_app();
    EXPECT_FALSE(host.query(".draft-notice")) << "offered as an orphan";
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Annonce"});
    open_row("Annonce");
    ASSERT_TRUE(host.query("#linkedin-edit-text"));
    EXPECT_EQ(host.value(*host.query("#linkedin-edit-text")), "D'avant.");

    click_text(".linkedin-editor button", "Cancel");
    EXPECT_TRUE(stored_drafts().empty());
    EXPECT_TRUE(marked_rows().empty());
    EXPECT_TRUE(host.request_close()) << "a cancelled edit still held the window";
}

TEST_F(DraftsTest, ALinkedInDraftIsNeverSavedOverAChangeMadeOnDiskAfterIt) {
    earlier_linkedin_run("D'avant.");
    const fs::path annonce = project_dir() / "content/fr/linkedin/queue/annonce.md";
    const std::string theirs =
        "---\ntopic: \"Annonce\"\nlang: fr\nstatus: draft\n---\n\nLe leur.\n";
    write_file(annonce, theirs);
    mount_app();
    click_text(".topbar > .mode-tabs > button", "LinkedIn");
    open_row("Annonce");
    ASSERT_TRUE(host.query("#linkedin-edit-text"));
    EXPECT_EQ(host.value(*host.query("#linkedin-edit-text")), "D'avant.");
    click_text(".linkedin-editor button", "Save changes");
    EXPECT_EQ(
        text_of(".panel-right .status-msg"),
        "Save error: annonce.md changed on disk since it was opened; it was not overwritten.");
    EXPECT_EQ(read_file(annonce), theirs);
    EXPECT_EQ(stored_drafts(), (std::map<std::string, std::string>{{"annonce.md", "D'avant."}}));
    // Nor by the close question.
    EXPECT_FALSE(host.request_close());
    settle();
    click_text(".close-question button", "Save all");
    EXPECT_EQ(host.windows_closed(), 0u);
    EXPECT_EQ(read_file(annonce), theirs);
}

TEST_F(DraftsTest, DraftsOfAnEarlierRunComeBackOnTheirPost) {
    const std::string first = read_file(fr_queue("brouillon.md"));
    earlier_run({{"Un brouillon", first + "Pas sauv\u00e9.\n"}});
    const auto stored = state::load_drafts(project());
    ASSERT_EQ(stored.size(), 1u);

    mount_app();
    EXPECT_EQ(marked_rows(), std::vector<std::string>{"Un brouillon"});
    open_row("Un brouillon");
    EXPECT_EQ(editor_text(), first + "Pas sauv\u00e9.\n");
    const std::string when = local_time_text(stored.front().taken_at);
    EXPECT_TRUE(std::regex_match(when, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << when;
    EXPECT_EQ(status(), "Unsaved changes from " + when + " restored");
    EXPECT_FALSE(host.query(".draft-notice"));

    open_row("Second");
    EXPECT_EQ(status(), "");
    // Saved as any other change: the file had not changed, so the save goes through.
    open_row("Un brouillon");
    click(".editor-wrap > button.btn-primary");
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first + "Pas sauv\u00e9.\n");
    EXPECT_TRUE(stored_drafts().empty());
}

TEST_F(DraftsTest, ARestoredDraftWhoseFileChangedLetsTheUserPickOne) {
    const std::string first = read_file(fr_queue("brouillon.md"));
    earlier_run({{"Un brouillon", first + "Mon ajout.\n"}, {"Second", SECOND + "Le mien.\n"}});
    write_file(fr_queue("brouillon.md"), first + "Leur ajout.\n");
    write_file(fr_queue("second.md"), SECOND + "Le leur.\n");

    mount_app();
    EXPECT_EQ(marked_rows(), (std::vector<std::string>{"Un brouillon", "Second"}));
    open_row("Un brouillon");
    EXPECT_EQ(editor_text(), first + "Mon ajout.\n");
    ASSERT_TRUE(host.query(".editor-wrap > .draft-notice"));
    EXPECT_NE(text_of(".draft-notice p").find("brouillon.md changed on disk"), std::string::npos);

    // Keep my changes: the draft stays and its save replaces the file as it now is.
    ASSERT_TRUE(host.click(notice_button("brouillon.md", "Keep my changes")));
    settle();
    EXPECT_FALSE(host.query(".draft-notice"));
    EXPECT_EQ(editor_text(), first + "Mon ajout.\n");
    EXPECT_EQ(marked_rows(), (std::vector<std::string>{"Un brouillon", "Second"}));
    // A later run would not ask again.
    ASSERT_TRUE(ui::run_until(
        [&] {
            EditorModel later = make_editor_model();
            restore_drafts(later, project(), state::load_posts(project()));
            const auto& drafts = later.drafts.peek();
            return drafts.contains(FIRST_KEY) && !drafts.at(FIRST_KEY).conflict;
        },
        std::chrono::seconds(10)))
        << "the choice was not kept on disk";
    click(".editor-wrap > button.btn-primary");
    EXPECT_EQ(status(), "Saved.");
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first + "Mon ajout.\n");

    // Use the file: the draft is dropped, here and on disk.
    open_row("Second");
    EXPECT_EQ(editor_text(), SECOND + "Le mien.\n");
    ASSERT_TRUE(host.click(notice_button("second.md", "Use the file")));
    settle();
    EXPECT_FALSE(host.query(".draft-notice"));
    EXPECT_EQ(editor_text(), SECOND + "Le leur.\n");
    EXPECT_TRUE(marked_rows().empty());
    EXPECT_TRUE(stored_drafts().empty());
    EXPECT_EQ(read_file(fr_queue("second.md")), SECOND + "Le leur.\n");
}

// Until the user picks one, the file that changed is not overwritten, not even by typing on and
// saving, and the question survives another crash.
TEST_F(DraftsTest, AnUnansweredConflictIsNeitherSavedNorForgotten) {
    const std::string first = read_file(fr_queue("brouillon.md"));
    earlier_run({{"Un brouillon", first + "Mon ajout.\n"}});
    write_file(fr_queue("brouillon.md"), first + "Leur ajout.\n");

    mount_app();
    open_row("Un brouillon");
    edit(first + "Mon ajout, suite.\n");
    click(".editor-wrap > button.btn-primary");
    EXPECT_EQ(status(), "Save error: brouillon.md changed on disk after these unsaved changes were "
                        "made: keep your changes or use the file first.");
    EXPECT_EQ(read_file(fr_queue("brouillon.md")), first + "Leur ajout.\n");
    ASSERT_TRUE(ui::run_until(
        [&] { return stored_drafts()["brouillon.md"] == first + "Mon ajout, suite.\n"; },
        std::chrono::seconds(10)));
    EditorModel later = make_editor_model();
    restore_drafts(later, project(), state::load_posts(project()));
    ASSERT_TRUE(later.drafts.peek().contains(FIRST_KEY));
    EXPECT_TRUE(later.drafts.peek().at(FIRST_KEY).conflict);

    // The form and back: the same post opens afresh, without the old status line.
    click_text(".mode-tabs > button", "+ New post");
    open_row("Un brouillon");
    EXPECT_EQ(status().rfind("Unsaved changes from ", 0), 0u) << status();
}

// A folder handed over (the command line, a second launch) is the stored one however it is
// spelled: its draft comes back on its post, never as an orphan.
TEST_F(DraftsTest, AHandedOverFolderAttachesTheDraftToItsPostHoweverItIsSpelled) {
    const fs::path link = project_dir().parent_path() / "blog-link";
    fs::create_directory_symlink(project_dir(), link);
    std::error_code ec;
    const fs::path relative = fs::relative(project_dir(), fs::current_path(), ec);
    ASSERT_FALSE(ec);
    const std::vector<std::string> spellings = {
        project(), project() + "/", project() + "/content/..", link.string(), relative.string(),
    };
    earlier_run({{"Second", SECOND + "Perdu ?\n"}});
    for (const std::string& spelling : spellings) {
        ui::HeadlessHost later;
        ui::Runtime later_runtime{later};
        FolderRequest handed{spelling};
        later_runtime.mount(ui::component(App, handed));
        settle();
        while (later_runtime.flush_pending() || g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        EXPECT_FALSE(later.query(".draft-notice")) << spelling;
        const auto markers = later.query_all(".post-item > .unsaved-marker");
        ASSERT_EQ(markers.size(), 1u) << spelling;
        EXPECT_NE(later.text(*later.parent(markers.front())).find("Second"), std::string::npos)
            << spelling;
        EXPECT_EQ(state::AppConfig::load().project_path, project()) << spelling;
    }
}

TEST_F(DraftsTest, ADraftWhosePostIsGoneIsOfferedOnce) {
    earlier_run({{"Second", SECOND + "Perdu ?\n"}, {"Crlf", CRLF + "\r\nEncore"}});
    fs::remove(fr_queue("second.md"));
    fs::remove(fr_queue("crlf.md"));

    mount_app();
    EXPECT_TRUE(marked_rows().empty());
    const auto notices = texts(".panel-center > .draft-notice > p");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        notices[1], std::regex(R"(Unsaved changes to second\.md \(fr queue\) from )"
                               R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2} were kept, but the post no )"
                               R"(longer exists\.)")))
        << notices[1];

    // Copy text puts the draft on the clipboard, byte for byte, and is done with it.
    ASSERT_TRUE(host.click(notice_button("crlf.md", "Copy text")));
    settle();
    ASSERT_FALSE(host.evaluations().empty());
    EXPECT_EQ(host.evaluations().back().arguments["text"], CRLF + "\r\nEncore");
    EXPECT_EQ(stored_drafts(),
              (std::map<std::string, std::string>{{"second.md", SECOND + "Perdu ?\n"}}));

    // Dismiss asks first: Keep leaves the text where it was, Delete deletes it.
    const std::map<std::string, std::string> kept{{"second.md", SECOND + "Perdu ?\n"}};
    ASSERT_TRUE(host.click(notice_button("second.md", "Dismiss")));
    settle();
    EXPECT_EQ(texts(".draft-notice-confirm .confirm-text"),
              std::vector<std::string>{"Delete the kept text?"});
    // The focus goes to the answer that loses nothing.
    EXPECT_EQ(texts(".draft-notice-confirm button[data-focus]"), std::vector<std::string>{"Keep"});
    EXPECT_EQ(stored_drafts(), kept);
    ASSERT_TRUE(host.click(notice_button("second.md", "Keep")));
    settle();
    EXPECT_FALSE(host.query(".draft-notice-confirm"));
    EXPECT_EQ(stored_drafts(), kept);
    EXPECT_EQ(texts(".panel-center > .draft-notice > p").size(), 1u);

    ASSERT_TRUE(host.click(notice_button("second.md", "Dismiss")));
    settle();
    EXPECT_EQ(stored_drafts(), kept);
    ASSERT_TRUE(host.click(notice_button("second.md", "Delete")));
    settle();
    EXPECT_FALSE(host.query(".draft-notice"));
    EXPECT_TRUE(stored_drafts().empty());
}

} // namespace
} // namespace quill::screens::testing
