// The page and C++ stay in step: one batch in flight, controlled fields under races, long texts
// as splices, and a page that is re-created from the program's state after it was lost.

#include "ui_test_support.hpp"

#include <algorithm>
#include <glib.h>

using namespace quill::ui;
using namespace quill::ui::testing;

namespace {

std::string long_text(std::size_t size) {
    std::string out;
    while (out.size() < size)
        out += "Une ligne de texte accentué, rien de plus. ";
    return out;
}

// An editor: a controlled textarea, and a preview computed from its text at every change.
Node Editor(Scope&, Signal<std::string> text, std::shared_ptr<int> previews) {
    const std::string& t = text.get();
    ++*previews;
    return el("div", {},
              el("textarea", {cls("md-editor"), value(t),
                              on_input([text](const std::string& v) { text.set(v); })}),
              el("div", {cls("preview"), inner_html("<p>" + std::to_string(t.size()) + "</p>")}));
}

std::vector<std::string> inner_htmls(const std::vector<Edit>& edits) {
    std::vector<std::string> out;
    for (const auto& e : edits)
        if (auto* h = std::get_if<SetInnerHtml>(&e))
            out.push_back(h->html);
    return out;
}

class PageSyncTest : public UiTest {
  protected:
    void mount_editor(std::string initial = {}) {
        text.set(std::move(initial));
        runtime.mount(component(Editor, text, previews));
        settle();
        area = one("textarea");
    }
    Signal<std::string> text{""};
    std::shared_ptr<int> previews = std::make_shared<int>(0);
    NodeId area = 0;
};

TEST_F(PageSyncTest, WhileABatchIsInFlightChangesWaitAndOnlyTheLastStateIsSent) {
    mount_editor();
    host.set_deferred(true);
    ASSERT_TRUE(host.type(area, "a")); // its preview goes out and stays in flight
    ASSERT_EQ(host.pending_batches(), 1u);
    for (std::string typed : {"ab", "abc", "abcd", "abcde"})
        ASSERT_TRUE(host.type(area, typed));
    run_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(host.pending_batches(), 1u) << "a second batch went out before the first was applied";
    EXPECT_EQ(text.peek(), "abcde") << "C++ missed keys typed while a batch was in flight";

    const int previews_before = *previews;
    ASSERT_TRUE(host.apply_pending());
    ASSERT_TRUE(run_until([&] { return host.pending_batches() == 1; }));
    EXPECT_EQ(*previews - previews_before, 1) << "the superseded previews were rendered";
    ASSERT_TRUE(host.apply_pending());
    settle();
    EXPECT_EQ(inner_htmls(host.last_batch()), std::vector<std::string>{"<p>5</p>"});
    EXPECT_EQ(host.value(area), "abcde");
    EXPECT_EQ(host.text(one(".preview")), "5");
}

TEST_F(PageSyncTest, AValueWrittenWhileAKeystrokeIsInFlightWinsAndLaterKeysCount) {
    mount_editor();
    ASSERT_TRUE(host.type(area, "draft"));
    host.set_deferred(true);

    // The program clears the field (say after a successful save); its batch is on its way.
    text.set("");
    ASSERT_TRUE(run_until([&] { return host.pending_batches() == 1; }));
    // Meanwhile the user typed on top of the old text: that event is stale.
    ASSERT_TRUE(host.type(area, "draft!"));
    EXPECT_EQ(text.peek(), "") << "a key typed on a replaced text overwrote the program's value";

    while (host.apply_pending())
        run_until([] { return false; }, std::chrono::milliseconds(5));
    host.set_deferred(false);
    settle();
    EXPECT_EQ(host.value(area), "") << "page and C++ disagree";

    // Keys typed on the new value count again.
    ASSERT_TRUE(host.type(area, "n"));
    settle();
    EXPECT_EQ(text.peek(), "n");
    EXPECT_EQ(host.value(area), "n");
}

// A source editor showing one document at a time; the handler says how the runtime handed it
// each change, and keeps only current ones.
Node DocEditor(Scope&, Signal<std::string> doc, Signal<std::string> text, Log log) {
    return el("quill-editor",
              {attr("data-doc", doc.get()), value(text.get()), on("input", [=](Event& e) {
                   log->push_back(std::string(e.stale ? "stale " : "current ") +
                                  (e.editor ? e.editor->doc : "-") + " [" + e.value + "]");
                   if (!e.stale)
                       text.set(e.value);
               })});
}

TEST_F(UiTest, AnEditorChangeThatCrossedAProgramWriteComesStaleAndTheProgramsTextStands) {
    auto log = make_log();
    Signal<std::string> doc{std::string("a.md")};
    Signal<std::string> text{std::string("Text of A")};
    runtime.mount(component(DocEditor, doc, text, log));
    settle();
    const NodeId editor = one("quill-editor");

    // The program opens another document; its batch is on its way while the user types in A.
    host.set_deferred(true);
    doc.set("b.md");
    text.set("Text of B");
    ASSERT_TRUE(run_until([&] { return host.pending_batches() == 1; }));
    const auto batches = runtime.batch_count();
    ASSERT_TRUE(host.type(editor, "Text of A, typed"));
    EXPECT_EQ(*log, std::vector<std::string>{"stale a.md []"});
    EXPECT_EQ(text.peek(), "Text of B");

    while (host.apply_pending())
        run_until([] { return false; }, std::chrono::milliseconds(5));
    host.set_deferred(false);
    settle();
    EXPECT_EQ(runtime.batch_count(), batches) << "a stale change made the runtime write again";
    EXPECT_EQ(host.value(editor), "Text of B");
    EXPECT_EQ(host.attribute(editor, "data-doc"), "b.md");

    // A change made on the program's text is current and lands on the text C++ holds: had the
    // stale splice been applied there, this one would not fit.
    log->clear();
    ASSERT_TRUE(host.type(editor, "Text of B!"));
    settle();
    EXPECT_EQ(*log, std::vector<std::string>{"current b.md [Text of B!]"});
    EXPECT_EQ(text.peek(), "Text of B!");

    // A current change that does not fit that text reaches no handler; the page gets the text back.
    log->clear();
    host.post_raw(R"({"node":)" + std::to_string(editor) +
                  R"(,"type":"input","version":1000,"editor":{"doc":"b.md",)" +
                  R"("splices":[[99,0,"x"]],"length":11}})");
    settle();
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(text.peek(), "Text of B!");
    EXPECT_TRUE(std::ranges::any_of(host.last_batch(), [&](const Edit& e) {
        const auto* set = std::get_if<SetValue>(&e);
        return set && set->node == editor && set->value == "Text of B!";
    })) << "the program's text was not sent back";
}

TEST_F(PageSyncTest, AFocusedFieldKeepsItsCaretWhenTheProgramSetsItsValue) {
    mount_editor("hello world");
    host.focus(area, 2, 5);
    text.set("HELLO WORLD");
    settle();
    EXPECT_EQ(host.selection(area), (std::pair<std::size_t, std::size_t>{2, 5}));
    text.set("HI"); // shorter than the caret: clamped
    settle();
    EXPECT_EQ(host.selection(area), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST_F(PageSyncTest, KeysInALongTextTravelAsSplicesAndRebuildTheSameText) {
    const std::string base = long_text(100'000);
    mount_editor(base);
    std::string now = base;
    const std::size_t before = host.field_bytes_posted();
    for (std::size_t at : {std::size_t{0}, std::size_t{50'000}, now.size()}) {
        now.insert(at, "é");
        ASSERT_TRUE(host.type(area, now));
    }
    now.erase(10, 30'000);
    ASSERT_TRUE(host.type(area, now));
    settle();
    EXPECT_EQ(text.peek(), now);
    EXPECT_LT(host.field_bytes_posted() - before, 64u) << "whole texts went up for single keys";
}

// The page's splices fall between characters. One that cuts a character was made on some other
// text: applying it would leave the field's text invalid UTF-8, so C++ keeps its copy and sends
// it to the page again.
TEST_F(PageSyncTest, ASpliceThatCutsACharacterIsRefusedAndThePageGetsTheProgramsText) {
    struct Case {
        std::size_t at, remove;
        const char* insert;
        const char* result; // nullptr: refused
    };
    // "café" is c a f C3 A9: byte 4 is inside the "é".
    const Case cases[] = {
        {4, 0, "x", nullptr}, // inserts into the middle of the character
        {3, 1, "", nullptr},  // removes its first byte only
        {4, 1, "e", nullptr}, // replaces its last byte only
        {3, 2, "e", "cafe"},  // the whole character: fine
        {5, 0, "!", "café!"}, // after it: fine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.remove));
        HeadlessHost page;
        Runtime rt(page);
        Signal<std::string> field{std::string("café")};
        rt.mount(component(Editor, field, previews));
        ASSERT_TRUE(run_until([&] { return rt.settled(); }));
        const NodeId node = page.query_all("textarea").at(0);
        const std::size_t length = 5 - c.remove + std::string_view(c.insert).size();
        page.post_raw(R"({"node":)" + std::to_string(node) + R"(,"type":"input","version":1000,)" +
                      R"("splice":[)" + std::to_string(c.at) + "," + std::to_string(c.remove) +
                      R"(,")" + c.insert + R"("],"length":)" + std::to_string(length) + "}");
        ASSERT_TRUE(run_until([&] { return rt.settled(); }));
        if (c.result) {
            EXPECT_EQ(field.peek(), c.result);
            continue;
        }
        EXPECT_EQ(field.peek(), "café");
        const auto& batch = page.last_batch();
        EXPECT_TRUE(std::ranges::any_of(batch, [&](const Edit& e) {
            const auto* set = std::get_if<SetValue>(&e);
            return set && set->node == node && set->value == "café";
        })) << "the program's text was not sent back";
    }
}

TEST_F(PageSyncTest, ALostPageIsRebuiltFromTheProgramsStateWithWhatWasTyped) {
    mount_editor("first");
    ASSERT_TRUE(host.type(area, "first, then more"));
    settle();
    runtime.run_script("document.body.className = 'light';", nlohmann::json::object(), "theme");
    const std::string page_before = host.outer_html(BODY_NODE);
    const std::size_t scripts_before = host.evaluations().size();

    host.crash_page();
    EXPECT_EQ(host.children(BODY_NODE).size(), 0u);
    ASSERT_TRUE(run_until([&] { return host.restart_count() == 1 && runtime.settled(); }));
    EXPECT_EQ(host.outer_html(BODY_NODE), page_before);
    EXPECT_EQ(host.value(area), "first, then more");
    ASSERT_EQ(host.evaluations().size(), scripts_before + 1) << "the theme was not restored";
    EXPECT_EQ(host.evaluations().back().function_body, "document.body.className = 'light';");

    // The page takes keys again, and so does C++.
    ASSERT_TRUE(host.type(area, "again"));
    settle();
    EXPECT_EQ(text.peek(), "again");

    // A batch the page fails to apply re-creates the page too.
    host.fail_next_batch();
    text.set("after a failure");
    ASSERT_TRUE(run_until([&] { return host.restart_count() == 2 && runtime.settled(); }));
    EXPECT_EQ(host.value(area), "after a failure");
    EXPECT_EQ(host.text(one(".preview")), "15");
}

// --- Events

Node Controls(Scope&, Log log) {
    auto say = [log](std::string what) {
        return [log, what](Event& e) {
            log->push_back(what + " " + e.type + " key=" + e.key + (e.ctrl ? " ctrl" : "") +
                           (e.checked ? (*e.checked ? " checked" : " unchecked") : "") +
                           (e.href.empty() ? "" : " href=" + e.href));
        };
    };
    return el("div", {on("click", say("outer")), on("focus", say("outer"))},
              el("textarea", {on("keydown", say("area"),
                                 {.prevent_default = true, .keys = {"Escape", "Enter"}}),
                              on("focus", say("area"))}),
              el("input", {attr("type", "checkbox"), on("change", say("box"))}),
              el("div", {cls("preview"), inner_html("<a href=\"#x\">x</a>")}));
}

TEST_F(UiTest, EventsCarryKeysCheckedStateAndLinksAndBubbleOnlyWhenBrowsersDo) {
    auto log = make_log();
    runtime.mount(component(Controls, log));
    const NodeId area = one("textarea");

    ASSERT_TRUE(host.press_key(area, "keydown", "a"));
    EXPECT_TRUE(log->empty()) << "a key the listener did not ask for was reported";
    ASSERT_TRUE(host.press_key(area, "keydown", "Escape", {.ctrl = true}));
    EXPECT_TRUE(host.last_default_prevented());
    ASSERT_TRUE(host.set_checked(one("input"), true));
    ASSERT_TRUE(host.click_link(one(".preview"), "#x"));
    // Focus does not bubble: the outer div's focus handler never hears the textarea's.
    host.fire(area, "focus");
    EXPECT_EQ(*log,
              (std::vector<std::string>{"area keydown key=Escape ctrl", "box change key= checked",
                                        "outer click key= href=#x", "area focus key="}));
    // Not even when the page claims otherwise.
    log->clear();
    host.post_raw(R"({"node":)" + std::to_string(area) + R"(,"type":"focus"})");
    EXPECT_EQ(*log, std::vector<std::string>{"area focus key="});
}

// --- Tasks that outlive the component that starts them

Node Row(Scope&, TaskOwner owner, Signal<std::string> status) {
    return el("button", {cls("publish"), on_click([owner, status] {
                             owner.spawn([status]() -> Task<void> {
                                 co_await sleep_for(std::chrono::milliseconds(20));
                                 status.set("published");
                             });
                         })},
              "Publish");
}

Node RowList(Scope& s, Signal<bool> show_row, Signal<std::string> status) {
    return el("div", {}, show_row.get() ? component(Row, s.task_owner(), status) : none());
}

Node Holder(Scope&, Signal<bool> show_list, Signal<bool> show_row, Signal<std::string> status) {
    return el("main", {}, show_list.get() ? component(RowList, show_row, status) : none());
}

TEST_F(UiTest, WorkARowStartsGoesOnWithoutTheRowAndEndsWithItsOwner) {
    Signal<bool> show_list{true};
    Signal<bool> show_row{true};
    Signal<std::string> status{""};
    runtime.mount(component(Holder, show_list, show_row, status));

    ASSERT_TRUE(host.click(".publish"));
    show_row.set(false); // say, the tab changed
    settle();
    ASSERT_TRUE(run_until([&] { return status.peek() == "published"; }, std::chrono::seconds(2)));

    show_row.set(true);
    settle();
    ASSERT_TRUE(host.click(".publish"));
    status.set("");
    show_list.set(false); // the owner goes: its work is cancelled
    settle();
    run_until([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_EQ(status.peek(), "");
}

// --- Contract checks hold in release builds too

Node Conditional(Scope& s, Signal<bool> extra) {
    if (extra.get())
        (void)s.use_signal(1);
    return el("p", {}, "x");
}

Node MixedKeys(Scope&) {
    std::vector<Node> rows;
    rows.push_back(el("p", {}, "a").key("a"));
    rows.push_back(el("p", {}, "b"));
    return el("div", {}, std::move(rows));
}

TEST(UiContracts, BrokenRulesEndTheProcessWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            HeadlessHost host;
            Runtime runtime(host);
            Signal<bool> extra{false};
            runtime.mount(component(Conditional, extra));
            extra.set(true);
            runtime.flush();
        },
        "hook was called on a later render only");
    EXPECT_DEATH(
        {
            HeadlessHost host;
            Runtime runtime(host);
            runtime.mount(component(MixedKeys));
        },
        "siblings are either all keyed or all unkeyed");
}

} // namespace
