/*
 * Follows events from the page to the handlers and the resulting state back to the page. The
 * headless host clicks, types or posts raw messages; the runtime runs the handlers of the target
 * and its ancestors, which write to a log or to signals, and dispatch flushes those writes before
 * it returns. A signal that a test sets itself needs settle() before the page and its handlers
 * reflect it.
 */
#include "ui_test_support.hpp"

#include <glib.h>

using namespace quill::ui;
using namespace quill::ui::testing;

namespace {

// A backdrop and a box as siblings, the box's button inside a clickable card.
Node Nested(Scope&, Signal<bool> stop_in_button, Log log) {
    // The handler captures this plain copy, not the signal, so a change takes effect after the
    // next render.
    const bool stop = stop_in_button.get();
    return el("div", {cls("outer"), on_click([=] { log->push_back("outer"); })},
              el("div",
                 {cls("card"),
                  on("click", [=](Event& e) { log->push_back("card " + std::to_string(e.node)); })},
                 el("button",
                    {on("click",
                        [=](Event& e) {
                            // Logged before the stop, so the button's own entry appears either way
                            // and the entries of its ancestors tell the cases apart.
                            log->push_back("button");
                            if (stop)
                                e.stop_propagation();
                        })},
                    el("span", {cls("icon")}, "x"))));
}

// A field whose value follows a signal, with a handler that may rewrite what was typed.
Node Field(Scope&, Signal<std::string> text, Signal<bool> upper) {
    // Copied at render time, so switching the mode needs a new render before the input handler
    // sees it.
    const bool to_upper = upper.get();
    return el("div", {}, el("input", {value(text.get()), on_input([=](const std::string& v) {
                                          std::string out = v;
                                          if (to_upper)
                                              for (auto& c : out)
                                                  c = static_cast<char>(std::toupper(c));
                                          // Both fields show this signal, so storing the text here
                                          // updates the textarea as well as the input.
                                          text.set(out);
                                      })}),
              el("textarea", {cls("md-editor"), value(text.get())}));
}

// The values a batch writes; versions are checked where they matter.
std::vector<SetValue> set_values(const std::vector<Edit>& edits) {
    // The version is written as 0, so comparisons cover the nodes and values, in the order of the
    // batch.
    std::vector<SetValue> out;
    for (const auto& e : edits)
        if (auto* v = std::get_if<SetValue>(&e))
            out.push_back(SetValue{v->node, v->value, 0});
    return out;
}

} // namespace

TEST_F(UiTest, EventBubblesFromTheTargetUpUntilAHandlerStopsIt) {
    auto log = make_log();
    Signal<bool> stop{false};
    runtime.mount(component(Nested, stop, log));
    const NodeId button = one("button");

    // The page reports the innermost listening node (the button, not the span clicked).
    ASSERT_TRUE(host.click(".icon"));
    // The card's handler logs the button's id: the event keeps the node it was reported for while
    // it bubbles.
    EXPECT_EQ(*log,
              (std::vector<std::string>{"button", "card " + std::to_string(button), "outer"}));

    log->clear();
    stop.set(true);
    // Without this render the button would still hold the handler that lets the event through.
    settle();
    ASSERT_TRUE(host.click(".icon"));
    EXPECT_EQ(*log, std::vector<std::string>{"button"});

    log->clear();
    ASSERT_TRUE(host.click(".card"));
    // A click on the card itself starts there, so the button inside it hears nothing and the
    // logged id is the card's.
    EXPECT_EQ(*log, (std::vector<std::string>{"card " + std::to_string(one(".card")), "outer"}));
}

TEST_F(UiTest, HandlersWritesAreFlushedBeforeDispatchReturns) {
    Signal<std::string> text{""};
    Signal<bool> upper{false};
    runtime.mount(component(Field, text, upper));
    ASSERT_TRUE(host.type("input", "abc"));
    // Nothing is left to flush although the test did not call settle(), so the textarea can be
    // read at once.
    EXPECT_FALSE(runtime.flush_pending());
    EXPECT_EQ(host.value(one("textarea")), "abc");
}

