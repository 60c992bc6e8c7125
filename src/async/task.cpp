/*
 * Resumes suspended coroutines from one-shot GLib idle and timeout sources, and drives the main
 * context for callers without a loop. In both awaitables source_ is nonzero only while a callback
 * is pending, which tells the destructor whether there is a source to remove.
 */
#include "async/task.hpp"

namespace quill::async {

// A second post replaces a pending one, so only the latest handle is resumed.
void Resumer::post(std::coroutine_handle<> h) {
    withdraw();
    handle_ = h;
    source_ = g_idle_add(&Resumer::on_idle, this);
}

void Resumer::withdraw() noexcept {
    if (source_ != 0)
        g_source_remove(std::exchange(source_, 0));
}

gboolean Resumer::on_idle(gpointer self) {
    auto* r = static_cast<Resumer*>(self);
    r->source_ = 0;
    // The resumed code may destroy `r`; touch nothing after this.
    std::exchange(r->handle_, {}).resume();
    return G_SOURCE_REMOVE;
}

Sleep::~Sleep() {
    if (source_ != 0)
        g_source_remove(source_);
}

void Sleep::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    source_ = g_timeout_add(static_cast<guint>(delay_.count()), &Sleep::on_timeout, this);
}

gboolean Sleep::on_timeout(gpointer self) {
    auto* s = static_cast<Sleep*>(self);
    // Cleared before resuming, since the resumed code may destroy this object.
    s->source_ = 0;
    s->handle_.resume();
    return G_SOURCE_REMOVE;
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto* ctx = g_main_context_default();
    bool expired = false;
    // A timer wakes the blocking iteration when the time is up.
    const guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(ctx, TRUE);
    // An expired timer has removed itself; a live one still points at the local `expired`.
    if (!expired)
        g_source_remove(timer);
    // Asked again, as the condition may have come true in the iteration that expired.
    return done();
}

} // namespace quill::async
