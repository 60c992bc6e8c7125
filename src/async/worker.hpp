#pragma once

// Work too long for the main loop, run on a thread of its own.

#include <coroutine>
#include <functional>
#include <glib.h>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace quill::async {

// Awaiting it runs `work` on a new thread and resumes the awaiting coroutine on the main loop with
// its result. `work` must touch nothing the main loop uses. Cancelling the awaiting task lets the
// thread finish and drops its result unseen. Name it before awaiting it: GCC 12 destroys an
// awaited temporary that owns a callable twice.
template <typename T>
class OnWorker {
  public:
    explicit OnWorker(std::function<T()> work) : work_(std::move(work)) {}
    OnWorker(const OnWorker&) = delete;
    OnWorker& operator=(const OnWorker&) = delete;
    // The main loop alone reads `waiting`, so the thread needs no lock to see it cleared.
    ~OnWorker() {
        if (shared_)
            shared_->waiting = {};
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        shared_ = std::make_shared<Shared>();
        shared_->waiting = h;
        std::thread([shared = shared_, work = std::move(work_)] {
            shared->result.emplace(work());
            // g_idle_add hands the result over to the main loop's thread with a lock.
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &OnWorker::deliver,
                            new std::shared_ptr<Shared>(shared), &OnWorker::forget);
        }).detach();
    }
    T await_resume() { return std::move(*shared_->result); }

  private:
    struct Shared {
        std::optional<T> result;
        std::coroutine_handle<> waiting;
    };

    static gboolean deliver(gpointer data) {
        const std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(data);
        if (auto h = std::exchange(shared->waiting, {}))
            h.resume();
        return G_SOURCE_REMOVE;
    }
    static void forget(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

    std::function<T()> work_;
    std::shared_ptr<Shared> shared_;
};

} // namespace quill::async
