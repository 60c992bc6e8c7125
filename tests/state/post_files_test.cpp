#include "state/post_files.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> file_names(const std::vector<Post>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts)
        out.push_back(p.file_name);
    return out;
}

std::vector<std::string> dates(const std::vector<LinkedInPost>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts)
        out.push_back(p.date);
    return out;
}

using LangAndStatus = std::array<std::string, 3>;

// File name, language and status of each record, in file name order.
template <typename Record>
std::vector<LangAndStatus> langs_and_statuses(const std::vector<Record>& records) {
    // Sorting by file name is needed because LinkedIn lists come ordered by date; after it, one
    // expected list fits both kinds of record. File names are unique within a folder, so the name
    // alone decides the order.
    std::vector<LangAndStatus> out;
    for (const auto& r : records)
        out.push_back({r.file_name, r.lang, r.status});
    std::ranges::sort(out);
    return out;
}

} // namespace

TEST(ParseSocialPosts, Cases) {
    struct Case {
        std::string text;
        std::optional<SocialPosts> expected;
    };
    const SocialPosts pair{"in", "x"};
    const std::vector<Case> cases = {
        {"{\n  \"linkedin\": \"in\",\n  \"twitter\": \"x\"\n}", pair},
        {R"({"twitter": "x", "linkedin": "in"})", pair},
        {R"({"linkedin": "in", "twitter": "x", "extra": [1, {"a": 2}]})", pair},
        {R"(["in", "x"])", pair},
        {" \n[\"in\",\"x\"]\n", pair},
        {R"({"linkedin": "l\u00e9\n\"q\"", "twitter": "\ud83d\ude00"})",
         SocialPosts{"lé\n\"q\"", "😀"}},
        {R"({"linkedin": "in"})", std::nullopt},
        {R"({"linkedin": "in", "twitter": 5})", std::nullopt},
        {R"({"linkedin": "in", "twitter": null})", std::nullopt},
        {R"({"linkedin": "in", "twitter": "x", "twitter": "y"})", std::nullopt},
        {R"({"linkedin": "in", "twitter": "x"} [])", std::nullopt},
        {R"(["in"])", std::nullopt},
        {R"(["in", "x", "y"])", std::nullopt},
        {R"(["in", 2])", std::nullopt},
        {R"("in")", std::nullopt},
        {"", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_social_posts(c.text), c.expected) << c.text;
}

TEST(ReadPosts, ReadsFrontMatterAndDefaults) {
    TempDir dir;
    const std::string a =
        "---\ntitle: \"Hello\"\ndate: \"2024-05-01\"\n---\n\n\n# Heading\n\nText.\n";
    write_file(dir / "a.md", a);
    write_file(dir / "plain.md", "Just text.\n");
    // `title:` is present but empty, so the title stays empty; the file name stands in just for a
    // missing key, as in plain.md. The `date:` line comes after the closing marker, so it is body
    // text and the date stays empty.
    write_file(dir / "empty-title.md", "---\ntitle:\ndescription: d\nstatus: published\nlang: en\n"
                                       "---\nbody\ndate: 2020-01-01\n");

    auto posts = read_posts(dir.path(), "fr", Section::Queue);
    ASSERT_EQ(posts.size(), 3u);
    // The body is the tail of the content, kept once.
    auto post = [](Post p, std::string_view body) {
        EXPECT_TRUE(p.content.ends_with(body)) << body;
        // Works the offset out from the expected body and overwrites the 0 given in the records
        // below. For a.md the content is 61 bytes and the body 17, so the body starts at 44, after
        // both blank lines; for plain.md it starts at 0.
        p.body_offset = p.content.size() - body.size();
        return p;
    };
    EXPECT_EQ(posts[0], post({"a.md", "Hello", "", "2024-05-01", "fr", "draft", a, 0, std::nullopt},
                             "# Heading\n\nText.\n"));
    EXPECT_EQ(posts[1], post({"empty-title.md", "", "d", "", "en", "published",
                              "---\ntitle:\ndescription: d\nstatus: published\nlang: en\n"
                              "---\nbody\ndate: 2020-01-01\n",
                              0, std::nullopt},
                             "body\ndate: 2020-01-01\n"));
    EXPECT_EQ(posts[2],
              post({"plain.md", "plain.md", "", "", "fr", "draft", "Just text.\n", 0, std::nullopt},
                   "Just text.\n"));
    EXPECT_EQ(posts[0].body(), "# Heading\n\nText.\n");
    EXPECT_EQ(read_posts(dir.path(), "fr", Section::Queue),
              posts); // a second read of the same files is equal
}

