/*
 * Exercises HeadlessHost, the page that UI tests drive in place of a real one. The fixture builds
 * one small tree from a batch of edits; its tests query that tree, read it back as text and
 * markup, change it with more edits, and perform user actions whose messages land in a recording
 * client. The last test takes a fresh host without the tree and covers requests the program makes
 * of the page or platform, where scripted answers are paired with calls in order.
 */
#include "support/recording_client.hpp"
#include "ui/testing/headless_host.hpp"

#include <gtest/gtest.h>

using namespace quill::ui;

namespace {

// <body><div id="app" class="layout main"><div class="topbar"><span class="title">Ink</span>
// <button class="tab active" data-x="1">Blog</button><button class="tab">LinkedIn</button></div>
// <ul><li>a &amp; b</li></ul><input></div></body>
class HeadlessHostTest : public ::testing::Test {
  protected:
    // The caller picks the node ids, and the tests below refer to nodes by them: 2 is the top bar,
    // 5 and 7 its buttons, 9 the list. Insert names the parent, the child and the sibling to go in
    // front of, nullopt meaning at the end. Id 0 is the body, and the finished tree is attached to
    // it last.
    void SetUp() override {
        host.apply({
            CreateElement{1, "div"},
            SetAttribute{1, "id", "app"},
            SetAttribute{1, "class", "layout main"},
            CreateElement{2, "div"},
            SetAttribute{2, "class", "topbar"},
            CreateElement{3, "span"},
            SetAttribute{3, "class", "title"},
            CreateText{4, "Ink"},
            Insert{3, 4, std::nullopt},
            Insert{2, 3, std::nullopt},
            CreateElement{5, "button"},
            SetAttribute{5, "class", "tab active"},
            SetAttribute{5, "data-x", "1"},
            CreateText{6, "Blog"},
            Insert{5, 6, std::nullopt},
            Insert{2, 5, std::nullopt},
            CreateElement{7, "button"},
            SetAttribute{7, "class", "tab"},
            CreateText{8, "LinkedIn"},
            Insert{7, 8, std::nullopt},
            Insert{2, 7, std::nullopt},
            Insert{1, 2, std::nullopt},
            CreateElement{9, "ul"},
            CreateElement{10, "li"},
            CreateText{11, "a & b"},
            Insert{10, 11, std::nullopt},
            Insert{9, 10, std::nullopt},
            Insert{1, 9, std::nullopt},
            CreateElement{12, "input"},
            Insert{1, 12, std::nullopt},
            Insert{0, 1, std::nullopt},
        });
    }
    HeadlessHost host;
};

// Suspends until the host has an answer for its evaluation, then records the tag with the JSON
// result or the error message. The tag is a copy held in the coroutine frame, but host and out are
// references and must live until the task is done.
Task<void> ask(HeadlessHost& host, std::vector<std::string>& out, std::string tag) {
    nlohmann::json args;
    args["tag"] = tag;
    auto r = co_await host.evaluate_json("return 1;", std::move(args));
    out.push_back(tag + "=" + (r ? r->dump() : r.error().message));
}

} // namespace

