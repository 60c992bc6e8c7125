// A whole process that opens a blog project the way the app does at start (heap set-up, then
// every post list read) and prints how many posts it found, for bench/open_project.sh.
//   open_project <folder>                 open it
//   open_project --make <posts> <folder>  write a generated project there first
//   open_project --make-hugo <posts> <folder>  the same as a Hugo blog of five languages
#include "state/open_project.hpp"

#include "main/heap.hpp"
#include "sample_project.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    quill::startup::prefer_huge_heap_pages();
    if (argc == 4 && std::string_view(argv[1]) == "--make") {
        quill::bench::make_project(argv[3], std::atoi(argv[2]));
        return 0;
    }
    if (argc == 4 && std::string_view(argv[1]) == "--make-hugo") {
        quill::bench::make_hugo_project(argv[3], std::atoi(argv[2]));
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_project <folder> | --make <posts> <folder>\n");
        return 2;
    }
    // As the app opens a folder: the project file read (or written the first time), then the lists.
    auto posts = quill::state::open_project(argv[1]).posts;
    std::size_t count = 0;
    for (const auto& lang : posts.langs)
        count += lang.queue.size() + lang.published.size() + lang.linkedin_queue.size() +
                 lang.linkedin_published.size();
    std::printf("%zu posts\n", count);
    return 0;
}
