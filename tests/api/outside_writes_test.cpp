// Blogs that reach outside their folder: a `_posts` linked to a folder elsewhere, a project file
// naming absolute folders, a post that is a link to a file elsewhere. Save, Publish, ✕ and a
// generation leave the outside tree as it was and say why; allowed in the project file, they work.
#include "api/blog_queue.hpp"
#include "api/post_edit.hpp"
#include "state/open_project.hpp"
#include "state/project_bounds.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace quill;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TODAY = "2026-12-17";
constexpr std::string_view POST =
    "---\ntitle: \"A\"\nstatus: draft\ndate: \"2026-01-01\"\n---\n\nA.\n";

// Every entry below `root`: a file by its bytes, a link by its text, a folder by its name.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            out[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[name] = "folder";
        else
            out[name] = "file " + slurp(entry.path());
    }
    return out;
}

struct Blog {
    fs::path project;
    fs::path outside;
    state::ProjectConfig config;
};

enum class Op { Save, Publish, Delete, Generate };

struct Step {
    Op op;
    std::string lang;
    std::string name; // the post's name in its list; unused for Generate
};

Result<void> run(const Blog& blog, const Step& step) {
    const std::string folder = blog.project.string();
    switch (step.op) {
    case Op::Save: {
        const fs::path path = blog.config.post_path(folder, step.lang, true, step.name);
        TRY(api::save_post_edit(folder, step.lang, step.name, "edited", slurp(path), blog.config));
        return {};
    }
    case Op::Publish:
        return api::publish_post_files(folder, step.lang, step.name, blog.config, TODAY);
    case Op::Delete:
        TRY(api::delete_queued(folder, step.lang, step.name, blog.config));
        return {};
    case Op::Generate:
        TRY(api::save_to_queue(folder, "New", "d", step.lang, "Body.", blog.config,
                               std::string(TODAY)));
        return {};
    }
    return {};
}

state::SiteRules jekyll() {
    return state::SiteRules{state::Generator::Jekyll,
                            "en",
                            state::LanguageRule::Single,
                            state::FrontMatterFormat::Yaml,
                            false,
                            "date",
                            true};
}

struct Case {
    std::string name;
    // Builds the blog in `root` (the project in root/blog, what is outside in root/outside) and
    // returns the folders to allow for the steps to work.
    std::function<std::vector<std::string>(Blog&)> build;
    std::vector<Step> steps;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"_posts and _drafts linked to folders outside",
         [](Blog& b) {
             write_file(b.outside / "posts" / "2020-01-01-a.md", POST);
             write_file(b.outside / "drafts" / "c.md", POST);
             write_file(b.project / "_config.yml", "title: T\n");
             write_file(b.project / "_drafts" / ".keep", "");
             fs::create_directory_symlink("../outside/posts", b.project / "_posts");
             write_file(b.project / "_drafts" / "b.md", POST);
             b.config.site = jekyll();
             b.config.content_paths = state::ContentPaths{{{"en", {"_drafts", "_posts"}}}};
             return std::vector<std::string>{"../outside/posts"};
         },
         {{Op::Save, "en", "_posts/2020-01-01-a.md"},
          {Op::Publish, "en", "_drafts/b.md"},
          {Op::Delete, "en", "_posts/2020-01-01-a.md"}}},
        {"_drafts linked outside, a generation",
         [](Blog& b) {
             write_file(b.outside / "drafts" / "c.md", POST);
             write_file(b.project / "_config.yml", "title: T\n");
             fs::create_directories(b.project / "_posts");
             fs::create_directory_symlink("../outside/drafts", b.project / "_drafts");
             b.config.site = jekyll();
             b.config.content_paths = state::ContentPaths{{{"en", {"_drafts", "_posts"}}}};
             return std::vector<std::string>{"../outside/drafts"};
         },
         {{Op::Generate, "en", ""}, {Op::Save, "en", "_drafts/c.md"}}},
        {"a project file naming absolute folders",
         [](Blog& b) {
             write_file(b.outside / "queue" / "victim.md", POST);
             b.config.content_paths = state::ContentPaths{
                 {{"fr",
                   {(b.outside / "queue").string(), (b.outside / "made-by-app/blog").string()}}}};
             return std::vector<std::string>{(b.outside / "queue").string(),
                                             (b.outside / "made-by-app/blog").string()};
         },
         {{Op::Publish, "fr", "victim.md"},
          {Op::Save, "fr", "victim.md"},
          {Op::Delete, "fr", "victim.md"},
          {Op::Generate, "fr", ""}}},
        {"a post linked to a file outside",
         [](Blog& b) {
             write_file(b.outside / "a.md", POST);
             fs::create_directories(b.project / "content" / "fr" / "queue");
             fs::create_symlink(b.outside / "a.md", b.project / "content/fr/queue/a.md");
             return std::vector<std::string>{b.outside.string()};
         },
         {{Op::Save, "fr", "a.md"}, {Op::Publish, "fr", "a.md"}, {Op::Delete, "fr", "a.md"}}},
    };
    return table;
}