TEST_F(UiTest, FieldValueIsSentOnlyWhenItDiffersFromWhatThePageHolds) {
    Signal<std::string> text{""};
    Signal<bool> upper{false};
    runtime.mount(component(Field, text, upper));
    EXPECT_TRUE(set_values(host.last_batch()).empty()) << "an empty field needs no value";
    const NodeId input = one("input");
    const NodeId area = one("textarea");

    // Typing: the input already holds the text; only the textarea that mirrors it is set.
    for (std::string typed : {"a", "ab", "abc"}) {
        ASSERT_TRUE(host.type(input, typed));
        EXPECT_EQ(set_values(host.last_batch()), (std::vector<SetValue>{{area, typed}}));
    }
    EXPECT_EQ(host.value(input), "abc");

    // The program changes the text: the field gets it.
    text.set("reset");
    settle();
    // Neither field holds "reset" yet, so both get it, the input included.
    EXPECT_EQ(set_values(host.last_batch()),
              (std::vector<SetValue>{{input, "reset"}, {area, "reset"}}));

    // A handler that stores something else than what was typed: the field is corrected.
    upper.set(true);
    settle();
    ASSERT_TRUE(host.type(input, "resetx"));
    // The page holds "resetx" in the input but the signal now holds "RESETX", so the input is
    // written too.
    EXPECT_EQ(set_values(host.last_batch()),
              (std::vector<SetValue>{{input, "RESETX"}, {area, "RESETX"}}));
    EXPECT_EQ(host.value(input), "RESETX");

    // Typing what the handler stores anyway: nothing is sent to the field.
    ASSERT_TRUE(host.type(input, "RESETXY"));
    EXPECT_EQ(set_values(host.last_batch()), (std::vector<SetValue>{{area, "RESETXY"}}));
}

TEST_F(UiTest, DisabledButtonGetsNoClick) {
    auto log = make_log();
    auto view = [](Scope&, Log l) {
        return el("button", {disabled(true), on_click([=] { l->push_back("clicked"); })},
                  el("span", {}, "go"));
    };
    // The unary plus turns the captureless lambda into a function pointer, the same kind of
    // argument as the named components.
    runtime.mount(component(+view, log));
    EXPECT_FALSE(host.click("button"));
    // A click on a child of the disabled button must not reach the button's handler either.
    EXPECT_FALSE(host.click("span"));
    EXPECT_TRUE(log->empty());
}

namespace {

// Collects the debug messages of GLib's default log domain for as long as the object lives. GLib
// holds the object's address, so it must stay where it was constructed.
struct DebugLog {
    static void handler(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<DebugLog*>(self)->lines.emplace_back(message);
    }
    DebugLog() { id = g_log_set_handler(nullptr, G_LOG_LEVEL_DEBUG, &DebugLog::handler, this); }
    // Removing the handler keeps GLib from calling back with a pointer to a destroyed object.
    ~DebugLog() { g_log_remove_handler(nullptr, id); }
    guint id;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(UiTest, MessagesThatAreNoEventsAreLoggedAtDebugLevel) {
    auto log = make_log();
    Signal<bool> stop{false};
    runtime.mount(component(Nested, stop, log));
    const std::string button = std::to_string(one("button"));
    // Created after the mount, so messages from building the tree are not collected.
    DebugLog debug;
    // The cases run from text that is no JSON, through bad fields on a real node, to a well-formed
    // click for a node that does not exist. Each must log one line and run no handler.
    for (const std::string& message : std::vector<std::string>{
             "not json", "[1,2]", R"({"type":"click"})", R"({"node":-1,"type":"click"})",
             R"({"node":)" + button + R"(,"type":""})",
             R"({"node":)" + button + R"(,"type":"click","value":3})",
             R"({"node":99999,"type":"click"})"}) {
        debug.lines.clear();
        host.post_raw(message);
        EXPECT_EQ(debug.lines.size(), 1u) << message;
    }
    EXPECT_TRUE(log->empty());

    debug.lines.clear();
    host.post_raw(R"({"node":)" + button + R"(,"type":"click","extra":true})");
    // An unknown member is ignored, and the click reaches all three handlers because none stops
    // it.
    EXPECT_EQ(log->size(), 3u);
    EXPECT_TRUE(debug.lines.empty());
}

TEST_F(UiTest, EventForARemovedNodeIsDropped) {
    auto log = make_log();
    Signal<bool> show{true};
    auto view = [](Scope&, Signal<bool> sh, Log l) {
        return el("div", {on_click([=] { l->push_back("div"); })},
                  sh.get() ? el("button", {on_click([=] { l->push_back("button"); })}, "b")
                           : none());
    };
    runtime.mount(component(+view, show, log));
    const NodeId button = one("button");
    show.set(false);
    settle();
    // Dispatched straight to the runtime with the old id, like a message that arrives after the
    // button has gone. The surrounding div still exists and has a click handler, but the event
    // must not bubble to it.
    runtime.dispatch(PageEvent{button, "click", std::nullopt});
    EXPECT_TRUE(log->empty());
}
