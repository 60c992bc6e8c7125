// Writing to generators' blogs: every queued post of each fixture blog published by its
// generator's rule with nothing else of its file changed, and new drafts written so that the blog
// lists them as drafts.
#include "api/blog_queue.hpp"
#include "api/site_posts.hpp"
#include "state/front_matter.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"
#include "state/site_posts.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quill;
using quill::test::copy_fixture;
using quill::test::slurp;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Handed to every call that writes or works out a date, so the expected texts and file names can
// be spelled out in full whatever day the tests run.
constexpr std::string_view TODAY = "2026-12-17";

// Splits at each newline and keeps what follows the last one, even when it is empty: "a\n" gives
// "a" and "", "a" gives just "a", and an empty text gives one empty line. A final newline that is
// lost or added therefore shows up when two lists are compared.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        out.emplace_back(text.substr(start, end - start));
        // After the last piece `end` is the size, so `start` becomes size + 1 and the loop stops.
        // A text ending in a newline leaves `start` equal to the size, which gives one more,
        // empty, line.
        start = end + 1;
    }
    return out;
}

// True for a key at the very start of the line followed by optional blanks and ":" (YAML) or "="
// (TOML). "date = 2020" matches "date", while "dated: x" does not, since a "d" follows the key. An
// indented key does not match either.
bool is_key_line(std::string_view line, std::string_view key) {
    if (!line.starts_with(key))
        return false;
    line.remove_prefix(key.size());
    // find_first_not_of gives npos when only blanks are left, and remove_prefix may not go past
    // the end, hence the cap at the line's size.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    return line.starts_with(':') || line.starts_with('=');
}

// `after` is `before` but for the lines of `keys` (changed, or one added per key).
void expect_only_keys_changed(std::string_view before, std::string_view after,
                              std::initializer_list<std::string_view> keys) {
    // Takes its lines by value, so it can erase from its own copy. It looks at the whole text, not
    // just the front matter: a body line such as "draft = true" is dropped from both sides too,
    // which is why the body gets its own comparison below.
    auto drop = [&](std::vector<std::string> lines) {
        std::erase_if(lines, [&](const std::string& line) {
            return std::ranges::any_of(keys, [&](auto key) { return is_key_line(line, key); });
        });
        return lines;
    };
    EXPECT_EQ(drop(lines_of(before)), drop(lines_of(after)));
    const auto fm = state::read_site_front_matter(after);
    const auto old = state::read_site_front_matter(before);
    // Each text is cut at its own offset, because a changed date or an added key moves the place
    // where the body starts. What follows must match byte for byte, line ends included.
    EXPECT_EQ(after.substr(fm.body_offset), before.substr(old.body_offset)) << "the body";
}

const std::vector<state::Post>& queue_of(const state::ProjectPosts& posts, std::string_view lang) {
    return state::blog_list(posts, lang, state::Section::Queue);
}
const std::vector<state::Post>& published_of(const state::ProjectPosts& posts,
                                             std::string_view lang) {
    return state::blog_list(posts, lang, state::Section::Published);
}

bool lists(const std::vector<state::Post>& posts, std::string_view file_name) {
    return std::ranges::any_of(posts, [&](const auto& p) { return p.file_name == file_name; });
}

} // namespace

// The parameter is the name of a fixture blog's folder under "sites/".
class SitePublish : public testing::TestWithParam<std::string> {};

