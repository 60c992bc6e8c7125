// Editing a passage of the open post with the LLM against the loopback stand-in: the editor's
// "ask" opens the menu, the reply streams in as a word diff, and Accept, Reject, Stop and an edit
// inside the range decide what the editor is told. The editor's own side (the one undo step) is
// in web/editor/test/ask.test.mjs and the window test.

#include "api/llm_client.hpp"
#include "screens/post_editor.hpp"
#include "screens/selection_edit.hpp"
#include "screens/word_diff.hpp"
#include "screens_test_support.hpp"
#include "state/env_guard.hpp"
#include "state/post_files.hpp"
#include "support/llm_streams.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LlmProvider;
using test::claude_reply;
using test::claude_stream_end;
using test::claude_stream_start;
using test::EnvGuard;
using test::LoopbackServer;

const std::string POST = "---\ntitle: \"Phare\"\ndate: 2024-03-02\nlang: fr\n---\n\n"
                         "Le vieux phare veille sur la baie.\n\nDeuxi\u00e8me paragraphe.\n";
const std::string PASSAGE = "Le vieux phare veille sur la baie.";

// The editor as the center panel mounts it, with the git commits its Save makes.
ui::Node EditorWithGit(ui::Scope& s, ui::Signal<state::AppConfig> config,
                       ui::Signal<state::ProjectPosts> posts, EditorModel model,
                       ui::Signal<std::string> status, ui::Signal<state::ProjectConfig> project) {
    return ui::component(PostEditor, config, posts, model, status, project,
                         GitCommits{s.use_signal(GitNews{}), s.task_owner()});
}

class SelectionEditTest : public ScreenTest {
  protected:
    SelectionEditTest() {
        write_file(project_dir() / "content/fr/queue/phare.md", POST);
        posts.set(state::load_posts(project_dir().string()));
        for (const auto& post : state::blog_list(posts.peek(), "fr", state::Section::Queue))
            if (post.file_name == "phare.md")
                open_post(model, selected, post, key);
        runtime.mount(ui::component(EditorWithGit, config, posts, model, status, project));
        settle();
    }

    ui::NodeId editor() const { return *host.query(".md-editor"); }
    // The editor's report of Ctrl+J on `text`, as the page sends it.
    void ask(std::uint64_t id, std::string_view text = PASSAGE, std::string type = "ask") {
        const std::size_t from = POST.find(text);
        ui::PageEvent event;
        event.type = std::move(type);
        event.selection = ui::SelectionReport{"fr/queue/phare.md", id, from, from + text.size(),
                                              std::string(text)};
        ASSERT_TRUE(host.fire(editor(), event));
        settle();
    }
    nlohmann::json answer() const {
        const std::string value = attribute_of(".md-editor", "data-replace");
        return value.empty() ? nlohmann::json() : nlohmann::json::parse(value);
    }
    void wait_ready() {
        ASSERT_TRUE(ui::run_until([&] { return host.query(".ask-accept").has_value(); }));
        settle();
    }
    // The diff as "=same", "-removed", "+added" pieces.
    std::vector<std::string> diff() const {
        std::vector<std::string> out;
        auto box = host.query(".ask-diff");
        if (!box)
            return out;
        for (ui::NodeId child : host.children(*box)) {
            const std::string tag = host.tag(child);
            const std::string text = host.text(child);
            if (text.empty())
                continue;
            out.push_back((tag == "del" ? "-" : tag == "ins" ? "+" : "=") + text);
        }
        return out;
    }

    LoopbackServer server;
    EnvGuard claude_url{std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str()};
    EnvGuard claude_key{"ANTHROPIC_API_KEY", nullptr};
    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    ui::Signal<state::ProjectPosts> posts{state::ProjectPosts{}};
    ui::Signal<std::optional<state::Post>> selected{std::nullopt};
    ui::Signal<std::string> status{std::string()};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
    state::DraftKey key{"fr", state::Section::Queue, "phare.md"};
    EditorModel model = make_editor_model();
};

