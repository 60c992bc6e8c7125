#pragma once

#include "base/result.hpp"
#include "state/read_limits.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quill::state {

// Whether `path` stays below the folder it is joined to: relative, and made of plain components
// (none empty, ".", ".." or holding a NUL byte).
bool is_relative_below(std::string_view path);

// Why a file that is there is not read (the error's message), or not shown as text.
inline constexpr std::string_view TOO_LARGE_TO_OPEN = "too large to open";
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";
inline constexpr std::string_view NOT_VALID_UTF8 = "not valid UTF-8 text";

// Whether a read's error is one of the refusals above rather than the OS's failure.
[[nodiscard]] bool is_refusal(const Error& error);

// Whether a read takes a symlink at the name to its target, or refuses it as no regular file.
enum class Links { Follow, Refuse };

// The whole file as it is on disk (no encoding check), when it is a regular file of at most the
// kind's limit: anything else (a FIFO, a device, a socket, a directory; a symlink where `links`
// refuses them) is refused with NOT_A_REGULAR_FILE and a larger file with TOO_LARGE_TO_OPEN,
// without blocking and reading at most one byte past the limit. Other errors are the OS's text.
[[nodiscard]] Result<std::string> read_file_of(const std::filesystem::path& path, ReadKind kind,
                                               Links links = Links::Follow);
// The same for `name` relative to an open directory descriptor (openat(2) semantics).
[[nodiscard]] Result<std::string> read_file_of_at(int dir_fd, const char* name, ReadKind kind,
                                                  Links links = Links::Follow);

// Any file but a directory, read as it is (a FIFO without a writer reads empty, never blocks), up
// to a post's limit. Errors are the OS's text of the failed step, or TOO_LARGE_TO_OPEN.
[[nodiscard]] Result<std::string> read_text_file(const std::filesystem::path& path);

// What write_file_atomic does when the target already exists.
enum class Existing {
    // The new file takes the name, whatever was there (a symlink too).
    Replace,
    // As Replace, but a symlink at the name is followed (a dangling one too) and the file it ends
    // at is the one replaced, so that the link stays a link.
    ReplaceThroughLinks,
    // The write fails with the OS's "File exists" text when anything has the name.
    Refuse,
};

// Writes `data` to a hidden temporary file beside `target` (created with `mode`, before the umask,
// and locked while it is written), flushes it to disk, then renames it over the target (Replace,
// ReplaceThroughLinks, which puts the temporary file beside the link's final target) or moves it
// into place only if no file has that name (Refuse). On failure the temporary file is gone and the
// target is untouched; the error is the OS's text of the failed step.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view data, Existing existing,
                                             mode_t mode = 0666);

// The first half of write_file_atomic: the data written and flushed under the temporary name, so
// that a step which must come after a successful write (the trash's, say) can run before the file
// takes its name. Dropped without commit(), the temporary file goes.
class StagedFile {
  public:
    [[nodiscard]] static Result<StagedFile> create(const std::filesystem::path& target,
                                                   std::string_view data, Existing existing,
                                                   mode_t mode = 0666);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    // Moves the file into place as `existing` says; on failure it is dropped with the object.
    [[nodiscard]] Result<void> commit();

  private:
    StagedFile() = default;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    Existing existing_ = Existing::Replace;
};

// Whether a file name is that of write_file_atomic's temporary files.
[[nodiscard]] bool is_temporary_name(std::string_view name);

// A write that was killed before its rename leaves its temporary file behind. These remove such
// leftovers in `dir` (only those made for `target_name` when it is given) whose writer is gone;
// a temporary file that a live write still holds is kept.
void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view target_name = {});
// Those of one file, beside it and beside its symlink's final target.
void remove_stale_temporaries_of(const std::filesystem::path& file);

} // namespace quill::state
