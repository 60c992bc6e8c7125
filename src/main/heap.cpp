#include "main/heap.hpp"

// Before the test: any C library header defines __GLIBC__ under glibc.
#include <cstdlib>

#if defined(__GLIBC__)

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quill::startup {

namespace {

constexpr int GROWTH_STEP = 256 << 20;
// Fixed rather than glibc's sliding threshold (which the step above turns off): text of a few
// MiB still comes from the heap, beyond that it is mapped on its own.
constexpr int OWN_MAPPING_FROM = 4 << 20;

} // namespace

void prefer_huge_heap_pages() {
    if (mallopt(M_TOP_PAD, GROWTH_STEP) == 0 || mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_FROM) == 0)
        return;
    // A block larger than what is left at the top makes the heap grow now, by the step; freed, it
    // leaves the step in place (trimming keeps the pad), ready for the posts.
    void* volatile block = std::malloc(1 << 20);
    if (block == nullptr)
        return;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    start = (start + page - 1) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace quill::startup

#else

namespace quill::startup {

void prefer_huge_heap_pages() {}

} // namespace quill::startup

#endif