TEST(ReadPosts, LeavesOutWhatIsNotAReadablePostFile) {
    TempDir dir;
    const std::string fm = "---\ntitle: t\n---\n";
    for (std::string name : {"x.MD", "x.markdown", ".md", "x.md.bak", "x.social.json", "x.txt"})
        write_file(dir / name, fm);
    write_file(dir / "dir.md" / "inner.md", fm);
    write_file(dir / "latin1.md", "---\ntitle: Caf\xe9\n---\n");
    write_file(dir / "kept.md", fm);
    write_file(dir / ".hidden.md", fm); // a dot file with the extension is a post file
    // A post file that does not decode is listed with the reason, without its text.
    const auto listed = read_posts(dir.path(), "fr", Section::Queue);
    EXPECT_EQ(file_names(listed), (std::vector<std::string>{".hidden.md", "kept.md", "latin1.md"}));
    EXPECT_EQ(listed[2].unreadable, "not valid UTF-8 text");
    EXPECT_EQ(listed[2].content, "");
    EXPECT_TRUE(read_posts(dir / "missing", "fr", Section::Queue).empty());
    EXPECT_TRUE(read_posts(dir / "kept.md", "fr", Section::Queue).empty());
}

TEST(ReadPosts, SortsByFileNameBytes) {
    TempDir dir;
    // Byte order puts capitals before small letters and `-` (2D) before `.` (2E) before `b`, hence
    // `a-b.md`, `a.md`, `ab.md`. The bytes of `é` start with C3, which sorts last when bytes
    // compare as unsigned. The dates are all equal and play no part.
    for (std::string name : {"b.md", "a.md", "ab.md", "B.md", "\xc3\xa9.md", "a-b.md"})
        write_file(dir / name, "---\ndate: 2030-01-01\n---\n");
    EXPECT_EQ(file_names(read_posts(dir.path(), "fr", Section::Queue)),
              (std::vector<std::string>{"B.md", "a-b.md", "a.md", "ab.md", "b.md", "\xc3\xa9.md"}));
}

TEST(ReadPosts, InvalidUtf8FileNamesAreReplaced) {
    TempDir dir;
    // Needs a file system that takes such bytes in a name, as those of Linux commonly do. The bad
    // byte turns into U+FFFD (EF BF BD), and the title, absent here, takes the repaired name
    // rather than the raw one.
    write_file(dir / "caf\xe9.md", "---\n---\n");
    auto posts = read_posts(dir.path(), "fr", Section::Queue);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].file_name, "caf\xef\xbf\xbd.md");
    EXPECT_EQ(posts[0].title, "caf\xef\xbf\xbd.md");
}

TEST(ReadPosts, ReadsTeaserFilesBesideThePost) {
    TempDir dir;
    const std::string fm = "---\ntitle: t\n---\n";
    // The teaser of `good.md` is `good.social.json`: the post's extension is replaced, not added
    // to.
    for (std::string name : {"good.md", "missing-member.md", "number.md", "extra.md", "none.md",
                             "not-utf8.md", "array.md"})
        write_file(dir / name, fm);
    write_file(dir / "good.social.json", R"({"linkedin": "L", "twitter": "T"})");
    write_file(dir / "missing-member.social.json", R"({"linkedin": "L"})");
    write_file(dir / "number.social.json", R"({"linkedin": "L", "twitter": 3})");
    write_file(dir / "extra.social.json", R"({"linkedin": "L", "twitter": "T", "mastodon": "M"})");
    // A teaser that can't be used costs the post its `social` value but not its place in the list.
    write_file(dir / "not-utf8.social.json", "{\"linkedin\": \"\xe9\", \"twitter\": \"T\"}");
    write_file(dir / "array.social.json", R"(["L", "T"])");
    write_file(dir / "orphan.social.json", R"({"linkedin": "L", "twitter": "T"})");

    std::map<std::string, std::optional<SocialPosts>> seen;
    for (const auto& post : read_posts(dir.path(), "fr", Section::Queue))
        seen[post.file_name] = post.social;
    const SocialPosts lt{"L", "T"};
    EXPECT_EQ(seen, (std::map<std::string, std::optional<SocialPosts>>{
                        {"array.md", lt},
                        {"extra.md", lt},
                        {"good.md", lt},
                        {"missing-member.md", std::nullopt},
                        {"none.md", std::nullopt},
                        {"not-utf8.md", std::nullopt},
                        {"number.md", std::nullopt}}));
}

