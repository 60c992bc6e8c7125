// Recognising a generator's blog: which layout wins when several could, what the project file
// records the first time, and how that record reads back.
#include "state/project_config.hpp"
#include "state/site_detection.hpp"
#include "state/site_posts.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <map>
#include <tuple>

using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

// Front matter between --- fences is YAML; cases that need TOML posts spell out their +++ fences
// instead.
constexpr std::string_view POST = "---\ntitle: a\n---\nbody\n";
// The region in de-de does not survive detection: the tests below expect the language to be
// recorded as de.
constexpr std::string_view HUGO_CONFIG = "title = \"Harbour Notes\"\nbaseURL = "
                                         "\"https://notes.example.org/\"\nlanguageCode = "
                                         "\"de-de\"\n[params]\nauthor = \"Ada\"\n";

void make(const fs::path& root, const std::map<std::string, std::string_view>& files) {
    for (const auto& [rel, content] : files) {
        fs::create_directories((root / rel).parent_path());
        if (!rel.ends_with('/'))
            write_file(root / rel, content);
    }
}

// Copies the language entries into an ordered map, so a comparison with the expected map does not
// depend on the order in which the config holds them.
std::map<std::string, LangPaths> sorted(const ContentPaths& paths) {
    return {paths.langs.begin(), paths.langs.end()};
}

} // namespace