TEST_F(SelectionEditTest, TheMenuOffersEachActionAndEscapeClosesIt) {
    EXPECT_FALSE(host.query(".ask-panel"));
    ask(1);
    EXPECT_EQ(texts(".ask-menu > button"),
              (std::vector<std::string>{"Rewrite", "Shorten", "Expand", "Fix grammar and spelling",
                                        "Translate to English"}));
    EXPECT_EQ(attribute_of(".ask-menu > button", "data-focus"), "ask-1");
    ASSERT_TRUE(host.query(".ask-instruction"));
    ASSERT_TRUE(host.press_key(*host.query(".ask-instruction"), "keydown", "Escape"));
    settle();
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_EQ(answer(), (nlohmann::json{{"id", 1}, {"text", nullptr}}));
    EXPECT_TRUE(server.requests().empty());

    // Nothing to ask about: a blank range opens nothing.
    ask(2, "\n\n");
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_EQ(status.peek(), NOTHING_TO_ASK_TEXT);
}

TEST_F(SelectionEditTest, ARewriteStreamsAsADiffAndAcceptHandsItToTheEditor) {
    server.reply_with({claude_reply("Le vieux phare garde la baie.\n")});
    ask(7);
    click_text(".ask-menu > button", "Rewrite");
    wait_ready();
    EXPECT_EQ(diff(), (std::vector<std::string>{"=Le vieux phare ", "-veille sur", "+garde",
                                                "= la baie."}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("You write short notes. Write entirely in French."),
              std::string::npos);
    EXPECT_NE(requests[0].body.find("Passage:\\n" + PASSAGE), std::string::npos);
    // Nothing is told to the editor before Accept.
    EXPECT_EQ(answer(), nlohmann::json());

    ASSERT_TRUE(host.press_key(*host.query(".ask-panel"), "keydown", "Enter"));
    settle();
    EXPECT_EQ(answer(), (nlohmann::json{{"id", 7}, {"text", "Le vieux phare garde la baie."}}));
    EXPECT_FALSE(host.query(".ask-panel"));
    // The editor's change comes back as its usual splice; the draft follows.
    std::string changed = POST;
    changed.replace(POST.find(PASSAGE), PASSAGE.size(), "Le vieux phare garde la baie.");
    ASSERT_TRUE(host.type(editor(), changed));
    settle();
    EXPECT_EQ(model.text.peek(), changed);
}

TEST_F(SelectionEditTest, RejectAndStopLeaveTheTextAndTellTheEditorToLetGo) {
    server.reply_with({claude_reply("Autre chose.")});
    ask(3);
    click_text(".ask-menu > button", "Shorten");
    wait_ready();
    EXPECT_EQ(diff(), (std::vector<std::string>{"-" + PASSAGE, "+Autre chose."}));
    click(".ask-reject");
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_EQ(answer(), (nlohmann::json{{"id", 3}, {"text", nullptr}}));
    EXPECT_EQ(model.text.peek(), POST);

    server.reply_with({claude_stream_start({"Le d\u00e9but"}), /*hang=*/true});
    ask(4);
    click_text(".ask-menu > button", "Expand");
    ASSERT_TRUE(ui::run_until([&] { return !diff().empty() && diff().back() == "+d\u00e9but"; }));
    settle();
    EXPECT_EQ(texts(".ask-status"), std::vector<std::string>{"Writing\u2026 2 words"});
    EXPECT_FALSE(host.query(".ask-accept"));
    click(".ask-stop");
    EXPECT_TRUE(server.wait_closed_by_client(std::chrono::seconds(5)));
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_EQ(status.peek(), ASK_STOPPED_TEXT);
    EXPECT_EQ(answer(), (nlohmann::json{{"id", 4}, {"text", nullptr}}));
    EXPECT_EQ(model.text.peek(), POST);
}

TEST_F(SelectionEditTest, AnEditInsideTheRangeDropsTheProposalAndItsStream) {
    server.reply_with({claude_stream_start({"Quelque"}), /*hang=*/true});
    ask(5);
    click_text(".ask-menu > button", "Translate to English");
    ASSERT_TRUE(ui::run_until([&] { return server.requests().size() == 1; }));
    EXPECT_NE(server.requests()[0].body.find("into English."), std::string::npos);
    EXPECT_NE(server.requests()[0].body.find("Write entirely in English."), std::string::npos);
    // A drop for another ask is not this one's.
    ask(4, PASSAGE, "askdrop");
    EXPECT_TRUE(host.query(".ask-panel"));
    ask(5, PASSAGE, "askdrop");
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_EQ(status.peek(), ASK_DROPPED_TEXT);
    EXPECT_TRUE(server.wait_closed_by_client(std::chrono::seconds(5)));
}

TEST_F(SelectionEditTest, AnotherPostOpenedEndsTheAsk) {
    server.reply_with({claude_stream_start({"Quelque"}), /*hang=*/true});
    ask(8);
    click_text(".ask-menu > button", "Rewrite");
    ASSERT_TRUE(ui::run_until([&] { return server.requests().size() == 1; }));
    for (const auto& post : state::blog_list(posts.peek(), "fr", state::Section::Queue))
        if (post.file_name == "brouillon.md")
            open_post(model, selected, post, {"fr", state::Section::Queue, "brouillon.md"});
    settle();
    EXPECT_EQ(attribute_of(".md-editor", "data-doc"), "fr/queue/brouillon.md");
    EXPECT_FALSE(host.query(".ask-panel"));
    EXPECT_TRUE(server.wait_closed_by_client(std::chrono::seconds(5)));
}

TEST_F(SelectionEditTest, AFailedCallLeavesTheTextAndSaysWhy) {
    server.reply_with({LoopbackServer::response(500, "Internal Server Error", "application/json",
                                                R"({"error":{"message":"overloaded"}})")});
    ask(9);
    click_text(".ask-menu > button", "Expand");
    ASSERT_TRUE(ui::run_until([&] { return !host.query(".ask-panel"); }));
    settle();
    EXPECT_NE(status.peek().find("overloaded"), std::string::npos) << status.peek();
    EXPECT_EQ(answer(), (nlohmann::json{{"id", 9}, {"text", nullptr}}));
    EXPECT_EQ(model.text.peek(), POST);
}

TEST_F(SelectionEditTest, AFreeInstructionIsSentAsWritten) {
    server.reply_with({claude_reply("Le phare rime.")});
    ask(6);
    const ui::NodeId field = *host.query(".ask-instruction");
    ASSERT_TRUE(host.type(field, "Fais-le rimer"));
    settle();
    ASSERT_TRUE(host.press_key(field, "keydown", "Enter"));
    settle();
    wait_ready();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("as asked: Fais-le rimer"), std::string::npos);
}

