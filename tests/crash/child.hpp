#pragma once

#include "crash/world.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quill::crash {

// A forked child running one operation. It reports through a pipe when it starts the operation
// and how the operation ended, so that the parent can kill it in between.
class Child {
  public:
    // `prepare` runs in the child before the operation (limits, signal handlers, user change).
    Child(const World& world, const Round& round, const std::function<void()>& prepare);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Blocks until the child is about to run the operation.
    void wait_started();
    void kill_now();
    // Waits for the child's end: the operation's result ("" for success, else its message) when
    // it finished, none when it was killed first.
    std::optional<std::string> finish();

  private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
};

} // namespace quill::crash