TEST_F(HeadlessHostTest, SelectorsFindElementsInDocumentOrder) {
    struct Case {
        std::string selector;
        std::vector<NodeId> found;
    };
    // A class selector compares whole names, so .act misses "active", while [class="tab"] compares
    // the entire attribute and skips node 5, whose value is "tab active". A space accepts an
    // ancestor at any depth and > just the parent: the span's parent is .topbar, so "#app > span"
    // finds nothing.
    const std::vector<Case> cases = {
        {"button", {5, 7}},
        {".tab", {5, 7}},
        {"button.tab.active", {5}},
        {".active.tab", {5}},
        {".act", {}},
        {"#app", {1}},
        {"div#app.main", {1}},
        {"[data-x]", {5}},
        {"[data-x=1]", {5}},
        {"[data-x='1']", {5}},
        {"[class=\"tab\"]", {7}},
        {"[data-x=2]", {}},
        {"#app span", {3}},
        {".layout .topbar button", {5, 7}},
        {"#app > span", {}},
        {"#app > .topbar > span", {3}},
        {"body > div", {1}},
        {"div", {1, 2}},
        {"div div", {2}},
        {"ul > *", {10}},
        {"li span", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.query_all(c.selector), c.found) << c.selector;
    // With several matches query returns the first, whereas click refuses an ambiguous selector.
    EXPECT_EQ(host.query(".tab"), std::optional<NodeId>(5));
    EXPECT_EQ(host.query_text("button", "LinkedIn"), std::vector<NodeId>{7});
}

TEST_F(HeadlessHostTest, ReadsTextHtmlAndAttributes) {
    EXPECT_EQ(host.text(2), "InkBlogLinkedIn");
    EXPECT_EQ(host.outer_html(9), "<ul><li>a &amp; b</li></ul>");
    EXPECT_EQ(host.attribute(5, "data-x"), std::optional<std::string>("1"));
    EXPECT_EQ(host.attribute(5, "title"), std::nullopt);
    EXPECT_TRUE(host.has_class(1, "main"));
    EXPECT_FALSE(host.has_class(1, "mai"));
    EXPECT_EQ(host.outer_html(12), "<input>");

    // Text reads back decoded and is escaped again when written as markup: &lt; gives < through
    // text(), and a quote inside an attribute comes out as &quot;.
    host.apply({SetInnerHtml{9, "<p>x &lt; y</p>"}, SetAttribute{12, "title", "say \"hi\""}});
    EXPECT_FALSE(host.exists(10)) << "nodes replaced by markup are forgotten";
    EXPECT_FALSE(host.exists(11));
    EXPECT_EQ(host.text(9), "x < y");
    EXPECT_EQ(host.inner_html(9), "<p>x &lt; y</p>");
    EXPECT_EQ(host.outer_html(12), "<input title=\"say &quot;hi&quot;\">");
}

TEST_F(HeadlessHostTest, RemoveForgetsTheSubtreeAndInsertMoves) {
    // Node 7 already has a parent, so this moves it in front of 3: the children go from 3, 5, 7 to
    // 7, 3, 5, with no second copy.
    host.apply({Insert{2, 7, 3}});
    EXPECT_EQ(host.children(2), (std::vector<NodeId>{7, 3, 5}));
    host.apply({Remove{2}});
    for (NodeId gone : {2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(host.exists(gone)) << gone;
    EXPECT_EQ(host.children(1), (std::vector<NodeId>{9, 12}));
}

TEST_F(HeadlessHostTest, UserActionsPostTheEnvelopeOfTheInnermostListener) {
    quill::ui::testing::RecordingClient client;
    host.set_client(&client);
    const auto& posted = client.messages;
    // The listeners sit on the top bar and the input, not on the buttons or the title, so a click
    // on node 5 is reported with node 2, its nearest listening ancestor.
    host.apply({Listen{2, "click"}, Listen{12, "input"}});

    ASSERT_TRUE(host.click(".active"));
    ASSERT_TRUE(host.type("input", "hé \"x\""));
    // The result tells whether a single element was found, not whether a message went out.
    ASSERT_TRUE(host.click("input")); // nobody on its path listens for clicks
    ASSERT_TRUE(host.click(".title"));
    EXPECT_FALSE(host.click(".tab")) << "two elements match";
    EXPECT_FALSE(host.click(".nothing"));
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(parse_page_event(posted[0]), (PageEvent{2, "click", std::nullopt}));
    EXPECT_EQ(parse_page_event(posted[1]), (PageEvent{12, "input", "hé \"x\"", 0}));
    EXPECT_EQ(parse_page_event(posted[2]), (PageEvent{2, "click", std::nullopt}));
    EXPECT_EQ(host.value(12), "hé \"x\"");
}

TEST(HeadlessHost, ScriptedAnswersGoToTheCallsInOrder) {
    HeadlessHost host;
    host.answer_pick_folder("/tmp/blog");
    auto picked = block_on(host.pick_folder("Choose the blog folder"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, std::optional<std::string>("/tmp/blog"));
    EXPECT_EQ(host.folder_requests(), std::vector<std::string>{"Choose the blog folder"});

    // Calls made before their answers wait for them.
    std::vector<std::string> got;
    // Each task runs up to its co_await as soon as it is started, which is why two evaluations are
    // pending before the main loop has run.
    auto first = start(ask(host, got, "a"));
    auto second = start(ask(host, got, "b"));
    EXPECT_EQ(host.pending_evaluations(), 2u);
    host.answer_evaluate(nlohmann::json(1));
    host.answer_evaluate(quill::fail("Evaluation failed"));
    ASSERT_TRUE(run_until([&] { return first.done() && second.done(); }));
    EXPECT_EQ(got, (std::vector<std::string>{"a=1", "b=Evaluation failed"}));
    EXPECT_EQ(host.evaluations()[1].arguments, nlohmann::json::parse(R"({"tag":"b"})"));

    // Cancelling counts as success without a folder: the outer result holds, and the optional
    // inside it is empty.
    host.answer_pick_folder(std::nullopt);
    auto cancelled = block_on(host.pick_folder("again"));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, std::nullopt);
}