TEST_P(SitePublish, EveryQueuedPostIsPublishedByTheGeneratorsRule) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/" + GetParam());
    const std::string folder = project.string();
    auto opened = state::open_project(folder);
    ASSERT_TRUE(opened.config.site.has_value());
    const bool moves = opened.config.site->kind().drafts_by_folder;
    std::size_t published_count = 0;
    for (std::string lang : {"fr", "en"}) {
        for (const state::Post& post : queue_of(opened.posts, lang)) {
            SCOPED_TRACE(post.file_name);
            const std::string before = slurp(project / post.file_name);
            const std::string target =
                api::site_published_file(opened.config, lang, post.file_name, TODAY);
            ASSERT_TRUE(api::publish_post_files(folder, lang, post.file_name, opened.config, TODAY))
                << "publishing";
            const std::string after = slurp(project / target);
            expect_only_keys_changed(before, after, {"draft", "published", "date", "pubDate"});
            if (target != post.file_name) {
                EXPECT_FALSE(fs::exists(project / post.file_name));
            }
            // Moved only where drafts are a folder: Jekyll and Hexo.
            EXPECT_EQ(target != post.file_name,
                      moves && post.file_name.find("_drafts/") != std::string::npos);
            // What the generator will now build: published, dated today.
            const auto reread = state::load_posts(folder, opened.config);
            EXPECT_TRUE(lists(published_of(reread, lang), target));
            EXPECT_FALSE(lists(queue_of(reread, lang), post.file_name));
            const auto fm = state::read_site_front_matter(after);
            EXPECT_FALSE(fm.is_true("draft"));
            EXPECT_FALSE(fm.is_false("published"));
            ++published_count;
        }
    }
    EXPECT_GT(published_count, 0u);
}

TEST_P(SitePublish, NewDraftsAreListedAsDraftsOfTheirLanguage) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/" + GetParam());
    const std::string folder = project.string();
    auto opened = state::open_project(folder);
    ASSERT_TRUE(opened.config.site.has_value());
    for (std::string lang : {"fr", "en"}) {
        // A fixture may have only one of the two languages. Without this skip a draft would be
        // asked for in a language that the blog doesn't have.
        if (!opened.config.has_language(lang))
            continue;
        SCOPED_TRACE(lang);
        // The quotes here and the ": " in the description would break or change a YAML value
        // written without quoting and escaping, so reading both back tests that as well.
        const std::string title = "He said \"hi\" in " + lang;
        auto path = api::save_to_queue(folder, title, "A: description", lang, "Body text.\n",
                                       opened.config, TODAY);
        ASSERT_TRUE(path) << path.error().message;
        // Posts are listed by their path relative to the project, while save_to_queue gives the
        // path on disk, so it is converted before the search.
        const std::string file = fs::relative(*path, project).string();
        const auto reread = state::load_posts(folder, opened.config);
        const auto& queue = queue_of(reread, lang);
        auto it = std::ranges::find(queue, file, &state::Post::file_name);
        // Has to stop the test when the draft isn't listed, since the lines below dereference the
        // iterator.
        ASSERT_NE(it, queue.end()) << file;
        EXPECT_EQ(it->title, title);
        EXPECT_EQ(it->description, "A: description");
        // Only the first ten characters, the day, are compared, so a time after it would not
        // matter.
        EXPECT_EQ(it->date.substr(0, 10), TODAY);
        // The draft's text has a blank line between the front matter and the body; it must not
        // come back as part of the body.
        EXPECT_EQ(it->body(), "Body text.\n");
        // A second draft of the same title never replaces the first.
        EXPECT_FALSE(api::save_to_queue(folder, title, "", lang, "other", opened.config, TODAY));
    }
}

// Six blogs for two tests make twelve runs, each on its own fresh copy of the fixture.
INSTANTIATE_TEST_SUITE_P(Generators, SitePublish,
                         testing::Values("hugo", "jekyll", "hexo", "eleventy", "astro", "zola"));

