// Interposes the libc calls that file writes go through; the program's own definitions win over
// libc's for the program and for the shared libraries it loads (GIO included).
#undef _FORTIFY_SOURCE
#include "crash/io_shim.hpp"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool injecting = false;
int kill_step = 0;
bool kill_after = false;
int steps = 0;
bool slow = false;
unsigned long calls = 0;

bool interrupt_now() {
    return injecting && calls++ % 2 == 0;
}

// std::filesystem's directory listing (layout detection) does not retry an interrupted open of a
// directory; only network and FUSE file systems ever interrupt one, so directories are spared.
bool interrupt_open_now(int flags) {
    return (flags & O_DIRECTORY) == 0 && interrupt_now();
}

// Wraps one file step: dies before or after it when it is the one chosen.
template <typename Call>
auto step(Call call) {
    const bool chosen = kill_step > 0 && ++steps == kill_step;
    if (chosen && !kill_after)
        ::raise(SIGKILL);
    auto result = call();
    if (chosen)
        ::raise(SIGKILL);
    return result;
}

template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(args, int))
               : 0;
}

} // namespace

void quill::crash::inject_eintr(bool on) {
    injecting = on;
}

void quill::crash::slow_writes(bool on) {
    slow = on;
}

void quill::crash::kill_at_step(int step, bool after) {
    kill_step = step;
    kill_after = after;
    steps = 0;
}

extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
    static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    if (interrupt_now()) {
        errno = EINTR;
        return -1;
    }
    return next(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (interrupt_now()) {
        errno = EINTR;
        return -1;
    }
    if (slow) {
        constexpr size_t SLOW_CHUNK = 4096;
        const timespec nap{0, 20'000};
        ::nanosleep(&nap, nullptr);
        return next(fd, buffer, size < SLOW_CHUNK ? size : SLOW_CHUNK);
    }
    return next(fd, buffer, size);
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    if (interrupt_now()) {
        errno = EINTR;
        return -1;
    }
    return step([&] { return next(fd); });
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    return step([&] { return next(fd); });
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    return step([&] { return next(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    return step([&] { return next(from_dir, from, to_dir, to); });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return step([&] { return next(from_dir, from, to_dir, to, flags); });
}

int link(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("link");
    return step([&] { return next(from, to); });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return step([&] { return next(from_dir, from, to_dir, to, flags); });
}

int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    return step([&] { return next(path); });
}

int unlinkat(int dir_fd, const char* path, int flags) {
    static auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return step([&] { return next(dir_fd, path, flags); });
}

int open(const char* path, int flags, ...) {
    static auto next = real<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (interrupt_open_now(flags)) {
        errno = EINTR;
        return -1;
    }
    return next(path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (interrupt_open_now(flags)) {
        errno = EINTR;
        return -1;
    }
    return next(dir_fd, path, flags, mode);
}

} // extern "C"
