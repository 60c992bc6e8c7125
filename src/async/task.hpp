#pragma once

// Coroutine tasks resumed on the GLib main loop.
//
// A Task is lazy: it starts when awaited or started with `start`. Cancelling a task is destroying
// its root frame: every frame below it is destroyed too, so each awaitable cancels its pending
// operation in its destructor and nothing resumes afterwards.

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <glib.h>
#include <optional>
#include <utility>

namespace quill::async {

template <typename T = void>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            if (auto next = h.promise().continuation)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    // Errors are values here; an escaping exception is a bug.
    void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() { return std::move(*value); }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() noexcept {}
    void take() noexcept {}
};

} // namespace detail

template <typename T>
class [[nodiscard]] Task {
  public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() noexcept {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const noexcept { return bool(handle_); }
    bool done() const noexcept { return handle_ && handle_.done(); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            Handle child;
            bool await_ready() const noexcept { return !child || child.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
                child.promise().continuation = parent;
                return child;
            }
            T await_resume() { return child.promise().take(); }
        };
        return Awaiter{handle_};
    }

    // For `start` and tests: hand over the frame.
    Handle release() noexcept { return std::exchange(handle_, {}); }

  private:
    explicit Task(Handle h) noexcept : handle_(h) {}
    void reset() noexcept {
        if (handle_)
            std::exchange(handle_, {}).destroy();
    }
    Handle handle_;
};

// A root task that has been started. Destroying it cancels the task at its current wait.
class RunningTask {
  public:
    RunningTask() = default;
    explicit RunningTask(std::coroutine_handle<> h) noexcept : handle_(h) {}
    RunningTask(RunningTask&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    RunningTask& operator=(RunningTask&& o) noexcept {
        if (this != &o) {
            cancel();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
    ~RunningTask() { cancel(); }

    bool done() const noexcept { return !handle_ || handle_.done(); }
    void cancel() noexcept {
        if (handle_)
            std::exchange(handle_, {}).destroy();
    }

  private:
    std::coroutine_handle<> handle_;
};

// Runs the task until its first wait and returns its owner.
template <typename T>
RunningTask start(Task<T> task) {
    auto h = task.release();
    if (!h)
        return {};
    h.resume();
    return RunningTask(h);
}

// Resumes a coroutine from an idle callback of the default main context, so that an operation's
// completion callback never runs the awaiting code on its own stack. Destroying it (with the
// awaitable that owns it) withdraws a pending resumption.
class Resumer {
  public:
    Resumer() = default;
    Resumer(const Resumer&) = delete;
    Resumer& operator=(const Resumer&) = delete;
    ~Resumer() { withdraw(); }

    void post(std::coroutine_handle<> h);
    void withdraw() noexcept;
    bool pending() const noexcept { return source_ != 0; }

  private:
    static gboolean on_idle(gpointer self);
    std::coroutine_handle<> handle_;
    guint source_ = 0;
};

// Waits on the main loop for the given time.
class Sleep {
  public:
    explicit Sleep(std::chrono::milliseconds delay) : delay_(delay) {}
    Sleep(const Sleep&) = delete;
    Sleep& operator=(const Sleep&) = delete;
    ~Sleep();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

  private:
    static gboolean on_timeout(gpointer self);
    std::chrono::milliseconds delay_;
    std::coroutine_handle<> handle_;
    guint source_ = 0;
};

inline Sleep sleep_for(std::chrono::milliseconds delay) {
    return Sleep(delay);
}

// Iterates the default main context until `done` holds or the time runs out; returns `done()`.
// For tests and benchmarks, which have no running main loop of their own.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs a task to completion on the default main context (tests and benchmarks).
template <typename T>
std::optional<T> block_on(Task<T> task,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<T> out;
    auto wrapper = [](Task<T> inner, std::optional<T>& slot) -> Task<void> {
        slot.emplace(co_await std::move(inner));
    };
    auto running = start(wrapper(std::move(task), out));
    run_until([&] { return running.done(); }, limit);
    return out;
}

inline bool block_on(Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto running = start(std::move(task));
    return run_until([&] { return running.done(); }, limit);
}

} // namespace quill::async