TEST(OutsideWrites, EachStepIsRefusedAndTheOutsideTreeStaysAsItWas) {
    for (const Case& c : cases()) {
        for (const Step& step : c.steps) {
            SCOPED_TRACE(c.name + ", step " + std::to_string(static_cast<int>(step.op)));
            TempDir root;
            Blog blog{root / "blog", root / "outside", state::ProjectConfig::defaults()};
            (void)c.build(blog);
            const auto before = tree_of(blog.outside);
            auto result = run(blog, step);
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().message.starts_with("Refused: ")) << result.error().message;
            EXPECT_EQ(tree_of(blog.outside), before);
        }
    }
}

TEST(OutsideWrites, AllowedInTheProjectFileEachStepWorks) {
    test::empty_trash();
    for (const Case& c : cases()) {
        for (const Step& step : c.steps) {
            SCOPED_TRACE(c.name + ", step " + std::to_string(static_cast<int>(step.op)));
            TempDir root;
            Blog blog{root / "blog", root / "outside", state::ProjectConfig::defaults()};
            blog.config.allowed_outside = c.build(blog);
            const auto before = tree_of(blog.outside);
            auto result = run(blog, step);
            ASSERT_TRUE(result) << result.error().message;
            // Each step changes something: publishing and ✕ of a linked post move the link only.
            if (c.name != "a post linked to a file outside" || step.op == Op::Save) {
                EXPECT_NE(tree_of(blog.outside), before);
            }
        }
    }
}

TEST(OutsideWrites, AProjectFileNamingOutsideFoldersLeavesThemOutUntilAllowed) {
    TempDir root;
    const fs::path project = root / "blog";
    const std::string outside = (root / "outside").string();
    write_file(root / "outside" / "queue" / "victim.md", POST);
    const std::string file = "site_name: S\nsite_url: https://s.example\nauthor: A\n"
                             "default_tags: []\nsystem_prompt: P\nsocial_enabled: true\n"
                             "content_paths:\n  langs:\n"
                             "    en: {queue: content/en/queue, blog: content/en/blog}\n"
                             "    fr: {queue: " +
                             outside +
                             "/queue, blog: ../outside/blog}\n"
                             "static_dirs: [public, /etc]\n";
    write_file(project / "quilltide.yaml", file);

    const state::OpenProject opened = state::open_project(project.string());
    EXPECT_EQ(opened.config.languages(), (std::vector<std::string>{"fr", "en"}));
    ASSERT_TRUE(opened.config.content_paths);
    EXPECT_FALSE(opened.config.content_paths->langs.contains("fr"));
    EXPECT_EQ(opened.config.static_dirs, std::vector<std::string>{"public"});
    EXPECT_EQ(opened.report.outside,
              (std::vector<std::string>{outside + "/queue", "../outside/blog", "/etc"}));
    EXPECT_EQ(state::outside_folder_text("/etc"),
              "quilltide.yaml names a folder outside the project: /etc \u2014 it is not used.");
    // The fallback folders of the left-out language are the project's own.
    EXPECT_EQ(opened.config.resolve_paths(project.string(), "fr").first,
              project / "content" / "fr" / "queue");
    EXPECT_EQ(slurp(project / "quilltide.yaml"), file);

    // Written back (as Project settings does), the file keeps what it named; allowing a folder
    // brings its language back.
    state::ProjectConfig allowed = opened.config;
    allowed.allowed_outside = {outside + "/queue", "../outside/blog"};
    ASSERT_TRUE(state::write_project_file(project.string(), allowed));
    const state::OpenProject again = state::open_project(project.string());
    EXPECT_TRUE(again.config.content_paths->langs.contains("fr"));
    EXPECT_EQ(again.config.content_paths->langs.at("fr").queue, outside + "/queue");
    EXPECT_EQ(again.report.outside, std::vector<std::string>{"/etc"});
    EXPECT_EQ(again.config.allowed_outside, allowed.allowed_outside);
    ASSERT_EQ(state::blog_list(again.posts, "fr", state::Section::Queue).size(), 1U);
}

TEST(OutsideWrites, AProjectFileLinkedOutsideIsNeverWritten) {
    TempDir root;
    write_file(root / "outside" / "quilltide.yaml", "site_name: S\n");
    fs::create_directories(root / "blog" / "content" / "fr" / "queue");
    fs::create_symlink("../outside/quilltide.yaml", root / "blog" / "quilltide.yaml");
    auto written =
        state::write_project_file((root / "blog").string(), state::ProjectConfig::defaults());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Refused: " + (root / "blog" / "quilltide.yaml").string() +
                                           " is outside the project.");
    EXPECT_EQ(slurp(root / "outside" / "quilltide.yaml"), "site_name: S\n");
}

} // namespace
