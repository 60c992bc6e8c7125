#include "state/file_io.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// ".<name>.quilltide-tmp-XXXXXX": hidden, ending in neither ".md" nor ".json" so that no reader
// lists it, and marked so that a leftover is known for ours.
constexpr std::string_view TEMP_MARKER = ".quilltide-tmp-";
constexpr size_t TEMP_SUFFIX_SIZE = 6;
// Keeps the temporary name within NAME_MAX however long the target's name is.
constexpr size_t TEMP_NAME_KEPT = 200;

std::string temp_prefix_for(std::string_view target_name) {
    std::string prefix = ".";
    prefix += target_name.substr(0, TEMP_NAME_KEPT);
    prefix += TEMP_MARKER;
    return prefix;
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    return target.parent_path() / (temp_prefix_for(target.filename().string()) + random_suffix());
}

// Interrupted calls start again; a file system that reports EINTR must not fail a save.
template <typename Call>
auto retry_on_eintr(Call call) {
    for (;;) {
        auto rc = call();
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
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
// changes nothing for regular files. O_NOCTTY: a link to a terminal does not become ours.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int read_flags(Links links) {
    return links == Links::Refuse ? READ_FLAGS | O_NOFOLLOW : READ_FLAGS;
}

unexpected<Error> refuse(std::string_view why) {
    return fail(std::string(why));
}

// Reads an open file whole, at most `limit` bytes: a larger one fails with TOO_LARGE_TO_OPEN
// after reading one byte more. `regular_only` refuses all but regular files before any read.
Result<std::string> read_bounded(int raw_fd, std::size_t limit, bool regular_only) {
    Fd fd(raw_fd);
    if (fd.get() < 0)
        return fail_os(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail_os(errno);
    // A directory is no file at all, not a refused one.
    if (S_ISDIR(st.st_mode))
        return fail_os(EISDIR);
    const bool regular = S_ISREG(st.st_mode);
    if (regular_only && !regular)
        return refuse(NOT_A_REGULAR_FILE);
    const auto size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (size > limit)
        return refuse(TOO_LARGE_TO_OPEN);

    // One read of the size fstat gave; pseudo-files report 0 and are read until the end. The
    // buffer never grows past one byte beyond the limit.
    std::string out;
    out.resize(std::min(size > 0 ? size : 4096, limit + 1));
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit)
                return refuse(TOO_LARGE_TO_OPEN);
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A FIFO without a writer (or an empty one) has nothing to give yet: it reads empty.
            if (errno == EAGAIN)
                break;
            return fail_os(errno);
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
        // A regular file that delivered the size fstat announced is taken as whole, which saves a
        // read for the end of file; one that grows meanwhile is read as it was at the fstat.
        if (regular && size > 0 && used == size)
            break;
    }
    if (used > limit)
        return refuse(TOO_LARGE_TO_OPEN);
    out.resize(used);
    return out;
}

// An open that met a refused link or a socket found a file that is not one to read.
Result<std::string> read_of_kind(int raw_fd, ReadKind kind, Links links) {
    if (raw_fd < 0 && (errno == ENXIO || (errno == ELOOP && links == Links::Refuse)))
        return refuse(NOT_A_REGULAR_FILE);
    return read_bounded(raw_fd, read_limit(kind), true);
}

} // namespace

bool is_refusal(const Error& error) {
    return error.message == TOO_LARGE_TO_OPEN || error.message == NOT_A_REGULAR_FILE;
}

Result<std::string> read_file_of(const std::filesystem::path& path, ReadKind kind, Links links) {
    const int fd = retry_on_eintr([&] { return ::open(path.c_str(), read_flags(links)); });
    return read_of_kind(fd, kind, links);
}

