#include "state/file_io.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::state {

namespace {

// Closes a descriptor on every path out of a function.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so that a failing close can be reported.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_os(errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::string random_suffix() {
    static constexpr std::string_view ALPHABET =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 6> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(bytes.size())) {
        // No entropy yet (early boot): the O_EXCL retry loop still keeps names unique.
        static std::uint64_t counter = 0;
        std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                             reinterpret_cast<std::uintptr_t>(&counter);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += ALPHABET[b % ALPHABET.size()];
    return out;
}

// ".<name>.tmp-XXXXXX": hidden, and ending in neither ".md" nor ".json", so no reader lists it.
std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    // Keeps the temporary name within NAME_MAX however long the target's name is.
    std::string name = target.filename().string().substr(0, 200);
    return target.parent_path() / ("." + name + ".tmp-" + random_suffix());
}

// Where a symlink chain at `path` ends; `path` itself when it is no link. Relative link texts are
// taken from the link's own directory, as the kernel does. A failing readlink (no such file, no
// access) ends the walk: the write then meets and reports the same condition.
Result<std::filesystem::path> final_target(std::filesystem::path path) {
    // The kernel's own limit on links in one lookup.
    constexpr int MAX_LINKS = 40;
    std::array<char, PATH_MAX> buffer{};
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) == buffer.size())
            return path;
        std::filesystem::path link(std::string(buffer.data(), static_cast<size_t>(n)));
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return fail_os(ELOOP);
}

bool rename_noreplace_unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

} // namespace

namespace {

// O_NONBLOCK: a FIFO named like a post must not stall the UI thread waiting for a writer. It
// changes nothing for regular files.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

Result<std::string> read_whole(int raw_fd) {
    Fd fd(raw_fd);
    if (fd.get() < 0)
        return fail_os(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail_os(errno);
    if (S_ISDIR(st.st_mode))
        return fail_os(EISDIR);

    // One read of the size fstat gave; pseudo-files report 0 and are read until the end.
    std::string out;
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 4096;
    out.resize(capacity);
    size_t used = 0;
    for (;;) {
        if (used == out.size())
            out.resize(out.size() * 2);
        ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_os(errno);
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
        // A regular file that delivered the size fstat announced is taken as whole, which saves a
        // read for the end of file; one that grows meanwhile is read as it was at the fstat.
        if (S_ISREG(st.st_mode) && st.st_size > 0 && used == static_cast<size_t>(st.st_size))
            break;
    }
    out.resize(used);
    return out;
}

} // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
    return read_whole(::open(path.c_str(), READ_FLAGS));
}

Result<std::string> read_text_file_at(int dir_fd, const char* name) {
    return read_whole(::openat(dir_fd, name, READ_FLAGS));
}

namespace {

// Length of the valid UTF-8 sequence at p (of at most `left` bytes), or 0 when it is invalid; for
// an invalid one, *valid_prefix tells how many bytes form the start of a well-formed sequence.
int utf8_sequence_length(const unsigned char* p, std::ptrdiff_t left, int* valid_prefix) {
    unsigned char c = *p;
    *valid_prefix = 0;
    if (c < 0x80)
        return 1;
    int extra;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        if (c == 0xF0)
            lo = 0x90; // overlong
        else if (c == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    *valid_prefix = 1;
    if (left < 2 || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i <= extra; ++i) {
        *valid_prefix = i;
        if (left <= i || (p[i] & 0xC0) != 0x80)
            return 0;
    }
    return extra + 1;
}

// Skips eight ASCII bytes at a time, the common case in post files.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        p += 8;
    }
    return p;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        p = skip_ascii(p, end);
        if (p == end)
            break;
        int prefix;
        int len = utf8_sequence_length(p, end - p, &prefix);
        if (len == 0)
            return false;
        p += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* p = begin;
    const auto* end = p + bytes.size();
    while (p < end) {
        int prefix;
        int len = utf8_sequence_length(p, end - p, &prefix);
        if (len > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            p += prefix > 0 ? prefix : 1;
        }
    }
    return out;
}

Result<void> write_file_atomic(const std::filesystem::path& named, std::string_view data,
                               Existing existing, mode_t mode) {
    // The rename then happens in the target's own directory, the only place it can be atomic.
    const std::filesystem::path target =
        existing == Existing::ReplaceThroughLinks ? TRY(final_target(named)) : named;
    std::filesystem::path temp;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_path_for(target);
        raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (raw_fd >= 0 || errno != EEXIST)
            break;
    }
    if (raw_fd < 0)
        return fail_os(errno);
    Fd fd(raw_fd);

    auto discard = [&](int err) {
        ::unlink(temp.c_str());
        return fail_os(err);
    };

    if (auto written = write_all(fd.get(), data); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::fsync(fd.get()) != 0)
        return discard(errno);
    if (fd.close() != 0)
        return discard(errno);

    if (existing != Existing::Refuse) {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            return discard(errno);
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
               0) {
        int err = errno;
        if (!rename_noreplace_unsupported(err))
            return discard(err);
        // File systems without RENAME_NOREPLACE: link() refuses an existing name just as
        // atomically.
        if (::link(temp.c_str(), target.c_str()) != 0)
            return discard(errno);
        ::unlink(temp.c_str());
    }

    // Makes the rename itself durable; the new content is in place whatever this says.
    std::filesystem::path dir = target.parent_path();
    Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0)
        ::fsync(dir_fd.get());
    return {};
}

} // namespace quill::state
