/*
 * Pins down which signal writes lead to a render and what then reaches the page. A small component
 * reads some signals, peeks at another and logs each of its renders; the fixture mounts it on the
 * headless host. The tests write to the signals, ask the runtime whether a flush is pending, let
 * it flush, and compare render counts, page text and the number of batches applied.
 */
#include "ui_test_support.hpp"

using namespace quill::ui;
using namespace quill::ui::testing;

namespace {

// Shows `a` always, `b` or `c` depending on `use_b`, and peeks at `d`.
Node Reader(Scope&, Signal<int> a, Signal<int> b, Signal<int> c, Signal<bool> use_b, Signal<int> d,
            Log log) {
    log->push_back("render");
    // A render reads either b or c, never both, so the signals it subscribes to depend on use_b.
    const int second = use_b.get() ? b.get() : c.get();
    return el("p", {},
              std::to_string(a.get()) + "/" + std::to_string(second) + "/" +
                  std::to_string(d.peek()));
}

struct Signals {
    Signal<int> a{1}, b{2}, c{3};
    Signal<bool> use_b{true};
    Signal<int> d{4};
    Log log = make_log();
};

class SignalTest : public UiTest {
  protected:
    void SetUp() override {
        runtime.mount(component(Reader, s.a, s.b, s.c, s.use_b, s.d, s.log));
        // Mounting has already rendered once; dropping that entry makes renders() count just what
        // a test causes.
        s.log->clear();
    }
    std::size_t renders() const { return s.log->size(); }
    Signals s;
};

} // namespace

TEST(Signal, HandlesShareTheValueAndCompareByIdentity) {
    Signal<std::string> one{"x"};
    Signal<std::string> copy = one;
    Signal<std::string> other{"x"};
    copy.set("y");
    EXPECT_EQ(one.peek(), "y");
    EXPECT_EQ(one, copy);
    EXPECT_FALSE(one == other);
    one.update([](std::string& v) { v += "z"; });
    EXPECT_EQ(copy.get(), "yz"); // an untracked read outside any render
}

TEST_F(SignalTest, ReadInARenderSubscribesAndPeekDoesNot) {
    EXPECT_EQ(texts("p"), std::vector<std::string>{"1/2/4"});

    // The new d stays off the page until another signal causes a render: 40 shows up below once a
    // changes.
    s.d.set(40);
    EXPECT_FALSE(runtime.flush_pending());
    s.c.set(30); // not read while use_b holds
    EXPECT_FALSE(runtime.flush_pending());

    s.a.set(10);
    EXPECT_TRUE(runtime.flush_pending());
    settle();
    EXPECT_EQ(renders(), 1u);
    EXPECT_EQ(texts("p"), std::vector<std::string>{"10/2/40"});
}

TEST_F(SignalTest, EachRenderRecollectsItsSubscriptions) {
    s.use_b.set(false);
    settle();
    EXPECT_EQ(texts("p"), std::vector<std::string>{"1/3/4"});
    s.log->clear();

    s.b.set(20); // no longer read
    EXPECT_FALSE(runtime.flush_pending());
    s.c.set(30);
    settle();
    EXPECT_EQ(renders(), 1u);
    EXPECT_EQ(texts("p"), std::vector<std::string>{"1/30/4"});
}

TEST_F(SignalTest, WriteOfAnEqualValueNotifiesNobody) {
    const auto applies = host.apply_count();
    const auto version = s.a.version();
    // Three ways to write 1 over 1: set and update compare the values, while modify goes by the
    // flag its callback returns.
    s.a.set(1);
    s.a.update([](int& v) { v = 1; });
    // An edit in place that says it changed nothing is taken at its word.
    s.a.modify([](int& v) {
        v = 1;
        return false;
    });
    EXPECT_EQ(s.a.version(), version);
    EXPECT_FALSE(runtime.flush_pending());
    runtime.flush();
    EXPECT_EQ(renders(), 0u);
    EXPECT_EQ(host.apply_count(), applies);

    s.a.modify([](int& v) {
        v = 7;
        return true;
    });
    EXPECT_EQ(s.a.version(), version + 1);
    EXPECT_TRUE(runtime.flush_pending());
    runtime.flush();
    EXPECT_EQ(renders(), 1u);
}

TEST_F(SignalTest, WritesOfOneTurnAreFlushedTogether) {
    const auto applies = host.apply_count();
    const auto version = s.a.version();
    // Both writes raise the version, yet the single render that follows sees just the 6.
    s.a.set(5);
    s.a.set(6);
    EXPECT_EQ(s.a.version(), version + 2);
    s.b.set(7);
    s.use_b.set(false);
    s.use_b.set(true);
    EXPECT_EQ(renders(), 0u) << "nothing renders before the idle flush";
    settle();
    EXPECT_EQ(renders(), 1u);
    EXPECT_EQ(host.apply_count(), applies + 1);
    EXPECT_EQ(texts("p"), std::vector<std::string>{"6/7/4"});
    // Back to the original value within one turn: a render that changes nothing sends nothing.
    s.a.set(8);
    // Each write is compared with the value held at that moment, so 6 to 8 and 8 to 6 both count
    // as changes; it is the unchanged output that keeps a batch from being sent.
    s.a.set(6);
    settle();
    EXPECT_EQ(host.apply_count(), applies + 1);
}
