#pragma once

// A child process awaited on the GLib main loop.
//
// The program is looked up in the app's PATH and inherits standard input, output and error, but
// not the app's environment: it gets exactly the one its ProcessSpec gives. It runs in a process
// group of its own so that a kill reaches whatever it started. When the time limit passes, or when
// the awaiting task is cancelled (its frame destroyed), the group is killed; a cancelled wait
// resumes nothing and the child is still reaped.

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <glib.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quill::async {

enum class ProcessEnd {
    Exited,     // `code` is the exit status
    Signalled,  // `code` is the signal number
    TimedOut,   // killed when the time limit passed
    NotStarted, // `error` says why
};

struct ProcessOutcome {
    ProcessEnd end = ProcessEnd::NotStarted;
    int code = 0;
    std::string error{};
    // The start of what the child wrote to its standard error, when its ProcessSpec asked for it.
    std::string error_output{};

    bool operator==(const ProcessOutcome&) const = default;
};

struct ProcessSpec {
    // argv[0] is looked up in PATH.
    std::vector<std::string> argv;
    // Empty: the application's own working directory.
    std::string working_dir{};
    std::chrono::milliseconds time_limit{std::chrono::seconds(120)};
    // The child's whole environment, "NAME=VALUE" entries; none given, none at all.
    std::vector<std::string> environment{};
    // Keeps the first ERROR_OUTPUT_LIMIT bytes of the child's standard error in the outcome
    // instead of passing it to the app's own.
    bool capture_error_output = false;
};

inline constexpr std::size_t ERROR_OUTPUT_LIMIT = 4096;

class RunProcess {
  public:
    explicit RunProcess(ProcessSpec request) : request_(std::move(request)) {}
    RunProcess(const RunProcess&) = delete;
    RunProcess& operator=(const RunProcess&) = delete;
    ~RunProcess();

    bool await_ready() const noexcept { return false; }
    // Starts the child; returns false (resume at once) when it cannot be started.
    bool await_suspend(std::coroutine_handle<> h);
    ProcessOutcome await_resume() { return std::move(outcome_); }

  private:
    static void on_exit(GPid pid, gint status, gpointer self);
    static gboolean on_time_limit(gpointer self);
    void kill_group() const;

    ProcessSpec request_;
    std::coroutine_handle<> handle_;
    ProcessOutcome outcome_;
    GPid pid_ = 0;
    guint watch_ = 0;
    guint timer_ = 0;
    bool timed_out_ = false;
    int error_fd_ = -1;
};

inline RunProcess run_process(ProcessSpec request) {
    return RunProcess(std::move(request));
}

} // namespace quill::async
