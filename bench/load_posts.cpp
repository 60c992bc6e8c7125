// load_posts over a generated project of 10,000 posts (about 4 KB each, spread over the eight
// directories, a teaser file beside every other blog post), next to the floor: a loop that only
// opens and reads the same files. The goal is load_posts within 1.5x of the floor.
//
// The floor reuses one buffer, while load_posts must hand back about 57 MB of fresh text (each
// blog post's content and body, each LinkedIn body). glibc returns that memory to the system when
// the previous result is freed, so every load faults it in again; on virtual machines with costly
// page faults that is most of the gap. To see the figure without it:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000 build/<dir>/bench/load_posts
#include "state/post_files.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int POSTS = 10'000;
constexpr size_t POST_SIZE = 4096;

const char* const DIRS[] = {"content/fr/queue",
                            "content/en/queue",
                            "content/fr/blog",
                            "content/en/blog",
                            "content/fr/linkedin/queue",
                            "content/en/linkedin/queue",
                            "content/fr/linkedin/published",
                            "content/en/linkedin/published"};

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string post_text(int i, bool linkedin) {
    std::string day = std::to_string(1 + i % 28);
    if (day.size() == 1)
        day = "0" + day;
    std::string text = "---\n";
    text += linkedin ? "topic: \"Topic " : "title: \"Post number ";
    text += std::to_string(i) + "\"\n";
    if (!linkedin)
        text += "description: \"A generated post to measure the readers\"\n";
    text += "date: \"2024-0" + std::to_string(1 + i % 9) + "-" + day + "\"\n";
    text += "lang: \"fr\"\nstatus: \"draft\"\n";
    if (!linkedin)
        text += "author: \"Bench\"\ntags:\n  - \"carrière\"\n  - \"développement\"\n";
    text += "---\n\n# Heading\n\n";
    static const std::string paragraph =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat — café.\n\n";
    while (text.size() + paragraph.size() <= POST_SIZE)
        text += paragraph;
    text.append(POST_SIZE - text.size(), '.');
    return text;
}

// The generated project, built once and removed at exit.
struct Project {
    fs::path root;
    std::vector<fs::path> files; // every file load_posts reads, besides the project file

    Project() {
        std::string pattern = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        write(root / "quilltide.yaml",
              "site_name: Bench\nsite_url: https://bench.example\nauthor: Bench\n"
              "default_tags: [a]\nsystem_prompt: p\nsocial_enabled: true\n"
              "content_paths:\n  langs:\n"
              "    fr: {queue: content/fr/queue, blog: content/fr/blog}\n"
              "    en: {queue: content/en/queue, blog: content/en/blog}\n");
        for (const char* dir : DIRS)
            fs::create_directories(root / dir);
        for (int i = 0; i < POSTS; ++i) {
            int d = i % 8;
            bool linkedin = d >= 4;
            std::string name = "post-" + std::to_string(i) + ".md";
            fs::path post = root / DIRS[d] / name;
            write(post, post_text(i, linkedin));
            files.push_back(post);
            if (!linkedin && (i / 8) % 2 == 0) {
                fs::path teaser = root / DIRS[d] / ("post-" + std::to_string(i) + ".social.json");
                write(teaser, "{\n  \"linkedin\": \"Teaser for LinkedIn, post " +
                                  std::to_string(i) +
                                  " \\u2014 with a line\\nbreak\",\n  \"twitter\": \"Short one "
                                  "for X 🧵\"\n}");
                files.push_back(teaser);
            }
        }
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
        posts = result.queue_fr.size() + result.queue_en.size() + result.published_fr.size() +
                result.published_en.size() + result.linkedin_queue_fr.size() +
                result.linkedin_queue_en.size() + result.linkedin_published_fr.size() +
                result.linkedin_published_en.size();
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