TEST(SiteDetection, LayoutsAreTriedInOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string_view> files;
        std::optional<Generator> generator;
        std::map<std::string, LangPaths> langs;
    };
    const std::vector<Case> cases = {
        {"the per-language layout before a generator's config, where its queue folders are",
         {{"hugo.toml", HUGO_CONFIG}, {"content/fr/blog/a.md", POST}, {"content/fr/queue/", ""}},
         std::nullopt,
         {{"fr", {"content/fr/queue", "content/fr/blog"}}}},
        {"without queue folders, the generator's: its content folder holds them",
         {{"hugo.toml", HUGO_CONFIG}, {"content/fr/blog/a.md", POST}},
         Generator::Hugo,
         {{"de", {"content/fr", "content"}}}},
        {"a generator before the flat layout, all of its content folder read",
         {{"hugo.toml", HUGO_CONFIG}, {"content/posts/a.md", POST}, {"posts/b.md", POST}},
         Generator::Hugo,
         {{"de", {"content/posts", "content"}}}},
        {"Hugo with a content folder per language, whatever the posts' front matter",
         {{"hugo.toml", "defaultContentLanguage = \"fr\"\n[languages.en]\ncontentDir = "
                        "\"content/en\"\n[languages.fr]\ncontentDir = \"content/fr\"\n"},
          {"content/en/posts/a.md", POST},
          {"content/fr/posts/b.md", POST},
          {"content/fr/about.md", POST}},
         Generator::Hugo,
         {{"en", {"content/en/posts", "content/en"}}, {"fr", {"content/fr/posts", "content/fr"}}}},
        {"Hexo's _config.yml names its source folder",
         {{"_config.yml", "title: t\nsource_dir: src\nlanguage: fr\n"}, {"src/_posts/a.md", POST}},
         Generator::Hexo,
         {{"fr", {"src/_drafts", "src/_posts"}}}},
        {"Astro's Markdown pages when it has no content collection",
         {{"astro.config.mjs", "export default {}"}, {"src/pages/posts/a.md", POST}},
         Generator::Astro,
         {{"en", {"src/pages/posts", "src/pages/posts"}}}},
        {"a config's folder outside the project is not taken",
         {{"_config.yml", "title: t\nsource_dir: ../elsewhere\n"}, {"source/_posts/a.md", POST}},
         Generator::Hexo,
         {{"en", {"source/_drafts", "source/_posts"}}}},
        {"nor a section that climbs out",
         {{"hugo.toml", "languageCode = \"en\"\n[params]\nmainSections = [\"../posts\"]\n"},
          {"content/notes/a.md", POST},
          {"posts/b.md", POST}},
         Generator::Hugo,
         {{"en", {"content/notes", "content"}}}},
        {"the flat layout without any config",
         {{"posts/a.md", POST}},
         std::nullopt,
         {{"fr", {"queue", "posts"}}}},
        {"Zola's config.toml says base_url",
         {{"config.toml", "base_url = \"https://z.example\"\ndefault_language = \"fr\"\n"},
          {"content/blog/a.md", "+++\ntitle = \"a\"\n+++\n"},
          {"content/pages/b.md", POST},
          {"content/blog/c.md", POST}},
         Generator::Zola,
         {{"fr", {"content/blog", "content"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make(dir.path(), c.files);
        const ProjectConfig config = ProjectConfig::load(dir.path().string());
        ASSERT_TRUE(config.content_paths.has_value());
        EXPECT_EQ(sorted(*config.content_paths), c.langs);
        EXPECT_EQ(config.site ? std::optional(config.site->generator) : std::nullopt, c.generator);
    }
}

TEST(SiteDetection, ANewProjectFileTakesTheBlogsIdentityAndANeutralPrompt) {
    TempDir dir;
    make(dir.path(), {{"hugo.toml", HUGO_CONFIG}, {"content/posts/a.md", POST}});
    const ProjectConfig config = ProjectConfig::load(dir.path().string());
    EXPECT_EQ(config.site_name, "Harbour Notes");
    EXPECT_EQ(config.site_url, "https://notes.example.org/");
    EXPECT_EQ(config.author, "Ada");
    EXPECT_EQ(config.site->language, "de"); // its real language, not "fr"
    EXPECT_TRUE(config.default_tags.empty());
    EXPECT_NE(config.system_prompt.find("Harbour Notes"), std::string::npos);
    EXPECT_EQ(config.system_prompt.find("Talvex"), std::string::npos);
    // Written once, in the app's own folder where the generator builds nothing, read back the
    // same, with the generator's rules.
    EXPECT_FALSE(fs::exists(dir / "quilltide.yaml"));
    const std::string written = slurp(dir / ".quilltide" / "quilltide.yaml");
    EXPECT_NE(written.find("generator: hugo"), std::string::npos) << written;
    EXPECT_EQ(ProjectConfig::load(dir.path().string()), config);
    EXPECT_EQ(parse_project_yaml(written), config);
}

// The project file exists before the load and disagrees with the blog's own title: Mine must win
// over Jekyll Title, while the generator is still recognised.
TEST(SiteDetection, AProjectFileOfTheUsersOwnKeepsItsValues) {
    TempDir dir;
    make(dir.path(), {{"_config.yml", "title: Jekyll Title\n"}, {"_posts/2020-01-01-a.md", POST}});
    ProjectConfig mine = ProjectConfig::defaults();
    mine.site_name = "Mine";
    mine.system_prompt = "My prompt";
    write_file(dir / "quilltide.yaml", serialize_project_yaml(mine));
    const ProjectConfig config = ProjectConfig::load(dir.path().string());
    EXPECT_EQ(config.site_name, "Mine");
    EXPECT_EQ(config.system_prompt, "My prompt");
    ASSERT_TRUE(config.site.has_value());
    EXPECT_EQ(config.site->generator, Generator::Jekyll);
}

// A Markdown post with front matter is not enough by itself: here it lies in notes, with no
// generator config beside it.
TEST(SiteDetection, NothingRecognisedLeavesTheLayoutUnknownAndWritesNothing) {
    TempDir dir;
    make(dir.path(), {{"notes/a.md", POST}, {"README.md", "hello"}});
    const ProjectConfig config = ProjectConfig::load(dir.path().string());
    EXPECT_FALSE(config.content_paths.has_value());
    EXPECT_FALSE(config.site.has_value());
    EXPECT_FALSE(fs::exists(dir / "quilltide.yaml"));
}

TEST(SiteDetection, AProjectFileWithAnUnknownGeneratorIsNotUsed) {
    // Read as unusable, like any other malformed value: the file is left as it is.
    const std::string text = serialize_project_yaml(ProjectConfig::defaults()) +
                             "site:\n  generator: gatsby\n  language: en\n  languages_by: single\n"
                             "  front_matter: yaml\n  bundles: false\n  date_key: date\n";
    // The whole parse yields an empty optional, not a config that merely lacks its site.
    EXPECT_FALSE(parse_project_yaml(text).has_value());
}

TEST(SiteDetection, AConfigThatDoesNotParseIsNamedAndNothingIsWritten) {
    // The line is the parser's: YAML notices the open list at the end of the file.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"hugo.toml", "baseURL = \"https://x.example/\"\ntitle = \"Unclosed\n",
         "hugo.toml, line 2: "},
        {"_config.yml", "title: ok\nurl: [unclosed\n", "_config.yml, line 3: "},
    };
    for (const auto& [file, text, named] : cases) {
        SCOPED_TRACE(file);
        TempDir dir;
        make(dir.path(),
             {{file, text}, {"content/posts/a.md", POST}, {"_posts/2020-01-01-a.md", POST}});
        const LoadedProject loaded = load_project(dir.path().string());
        EXPECT_TRUE(loaded.problem.starts_with(named)) << loaded.problem;
        EXPECT_GT(loaded.problem.size(), named.size()) << "the parser's message";
        EXPECT_FALSE(loaded.config.content_paths.has_value());
        EXPECT_FALSE(loaded.created);
        EXPECT_FALSE(fs::exists(dir / "quilltide.yaml"));
        EXPECT_FALSE(fs::exists(dir / ".quilltide"));
    }
}

TEST(SiteDetection, EveryLanguageOfTheBlog) {
    struct Case {
        const char* name;
        std::map<std::string, std::string_view> files;
        std::vector<std::string> languages;
    };
    const std::vector<Case> cases = {
        {"a German Hugo blog by its languageCode",
         {{"hugo.toml", HUGO_CONFIG}, {"content/posts/a.md", POST}},
         {"de"}},
        {"Hugo's languages table and its suffixes",
         {{"hugo.toml", "defaultContentLanguage = \"pt\"\n[languages.pt]\nweight = 1\n"
                        "[languages.en]\nweight = 2\n[languages.de]\nweight = 3\n"},
          {"content/posts/a.md", POST},
          {"content/posts/a.en.md", POST}},
         {"pt", "de", "en"}},
        // Hugo's keys are the blog's own: "cn" is no ISO code, and wins over the locale.
        {"Hugo's default language as its config spells it",
         {{"config.toml", "languageCode = \"en-us\"\nDefaultContentLanguage = \"cn\"\n"},
          {"content/posts/a.md", POST}},
         {"cn"}},
        {"a Chinese Hexo blog",
         {{"_config.yml", "title: t\nlanguage: zh-CN\n"}, {"source/_posts/a.md", POST}},
         {"zh"}},
        {"Hexo posts that say their language",
         {{"_config.yml", "title: t\nlanguage: [es, en]\n"},
          {"source/_posts/a.md", POST},
          {"source/_posts/b.md", "---\ntitle: b\nlang: pt-BR\n---\n"}},
         {"es", "pt"}},
        {"a Spanish Jekyll blog",
         {{"_config.yml", "title: t\nlang: es\n"}, {"_posts/2020-01-01-a.md", POST}},
         {"es"}},
        {"Astro's language folders, any code but not any folder",
         {{"astro.config.mjs", "export default { i18n: { defaultLocale: 'pt' } }"},
          {"src/content/blog/pt/a.md", POST},
          {"src/content/blog/en/b.mdx", POST},
          {"src/content/blog/img/c.md", POST}},
         {"pt", "en"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make(dir.path(), c.files);
        const ProjectConfig config = ProjectConfig::load(dir.path().string());
        ASSERT_TRUE(config.site.has_value());
        EXPECT_EQ(config.languages(), c.languages);
    }
}

TEST(SiteDetection, ABlogThatBuildsFuturePostsHasThemPublished) {
    for (const auto& [config, post] : std::vector<std::pair<std::string, std::string>>{
             {"_config.yml", "_posts/2099-01-01-later.md"},
             {"hugo.toml", "content/posts/later.md"}}) {
        SCOPED_TRACE(config);
        TempDir dir;
        make(dir.path(),
             {{config, config == "hugo.toml" ? "buildFuture = true\n" : "future: true\n"},
              {post, "---\ntitle: Later\ndate: 2099-01-01\n---\n"}});
        const ProjectConfig opened = ProjectConfig::load(dir.path().string());
        ASSERT_TRUE(opened.site.has_value());
        EXPECT_TRUE(opened.site->builds_future);
        // Recorded, and read back the same.
        EXPECT_EQ(ProjectConfig::load(dir.path().string()), opened);
        const auto lists = read_site_posts(dir.path().string(), opened, "2027-01-04");
        ASSERT_EQ(lists.langs.at("en").published.size(), 1u);
        EXPECT_TRUE(lists.langs.at("en").queue.empty());
    }
}