TEST(ReadLinkedinPosts, ReadsKeysAndSortsNewestFirst) {
    TempDir dir;
    write_file(dir / "a.md",
               "---\ntopic: \"Hiring\"\ndate: 2024-01-02\nlang: en\n---\n\nText A.\n");
    write_file(dir / "b.md", "Undated, no front matter.\n");
    // LinkedIn posts take their heading from `topic`, where blog posts use `title`; this one has a
    // title but no topic and so falls back to its file name.
    write_file(dir / "c.md", "---\ndate: 2024-03-01\nstatus: published\ntitle: ignored\n---\nC\n");
    // Its date would put it first if the upper-case extension were let through.
    write_file(dir / "d.MD", "---\ndate: 2099-01-01\n---\n");

    // Newest date first, and an undated post last. The records hold the body alone, without the
    // front matter or the blank line after it.
    auto posts = read_linkedin_posts(dir.path(), "fr", Section::Queue);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0], (LinkedInPost{"c.md", "c.md", "fr", "published", "2024-03-01", "C\n"}));
    EXPECT_EQ(posts[1], (LinkedInPost{"a.md", "Hiring", "en", "draft", "2024-01-02", "Text A.\n"}));
    EXPECT_EQ(posts[2],
              (LinkedInPost{"b.md", "b.md", "fr", "draft", "", "Undated, no front matter.\n"}));
    EXPECT_TRUE(read_linkedin_posts(dir / "missing", "fr", Section::Queue).empty());
}

TEST(LoadPosts, ProjectWithoutDirectoriesGivesEightEmptyLists) {
    TempDir dir;
    // Comparing with an empty ProjectPosts checks all the lists at once, and a project folder that
    // does not exist is no error either.
    EXPECT_EQ(load_posts(dir.path().string()), ProjectPosts{});
    EXPECT_EQ(load_posts((dir / "no" / "such" / "folder").string()), ProjectPosts{});
}

TEST(LoadPosts, ReadsEachDirectoryIntoItsList) {
    TempDir dir;
    const std::string fm = "---\ntitle: t\n---\n";
    const std::vector<std::string> dirs = {"content/fr/queue",
                                           "content/en/queue",
                                           "content/fr/blog",
                                           "content/en/blog",
                                           "content/fr/linkedin/queue",
                                           "content/en/linkedin/queue",
                                           "content/fr/linkedin/published",
                                           "content/en/linkedin/published"};
    // Appended rather than `"p" + std::to_string(i)`, which trips GCC 12's -Wrestrict false
    // positive at -O3 (GCC bug 105329).
    for (size_t i = 0; i < dirs.size(); ++i)
        write_file(dir / dirs[i] / std::string("p").append(std::to_string(i)).append(".md"), fm);
    auto posts = load_posts(dir.path().string());
    std::vector<std::string> names = {
        blog_list(posts, "fr", Section::Queue).at(0).file_name,
        blog_list(posts, "en", Section::Queue).at(0).file_name,
        blog_list(posts, "fr", Section::Published).at(0).file_name,
        blog_list(posts, "en", Section::Published).at(0).file_name,
        linkedin_list(posts, "fr", Section::Queue).at(0).file_name,
        linkedin_list(posts, "en", Section::Queue).at(0).file_name,
        linkedin_list(posts, "fr", Section::Published).at(0).file_name,
        linkedin_list(posts, "en", Section::Published).at(0).file_name};
    EXPECT_EQ(names, (std::vector<std::string>{"p0.md", "p1.md", "p2.md", "p3.md", "p4.md", "p5.md",
                                               "p6.md", "p7.md"}));
    EXPECT_EQ(blog_list(posts, "fr", Section::Queue).size() +
                  blog_list(posts, "en", Section::Queue).size() +
                  blog_list(posts, "fr", Section::Published).size() +
                  blog_list(posts, "en", Section::Published).size(),
              4u);
}

