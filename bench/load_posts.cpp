// load_posts over a generated project of 10,000 posts (about 4 KB each, spread over the eight
// directories, a teaser file beside every other blog post), next to the floor: a loop that only
// opens and reads the same files. The goal is load_posts within 1.5x of the floor.
//
// The heap is set up as the app sets it up (main/heap.hpp). The floor reuses one buffer, while
// load_posts hands back about 40 MB of fresh text; the first load of a fresh process, where
// page faults weigh most, is what bench/open_project.sh measures.
#include "main/heap.hpp"
#include "sample_project.hpp"
#include "state/post_files.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int POSTS = 10'000;

// The generated project, built once and removed at exit.
struct Project {
    fs::path root;
    std::vector<fs::path> files; // every file load_posts reads, besides the project file

    Project() {
        // As in the app: the heap is set up before the posts are read.
        quill::startup::prefer_huge_heap_pages();
        std::string pattern = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        files = quill::bench::make_project(root, POSTS);
    }
    ~Project() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Project& project() {
    static Project p;
    return p;
}

void BM_LoadPosts(benchmark::State& state) {
    const std::string folder = project().root.string();
    size_t posts = 0;
    for (auto _ : state) {
        auto result = quill::state::load_posts(folder);
        posts = 0;
        for (const auto& lang : result.langs)
            posts += lang.queue.size() + lang.published.size() + lang.linkedin_queue.size() +
                     lang.linkedin_published.size();
        benchmark::DoNotOptimize(result);
    }
    if (posts != POSTS)
        state.SkipWithError("load_posts did not read every post");
    state.counters["files"] = static_cast<double>(project().files.size());
}

// The floor: open each file, read it to the end into a reused buffer, close it.
void BM_OpenAndReadFloor(benchmark::State& state) {
    const auto& files = project().files;
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& file : files) {
            int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("cannot open a generated file");
                return;
            }
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                total += static_cast<size_t>(n);
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["files"] = static_cast<double>(files.size());
}

} // namespace

BENCHMARK(BM_OpenAndReadFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadPosts)->Unit(benchmark::kMillisecond)->MinTime(2.0);