Result<std::string> read_file_of_at(int dir_fd, const char* name, ReadKind kind, Links links) {
    const int fd = retry_on_eintr([&] { return ::openat(dir_fd, name, read_flags(links)); });
    return read_of_kind(fd, kind, links);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    return read_bounded(retry_on_eintr([&] { return ::open(path.c_str(), READ_FLAGS); }),
                        read_limit(ReadKind::Post), false);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_),
      existing_(other.existing_) {
    other.fd_ = -1;
    other.temp_.clear();
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& named, std::string_view data,
                                      Existing existing, mode_t mode) {
    StagedFile staged;
    staged.existing_ = existing;
    // The rename then happens in the target's own directory, the only place it can be atomic.
    staged.target_ = existing == Existing::ReplaceThroughLinks ? TRY(final_target(named)) : named;
    std::filesystem::path temp;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_path_for(staged.target_);
        raw_fd = retry_on_eintr(
            [&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
        if (raw_fd >= 0 || errno != EEXIST)
            break;
    }
    if (raw_fd < 0)
        return fail_os(errno);
    staged.fd_ = raw_fd;
    staged.temp_ = std::move(temp);
    // Held until the file has its name: the clean-up of leftovers only takes temporary files that
    // no live writer holds. A file system without locks just loses that protection.
    (void)::flock(staged.fd_, LOCK_EX | LOCK_NB);

    TRY(write_all(staged.fd_, data));
    if (retry_on_eintr([&] { return ::fsync(staged.fd_); }) != 0)
        return fail_os(errno);
    return staged;
}

Result<void> StagedFile::commit() {
    if (existing_ != Existing::Refuse) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            return fail_os(errno);
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) !=
               0) {
        int err = errno;
        if (!rename_noreplace_unsupported(err))
            return fail_os(err);
        // File systems without RENAME_NOREPLACE: link() refuses an existing name just as
        // atomically.
        if (::link(temp_.c_str(), target_.c_str()) != 0)
            return fail_os(errno);
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    // The data reached the disk with the fsync before; a close error can add nothing to that (and
    // after EINTR the descriptor is gone all the same).
    ::close(fd_);
    fd_ = -1;

    // Makes the rename itself durable; the new content is in place whatever this says.
    std::filesystem::path dir = target_.parent_path();
    Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0)
        (void)retry_on_eintr([&] { return ::fsync(dir_fd.get()); });
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                               Existing existing, mode_t mode) {
    auto staged = TRY(StagedFile::create(target, data, existing, mode));
    return staged.commit();
}

bool is_temporary_name(std::string_view name) {
    if (!name.starts_with('.') || name.size() < 1 + TEMP_MARKER.size() + TEMP_SUFFIX_SIZE)
        return false;
    const std::string_view suffix = name.substr(name.size() - TEMP_SUFFIX_SIZE);
    const bool alphanumeric = std::ranges::all_of(suffix, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return alphanumeric && name.substr(0, name.size() - TEMP_SUFFIX_SIZE).ends_with(TEMP_MARKER);
}

namespace {

// Whether the leftover `name` in `dir_fd` was left by a writer that is gone: no one holds its
// lock. Where locks are not supported, only an hour-old file counts as abandoned.
bool is_abandoned(int dir_fd, const char* name) {
    constexpr std::time_t ABANDONED_AFTER_SECONDS = 3600;
    Fd fd(retry_on_eintr(
        [&] { return ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    return std::time(nullptr) - st.st_mtime > ABANDONED_AFTER_SECONDS;
}

} // namespace

void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view target_name) {
    Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0)
        return;
    int listing_fd = ::dup(dir_fd.get());
    DIR* stream = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (stream == nullptr) {
        if (listing_fd >= 0)
            ::close(listing_fd);
        return;
    }
    const std::string prefix = target_name.empty() ? "" : temp_prefix_for(target_name);
    std::vector<std::string> leftovers;
    while (dirent* entry = ::readdir(stream)) {
        std::string_view name(entry->d_name);
        if (is_temporary_name(name) && name.starts_with(prefix))
            leftovers.emplace_back(name);
    }
    ::closedir(stream);
    for (const std::string& name : leftovers)
        if (is_abandoned(dir_fd.get(), name.c_str()))
            (void)::unlinkat(dir_fd.get(), name.c_str(), 0);
}

void remove_stale_temporaries_of(const std::filesystem::path& file) {
    remove_stale_temporaries(file.parent_path(), file.filename().string());
    // ReplaceThroughLinks writes beside the link's final target.
    if (auto target = final_target(file); target && *target != file)
        remove_stale_temporaries(target->parent_path(), target->filename().string());
}

bool is_relative_below(std::string_view path) {
    if (path.empty())
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos)
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace quill::state