TEST(LoadPosts, APostWithoutLangOrStatusTakesItsDirectorys) {
    TempDir dir;
    const std::map<std::string, std::string> files = {
        {"bare.md", "---\ntitle: t\n---\n"},
        {"no-front-matter.md", "Text.\n"},
        {"explicit.md", "---\nlang: de\nstatus: scheduled\n---\n"},
        {"empty.md", "---\nlang:\nstatus: \"\"\n---\n"},
        {"status-only.md", "---\nstatus: draft\n---\n"},
    };
    struct Case {
        std::string dir;
        std::string lang;
        std::string status;
    };
    // In the order of the lists below.
    const std::vector<Case> cases = {
        {"content/fr/queue", "fr", "draft"},
        {"content/en/queue", "en", "draft"},
        {"content/fr/blog", "fr", "published"},
        {"content/en/blog", "en", "published"},
        {"content/fr/linkedin/queue", "fr", "draft"},
        {"content/en/linkedin/queue", "en", "draft"},
        {"content/fr/linkedin/published", "fr", "published"},
        {"content/en/linkedin/published", "en", "published"},
    };
    for (const auto& c : cases)
        for (const auto& [name, text] : files)
            write_file(dir / c.dir / name, text);

    auto posts = load_posts(dir.path().string());
    const std::vector<std::vector<LangAndStatus>> lists = {
        langs_and_statuses(blog_list(posts, "fr", Section::Queue)),
        langs_and_statuses(blog_list(posts, "en", Section::Queue)),
        langs_and_statuses(blog_list(posts, "fr", Section::Published)),
        langs_and_statuses(blog_list(posts, "en", Section::Published)),
        langs_and_statuses(linkedin_list(posts, "fr", Section::Queue)),
        langs_and_statuses(linkedin_list(posts, "en", Section::Queue)),
        langs_and_statuses(linkedin_list(posts, "fr", Section::Published)),
        langs_and_statuses(linkedin_list(posts, "en", Section::Published)),
    };
    ASSERT_EQ(lists.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(lists[i], (std::vector<LangAndStatus>{{"bare.md", c.lang, c.status},
                                                        {"empty.md", "", ""},
                                                        {"explicit.md", "de", "scheduled"},
                                                        {"no-front-matter.md", c.lang, c.status},
                                                        {"status-only.md", c.lang, "draft"}}))
            << c.dir;
    }
}

