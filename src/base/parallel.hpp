#pragma once

// Independent pieces of work shared out over a few threads, for reads that are mostly system
// calls (thousands of small files at an open).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quill {

// Calls `work(i)` once for every i below `count`, on up to `max_threads` threads (the calling one
// among them), and returns when every call has. Calls for different i may run at once: `work`
// writes only what belongs to its i. Few items stay on the calling thread.
template <class F>
void parallel_for(std::size_t count, F&& work, unsigned max_threads = 8) {
    // Below this a thread costs more than it saves.
    constexpr std::size_t PER_THREAD = 256;
    const unsigned hardware = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(
        {max_threads, hardware, std::max<std::size_t>(1, count / PER_THREAD)});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Small batches taken in turn even out files that are slower to read than others.
    constexpr std::size_t BATCH = 32;
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t start; (start = next.fetch_add(BATCH)) < count;)
            for (std::size_t i = start; i < std::min(count, start + BATCH); ++i)
                work(i);
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
        run();
    }
}

} // namespace quill
