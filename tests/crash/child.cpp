/*
 * Runs one operation in a forked process that reports through a pipe: R before the operation, then
 * S, or E with the error message. The parent must call wait_started first, because it takes the R
 * off the pipe, and finish last, because it reaps the child and reads the rest.
 */
#include "crash/child.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quill::crash {

namespace {

void write_fully(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

Child::Child(const World& world, const Round& round, const std::function<void()>& prepare) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::close(fds[0]);
        prepare();
        write_fully(fds[1], "R");
        auto result = run_op(world, round);
        write_fully(fds[1], result ? std::string("S") : "E" + result.error().message);
        ::_exit(0);
    }
    ::close(fds[1]);
    read_fd_ = fds[0];
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (read_fd_ >= 0)
        ::close(read_fd_);
}

void Child::wait_started() {
    char c = 0;
    while (::read(read_fd_, &c, 1) < 0 && errno == EINTR) {
    }
}

// Until finish reaps the child its pid stays taken, so a kill that comes after its end hits no
// other process.
void Child::kill_now() {
    ::kill(pid_, SIGKILL);
}

std::optional<std::string> Child::finish() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling a pid that may belong to another process by now.
    pid_ = -1;
    std::string report;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report.append(buffer, static_cast<size_t>(n));
    }
    if (report.empty())
        return std::nullopt;
    return report[0] == 'S' ? std::string() : report.substr(1);
}

} // namespace quill::crash
