#include "state/file_io.hpp"
#include "state/project_bounds.hpp"
#include "state/project_config.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

// Smallest post that counts as having front matter. Being a string_view, it needs an explicit
// std::string(FM) wherever it goes into a Tree, since that conversion is not implicit.
constexpr std::string_view FM = "---\ntitle: t\n---\nbody\n";

// Path relative to the root -> file content; a path ending in "/" is an empty directory.
using Tree = std::vector<std::pair<std::string, std::string>>;

// Entries are created in list order, so a folder needed by a later step, such as the parent of a
// symlink, exists once this returns.
void build(const fs::path& root, const Tree& tree) {
    for (const auto& [rel, content] : tree) {
        // A trailing slash is the only way to ask for an empty directory; without it
        // "content/fr/queue" would become a regular file.
        if (rel.ends_with('/'))
            fs::create_directories(root / rel);
        else
            write_file(root / rel, content);
    }
}

// Copies the languages into an ordered map, so a comparison with a literal does not depend on the
// order in which langs yields them.
std::map<std::string, LangPaths> sorted(const ContentPaths& paths) {
    return {paths.langs.begin(), paths.langs.end()};
}

// A valid project file that names neither content_paths nor static_dirs. Tests append further keys
// directly to it, so the last line has to keep its newline or the appended key would run into
// "false".
const std::string SIX_KEYS = "# my settings\n"
                             "site_name: Carnet\n"
                             "site_url: https://carnet.example\n"
                             "author: Léa\n"
                             "default_tags: [notes]\n"
                             "system_prompt: Write well.\n"
                             "social_enabled: false\n";

} // namespace