// Checks the two halves of a new draft apart from any disk: site_draft_file for where it goes and
// site_draft_text for what it holds.
TEST(SiteDraft, WrittenInTheBlogsOwnForm) {
    using state::FrontMatterFormat;
    using state::Generator;
    using state::LanguageRule;
    struct Case {
        state::SiteRules rules;
        std::string lang;
        std::string expected_file;
        std::string expected_text;
    };
    // The rules are filled by position. The second value is the blog's main language: with "en"
    // there, the French Hugo draft gets ".fr" in its name and the English one gets no suffix,
    // while Hexo, whose main language is "fr", writes an English draft with a "lang" line. A true
    // fifth value gives the post a folder of its own, "a-b/index.md". Jekyll and Hexo drafts carry
    // no "draft" key, as their folder already says it.
    const std::vector<Case> cases = {
        {{Generator::Hugo, "en", LanguageRule::FileSuffix, FrontMatterFormat::Toml, false, "date"},
         "fr",
         "content/posts/a-b.fr.md",
         "+++\ntitle = \"A \\\"b\\\"\"\ndate = 2026-12-17\ndescription = \"d\"\ndraft = true\n+++"
         "\n\nbody"},
        {{Generator::Hugo, "en", LanguageRule::FileSuffix, FrontMatterFormat::Yaml, true, "date"},
         "en",
         "content/posts/a-b/index.md",
         "---\ntitle: \"A \\\"b\\\"\"\ndate: 2026-12-17\ndescription: \"d\"\ndraft: "
         "true\n---\n\nbody"},
        {{Generator::Jekyll, "en", LanguageRule::Single, FrontMatterFormat::Yaml, false, "date"},
         "en",
         "_drafts/a-b.md",
         "---\ntitle: \"A \\\"b\\\"\"\ndate: 2026-12-17\ndescription: \"d\"\n---\n\nbody"},
        {{Generator::Hexo, "fr", LanguageRule::FrontMatter, FrontMatterFormat::Yaml, false, "date"},
         "en",
         "source/_drafts/a-b.md",
         "---\ntitle: \"A \\\"b\\\"\"\ndate: 2026-12-17\ndescription: \"d\"\nlang: "
         "\"en\"\n---\n\nbody"},
        {{Generator::Astro, "en", LanguageRule::Folder, FrontMatterFormat::Yaml, false, "pubDate"},
         "fr",
         "src/content/blog/fr/a-b.md",
         "---\ntitle: \"A \\\"b\\\"\"\npubDate: 2026-12-17\ndescription: \"d\"\ndraft: true\n---"
         "\n\nbody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_file);
        state::ProjectConfig config = state::ProjectConfig::defaults();
        config.site = c.rules;
        state::ContentPaths paths;
        // Each pair is the drafts folder, then the published one; they are the same where a flag
        // tells drafts apart. Hugo lists only "en" and Hexo only "fr", though a draft in the other
        // language is asked for: where languages share a folder, the one listed has to serve.
        switch (c.rules.generator) {
        case Generator::Hugo:
            paths.langs = {{"en", {"content/posts", "content/posts"}}};
            break;
        case Generator::Jekyll:
            paths.langs = {{"en", {"_drafts", "_posts"}}};
            break;
        case Generator::Hexo:
            paths.langs = {{"fr", {"source/_drafts", "source/_posts"}}};
            break;
        // Serves the Astro case, where each language has its own folder and the draft goes into
        // the one for "fr".
        default:
            paths.langs = {{"en", {"src/content/blog/en", "src/content/blog/en"}},
                           {"fr", {"src/content/blog/fr", "src/content/blog/fr"}}};
        }
        config.content_paths = paths;
        auto file = api::site_draft_file(config, c.lang, "a-b");
        // The path is dereferenced next, so a refusal has to end the test here.
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, c.expected_file);
        // The quoted title appears only in the text; the file name comes from the "a-b" passed
        // above.
        EXPECT_EQ(api::site_draft_text(c.rules, "A \"b\"", "d", TODAY, c.lang, "body"),
                  c.expected_text);
    }
}

