/*
 * Mounts small components on a test host, changes signals from outside or clicks elements, then
 * checks both the resulting markup and a shared log of what ran. The signals that drive a test
 * live in its body and go in as properties, so they outlast the components that read them. A
 * typical step clears the log, sets a signal, calls `settle()` and compares, so each expectation
 * covers that step alone. Script requests stay pending until the test answers them, and the
 * waiting task resumes on the main loop, which is why those tests use `run_until`.
 */
#include "ui_test_support.hpp"

using namespace quill::ui;
using namespace quill::ui::testing;
using namespace std::chrono_literals;

namespace {

// --- Hooks keep their values by call order, per instance.

Node Counter(Scope& s, std::string name, Log log) {
    // The hooks below run unconditionally and in the same order on every render, since their
    // values are found again by call order.
    auto count = s.use_signal(0);
    auto label = s.use_signal([&] { return name + ":"; });
    // A plain reference into the hook's storage, not a signal: incrementing it while rendering
    // schedules no further render. The "r2" in the text therefore means the second render of this
    // instance.
    int& renders = s.use_hook([] { return 0; });
    ++renders;
    s.use_once([&] { log->push_back(name + " once"); });
    // The handler outlives this render, so it captures the signal handle by copy; the copy still
    // updates the same value.
    return el("button", {cls(name), on_click([=] { count.update([](int& n) { ++n; }); })},
              label.get() + std::to_string(count.get()) + " r" + std::to_string(renders));
}

Node Pair(Scope&, Signal<bool> show_second, Log log) {
    return el("div", {}, component(Counter, std::string("first"), log),
              show_second.get() ? component(Counter, std::string("second"), log) : none());
}

// --- Memoised rows.

struct Row {
    std::string name;
    int version = 0;
    bool operator==(const Row&) const = default;
};

// The row reads `shared` itself, which subscribes the row; RowList only passes the handle on and
// so does not depend on it.
Node RowView(Scope&, Row row, Signal<int> shared, Log log) {
    log->push_back("row " + row.name);
    return el("li", {},
              row.name + " v" + std::to_string(row.version) + " s" + std::to_string(shared.get()));
}

Node RowList(Scope&, Signal<std::vector<Row>> rows, Signal<int> shared, Signal<int> other,
             Log log) {
    log->push_back("list");
    std::vector<Node> out;
    // The name as key ties a row's instance to its data rather than to its position, so names must
    // be unique within the list.
    for (const auto& r : rows.get())
        out.push_back(component(RowView, r, shared, log).key(r.name));
    // Appended: `"o" + std::to_string(...)` trips GCC 12's -Wrestrict false positive at -O3.
    return el("ul", {cls(std::string("o").append(std::to_string(other.get())))}, std::move(out));
}

// --- Effects.

Node Echo(Scope& s, Signal<int> source, Signal<int> unrelated, Log log) {
    auto doubled = s.use_signal(0);
    // Only `source.get()` subscribes the effect; the later `peek` reads without subscribing. The
    // effect writes `doubled` but never reads it, so its own write cannot trigger it again.
    s.use_effect([=] {
        log->push_back("effect " + std::to_string(source.get()));
        doubled.set(source.peek() * 2);
    });
    (void)unrelated.get();
    // The discarded read above makes the render depend on `unrelated` although the output does
    // not, which lets a test force a render without making the effect due.
    log->push_back("render " + std::to_string(doubled.get()));
    return el("p", {}, std::to_string(doubled.get()));
}

// --- Tasks.

Task<void> ask_scheme(Host& host, Signal<std::string> answer) {
    // Suspends until the host answers. If the task is cancelled here, the line that sets `answer`
    // is never reached, so an empty `answer` shows that the task did not resume.
    auto result = co_await host.evaluate_json(
        "return window.matchMedia('(prefers-color-scheme: light)').matches;");
    answer.set(result ? result->dump() : "error: " + result.error().message);
}

Node Asker(Scope& s, Signal<std::string> answer) {
    // Asked once per instance, so a re-render sends no second request. Spawning through the scope
    // ties the task's life to the component.
    s.use_once([&] { s.spawn(ask_scheme(s.host(), answer)); });
    return el("span", {}, "asking");
}

Node Holder(Scope&, Signal<bool> show, Signal<std::string> answer) {
    return el("div", {}, show.get() ? component(Asker, answer) : none());
}

} // namespace