TEST(WordDiff, PiecesGiveBothTextsBack) {
    const struct {
        const char* before;
        const char* after;
        std::vector<std::string> pieces;
    } cases[] = {
        {"same text", "same text", {"=same text"}},
        {"", "new words", {"+new words"}},
        {"old words", "", {"-old words"}},
        {"the quick fox", "the slow fox", {"=the ", "-quick", "+slow", "= fox"}},
        {"a b c d", "a c d e", {"=a ", "-b ", "=c d", "+ e"}},
        {"caf\u00e9 cr\u00e8me",
         "caf\u00e9  cr\u00e8me",
         {"=caf\u00e9", "- ", "+  ", "=cr\u00e8me"}},
        {"line one\nline two", "line one\n\nline two", {"=line one", "-\n", "+\n\n", "=line two"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        std::string before, after;
        for (const auto& piece : word_diff(c.before, c.after)) {
            got.push_back((piece.kind == DiffKind::Removed ? "-"
                           : piece.kind == DiffKind::Added ? "+"
                                                           : "=") +
                          piece.text);
            if (piece.kind != DiffKind::Added)
                before += piece.text;
            if (piece.kind != DiffKind::Removed)
                after += piece.text;
        }
        EXPECT_EQ(got, c.pieces) << c.before << " -> " << c.after;
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
    // Too many words to compare each pair: the middle is one removal and one addition.
    std::string many_a = "start ", many_b = "start ";
    for (int i = 0; i < 1000; ++i) {
        // Appended piece by piece: GCC 12 at -O3 misreads "a" + to_string(i) as an overlapping
        // copy.
        const std::string n = std::to_string(i);
        many_a.append("a").append(n).append(" ");
        many_b.append("b").append(n).append(" ");
    }
    const auto big = word_diff(many_a + "end", many_b + "end");
    ASSERT_EQ(big.size(), 4u);
    EXPECT_EQ(big[1].kind, DiffKind::Removed);
    EXPECT_EQ(big[2].kind, DiffKind::Added);
}

} // namespace
} // namespace quill::screens::testing
