// Opening hostile folder trees: link loops, links out of the project, deep trees and a folder with
// more entries than an open reads. Each opens at once, lists only what is inside the project, and
// says when it stopped reading.
#include "state/open_project.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::state;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view POST = "---\ntitle: a\n---\nbody\n";

std::vector<std::string> names(const ProjectPosts& posts) {
    std::vector<std::string> out;
    for (const LanguagePosts& each : posts.langs)
        for (const auto* list : {&each.queue, &each.published})
            for (const Post& post : *list)
                out.push_back(post.file_name);
    std::ranges::sort(out);
    return out;
}

double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

TEST(WalkBounds, HostileTreesOpenAtOnceAndStayInsideTheProject) {
    struct Case {
        const char* name;
        // Builds the blog in `project`; `outside` is a folder beside it holding a post.
        std::function<void(const fs::path& project, const fs::path& outside)> make;
        std::vector<std::string> listed;
    };
    auto jekyll = [](const fs::path& project) {
        write_file(project / "_config.yml", "title: Hostile\n");
        write_file(project / "_posts/2024-01-01-a.md", POST);
    };
    auto hugo = [](const fs::path& project) {
        write_file(project / "hugo.toml", "title = \"Hostile\"\n");
        write_file(project / "content/posts/a.md", POST);
        write_file(project / "content/notes/b.md", POST);
    };
    const std::vector<Case> cases = {
        {"five links to itself",
         [&](const fs::path& p, const fs::path&) {
             jekyll(p);
             for (const char* link : {"a", "b", "c", "d", "e"})
                 fs::create_directory_symlink(".", p / "_posts" / link);
         },
         {"_posts/2024-01-01-a.md"}},
        {"a link to the root",
         [&](const fs::path& p, const fs::path&) {
             jekyll(p);
             fs::create_directory_symlink("/", p / "_posts/root");
         },
         {"_posts/2024-01-01-a.md"}},
        {"a link to a folder outside",
         [&](const fs::path& p, const fs::path& out) {
             jekyll(p);
             fs::create_directory_symlink(out, p / "_posts/out");
         },
         {"_posts/2024-01-01-a.md"}},
        {"the posts folder is a link outside",
         [&](const fs::path& p, const fs::path& out) {
             write_file(p / "_config.yml", "title: Hostile\n");
             fs::create_directory_symlink(out, p / "_posts");
         },
         {}},
        {"a deep tree",
         [&](const fs::path& p, const fs::path&) {
             jekyll(p);
             fs::path deep = p / "_posts";
             for (int i = 0; i < 200; ++i)
                 deep /= "d";
             fs::create_directories(deep);
             write_file(p / "_posts/d/d/2024-02-02-b.md", POST);
             write_file(deep / "2024-03-03-c.md", POST);
         },
         {"_posts/2024-01-01-a.md", "_posts/d/d/2024-02-02-b.md"}},
        {"two links to one folder inside, followed once",
         [&](const fs::path& p, const fs::path&) {
             jekyll(p);
             write_file(p / "shared/2024-02-02-b.md", POST);
             fs::create_directory_symlink("../shared", p / "_posts/x");
             fs::create_directory_symlink("../shared", p / "_posts/y");
         },
         {"_posts/2024-01-01-a.md", "_posts/x/2024-02-02-b.md"}},
        {"a generator that guesses its sections, with loops and the root",
         [&](const fs::path& p, const fs::path& out) {
             hugo(p);
             for (const char* link : {"a", "b", "c", "d", "e"})
                 fs::create_directory_symlink(".", p / "content/posts" / link);
             fs::create_directory_symlink("/", p / "content/root");
             fs::create_directory_symlink(out, p / "content/notes/out");
         },
         {"content/notes/b.md", "content/posts/a.md"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path project = dir / "blog";
        const fs::path outside = dir / "outside";
        write_file(outside / "2024-05-05-marker.md", POST);
        write_file(outside / "marker.md", POST);
        fs::create_directories(project);
        c.make(project, outside);

        const double start = cpu_seconds();
        WalkBudget walks(project);
        LoadedProject loaded = load_project(project.string(), walks);
        ProjectPosts posts = load_posts(project.string(), loaded.config, walks);
        EXPECT_LT(cpu_seconds() - start, 1.0) << c.name;
        // A few entries for a few files: nothing was walked twice or outside.
        EXPECT_LT(walks.used(), 1000u) << c.name;
        EXPECT_FALSE(walks.stopped()) << c.name;
        EXPECT_EQ(names(posts), c.listed) << c.name;
        EXPECT_EQ(open_project(project.string()).report.notice, "") << c.name;
    }
}

TEST(WalkBounds, AnOpenStopsAtItsLimitAndSaysSo) {
    EXPECT_EQ(walk_stopped_notice(),
              "Stopped reading after 200,000 files: the lists may be incomplete.");
    EXPECT_EQ(walk_stopped_notice(1'234'567),
              "Stopped reading after 1,234,567 files: the lists may be incomplete.");

    struct Case {
        const char* name;
        std::function<void(const fs::path&, int)> make;
    };
    const std::vector<Case> cases = {
        {"a generator's posts",
         [](const fs::path& p, int count) {
             write_file(p / "_config.yml", "title: Many\n");
             for (int i = 0; i < count; ++i)
                 write_file(p / "_posts" / ("2024-01-01-" + std::to_string(i) + ".md"), POST);
         }},
        {"the app's own layout",
         [](const fs::path& p, int count) {
             fs::create_directories(p / "content/fr/queue");
             for (int i = 0; i < count; ++i)
                 write_file(p / "content/fr/blog" / (std::to_string(i) + ".md"), POST);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir.path(), 40);
        const OpenProject stopped = open_project(dir.path().string(), 20);
        EXPECT_EQ(stopped.report.notice,
                  "Stopped reading after 20 files: the lists may be incomplete.")
            << c.name;
        EXPECT_LT(names(stopped.posts).size(), 40u) << c.name;

        const OpenProject whole = open_project(dir.path().string(), 200);
        EXPECT_EQ(whole.report.notice, "") << c.name;
        EXPECT_EQ(names(whole.posts).size(), 40u) << c.name;
    }
}