TEST_F(UiTest, HooksKeepTheirValuesPerInstanceAndStartAfreshWhenRemounted) {
    auto log = make_log();
    Signal<bool> show_second{true};
    runtime.mount(component(Pair, show_second, log));
    EXPECT_EQ(*log, (std::vector<std::string>{"first once", "second once"}));
    EXPECT_EQ(texts("button"), (std::vector<std::string>{"first:0 r1", "second:0 r1"}));

    ASSERT_TRUE(host.click(".second"));
    ASSERT_TRUE(host.click(".second"));
    ASSERT_TRUE(host.click(".first"));
    // Each click renders before the next one: two clicks take "second" from r1 to r3.
    EXPECT_EQ(texts("button"), (std::vector<std::string>{"first:1 r2", "second:2 r3"}));

    show_second.set(false);
    settle();
    show_second.set(true);
    settle();
    // "first" stays at r2 although Pair rendered twice more, because its properties were equal.
    // "second" is a new instance, so its count, render number and once hook all start over.
    EXPECT_EQ(texts("button"), (std::vector<std::string>{"first:1 r2", "second:0 r1"}));
    EXPECT_EQ(log->back(), "second once");
    EXPECT_EQ(log->size(), 3u);
}

TEST_F(UiTest, ComponentWithEqualPropertiesIsNotRenderedAgain) {
    auto log = make_log();
    Signal<std::vector<Row>> rows{{{"a", 0}, {"b", 0}, {"c", 0}}};
    Signal<int> shared{0}, other{0};
    runtime.mount(component(RowList, rows, shared, other, log));
    log->clear();

    other.set(1); // the list re-renders; every row gets equal properties
    settle();
    EXPECT_EQ(*log, std::vector<std::string>{"list"});
    EXPECT_TRUE(host.query("ul.o1"));

    log->clear();
    rows.update([](auto& v) { v[1].version = 1; });
    settle();
    // The list renders because it read `rows`; of its three rows only b has a changed `Row`.
    EXPECT_EQ(*log, (std::vector<std::string>{"list", "row b"}));
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"a v0 s0", "b v1 s0", "c v0 s0"}));

    // A row that read a changed signal renders even though its properties are equal; the list
    // does not.
    log->clear();
    shared.set(5);
    settle();
    EXPECT_EQ(*log, (std::vector<std::string>{"row a", "row b", "row c"}));

    // Moving keyed rows moves them without rendering them.
    log->clear();
    rows.update([](auto& v) { std::swap(v[0], v[2]); });
    settle();
    EXPECT_EQ(*log, std::vector<std::string>{"list"});
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"c v0 s5", "b v1 s5", "a v0 s5"}));
}

TEST_F(UiTest, KeyedRowsKeepTheirLocalStateWhenMoved) {
    auto log = make_log();
    Signal<std::vector<std::string>> names{{"x", "y"}};
    auto list = [](Scope&, Signal<std::vector<std::string>> ns, Log l) {
        std::vector<Node> rows;
        for (const auto& n : ns.get())
            rows.push_back(component(Counter, n, l).key(n));
        return el("div", {}, std::move(rows));
    };
    // Unary plus turns the captureless lambda into a plain function pointer, the same form in
    // which Counter is passed.
    runtime.mount(component(+list, names, log));
    ASSERT_TRUE(host.click(".y"));
    names.set({"y", "x"});
    settle();
    EXPECT_EQ(texts("button"), (std::vector<std::string>{"y:1 r2", "x:0 r1"}));
}

TEST_F(UiTest, EffectRunsAfterRenderAndAgainOnlyWhenWhatItReadChanges) {
    auto log = make_log();
    Signal<int> source{1}, unrelated{0};
    // Mounting renders with `doubled` at 0, then the effect reads 1 and writes 2, which causes the
    // second render. That render does not repeat the effect, as `source` is unchanged.
    runtime.mount(component(Echo, source, unrelated, log));
    // The effect's write re-renders within the same flush: one batch shows the settled state.
    EXPECT_EQ(*log, (std::vector<std::string>{"render 0", "effect 1", "render 2"}));
    EXPECT_EQ(host.apply_count(), 1u);
    EXPECT_EQ(texts("p"), std::vector<std::string>{"2"});

    log->clear();
    unrelated.set(1);
    settle();
    EXPECT_EQ(*log, std::vector<std::string>{"render 2"});

    log->clear();
    source.set(4);
    settle();
    // The effect comes first here: Echo's render never reads `source`, so only the write of 4 * 2
    // makes it render.
    EXPECT_EQ(*log, (std::vector<std::string>{"effect 4", "render 8"}));
    EXPECT_EQ(texts("p"), std::vector<std::string>{"8"});
}

TEST_F(UiTest, EffectsOfARemovedComponentNeverRun) {
    auto log = make_log();
    Signal<int> source{1}, unrelated{0};
    Signal<bool> show{true};
    auto holder = [](Scope&, Signal<bool> sh, Signal<int> src, Signal<int> un, Log l) {
        return sh.get() ? component(Echo, src, un, l) : none();
    };
    runtime.mount(component(+holder, show, source, unrelated, log));
    log->clear();
    source.set(2);   // the effect is due...
    show.set(false); // ...but its component goes in the same flush
    settle();
    // The message is evaluated only on failure, when the log has a first entry to show.
    EXPECT_TRUE(log->empty()) << (*log)[0];
}

