#include "async/process.hpp"

#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace quill::async {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void own_process_group(gpointer) {
    setpgid(0, 0);
}

void reap_quietly(GPid pid, gint, gpointer) {
    g_spawn_close_pid(pid);
}

} // namespace

RunProcess::~RunProcess() {
    if (error_fd_ >= 0)
        close(error_fd_);
    if (timer_ != 0)
        g_source_remove(timer_);
    if (watch_ == 0)
        return;
    g_source_remove(watch_);
    kill_group();
    // Nobody waits for it any more, but it must not stay a zombie.
    g_child_watch_add(pid_, &reap_quietly, nullptr);
}

bool RunProcess::await_suspend(std::coroutine_handle<> h) {
    if (request_.argv.empty()) {
        outcome_ = ProcessOutcome{ProcessEnd::NotStarted, 0, "No program to run"};
        return false;
    }
    std::vector<gchar*> argv;
    argv.reserve(request_.argv.size() + 1);
    for (auto& arg : request_.argv)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<gchar*> envp;
    envp.reserve(request_.environment.size() + 1);
    for (auto& entry : request_.environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_CHILD_INHERITS_STDIN);
    const gchar* cwd = request_.working_dir.empty() ? nullptr : request_.working_dir.c_str();
    // A file in memory rather than a pipe: nothing needs draining while the child runs, and what
    // it holds is read once it has ended.
    if (request_.capture_error_output)
        error_fd_ = memfd_create("child-stderr", MFD_CLOEXEC);
    if (!g_spawn_async_with_fds(cwd, argv.data(), envp.data(), flags, &own_process_group, nullptr,
                                &pid_, -1, -1, error_fd_, &error)) {
        outcome_ = ProcessOutcome{ProcessEnd::NotStarted, 0, error->message};
        g_error_free(error);
        return false;
    }
    // Also from this side, so that a kill right away already finds the group.
    setpgid(pid_, pid_);

    handle_ = h;
    watch_ = g_child_watch_add(pid_, &RunProcess::on_exit, this);
    const auto limit = request_.time_limit.count() < 0 ? 0 : request_.time_limit.count();
    timer_ = g_timeout_add(static_cast<guint>(limit), &RunProcess::on_time_limit, this);
    return true;
}

void RunProcess::on_exit(GPid pid, gint status, gpointer self) {
    auto* p = static_cast<RunProcess*>(self);
    p->watch_ = 0;
    if (p->timer_ != 0)
        g_source_remove(std::exchange(p->timer_, 0));
    g_spawn_close_pid(pid);
    if (p->timed_out_)
        p->outcome_ = ProcessOutcome{ProcessEnd::TimedOut, 0};
    else if (WIFEXITED(status))
        p->outcome_ = ProcessOutcome{ProcessEnd::Exited, WEXITSTATUS(status)};
    else
        p->outcome_ =
            ProcessOutcome{ProcessEnd::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    if (p->error_fd_ >= 0) {
        std::string kept(ERROR_OUTPUT_LIMIT, '\0');
        const ssize_t got = pread(p->error_fd_, kept.data(), kept.size(), 0);
        kept.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        p->outcome_.error_output = std::move(kept);
    }
    // The resumed code may destroy `p`; touch nothing after this.
    std::exchange(p->handle_, {}).resume();
}

gboolean RunProcess::on_time_limit(gpointer self) {
    auto* p = static_cast<RunProcess*>(self);
    // The source ends with this callback, so on_exit must not remove it again.
    p->timer_ = 0;
    p->timed_out_ = true;
    p->kill_group();
    return G_SOURCE_REMOVE;
}

// A negative pid addresses the whole process group; if that fails, the child alone is killed.
void RunProcess::kill_group() const {
    if (kill(-pid_, SIGKILL) != 0)
        kill(pid_, SIGKILL);
}

} // namespace quill::async