TEST(LoadPosts, HugoFixture) {
    TempDir dir;
    fs::path project = copy_fixture(dir, "hugo_blog");
    auto posts = load_posts(project.string());

    // Queue: the CRLF note, the file without front matter and Latin-1 (with its reason); wrong
    // extensions, the bare ".md" and the directory named like a post are left out.
    ASSERT_EQ(file_names(blog_list(posts, "fr", Section::Queue)),
              (std::vector<std::string>{"crlf-note.md", "latin1.md", "no-front-matter.md"}));
    EXPECT_EQ(blog_list(posts, "fr", Section::Queue)[1].unreadable, "not valid UTF-8 text");
    const Post& crlf = blog_list(posts, "fr", Section::Queue)[0];
    EXPECT_EQ(crlf.title, "Note Windows");
    EXPECT_EQ(crlf.date, "2024-04-01");
    EXPECT_EQ(crlf.description, "spaced out");
    EXPECT_EQ(crlf.status, "draft");
    EXPECT_EQ(crlf.body(), "\r\n\r\nCorps.\r\n");
    EXPECT_EQ(crlf.content, slurp(project / "content/fr/drafts/crlf-note.md"));
    EXPECT_EQ(blog_list(posts, "fr", Section::Queue)[2].title, "no-front-matter.md");

    ASSERT_EQ(file_names(blog_list(posts, "fr", Section::Published)),
              (std::vector<std::string>{"2024-01-05-bonjour.md", "2024-03-10-ecrire.md"}));
    const Post& ecrire = blog_list(posts, "fr", Section::Published)[1];
    EXPECT_EQ(ecrire.title, "Écrire pour être lu"); // not the nested "params: title:"
    EXPECT_EQ(ecrire.lang, "fr");
    EXPECT_EQ(ecrire.date, "2024-03-10");
    EXPECT_EQ(ecrire.description, "Pourquoi la clarté paie");
    EXPECT_EQ(ecrire.status, "published");
    EXPECT_EQ(ecrire.body(), "## Clarté\n\nUne phrase, une idée.\n");
    EXPECT_EQ(ecrire.social, (SocialPosts{"Écrire clair, c'est respecter le lecteur.\n\n#écriture",
                                          "Une phrase, une idée. 🧵"}));
    EXPECT_EQ(blog_list(posts, "fr", Section::Published)[0].social,
              std::nullopt); // its teaser lacks "twitter"

    // English comes through the symlinked language directory.
    ASSERT_EQ(file_names(blog_list(posts, "en", Section::Queue)),
              (std::vector<std::string>{"draft-en.md"}));
    EXPECT_EQ(blog_list(posts, "en", Section::Queue)[0].lang,
              "fr"); // the directory decides the list, not the key
    ASSERT_EQ(file_names(blog_list(posts, "en", Section::Published)),
              (std::vector<std::string>{"hello.md"}));

    EXPECT_EQ(dates(linkedin_list(posts, "fr", Section::Queue)),
              (std::vector<std::string>{"2024-03-01", "2024-01-02", ""}));
    EXPECT_EQ(linkedin_list(posts, "fr", Section::Queue)[1].topic, "Recrutement");
    EXPECT_EQ(linkedin_list(posts, "fr", Section::Queue)[2].topic, "b.md");
    EXPECT_TRUE(linkedin_list(posts, "en", Section::Queue).empty());
    EXPECT_TRUE(linkedin_list(posts, "fr", Section::Published).empty());
    ASSERT_EQ(linkedin_list(posts, "en", Section::Published).size(), 1u);
    EXPECT_EQ(linkedin_list(posts, "en", Section::Published)[0],
              (LinkedInPost{"posted.md", "Hiring", "en", "published", "2024-02-20", "Posted.\n"}));

    // The first load recorded the layout; the second reads it and gives the same lists.
    EXPECT_TRUE(fs::exists(project / "quilltide.yaml"));
    EXPECT_EQ(load_posts(project.string()), posts);
}

TEST(LoadPosts, JekyllFixture) {
    TempDir dir;
    fs::path project = copy_fixture(dir, "jekyll_blog");
    auto posts = load_posts(project.string());
    ASSERT_EQ(
        file_names(blog_list(posts, "en", Section::Published)),
        (std::vector<std::string>{"_posts/2023-10-01-first.md", "_posts/2023-11-02-second.md"}));
    EXPECT_EQ(blog_list(posts, "en", Section::Published)[1].title, "Second light");
    EXPECT_EQ(blog_list(posts, "en", Section::Published)[1].date, "2023-11-02 09:00:00 +0100");
    EXPECT_EQ(blog_list(posts, "en", Section::Published)[1].lang, "en");
    EXPECT_EQ(blog_list(posts, "en", Section::Published)[1].status, "published");
    ASSERT_EQ(file_names(blog_list(posts, "en", Section::Queue)),
              (std::vector<std::string>{"_drafts/idea.md"}));
    EXPECT_EQ(blog_list(posts, "en", Section::Queue)[0].status, "draft");
    EXPECT_TRUE(blog_list(posts, "fr", Section::Queue).empty());
    EXPECT_TRUE(blog_list(posts, "fr", Section::Published).empty());
}

