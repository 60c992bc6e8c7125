#pragma once

#include <array>
#include <cstddef>

namespace quill::state {

// What a file the app reads is, for how much of it the app will read.
enum class ReadKind { Post, Teaser, Config, DotEnv };

struct ReadLimit {
    ReadKind kind;
    std::size_t bytes;
};

inline constexpr std::size_t MIB = 1024 * 1024;

// The most bytes read of each kind of file; a larger one is refused whole, never read in part.
// A post leaves room for a very long article with inline data; teasers are two short texts; the
// project file, a generator's config and ".env" are a page of settings. A cloned blog can hold a
// file of any size (or a link to /dev/zero): these keep its opening within a known memory.
inline constexpr std::array<ReadLimit, 4> READ_LIMITS{{
    {ReadKind::Post, 16 * MIB},
    {ReadKind::Teaser, 1 * MIB},
    {ReadKind::Config, 1 * MIB},
    {ReadKind::DotEnv, 1 * MIB},
}};

constexpr std::size_t read_limit(ReadKind kind) {
    for (const ReadLimit& limit : READ_LIMITS)
        if (limit.kind == kind)
            return limit.bytes;
    return 0;
}

} // namespace quill::state
