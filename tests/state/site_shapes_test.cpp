// Blogs in the shapes real ones take (a content folder per language, several sections, a language
// other than the app's two, MDX posts, asset folders, an input folder, posts without titles, a
// config that does not parse), opened as they are: the languages the app finds, and which posts
// it queues and publishes in each, as each generator's documented rules decide.
#include "state/open_project.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace quill::state;
using quill::test::copy_fixture;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string file_name;
    std::string title;

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.file_name << " | " << row.title << "}";
}

struct Language {
    std::string code;
    std::vector<Row> queue;
    std::vector<Row> published;
};

struct Shape {
    std::string fixture;
    // None where the blog names itself nowhere.
    std::optional<std::string> site_name;
    // In the order of the tabs: the blog's main language first.
    std::vector<Language> languages;
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.fixture;
}

std::vector<Row> rows_of(const std::vector<Post>& posts) {
    std::vector<Row> rows;
    for (const Post& post : posts)
        rows.push_back({post.file_name, post.title});
    std::ranges::sort(rows, {}, &Row::file_name);
    return rows;
}

std::vector<Row> sorted(std::vector<Row> rows) {
    std::ranges::sort(rows, {}, &Row::file_name);
    return rows;
}

class SiteShapes : public testing::TestWithParam<Shape> {};

TEST_P(SiteShapes, ListsEachLanguageAsItsGeneratorDoes) {
    const Shape& shape = GetParam();
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/" + shape.fixture);
    const OpenProject opened = open_project(project.string());

    if (shape.site_name) {
        EXPECT_EQ(opened.config.site_name, *shape.site_name);
    }
    EXPECT_EQ(opened.report.problem, "");
    std::vector<std::string> codes;
    for (const Language& language : shape.languages)
        codes.push_back(language.code);
    EXPECT_EQ(opened.config.languages(), codes);
    for (const Language& language : shape.languages) {
        SCOPED_TRACE(language.code);
        EXPECT_EQ(rows_of(blog_list(opened.posts, language.code, Section::Queue)),
                  sorted(language.queue));
        EXPECT_EQ(rows_of(blog_list(opened.posts, language.code, Section::Published)),
                  sorted(language.published));
    }
}

const Shape SHAPES[] = {
    {
        .fixture = "hugo-multilingual",
        // Its title is given per language only: the main language's.
        .site_name = "Carnet des marées",
        .languages =
            {
                {"fr",
                 {{"content/fr/posts/vent-d-est.md", "Vent d'est"}},
                 {{"content/fr/posts/maree-basse.md", "Marée basse"},
                  {"content/fr/posts/phare-rouge.md", "Le phare rouge"}}},
                {"en",
                 {{"content/en/posts/east-wind.md", "East Wind"}},
                 {{"content/en/posts/low-tide.md", "Low Tide"}}},
            },
    },
    {
        // Every section is the generator's, not only the main one, and a page at the root too.
        .fixture = "hugo-sections",
        .site_name = "Slipway Sections",
        .languages =
            {
                {"en",
                 {{"content/notes/bolt-sizes.md", "Bolt Sizes"},
                  {"content/posts/hull-paint.md", "Hull Paint"}},
                 {{"content/colophon.md", "Colophon"},
                  {"content/notes/tar-smell.md", "The Smell of Tar"},
                  {"content/posts/slipway-morning.md", "A Morning on the Slipway"}}},
            },
    },
    {
        .fixture = "hugo-german",
        .site_name = "Hafentagebuch",
        .languages =
            {
                {"de",
                 // A draft, and a post dated after today.
                 {{"content/posts/entwurf-schleuse.md", "Die Schleuse (Entwurf)"},
                  {"content/posts/zukunft.md", "Hafenfest 2099"}},
                 {{"content/posts/hafenrundfahrt.md", "Hafenrundfahrt"},
                  {"content/posts/leuchtfeuer.md", "Leuchtfeuer"}}},
            },
    },
    {
        .fixture = "hexo-chinese",
        .site_name = "港口笔记",
        .languages =
            {
                {"zh",
                 {{"source/_drafts/feng-bao.md", "风暴之前"}},
                 {{"source/_posts/chaoxi-biao.md", "读懂潮汐表"},
                  {"source/_posts/dengta.md", "灯塔守望者"},
                  {"source/_posts/zaochen.md", "港口的早晨"}}},
            },
    },
    {
        .fixture = "astro-mdx",
        .site_name = std::nullopt,
        .languages =
            {
                {"en",
                 {{"src/content/blog/night-ferry.mdx", "The Night Ferry"}},
                 {{"src/content/blog/harbour-walk.md", "A Harbour Walk"},
                  {"src/content/blog/pier-lights.md", "Pier Lights"},
                  {"src/content/blog/tide-chart.mdx", "A Tide Chart in MDX"}}},
            },
    },
    {
        // The asset folders beside the posts are not posts.
        .fixture = "hexo-assets",
        .site_name = "Crane Yard",
        .languages =
            {
                {"en",
                 {{"source/_drafts/x.md", "Crane Cables"}},
                 {{"source/_posts/harbour-crane.md", "The Harbour Crane"}}},
            },
    },
    {
        // Its posts are the "articles" collection below the input folder the config names.
        .fixture = "eleventy-input",
        .site_name = std::nullopt,
        .languages =
            {
                {"en",
                 {{"src/content/articles/tar-pot.md", "The Tar Pot"}},
                 {{"src/content/articles/floats.md", "Glass Floats"},
                  {"src/content/articles/mending-nets.md", "Mending Nets"}}},
            },
    },
    {
        // Jekyll titles a post without one from its slug.
        .fixture = "jekyll-untitled",
        .site_name = "Untitled Harbour",
        .languages =
            {
                {"en",
                 {{"_drafts/open-water.md", "Open Water"}},
                 {{"_posts/2024-01-05-quiet-harbour.md", "Quiet Harbour"},
                  {"_posts/2024-03-22-salt-and-rust.md", "Salt And Rust"}}},
            },
    },
};

INSTANTIATE_TEST_SUITE_P(Blogs, SiteShapes, testing::ValuesIn(SHAPES),
                         [](const testing::TestParamInfo<Shape>& info) {
                             std::string name = info.param.fixture;
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

// Hugo refuses the whole blog when its config does not parse: the app says why, where, and
// writes nothing into the blog.
TEST(SiteShapesBroken, HugoConfigThatDoesNotParse) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/hugo-broken");
    const OpenProject opened = open_project(project.string());

    EXPECT_TRUE(opened.report.problem.starts_with("hugo.toml, line 3")) << opened.report.problem;
    EXPECT_FALSE(opened.report.created);
    EXPECT_FALSE(fs::exists(project / APP_FOLDER));
    EXPECT_FALSE(fs::exists(project / PROJECT_FILE_NAME));
}

} // namespace
