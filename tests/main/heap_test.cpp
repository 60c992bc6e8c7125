#include "main/heap.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quill::startup {
namespace {

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
std::string vm_flags_at(const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    return {};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#if defined(__GLIBC__)
constexpr bool GLIBC = true;
#else
constexpr bool GLIBC = false;
#endif

TEST(PreferHugeHeapPages, PostTextLandsInAHugePageMapping) {
    if (SANITIZED)
        GTEST_SKIP() << "the sanitizer's allocator replaces the C heap";
    if (!GLIBC)
        GTEST_SKIP() << "the heap set-up is glibc's";
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    prefer_huge_heap_pages();
    // Blocks the size of a post file, as many as a blog of a thousand posts: past the heap's
    // earlier free space they come from the new step.
    std::vector<void*> posts;
    for (int i = 0; i < 1000; ++i)
        posts.push_back(std::malloc(5000));
    std::string flags = vm_flags_at(posts.back());
    for (void* post : posts)
        std::free(post);
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

} // namespace
} // namespace quill::startup
