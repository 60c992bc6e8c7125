#include "async/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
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
    close_pipes();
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
    const auto flags = static_cast<GSpawnFlags>(
        G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
        (request_.close_stdin ? G_SPAWN_STDIN_FROM_DEV_NULL : G_SPAWN_CHILD_INHERITS_STDIN));
    const gchar* cwd = request_.working_dir.empty() ? nullptr : request_.working_dir.c_str();
    const bool capture = request_.capture_output;
    if (!g_spawn_async_with_pipes(cwd, argv.data(), envp.data(), flags, &own_process_group, nullptr,
                                  &pid_, nullptr, capture ? &pipes_[0] : nullptr,
                                  capture ? &pipes_[1] : nullptr, &error)) {
        outcome_ = ProcessOutcome{ProcessEnd::NotStarted, 0, error->message};
        g_error_free(error);
        return false;
    }
    for (int i = 0; i < 2 && capture; ++i) {
        fcntl(pipes_[i], F_SETFL, fcntl(pipes_[i], F_GETFL) | O_NONBLOCK);
        pipe_watches_[i] = g_unix_fd_add(pipes_[i], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                                         &RunProcess::on_readable, this);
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
    // What it wrote before it ended is in the pipes; a child it left behind may keep them open,
    // so they are read as they stand, not to their end.
    for (int i = 0; i < 2; ++i)
        if (p->pipes_[i] >= 0)
            p->drain(i);
    p->close_pipes();
    auto output = std::move(p->outcome_.output);
    auto errors = std::move(p->outcome_.errors);
    if (p->timed_out_)
        p->outcome_ = ProcessOutcome{ProcessEnd::TimedOut, 0};
    else if (WIFEXITED(status))
        p->outcome_ = ProcessOutcome{ProcessEnd::Exited, WEXITSTATUS(status)};
    else
        p->outcome_ =
            ProcessOutcome{ProcessEnd::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    p->outcome_.output = std::move(output);
    p->outcome_.errors = std::move(errors);
    // The resumed code may destroy `p`; touch nothing after this.
    std::exchange(p->handle_, {}).resume();
}

gboolean RunProcess::on_time_limit(gpointer self) {
    auto* p = static_cast<RunProcess*>(self);
    p->timer_ = 0;
    p->timed_out_ = true;
    p->kill_group();
    return G_SOURCE_REMOVE;
}

gboolean RunProcess::on_readable(gint fd, GIOCondition, gpointer self) {
    auto* p = static_cast<RunProcess*>(self);
    const int which = fd == p->pipes_[0] ? 0 : 1;
    if (p->drain(which))
        return G_SOURCE_CONTINUE;
    p->pipe_watches_[which] = 0;
    close(std::exchange(p->pipes_[which], -1));
    return G_SOURCE_REMOVE;
}

bool RunProcess::drain(int which) {
    std::string& into = which == 0 ? outcome_.output : outcome_.errors;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(pipes_[which], buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, std::min(static_cast<std::size_t>(n), MAX_CAPTURED - into.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void RunProcess::close_pipes() {
    for (int i = 0; i < 2; ++i) {
        if (pipe_watches_[i] != 0)
            g_source_remove(std::exchange(pipe_watches_[i], 0));
        if (pipes_[i] >= 0)
            close(std::exchange(pipes_[i], -1));
    }
}

void RunProcess::kill_group() const {
    if (kill(-pid_, SIGKILL) != 0)
        kill(pid_, SIGKILL);
}

} // namespace quill::async