// Each case gets a fresh directory and passes through detection, recording and reading back. A
// detected directory need not exist: with only content/fr/queue present, the expected blog path is
// still content/fr/blog.
TEST(DetectLayout, Scenarios) {
    struct Case {
        std::string name;
        Tree tree;
        // An empty map also switches the test to checking that no project file appears, so a case
        // cannot express a detected layout with zero languages.
        std::map<std::string, LangPaths> expected; // empty: nothing detected
        // Recorded with a detected layout.
        std::vector<std::string> static_dirs = {""};
    };
    // Cases with several candidates pin their precedence. For example, drafts, draft and queue all
    // exist under content/fr and queue is chosen, while flat blog beats articles. A published
    // folder needs a post with front matter to count, whereas an empty queue folder is enough on
    // its own.
    const std::vector<Case> cases = {
        {"blog and queue per language",
         {{"content/fr/blog/a.md", std::string(FM)}, {"content/en/queue/", ""}},
         {{"fr", {"content/fr/queue", "content/fr/blog"}},
          {"en", {"content/en/queue", "content/en/blog"}}}},
        {"published and drafts",
         {{"content/fr/published/a.md", std::string(FM)}, {"content/fr/drafts/notes.txt", "x"}},
         {{"fr", {"content/fr/drafts", "content/fr/published"}}}},
        {"queue candidates in order",
         {{"content/fr/drafts/", ""}, {"content/fr/draft/", ""}, {"content/fr/queue/", ""}},
         {{"fr", {"content/fr/queue", "content/fr/blog"}}}},
        {"blog without front matter falls through to posts",
         {{"content/fr/blog/a.md", "# no front matter\n"},
          {"content/fr/posts/b.md", std::string(FM)}},
         {{"fr", {"content/fr/queue", "content/fr/posts"}}}},
        {"published candidate that is empty is not taken",
         {{"content/en/blog/", ""}, {"content/en/published/readme.txt", "---"}},
         {}},
        {"three-letter name counts, long name does not",
         {{"content/images/blog/a.md", std::string(FM)}, {"content/img/queue/", ""}},
         {{"img", {"content/img/queue", "content/img/blog"}}}},
        {"files in content are not languages",
         {{"content/fr", "a file"}, {"content/en.md", std::string(FM)}},
         {}},
        {"flat _posts",
         {{"_posts/2024-01-01-a.md", std::string(FM)}, {"_drafts/b.md", std::string(FM)}},
         {{"fr", {"queue", "_posts"}}}},
        {"flat candidates in order",
         {{"articles/a.md", std::string(FM)}, {"blog/a.md", std::string(FM)}},
         {{"fr", {"queue", "blog"}}}},
        {"flat candidate without front matter is skipped",
         {{"posts/a.md", "plain"}, {"articles/a.md", std::string(FM)}},
         {{"fr", {"queue", "articles"}}}},
        {"per-language layout wins over a flat one",
         {{"content/fr/queue/", ""}, {"posts/a.md", std::string(FM)}},
         {{"fr", {"content/fr/queue", "content/fr/blog"}}}},
        {"undetectable per-language content falls back to flat",
         {{"content/fr/other/", ""}, {"posts/a.md", std::string(FM)}},
         {{"fr", {"queue", "posts"}}}},
        {"nothing", {{"README.md", "hi"}}, {}},
        {"static folders are recorded with the layout",
         {{"content/fr/queue/", ""}, {"static/img/", ""}, {"public/", ""}},
         {{"fr", {"content/fr/queue", "content/fr/blog"}}},
         {"public", "static", ""}},
        {"static folders alone are not a layout", {{"static/", ""}, {"assets/", ""}}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        build(dir.path(), c.tree);
        auto config = ProjectConfig::load(dir.path().string());
        // Starting from the defaults makes the comparison cover the whole record, so a load that
        // changed an unrelated field would fail too.
        auto expected_record = ProjectConfig::defaults();
        if (!c.expected.empty()) {
            expected_record.content_paths = ContentPaths{{c.expected.begin(), c.expected.end()}};
            expected_record.static_dirs = c.static_dirs;
        }
        // This check precedes the file checks, but the file already exists by now if a layout was
        // found, because load wrote it.
        EXPECT_EQ(config, expected_record) << c.name;

        fs::path file = dir / "quilltide.yaml";
        // Without a layout nothing is recorded, so merely opening an unrelated folder must not
        // leave a project file in it.
        if (c.expected.empty()) {
            EXPECT_FALSE(fs::exists(file)) << c.name;
        } else {
            // The recorded layout is read back by the next load without detecting again.
            EXPECT_EQ(parse_project_yaml(slurp(file)), expected_record) << c.name;
            EXPECT_EQ(ProjectConfig::load(dir.path().string()), expected_record) << c.name;
        }
    }
}

// The six written keys must survive while the two layout keys are added, both in the returned
// config and in the file.
TEST(ProjectLoad, CompletesAHandWrittenFileWithoutLayout) {
    TempDir dir;
    build(dir.path(), {{"quilltide.yaml", SIX_KEYS}, {"content/fr/queue/", ""}});
    auto config = ProjectConfig::load(dir.path().string());
    // Dereferencing the result relies on SIX_KEYS parsing successfully; keep that text valid when
    // editing it.
    auto expected = *parse_project_yaml(SIX_KEYS);
    expected.content_paths = ContentPaths{{{"fr", {"content/fr/queue", "content/fr/blog"}}}};
    expected.static_dirs = std::vector<std::string>{""};
    EXPECT_EQ(config, expected);
    // Compares parsed values and not text, so this test does not pin formatting or whether the
    // leading comment is kept.
    EXPECT_EQ(parse_project_yaml(slurp(dir / "quilltide.yaml")), expected);
}

TEST(ProjectLoad, CompletingAFileKeepsTheStaticFoldersItNames) {
    TempDir dir;
    const std::string text = SIX_KEYS + "static_dirs: [site/img]\n";
    // The static/ folder is there as bait: detection would list it, as the scenario with static
    // and public shows, so the result proves that a named list is not replaced or extended.
    build(dir.path(), {{"quilltide.yaml", text}, {"content/fr/queue/", ""}, {"static/", ""}});
    auto config = ProjectConfig::load(dir.path().string());
    EXPECT_EQ(config.static_dirs, std::vector<std::string>{"site/img"});
    EXPECT_EQ(parse_project_yaml(slurp(dir / "quilltide.yaml")), config);
}

TEST(ProjectLoad, CompletingALinkedFileWritesThroughTheLink) {
    // The link's file is inside the project: one outside is never written (project_bounds_test).
    TempDir dir;
    build(dir.path(), {{"blog/shared/quilltide.yaml", SIX_KEYS}, {"blog/content/fr/queue/", ""}});
    fs::create_symlink("shared/quilltide.yaml", dir / "blog" / "quilltide.yaml");
    auto config = ProjectConfig::load((dir / "blog").string());
    ASSERT_TRUE(config.content_paths.has_value());
    EXPECT_TRUE(fs::is_symlink(dir / "blog" / "quilltide.yaml"));
    EXPECT_EQ(parse_project_yaml(slurp(dir / "blog" / "shared" / "quilltide.yaml")), config);
}

TEST(ProjectLoad, AFileWithALayoutIsReturnedAsReadAndLeftAlone) {
    for (std::string layout : {"content_paths:\n  langs:\n    fr: {queue: q, blog: /abs/b}\n",
                               "content_paths: {langs: {}}\n"}) {
        TempDir dir;
        std::string text = SIX_KEYS + layout;
        build(dir.path(), {{"quilltide.yaml", text}, {"content/en/blog/a.md", std::string(FM)}});
        auto config = ProjectConfig::load(dir.path().string());
        // As read, but for the folder outside the project that it names.
        auto as_read = *parse_project_yaml(text);
        (void)set_aside_outside_folders(dir.path().string(), as_read);
        EXPECT_EQ(config, as_read);
        EXPECT_EQ(slurp(dir / "quilltide.yaml"), text);
    }
}

// The text is the user's own and may be repairable, so the detected layout is returned in memory
// only and the file keeps its exact bytes.
TEST(ProjectLoad, AnUnusableFileGivesDefaultsAndIsNeverOverwritten) {
    // In the second text, byte 0xE9 announces a multi-byte UTF-8 sequence, but a newline follows,
    // so decoding fails. The last one repeats author, which SIX_KEYS already sets.
    const std::vector<std::string> unusable = {
        SIX_KEYS + "content_paths: [\n", // syntax error
        "site_name: Caf\xe9\n",          // not UTF-8
        "",                              // empty
        SIX_KEYS + "author: twice\n",    // duplicate key
    };
    for (const auto& text : unusable) {
        TempDir dir;
        build(dir.path(), {{"quilltide.yaml", text}, {"content/fr/queue/", ""}});
        auto config = ProjectConfig::load(dir.path().string());
        // Nothing from the rejected text is carried over: site_name and the other keys come from
        // the defaults even where the broken part lies after them.
        auto expected = ProjectConfig::defaults();
        expected.content_paths = ContentPaths{{{"fr", {"content/fr/queue", "content/fr/blog"}}}};
        expected.static_dirs = std::vector<std::string>{""};
        EXPECT_EQ(config, expected);
        EXPECT_EQ(slurp(dir / "quilltide.yaml"), text);
    }
}

// The trailing slash makes build create a directory under the project file's name, so load can
// neither read nor replace it, yet detection must still succeed.
TEST(ProjectLoad, AProjectFileThatIsADirectoryIsLeftAlone) {
    TempDir dir;
    build(dir.path(), {{"quilltide.yaml/", ""}, {"content/fr/queue/", ""}});
    auto config = ProjectConfig::load(dir.path().string());
    EXPECT_TRUE(config.content_paths.has_value());
    EXPECT_TRUE(fs::is_directory(dir / "quilltide.yaml"));
}

// The second check makes sure load does not create the folder it was asked to read.
TEST(ProjectLoad, MissingFolderGivesDefaults) {
    TempDir dir;
    EXPECT_EQ(ProjectConfig::load((dir / "nowhere").string()), ProjectConfig::defaults());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(ProjectLoad, WriteFailureStillReturnsTheLayout) {
    // Root could write in spite of the mode set below, so the failure under test would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    TempDir dir;
    build(dir.path(), {{"content/fr/queue/", ""}});
    // Read and execute still let load list and enter the folder, so detection works; without write
    // permission no new entry can be created in it.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto first = ProjectConfig::load(dir.path().string());
    // Nothing could be recorded by the first call, so this one has to detect again and reach the
    // same result.
    auto second = ProjectConfig::load(dir.path().string());
    // Deleting entries needs write permission on the folder, so it is restored before dir goes out
    // of scope.
    fs::permissions(dir.path(), fs::perms::owner_all);
    auto expected = ProjectConfig::defaults();
    expected.content_paths = ContentPaths{{{"fr", {"content/fr/queue", "content/fr/blog"}}}};
    expected.static_dirs = std::vector<std::string>{""};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_FALSE(fs::exists(dir / "quilltide.yaml"));
}

TEST(ProjectLoad, HugoFixture) {
    TempDir dir;
    fs::path project = copy_fixture(dir, "hugo_blog");
    auto config = ProjectConfig::load(project.string());
    // Stops the test here if there is no layout, since the optional is dereferenced just below.
    ASSERT_TRUE(config.content_paths.has_value());
    EXPECT_EQ(
        sorted(*config.content_paths),
        (std::map<std::string, LangPaths>{
            {"en", {"content/en/drafts", "content/en/posts"}},    // through the symlink
            {"fr", {"content/fr/drafts", "content/fr/posts"}}})); // "posts" at the top ignored
    // The first load has recorded the layout by now, so equality shows that the file holds all
    // that detection found.
    EXPECT_EQ(ProjectConfig::load(project.string()), config);
    EXPECT_TRUE(fs::exists(project / "quilltide.yaml"));
}

TEST(ProjectLoad, JekyllFixture) {
    TempDir dir;
    fs::path project = copy_fixture(dir, "jekyll_blog");
    auto config = ProjectConfig::load(project.string());
    ASSERT_TRUE(config.content_paths.has_value());
    // Recognised by its "_config.yml": its drafts are its queue, not the flat layout's "queue".
    EXPECT_EQ(sorted(*config.content_paths),
              (std::map<std::string, LangPaths>{{"en", {"_drafts", "_posts"}}}));
    // Guards the arrow access below; a site that was not recognised ends the test here.
    ASSERT_TRUE(config.site.has_value());
    EXPECT_EQ(config.site->generator, quill::state::Generator::Jekyll);
    EXPECT_EQ(config.site_name, "Field Notes");
    EXPECT_EQ(ProjectConfig::load(project.string()), config); // read back from the project file
}

// A language listed in content_paths uses its recorded pair; any other gets content/<lang>/queue
// and content/<lang>/blog.
TEST(ResolvePaths, Cases) {
    auto config = ProjectConfig::defaults();
    config.content_paths = ContentPaths{
        {{"fr", {"content/fr/drafts", "content/fr/posts"}}, {"xx", {"/abs/queue", "rel/blog"}}}};
    struct Case {
        std::string folder;
        std::string lang;
        DirPair expected;
    };
    // Relative entries go below the folder and absolute ones replace it, as with the path operator
    // /: "/blog" with "/abs/queue" gives "/abs/queue". Language lookup is case-sensitive, so "FR"
    // misses "fr" and takes the default pair. An empty folder leaves the paths relative.
    const std::vector<Case> cases = {
        {"/blog", "fr", {"/blog/content/fr/drafts", "/blog/content/fr/posts"}},
        {"/blog", "en", {"/blog/content/en/queue", "/blog/content/en/blog"}},
        {"/blog", "xx", {"/abs/queue", "/blog/rel/blog"}},
        {"/blog", "FR", {"/blog/content/FR/queue", "/blog/content/FR/blog"}},
        {"", "fr", {"content/fr/drafts", "content/fr/posts"}},
        {"", "en", {"content/en/queue", "content/en/blog"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config.resolve_paths(c.folder, c.lang), c.expected) << c.folder << " " << c.lang;

    EXPECT_EQ(ProjectConfig::defaults().resolve_paths("/b", "fr"),
              DirPair("/b/content/fr/queue", "/b/content/fr/blog"));
    // A present content_paths with no languages must resolve like an absent one.
    auto empty_langs = ProjectConfig::defaults();
    empty_langs.content_paths = ContentPaths{};
    EXPECT_EQ(empty_langs.resolve_paths("/b", "en"),
              DirPair("/b/content/en/queue", "/b/content/en/blog"));
}

// The function receives no config, so a project's recorded content_paths cannot move these
// folders.
TEST(ResolveLinkedinPaths, AlwaysBelowContentLangLinkedin) {
    EXPECT_EQ(resolve_linkedin_paths("/blog", "fr"),
              DirPair("/blog/content/fr/linkedin/queue", "/blog/content/fr/linkedin/published"));
    EXPECT_EQ(resolve_linkedin_paths("", "en"),
              DirPair("content/en/linkedin/queue", "content/en/linkedin/published"));
}

TEST(DirHasMdWithFrontmatter, Cases) {
    struct Case {
        std::string name;
        Tree tree;
        bool expected;
    };
    // Only regular files directly in the folder count. The extension match is case-sensitive, so
    // b.MD is ignored, and ".md" is a bare file name with no extension to std::filesystem. The
    // a.md/b.md tree makes a.md a directory, which is neither read as a post nor searched. The
    // three hyphens must be the first bytes of the file.
    const std::vector<Case> cases = {
        {"front matter", {{"d/a.md", std::string(FM)}}, true},
        {"crlf front matter", {{"d/a.md", "---\r\ntitle: t\r\n---\r\n"}}, true},
        {"three hyphens only", {{"d/a.md", "---"}}, true},
        {"no front matter", {{"d/a.md", "# title\n---\n"}}, false},
        {"leading space", {{"d/a.md", " ---\n"}}, false},
        {"not UTF-8", {{"d/a.md", "---\ntitle: \xff\n---\n"}}, false},
        {"only other files", {{"d/a.txt", std::string(FM)}, {"d/b.MD", std::string(FM)}}, false},
        {"a name with no extension", {{"d/.md", std::string(FM)}}, false},
        {"a directory named like a post", {{"d/a.md/b.md", std::string(FM)}}, false},
        {"empty", {{"d/", ""}}, false},
        {"other entries before the post",
         {{"d/img/", ""}, {"d/notes.txt", ""}, {"d/a.md", std::string(FM)}},
         true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        build(dir.path(), c.tree);
        EXPECT_EQ(dir_has_md_with_frontmatter(dir / "d"), c.expected) << c.name;
    }
    TempDir dir;
    // A missing folder is an ordinary "no", not an error, so callers may probe candidates without
    // checking that they exist.
    EXPECT_FALSE(dir_has_md_with_frontmatter(dir / "missing"));
    // The file has valid front matter, so the false result can only come from the path not being a
    // directory.
    write_file(dir / "file.md", std::string(FM));
    EXPECT_FALSE(dir_has_md_with_frontmatter(dir / "file.md"));
}
