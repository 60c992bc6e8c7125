#include "async/task.hpp"
#include "async/worker.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <utility>

using namespace quill::async;
using namespace std::chrono_literals;

// The work runs on another thread while the main loop goes on; what comes after it runs on the
// main loop's thread with the work's result.
TEST(OnWorker, RunsTheWorkOffTheLoopAndResumesOnIt) {
    const std::thread::id main = std::this_thread::get_id();
    std::latch release(1);
    std::thread::id worked_on;
    std::thread::id resumed_on;
    std::string got;
    // Named, so that the frame's references outlive the statement.
    auto body = [&]() -> Task<void> {
        OnWorker<std::string> work([&] {
            worked_on = std::this_thread::get_id();
            release.wait();
            return std::string("rendered");
        });
        got = co_await work;
        resumed_on = std::this_thread::get_id();
    };
    auto running = start(body());
    // The work is held, yet the loop still runs other things.
    bool ticked = false;
    auto tick = [](bool& flag) -> Task<void> {
        co_await sleep_for(1ms);
        flag = true;
    };
    EXPECT_TRUE(block_on(tick(ticked)));
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(running.done());
    release.count_down();
    ASSERT_TRUE(run_until([&] { return running.done(); }));
    EXPECT_EQ(got, "rendered");
    EXPECT_NE(worked_on, main);
    EXPECT_EQ(resumed_on, main);
}

// What a work returns, telling when the last copy of it is gone.
struct Tracked {
    std::atomic<bool>* gone;
    explicit Tracked(std::atomic<bool>* flag) : gone(flag) {}
    Tracked(Tracked&& other) noexcept : gone(std::exchange(other.gone, nullptr)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (gone)
            *gone = true;
    }
};

// A task cancelled while its work runs is never resumed: the result is dropped on delivery.
TEST(OnWorker, ACancelledTaskDropsTheResult) {
    std::latch release(1);
    std::atomic<bool> dropped = false;
    bool resumed = false;
    auto body = [&]() -> Task<void> {
        OnWorker<Tracked> work([&] {
            release.wait();
            return Tracked(&dropped);
        });
        (void)co_await work;
        resumed = true;
    };
    auto running = start(body());
    running.cancel();
    release.count_down();
    ASSERT_TRUE(run_until([&] { return dropped.load(); }));
    EXPECT_FALSE(resumed);
}