// Feeds whole file texts to mark_site_published and compares the result in full, so a change in
// key order, spacing or line ends fails as surely as a wrong value.
TEST(SitePublishRewrite, ChangesOnlyTheFlagAndTheDate) {
    using state::Generator;
    // The rules say TOML, yet two of the Hugo texts below are YAML or have no front matter at all:
    // the form of an added line has to follow the file itself.
    state::SiteRules hugo{
        Generator::Hugo, "en",  state::LanguageRule::FileSuffix, state::FrontMatterFormat::Toml,
        false,           "date"};
    state::SiteRules jekyll{Generator::Jekyll,
                            "en",
                            state::LanguageRule::Single,
                            state::FrontMatterFormat::Yaml,
                            false,
                            "date"};
    struct Case {
        // Points at one of the two rule sets above, which outlive the cases.
        const state::SiteRules* rules;
        std::string before;
        std::string after;
    };
    // In the first case the flag turns false and the old date loses its time along with its day,
    // but "draft = true" in the body stays, as only front matter counts. A missing date goes in as
    // the last line before the closing fence. Jekyll's flag works the other way round: "published:
    // false" becomes true.
    const std::vector<Case> cases = {
        {&hugo,
         "+++\ntitle = \"x\"\ndraft = true\ndate = 2020-01-01T10:00:00Z\n+++\nbody draft = true\n",
         "+++\ntitle = \"x\"\ndraft = false\ndate = 2026-12-17\n+++\nbody draft = true\n"},
        // Windows line ends stay, and a missing date is added the file's way.
        {&hugo, "---\r\ntitle: x\r\ndraft: true\r\n---\r\nbody\r\n",
         "---\r\ntitle: x\r\ndraft: false\r\ndate: 2026-12-17\r\n---\r\nbody\r\n"},
        // Jekyll takes the date from the file name: none is added, a present one is kept current.
        {&jekyll, "---\ntitle: x\npublished: false\n---\nbody\n",
         "---\ntitle: x\npublished: true\n---\nbody\n"},
        {&jekyll, "---\ntitle: x\ndate: 2019-01-01 10:00\n---\n",
         "---\ntitle: x\ndate: 2026-12-17\n---\n"},
        // No front matter: nothing to change.
        {&hugo, "just text\n", "just text\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api::mark_site_published(*c.rules, c.before, TODAY), c.after) << c.before;
}

// Checks names only; no file is created or moved. The outcome depends on the folder the post is
// in, the generator and whether the blog puts dates in file names.
TEST(SitePublishRewrite, DraftsMoveToPostsDatedWhereTheBlogNamesThemSo) {
    struct Case {
        state::Generator generator;
        bool dated_names;
        std::string from;
        std::string to;
    };
    // The date goes before the file name, not the whole path, so "_drafts/2019/idea.md" keeps its
    // "2019" folder. A date already in the name is replaced, not doubled: "2020-01-01-old.md"
    // becomes "2026-12-17-old.md".
    const std::vector<Case> cases = {
        {state::Generator::Jekyll, true, "_drafts/idea.md", "_posts/2026-12-17-idea.md"},
        {state::Generator::Jekyll, true, "_drafts/2019/idea.md", "_posts/2019/2026-12-17-idea.md"},
        {state::Generator::Jekyll, true, "_drafts/2020-01-01-old.md", "_posts/2026-12-17-old.md"},
        // "published: false" in the posts folder: published in place.
        {state::Generator::Jekyll, true, "_posts/2019-01-01-held.md", "_posts/2019-01-01-held.md"},
        // Hexo's default ":title.md".
        {state::Generator::Hexo, false, "_drafts/idea.md", "_posts/idea.md"},
        {state::Generator::Hexo, true, "_drafts/idea.md", "_posts/2026-12-17-idea.md"},
    };
    for (const Case& c : cases) {
        state::ProjectConfig config = state::ProjectConfig::defaults();
        state::SiteRules rules;
        rules.generator = c.generator;
        rules.dated_names = c.dated_names;
        config.site = rules;
        // Drafts folder first, posts folder second. A post that is already under the second keeps
        // its path, old date included.
        config.content_paths = state::ContentPaths{{{"en", {"_drafts", "_posts"}}}};
        EXPECT_EQ(api::site_published_file(config, "en", c.from, TODAY), c.to) << c.from;
    }
}

TEST(SiteDraft, AnyTitleReadsBackAsWritten) {
    const std::string nasty = "He said \"hi\" \\ o\tk\x7f\x01 \xF0\x9D\x95\x8F: # [x] {y} = z";
    for (auto format : {state::FrontMatterFormat::Toml, state::FrontMatterFormat::Yaml}) {
        state::SiteRules rules;
        rules.front_matter = format;
        const std::string text = api::site_draft_text(rules, nasty, nasty, TODAY, "en", "body");
        const auto fm = state::read_site_front_matter(text);
        // If the fences were not recognised as this format, the lookups below would say nothing
        // about escaping.
        ASSERT_EQ(fm.format, format);
        // find gives a pointer, null when the key is missing, so this must hold before the value
        // is read.
        ASSERT_NE(fm.find("title"), nullptr) << text;
        EXPECT_EQ(*fm.find("title"), nasty) << text;
        EXPECT_EQ(*fm.find("description"), nasty);
        EXPECT_TRUE(fm.is_true("draft"));
    }
}

TEST(SiteAddress, WhereEachGeneratorPutsAPost) {
    using state::Generator;
    using state::LanguageRule;
    struct Case {
        Generator generator;
        LanguageRule rule;
        state::ContentPaths paths;
        std::string permalink; // Jekyll's or Hexo's setting, "" for none
        std::string lang;
        std::string file;
        std::string date;
        std::string address;
    };
    const state::ContentPaths hugo{
        {{"en", {"content/posts", "content/posts"}}, {"fr", {"content/posts", "content/posts"}}}};
    const state::ContentPaths jekyll{{{"en", {"_drafts", "_posts"}}}};
    const state::ContentPaths folders{{{"en", {"content/blog/en", "content/blog/en"}}}};
    const std::vector<Case> cases = {
        {Generator::Hugo, LanguageRule::FileSuffix, hugo, "", "en", "content/posts/tide.md", "",
         "https://x.example/posts/tide/"},
        {Generator::Hugo, LanguageRule::FileSuffix, hugo, "", "fr",
         "content/posts/keeper/index.fr.md", "", "https://x.example/fr/posts/keeper/"},
        {Generator::Zola, LanguageRule::FileSuffix, hugo, "", "en", "content/posts/b/index.md", "",
         "https://x.example/posts/b/"},
        {Generator::Jekyll, LanguageRule::Single, jekyll, "", "en",
         "_posts/2019/2019-05-02-first-build.md", "",
         "https://x.example/2019/05/02/first-build.html"},
        {Generator::Jekyll, LanguageRule::Single, jekyll, "pretty", "en",
         "_posts/2019-05-02-first.md", "2020-01-09 10:00", "https://x.example/2020/01/09/first/"},
        {Generator::Jekyll, LanguageRule::Single, jekyll, "/blog/:title/", "en", "_drafts/idea.md",
         "2026-12-17", "https://x.example/blog/idea/"},
        {Generator::Hexo, LanguageRule::FrontMatter, jekyll, "", "en", "_posts/harbour.md",
         "2022-12-24", "https://x.example/2022/12/24/harbour/"},
        {Generator::Hexo, LanguageRule::FrontMatter, jekyll, ":year/:i_month/:i_day/:title.html",
         "en", "_posts/harbour.md", "2022-02-04", "https://x.example/2022/2/4/harbour.html"},
        {Generator::Eleventy, LanguageRule::Folder, folders, "", "en", "content/blog/en/oil.md", "",
         "https://x.example/blog/en/oil/"},
        {Generator::Astro, LanguageRule::Folder, folders, "", "en",
         "src/content/blog/en/fete/index.md", "", "https://x.example/blog/en/fete/"},
        {Generator::Astro, LanguageRule::Single, folders, "", "en", "src/pages/posts/post-1.md", "",
         "https://x.example/posts/post-1/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.permalink);
        TempDir dir;
        if (!c.permalink.empty())
            quill::test::write_file(dir / "_config.yml", "permalink: \"" + c.permalink + "\"\n");
        state::ProjectConfig config = state::ProjectConfig::defaults();
        config.site_url = "https://x.example/";
        state::SiteRules rules;
        rules.generator = c.generator;
        rules.languages_by = c.rule;
        config.site = rules;
        config.content_paths = c.paths;
        EXPECT_EQ(api::post_address(config, dir.path().string(), c.lang, c.file, c.date),
                  c.address);
    }
}

namespace {

void make_files(const fs::path& root,
                const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [rel, text] : files)
        quill::test::write_file(root / rel, text);
}

} // namespace

TEST(SiteModel, AHugoBlogWithAContentFolderPerLanguageKeepsItsDraftsDrafts) {
    TempDir dir;
    make_files(dir.path(),
               {{"hugo.toml", "defaultContentLanguage = \"fr\"\n[params]\nmainSections = "
                              "[\"posts\"]\n[languages.fr]\ncontentDir = \"content/fr\"\n"
                              "[languages.en]\ncontentDir = \"content/en\"\n"},
                {"content/fr/posts/brouillon.md", "---\ntitle: Brouillon\ndraft: true\n---\nx\n"},
                {"content/fr/posts/publie.md", "---\ntitle: Publié\ndate: 2020-01-01\n---\nx\n"},
                {"content/fr/notes/note.md", "---\ntitle: Note\ndate: 2020-01-02\n---\nx\n"},
                {"content/en/posts/draft.md", "---\ntitle: Draft\ndraft: true\n---\nx\n"}});
    const std::string folder = dir.path().string();
    const auto opened = state::open_project(folder);
    ASSERT_TRUE(opened.config.site.has_value());
    const auto lists = state::read_site_posts(folder, opened.config, TODAY);
    auto names = [](const std::vector<state::Post>& posts) {
        std::vector<std::string> out;
        for (const auto& post : posts)
            out.push_back(post.file_name + (post.section.empty() ? "" : " @" + post.section));
        return out;
    };
    EXPECT_EQ(names(lists.langs.at("fr").queue),
              std::vector<std::string>{"content/fr/posts/brouillon.md @posts"});
    EXPECT_EQ(names(lists.langs.at("fr").published),
              (std::vector<std::string>{"content/fr/notes/note.md @notes",
                                        "content/fr/posts/publie.md @posts"}));
    EXPECT_EQ(names(lists.langs.at("en").queue),
              std::vector<std::string>{"content/en/posts/draft.md @posts"});
    // A new post goes to the main section of its language, as a draft for Hugo itself.
    auto path = api::save_to_queue(folder, "Nouveau", "d", "fr", "Corps.\n", opened.config, TODAY);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(fs::relative(*path, dir.path()), "content/fr/posts/nouveau.md");
    EXPECT_TRUE(state::read_site_front_matter(slurp(*path)).is_true("draft"));
    EXPECT_FALSE(fs::exists(dir / "content/fr/queue"));
}

TEST(SiteModel, TeasersLiveWhereNoGeneratorBuildsAndFollowTheirPost) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/jekyll");
    const std::string folder = project.string();
    // Written beside a draft by an earlier version: Jekyll would build it into the site.
    const std::string teaser = "{\"linkedin\": \"L\", \"twitter\": \"T\"}";
    quill::test::write_file(project / "_drafts/idea.social.json", teaser);
    const std::string post_before = slurp(project / "_drafts/idea.md");
    const auto opened = state::open_project(folder);
    EXPECT_FALSE(fs::exists(project / "_drafts/idea.social.json"));
    EXPECT_EQ(slurp(project / ".quilltide/teasers/_drafts/idea.social.json"), teaser);
    EXPECT_EQ(slurp(project / "_drafts/idea.md"), post_before);
    const auto& queue = queue_of(opened.posts, "en");
    auto idea = std::ranges::find(queue, "_drafts/idea.md", &state::Post::file_name);
    ASSERT_NE(idea, queue.end());
    EXPECT_EQ(idea->social, (state::SocialPosts{"L", "T"}));

    ASSERT_TRUE(api::publish_post_files(folder, "en", "_drafts/idea.md", opened.config, TODAY));
    const std::string published = std::string("_posts/") + std::string(TODAY) + "-idea";
    EXPECT_EQ(slurp(project / ".quilltide/teasers" / (published + ".social.json")), teaser);
    EXPECT_FALSE(fs::exists(project / ".quilltide/teasers/_drafts/idea.social.json"));

    // A teaser written for a new draft goes there too.
    auto draft = api::save_to_queue(folder, "Fresh", "", "en", "b\n", opened.config, TODAY);
    ASSERT_TRUE(draft);
    ASSERT_TRUE(api::save_social(folder, opened.config, *draft, {"l", "t"}));
    EXPECT_TRUE(fs::exists(project / ".quilltide/teasers/_drafts/fresh.social.json"));
    EXPECT_FALSE(fs::exists(project / "_drafts/fresh.social.json"));
}

TEST(SiteModel, PublishingCarriesWhatTheGeneratorNeeds) {
    TempDir dir;
    const std::string folder = dir.path().string();
    // Hexo: the asset folder follows its post out of the drafts.
    make_files(dir.path(), {{"_config.yml", "title: t\npost_asset_folder: true\n"},
                            {"source/_posts/old.md", "---\ntitle: Old\n---\n"},
                            {"source/_drafts/x.md", "---\ntitle: X\n---\n![](pic.png)\n"},
                            {"source/_drafts/x/pic.png", "png"}});
    auto hexo = state::open_project(folder);
    ASSERT_TRUE(api::publish_post_files(folder, "en", "source/_drafts/x.md", hexo.config, TODAY));
    EXPECT_EQ(slurp(dir / "source/_posts/x/pic.png"), "png");
    EXPECT_FALSE(fs::exists(dir / "source/_drafts/x"));

    // Eleventy: a new draft is written nowhere until it is published.
    TempDir eleventy;
    const std::string site = eleventy.path().string();
    make_files(eleventy.path(), {{"eleventy.config.js", "export default {}"},
                                 {"posts/a.md", "---\ntitle: A\n---\n"}});
    auto opened = state::open_project(site);
    auto path = api::save_to_queue(site, "B", "", "en", "b\n", opened.config, TODAY);
    ASSERT_TRUE(path);
    const std::string draft = slurp(*path);
    EXPECT_NE(draft.find("\npermalink: false\n"), std::string::npos) << draft;
    EXPECT_NE(draft.find("\neleventyExcludeFromCollections: true\n"), std::string::npos);
    ASSERT_TRUE(api::publish_post_files(site, "en", "posts/b.md", opened.config, TODAY));
    const std::string published = slurp(eleventy / "posts/b.md");
    EXPECT_EQ(published.find("permalink"), std::string::npos) << published;
    EXPECT_EQ(published.find("eleventyExcludeFromCollections"), std::string::npos);
    EXPECT_NE(published.find("draft: false"), std::string::npos);
}

// Enough posts that the open reads them on several threads: each lands in its language and list,
// in order, with its own teaser and no other's.
TEST(SiteModel, ABigBlogIsListedAsASmallOneIs) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/hugo");
    fs::remove_all(project / "content");
    constexpr int POSTS = 1500;
    for (int i = 0; i < POSTS; ++i) {
        const std::string n = std::to_string(i);
        const std::string name =
            "p" + std::string(4 - n.size(), '0') + n + (i % 3 == 0 ? ".fr" : "");
        const std::string folder = "content/posts/y" + std::to_string(i % 5);
        quill::test::write_file(project / folder / (name + ".md"),
                                "---\ntitle: \"T" + n + "\"\ndraft: " +
                                    (i % 4 == 0 ? "true" : "false") + "\n---\nbody " + n + "\n");
        if (i % 7 == 0)
            quill::test::write_file(project / ".quilltide/teasers" / folder /
                                        (name + ".social.json"),
                                    "{\"linkedin\": \"L" + n + "\", \"twitter\": \"X" + n + "\"}");
    }
    const auto opened = state::open_project(project.string());
    std::size_t listed = 0;
    for (std::string_view lang : {"en", "fr"})
        for (const auto* list :
             {&queue_of(opened.posts, lang), &published_of(opened.posts, lang)}) {
            EXPECT_TRUE(std::ranges::is_sorted(*list, {}, &state::Post::file_name));
            for (const state::Post& post : *list) {
                ++listed;
                const int i = std::stoi(post.title.substr(1));
                EXPECT_EQ(post.lang, i % 3 == 0 ? "fr" : "en") << post.file_name;
                EXPECT_EQ(post.status, i % 4 == 0 ? "draft" : "published") << post.file_name;
                const std::string n = std::to_string(i);
                EXPECT_EQ(post.body(), "body " + n + "\n");
                if (i % 7 == 0)
                    EXPECT_EQ(post.social, (state::SocialPosts{"L" + n, "X" + n}));
                else
                    EXPECT_FALSE(post.social) << post.file_name;
            }
        }
    EXPECT_EQ(listed, POSTS);
}