TEST_F(UiTest, TaskOwnedByTheScopeFinishesWhileTheComponentStays) {
    Signal<bool> show{true};
    Signal<std::string> answer{""};
    runtime.mount(component(Holder, show, answer));
    ASSERT_EQ(host.pending_evaluations(), 1u);
    EXPECT_EQ(host.evaluations()[0].function_body,
              "return window.matchMedia('(prefers-color-scheme: light)').matches;");
    host.answer_evaluate(nlohmann::json(true));
    ASSERT_TRUE(run_until([&] { return !answer.peek().empty(); }));
    EXPECT_EQ(answer.peek(), "true");
}

TEST_F(UiTest, TaskIsCancelledWhenItsComponentGoesAway) {
    Signal<bool> show{true};
    Signal<std::string> answer{""};
    runtime.mount(component(Holder, show, answer));
    ASSERT_EQ(host.pending_evaluations(), 1u);

    show.set(false);
    settle();
    EXPECT_EQ(host.pending_evaluations(), 0u) << "the wait was withdrawn";

    // An answer now has nobody to resume; a later task gets it instead.
    host.answer_evaluate(nlohmann::json(true));
    bool waited = false;
    // The flag is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would die with this temporary lambda. The 20 ms wait keeps the main loop turning,
    // so a wrongly resumed task would have time to write `answer`.
    auto later = start([](bool& flag) -> Task<void> {
        co_await sleep_for(20ms);
        flag = true;
    }(waited));
    ASSERT_TRUE(run_until([&] { return waited; }));
    EXPECT_EQ(answer.peek(), "");

    // The new instance asks again and receives the answer left over from above, so no second one
    // is given.
    show.set(true);
    settle();
    ASSERT_TRUE(run_until([&] { return !answer.peek().empty(); }));
    EXPECT_EQ(answer.peek(), "true");
}

TEST_F(UiTest, TaskIsCancelledAfterTheAnswerWasPostedButBeforeItResumed) {
    Signal<bool> show{true};
    Signal<std::string> answer{""};
    runtime.mount(component(Holder, show, answer));
    host.answer_evaluate(quill::fail("no page"));
    // The resumption is queued on the main loop; the component goes first.
    show.set(false);
    // The removal must be applied before the main loop turns; otherwise the queued resumption
    // would run first and set `answer` to "error: no page".
    runtime.flush();
    bool waited = false;
    auto later = start([](bool& flag) -> Task<void> {
        co_await sleep_for(20ms);
        flag = true;
    }(waited));
    ASSERT_TRUE(run_until([&] { return waited; }));
    EXPECT_EQ(answer.peek(), "");
}

TEST_F(UiTest, TaskErrorsReachTheTask) {
    Signal<bool> show{true};
    Signal<std::string> answer{""};
    runtime.mount(component(Holder, show, answer));
    host.answer_evaluate(quill::fail("Evaluation failed"));
    ASSERT_TRUE(run_until([&] { return !answer.peek().empty(); }));
    EXPECT_EQ(answer.peek(), "error: Evaluation failed");
}

namespace {

// Shaped like the root: a style element, then one of two screens chosen by a signal.
Node Items(Scope&, Signal<std::vector<std::string>> items) {
    std::vector<Node> out;
    for (const auto& i : items.get())
        out.push_back(el("li", {}, i));
    // A fragment adds no element of its own, so these items become direct siblings of the "end"
    // item in Setup's list.
    return fragment(std::move(out));
}

Node Setup(Scope& s, Signal<std::vector<std::string>> items) {
    // A string literal must give a signal that owns a `std::string`, not one holding a `const
    // char*`; the assertion below checks this at compile time.
    auto local = s.use_signal("setup");
    static_assert(std::is_same_v<decltype(local), Signal<std::string>>);
    return el("ul", {cls(local.get())}, component(Items, items), el("li", {cls("last")}, "end"));
}

Node Main(Scope&) {
    return el("main", {}, "main");
}

Node Root(Scope&, Signal<bool> configured, Signal<std::vector<std::string>> items) {
    return fragment(el("style", {}, "body{}"),
                    configured.get() ? component(Main) : component(Setup, items));
}

} // namespace

TEST_F(UiTest, RootSwitchesScreensInPlaceAndGroupsGrowBeforeTheirNextSibling) {
    Signal<bool> configured{false};
    Signal<std::vector<std::string>> items{{}};
    runtime.mount(component(Root, configured, items));
    EXPECT_EQ(host.inner_html(BODY_NODE),
              R"(<style>body{}</style><ul class="setup"><li class="last">end</li></ul>)");

    // Only the inner component renders; its nodes still land before "end".
    items.set({"a", "b"});
    settle();
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"a", "b", "end"}));
    items.set({"c"});
    settle();
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"c", "end"}));

    configured.set(true);
    settle();
    EXPECT_EQ(host.inner_html(BODY_NODE), "<style>body{}</style><main>main</main>");
    configured.set(false);
    settle();
    // Setup is mounted afresh, but `items` belongs to the test and still holds "c".
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"c", "end"}));
    EXPECT_TRUE(host.query("ul.setup"));
}