// After each change of one file, mending that file's entries gives the lists a whole read gives.
TEST(ReloadPostFile, MendsTheListsAsAWholeReadWould) {
    TempDir dir;
    const std::string folder = dir.path().string();
    auto post = [](std::string title) { return "---\ntitle: " + title + "\n---\nText.\n"; };
    auto dated = [](std::string date) { return "---\ntopic: t\ndate: " + date + "\n---\nBody\n"; };
    write_file(dir / "content/fr/queue/b.md", post("B"));
    write_file(dir / "content/fr/queue/d.md", post("D"));
    write_file(dir / "content/fr/blog/a.md", post("A"));
    write_file(dir / "content/fr/blog/c.md", post("C"));
    write_file(dir / "content/en/queue/x.md", post("X"));
    write_file(dir / "content/fr/linkedin/queue/old.md", dated("2024-01-01"));
    write_file(dir / "content/fr/linkedin/queue/new.md", dated("2026-01-01"));
    ProjectPosts posts = load_posts(folder);
    const ProjectConfig config = ProjectConfig::load(folder);

    using Place = PostPlace;
    const Family blog = Family::Blog;
    const Family linkedin = Family::LinkedIn;
    struct Step {
        const char* what;
        std::function<void()> change;
        Family family;
        std::string file_name;
        std::vector<Place> changed;
    };
    const std::vector<Step> steps = {
        {"published: out of the queue, into the published list in name order",
         [&] { fs::rename(dir / "content/fr/queue/b.md", dir / "content/fr/blog/b.md"); },
         blog,
         "b.md",
         {{blog, "fr", Section::Queue, "b.md"}, {blog, "fr", Section::Published, "b.md"}}},
        {"saved with a new title",
         [&] { write_file(dir / "content/fr/blog/a.md", post("A2")); },
         blog,
         "a.md",
         {{blog, "fr", Section::Published, "a.md"}}},
        {"read again unchanged", [] {}, blog, "a.md", {}},
        {"a teaser written beside it",
         [&] {
             write_file(dir / "content/fr/blog/a.social.json", R"({"linkedin":"l","twitter":"t"})");
         },
         blog,
         "a.md",
         {{blog, "fr", Section::Published, "a.md"}}},
        {"trashed",
         [&] { fs::remove(dir / "content/fr/queue/d.md"); },
         blog,
         "d.md",
         {{blog, "fr", Section::Queue, "d.md"}}},
        {"a new post of the other language",
         [&] { write_file(dir / "content/en/queue/w.md", post("W")); },
         blog,
         "w.md",
         {{blog, "en", Section::Queue, "w.md"}}},
        {"a file that is not a post",
         [&] { write_file(dir / "content/fr/queue/notes.txt", "n"); },
         blog,
         "notes.txt",
         {}},
        {"a LinkedIn post between two others by date",
         [&] { write_file(dir / "content/fr/linkedin/queue/mid.md", dated("2025-01-01")); },
         linkedin,
         "mid.md",
         {{linkedin, "fr", Section::Queue, "mid.md"}}},
        {"its date changed: it moves to its new place",
         [&] { write_file(dir / "content/fr/linkedin/queue/mid.md", dated("2023-01-01")); },
         linkedin,
         "mid.md",
         {{linkedin, "fr", Section::Queue, "mid.md"}}},
        {"marked posted",
         [&] {
             fs::create_directories(dir / "content/fr/linkedin/published");
             fs::rename(dir / "content/fr/linkedin/queue/new.md",
                        dir / "content/fr/linkedin/published/new.md");
         },
         linkedin,
         "new.md",
         {{linkedin, "fr", Section::Queue, "new.md"},
          {linkedin, "fr", Section::Published, "new.md"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(reload_post_file(posts, folder, config, step.family, step.file_name),
                  step.changed);
        EXPECT_EQ(posts, load_posts(folder, config));
    }
    EXPECT_EQ(dates(linkedin_list(posts, "fr", Section::Queue)),
              (std::vector<std::string>{"2024-01-01", "2023-01-01"}));
    EXPECT_EQ(file_names(blog_list(posts, "fr", Section::Published)),
              (std::vector<std::string>{"a.md", "b.md", "c.md"}));
}

TEST(LoadPosts, EveryLanguageOfTheProjectFileHasItsLists) {
    TempDir dir;
    const std::string folder = dir.path().string();
    ProjectConfig written = ProjectConfig::defaults();
    written.content_paths = ContentPaths{{{"de", {"posts/de/entwurf", "posts/de/blog"}}}};
    ASSERT_TRUE(write_project_file(folder, written));
    auto post = [](std::string title) { return "---\ntitle: " + title + "\n---\nText.\n"; };
    write_file(dir / "posts/de/entwurf/a.md", post("Entwurf"));
    write_file(dir / "posts/de/blog/b.md", post("Hafen"));
    write_file(dir / "content/de/linkedin/queue/l.md", "---\ntopic: Stellen\n---\nBody\n");
    write_file(dir / "content/fr/queue/f.md", post("Brouillon"));
    const ProjectConfig config = ProjectConfig::load(folder);
    ProjectPosts posts = load_posts(folder, config);

    std::vector<std::string> langs;
    for (const LanguagePosts& each : posts.langs)
        langs.push_back(each.lang);
    EXPECT_EQ(langs, (std::vector<std::string>{"fr", "en", "de"}));
    EXPECT_EQ(file_names(blog_list(posts, "de", Section::Queue)), std::vector<std::string>{"a.md"});
    EXPECT_EQ(blog_list(posts, "de", Section::Queue)[0].lang, "de");
    EXPECT_EQ(blog_list(posts, "de", Section::Published)[0].title, "Hafen");
    EXPECT_EQ(linkedin_list(posts, "de", Section::Queue).at(0).topic, "Stellen");
    EXPECT_EQ(file_names(blog_list(posts, "fr", Section::Queue)), std::vector<std::string>{"f.md"});
    EXPECT_TRUE(blog_list(posts, "it", Section::Queue).empty()); // no record, no list

    // A file of the third language read again lands in its lists only.
    fs::rename(dir / "posts/de/entwurf/a.md", dir / "posts/de/blog/a.md");
    EXPECT_EQ(reload_post_file(posts, folder, config, Family::Blog, "a.md"),
              (std::vector<PostPlace>{{Family::Blog, "de", Section::Queue, "a.md"},
                                      {Family::Blog, "de", Section::Published, "a.md"}}));
    write_file(dir / "content/de/linkedin/published/m.md", "---\ntopic: Messe\n---\nBody\n");
    EXPECT_EQ(reload_post_file(posts, folder, config, Family::LinkedIn, "m.md"),
              (std::vector<PostPlace>{{Family::LinkedIn, "de", Section::Published, "m.md"}}));
    EXPECT_EQ(posts, load_posts(folder, config));
    EXPECT_EQ(file_names(blog_list(posts, "de", Section::Published)),
              (std::vector<std::string>{"a.md", "b.md"}));
}

TEST(ProjectPosts, ALanguageWithoutARecordEqualsOneWithEmptyLists) {
    Post a;
    a.file_name = "a.md";
    ProjectPosts none;
    ProjectPosts empty_de;
    blog_list(empty_de, "de", Section::Queue);
    ASSERT_EQ(empty_de.langs.size(), 1u);
    EXPECT_EQ(none, empty_de);
    EXPECT_EQ(empty_de, none);

    ProjectPosts one_de = empty_de;
    blog_list(one_de, "de", Section::Queue).push_back(a);
    EXPECT_NE(one_de, empty_de);
    EXPECT_NE(none, one_de);
    // The same lists recorded in another order of languages.
    ProjectPosts reordered;
    blog_list(reordered, "fr", Section::Queue);
    blog_list(reordered, "de", Section::Queue).push_back(a);
    EXPECT_EQ(reordered, one_de);
    // The same file under another language is another list.
    ProjectPosts moved;
    blog_list(moved, "zh", Section::Queue).push_back(a);
    EXPECT_NE(moved, one_de);
}
