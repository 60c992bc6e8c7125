/*
 * Checks lazy coroutine tasks on the main loop: start runs a task up to its first suspension,
 * block_on and run_until turn the loop, and cancel tears down the suspended frames at once. The
 * coroutines write to locals of the test through references, so those locals are declared before
 * the running handle and outlive it.
 */
#include "async/task.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::async;
using namespace std::chrono_literals;

namespace {

Task<int> answer_after(std::chrono::milliseconds delay, int value) {
    co_await sleep_for(delay);
    co_return value;
}

Task<std::string> nested() {
    int a = co_await answer_after(1ms, 20);
    int b = co_await answer_after(1ms, 22);
    co_return std::to_string(a + b);
}

// Records its destruction, so a test can see that a cancelled frame was torn down.
struct Witness {
    std::vector<std::string>* log;
    std::string name;
    ~Witness() { log->push_back(name + " destroyed"); }
};

} // namespace

TEST(Task, NestedTasksReturnValuesThroughTheMainLoop) {
    EXPECT_EQ(block_on(nested()), std::optional<std::string>("42"));
}

TEST(Task, TaskDoesNotStartUntilStartedOrAwaited) {
    bool ran = false;
    auto body = [](bool& flag) -> Task<void> {
        flag = true;
        co_return;
    };
    auto task = body(ran);
    EXPECT_FALSE(ran);
    auto running = start(std::move(task));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(running.done());
}

TEST(Task, CancellingDestroysEveryFrameAndNothingResumes) {
    std::vector<std::string> log;
    auto inner = [](std::vector<std::string>& out) -> Task<int> {
        Witness w{&out, "inner"};
        co_await sleep_for(20ms);
        out.push_back("inner resumed");
        co_return 1;
    };
    auto outer = [&](std::vector<std::string>& out) -> Task<void> {
        Witness w{&out, "outer"};
        co_await inner(out);
        out.push_back("outer resumed");
    };
    auto running = start(outer(log));
    EXPECT_FALSE(running.done());
    running.cancel();
    // The awaited frame goes first, and neither "resumed" line may appear.
    EXPECT_EQ(log, (std::vector<std::string>{"inner destroyed", "outer destroyed"}));

    // The timer of the cancelled sleep is gone: waiting past it resumes nothing.
    bool waited = false;
    // The closure is a temporary that dies at the end of this statement while its coroutine
    // sleeps, so the flag is a parameter, kept in the frame, and not a capture.
    auto later = start([](bool& flag) -> Task<void> {
        // 60 ms outlasts the cancelled 20 ms sleep, so a timer left behind would fire before this
        // one.
        co_await sleep_for(60ms);
        flag = true;
    }(waited));
    EXPECT_TRUE(run_until([&] { return waited; }));
    EXPECT_EQ(log.size(), 2u);
}

TEST(Task, ResumerPostsResumptionAndWithdrawsIt) {
    struct Post {
        Resumer* resumer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { resumer->post(h); }
        void await_resume() const noexcept {}
    };
    int resumed = 0;
    auto body = [](Resumer& r, int& count) -> Task<void> {
        co_await Post{&r};
        ++count;
    };

    Resumer first;
    auto a = start(body(first, resumed));
    EXPECT_EQ(resumed, 0) << "resumption waits for the main loop";
    EXPECT_TRUE(run_until([&] { return a.done(); }));
    EXPECT_EQ(resumed, 1);

    {
        Resumer second;
        auto b = start(body(second, resumed));
        EXPECT_TRUE(second.pending());
        b.cancel();
        // Cancelling has destroyed the frame, so the posted handle must be taken back before the
        // loop runs again.
        second.withdraw();
    }
    // The condition never holds, so the loop turns for the full 30 ms and a resumption still
    // posted would run.
    EXPECT_FALSE(run_until([] { return false; }, 30ms));
    EXPECT_EQ(resumed, 1);
}
