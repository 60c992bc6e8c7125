#include "api/blog_queue.hpp"
#include "api/publication.hpp"
#include "async/task.hpp"
#include "main/dotenv.hpp"
#include "state/env_guard.hpp"
#include "state/post_files.hpp"
#include "state/providers.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <yaml-cpp/yaml.h>

using namespace quill;
using namespace quill::api;
using namespace std::chrono_literals;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::trashed;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

// Messages are compared whole, errno included: ENOENT is 2 and EEXIST is 17 on Linux, and the
// literals further down (20, 21, 27) follow the same numbering.
const std::string NO_SUCH_FILE = "No such file or directory (os error 2)";
const std::string FILE_EXISTS = "File exists (os error 17)";

// The other fields keep their defaults, so posts land in `content/<lang>/queue` and
// `content/<lang>/blog`; a test that wants other folders sets `content_paths` itself.
state::ProjectConfig config_with(std::string author, std::vector<std::string> tags) {
    state::ProjectConfig config;
    config.author = std::move(author);
    config.default_tags = std::move(tags);
    return config;
}

// GoogleTest builds a new fixture object for each test, so a change to `config` or to the project
// folder ends with the test that made it.
class BlogQueue : public testing::Test {
  protected:
    // Several tests trash an `a.md` and look it up by that plain name, so one left over from an
    // earlier test could be mistaken for theirs.
    BlogQueue() { quill::test::empty_trash(); }
    std::string folder() const { return project.path().string(); }
    // Holds for the default layout: tests that set `content_paths` spell out their folders instead
    // of calling this or `published`.
    fs::path queue(const std::string& lang = "fr") const {
        return project / "content" / lang / "queue";
    }
    fs::path published(const std::string& lang = "fr") const {
        return project / "content" / lang / "blog";
    }

    TempDir project;
    state::ProjectConfig config = config_with("Ana", {});
};

// Fixes the whole file byte for byte: the order of the front matter keys, the blank line after the
// closing marker, and the title repeated as a heading. The body has no final line feed and none is
// added. The slug drops the punctuation and lowers the case: "Hello, World!" gives `hello-world`.
TEST_F(BlogQueue, SaveWritesTheDraftFormat) {
    config.default_tags = {"a", "b"};
    auto path = save_to_queue(folder(), "Hello, World!", "A short one", "en", "Body\nend", config,
                              "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, queue("en").string() + "/hello-world.md");
    EXPECT_EQ(slurp(*path), "---\n"
                            "title: \"Hello, World!\"\n"
                            "description: \"A short one\"\n"
                            "date: \"2024-06-30\"\n"
                            "author: \"Ana\"\n"
                            "tags: [\"a\", \"b\"]\n"
                            "lang: \"en\"\n"
                            "status: \"draft\"\n"
                            "---\n\n"
                            "# Hello, World!\n\n"
                            "Body\nend");
}

// With the date argument left out, the writer takes the local day, the same one `today_local()`
// gives. An empty tag list is still written, as `[]`, and an empty body leaves the text ending
// right after the heading's blank line.
TEST_F(BlogQueue, SaveWithoutTagsAndWithTodaysDate) {
    auto path = save_to_queue(folder(), "Top 10", "", "fr", "", config);
    ASSERT_TRUE(path) << path.error().message;
    const std::string text = slurp(*path);
    EXPECT_NE(text.find("\ntags: []\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndate: \"" + today_local() + "\"\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("# Top 10\n\n")) << text;
}

// The title heading goes in only where the body does not open with a level-1 heading of its own.
TEST_F(BlogQueue, SaveAddsTheTitleHeadingUnlessTheBodyBeginsWithOne) {
    struct Case {
        std::string body;
        bool own_heading;
    };
    const std::vector<Case> cases = {
        {"# Own title\n\nText", true},
        {"\n\n  \n# Own title\nText", true},
        {"   # Indented three\n", true},
        {"#\n\nEmpty heading", true},
        {"# Closed #\r\n\r\nCRLF", true},
        {"Own title\n===\n\nText", true},
        {"\nTwo line\ntitle\n=========\n", true},
        {"Text\n\n# Later heading", false},
        {"## Section first\n\nText", false},
        {"#hashtag\n", false},
        {"    # indented code\n", false},
        {"Title\n---\n", false},
        {"> # quoted\n", false},
        {"```\n# in a fence\n```\n", false},
        {"- # in a list\n", false},
        {"Plain text", false},
        {"", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string title = "T" + std::to_string(i);
        auto path = save_to_queue(folder(), title, "", "fr", c.body, config, "2024-06-30");
        ASSERT_TRUE(path) << path.error().message;
        const std::string text = slurp(*path);
        const std::string after = text.substr(text.find("\n---\n", 3) + 5);
        EXPECT_EQ(after, c.own_heading ? "\n" + c.body : "\n# " + title + "\n\n" + c.body)
            << c.body;
    }
}

TEST_F(BlogQueue, SaveQuotesFrontMatterValuesSoThatYamlReadsThemBack) {
    // A quote and a backslash are the two characters that would end or alter a YAML double-quoted
    // value if written raw; the description adds a line feed and a tab, and the author ends in a
    // backslash, which unescaped would swallow the closing quote.
    const std::string title = "Say \"hi\" \\ now";
    const std::string description = "line one\nline two\ttabbed";
    config = config_with("O\"Brien\\", {"c\"d", "e\nf"});
    auto path =
        save_to_queue(folder(), title, description, "fr", "Body \"as is\"\n", config, "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    const std::string text = slurp(*path);

    // The search starts at 3, just past the opening `---`, so it finds the closing marker.
    // `substr(3, close - 3)` is then the YAML between the two markers, without either of them.
    const auto close = text.find("\n---", 3);
    ASSERT_NE(close, std::string::npos);
    YAML::Node front = YAML::Load(text.substr(3, close - 3));
    EXPECT_EQ(front["title"].as<std::string>(), title);
    EXPECT_EQ(front["description"].as<std::string>(), description);
    EXPECT_EQ(front["date"].as<std::string>(), "2024-06-30");
    EXPECT_EQ(front["author"].as<std::string>(), "O\"Brien\\");
    EXPECT_EQ(front["tags"].as<std::vector<std::string>>(),
              (std::vector<std::string>{"c\"d", "e\nf"}));
    EXPECT_EQ(front["lang"].as<std::string>(), "fr");
    EXPECT_EQ(front["status"].as<std::string>(), "draft");
    // The heading and the body stay verbatim.
    EXPECT_EQ(text.substr(close), "\n---\n\n# " + title + "\n\nBody \"as is\"\n");
}

// The lists decode what the writer quoted, so no value comes back with escapes in it.
TEST_F(BlogQueue, ThePostListsReadBackQuotedValuesExactly) {
    const std::vector<std::string> values = {
        "",
        "plain",
        "He said \"hi\"",
        "\"quoted\"",
        "ends with a quote\"",
        "'single' and it's",
        "back\\slash \\\" \\n \\",
        "two\nlines\r\nand more",
        "tab\there",
        std::string("nul\0byte", 8),
        "bell\x07 esc\x1b del\x7f",
        "nel\u0085 c1\u009f nbsp\u00a0",
        "ls\u2028ps\u2029",
        "bom\uFEFF",
        "Ça, déjà vu: café 🚀 日本",
        "  spaces around  ",
        "# not a comment: [x], {y} & *z",
    };
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        // A title of its own gives the post a file name: an empty slug makes ".md", no post file.
        const std::string title = "Post " + value;
        // One project each, so that titles slugging alike never meet.
        const std::string project_folder = (project / std::to_string(i)).string();
        auto path = save_to_queue(project_folder, title, value, "en", "", config, "2024-06-30");
        ASSERT_TRUE(path) << path.error().message;
        auto posts =
            state::blog_list(state::load_posts(project_folder), "en", state::Section::Queue);
        ASSERT_EQ(posts.size(), 1u) << *path;
        EXPECT_EQ(posts[0].title, title) << slurp(*path);
        EXPECT_EQ(posts[0].description, value) << slurp(*path);
    }
}

// Neither character survives slugging, so nothing is left in front of the extension. The save
// succeeds all the same and leaves a real file of that name.
TEST_F(BlogQueue, SaveWithAnEmptySlugWritesDotMd) {
    auto path = save_to_queue(folder(), "?!", "", "fr", "x", config, "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->ends_with("/.md")) << *path;
    EXPECT_TRUE(fs::is_regular_file(*path));
}

// Two different titles can slug alike: "Rock & Roll" gives `rock-roll`, as the ampersand and the
// spaces around it shrink to one hyphen. The collision has to come back as an error, since the
// earlier post may be unrelated.
TEST_F(BlogQueue, SaveNeverOverwritesAnExistingPost) {
    const auto existing = queue() / "rock-roll.md";
    write_file(existing, "an earlier post");
    auto path = save_to_queue(folder(), "Rock & Roll", "", "fr", "new", config, "2024-06-30");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(existing), "an earlier post");
    // One entry in the folder means that the refused save left no partly written or temporary file
    // beside the old post.
    EXPECT_EQ(std::distance(fs::directory_iterator(queue()), fs::directory_iterator()), 1);
}

TEST_F(BlogQueue, SaveUsesTheConfiguredDirectories) {
    // The first path is the queue and the second the published folder, both relative to the
    // project. Saving and publishing must read the same setting, or a post saved in one place
    // would be looked for in another.
    config.content_paths = state::ContentPaths{{{"fr", state::LangPaths{"drafts", "_posts"}}}};
    auto path = save_to_queue(folder(), "Hi", "", "fr", "x", config, "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (project / "drafts").string() + "/hi.md");
    ASSERT_TRUE(publish_post_files(folder(), "fr", "hi.md", config, "2024-07-01"));
    EXPECT_TRUE(fs::exists(project / "_posts" / "hi.md"));
}

TEST_F(BlogQueue, SaveReportsTheSystemErrorWhenTheQueueCannotBeCreated) {
    // A plain file called `content` makes creating `content/fr/queue` fail with ENOTDIR, and that
    // error must reach the caller instead of a later, less telling one from opening the post.
    write_file(project / "content", "a file where a directory belongs");
    auto path = save_to_queue(folder(), "Hi", "", "fr", "x", config, "2024-06-30");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "Not a directory (os error 20)");
}

TEST_F(BlogQueue, SaveSocialWritesPrettyJsonAndReplacesTheTeaser) {
    const auto post = queue() / "p.md";
    const auto teaser = queue() / "p.social.json";
    write_file(teaser, "old");
    ASSERT_TRUE(save_social(post.string(), {"Line\n\"q\" é 🚀\x01", "tw\\t"}));
    EXPECT_EQ(slurp(teaser), "{\n"
                             "  \"linkedin\": \"Line\\n\\\"q\\\" é 🚀\\u0001\",\n"
                             "  \"twitter\": \"tw\\\\t\"\n"
                             "}");
}

// Saving a teaser does not create the folder, unlike saving a post, so a missing one shows up as
// ENOENT.
TEST_F(BlogQueue, SaveSocialReportsAWriteError) {
    auto saved = save_social((project / "missing" / "p.md").string(), {"l", "t"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, NO_SUCH_FILE);
}

// The body holds the very line that publishing rewrites in the front matter, so a replacement made
// over the whole text would change the author's words and fail here.
TEST_F(BlogQueue, PublishMovesThePostAndRewritesStatusAndDate) {
    auto saved =
        save_to_queue(folder(), "Hello", "", "fr", "status: \"draft\"", config, "2024-01-02");
    ASSERT_TRUE(saved);
    const std::string queued = slurp(*saved);
    ASSERT_TRUE(publish_post_files(folder(), "fr", "hello.md", config, "2024-07-01"));

    EXPECT_FALSE(fs::exists(*saved));
    // The published file is what `mark_published` makes of the queued text and nothing more, so
    // that function alone decides how the text changes.
    EXPECT_EQ(slurp(published() / "hello.md"), mark_published(queued, "2024-07-01"));
    const std::string text = slurp(published() / "hello.md");
    EXPECT_NE(text.find("\ndate: \"2024-07-01\"\n"), std::string::npos);
    // The closing marker right after the line shows that it is the front matter's status, its last
    // key, and not the one in the body.
    EXPECT_NE(text.find("\nstatus: \"published\"\n---"), std::string::npos);
    // The body is the author's and stays as it was.
    EXPECT_TRUE(text.ends_with("\n\nstatus: \"draft\"")) << text;
}

TEST_F(BlogQueue, PublishMovesTheTeaserWithThePost) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nA");
    write_file(queue() / "a.social.json", "{\"linkedin\": \"l\", \"twitter\": \"t\"}");
    // A teaser alone in the published folder does not block the publication: it is replaced even
    // without `ExistingPost::Trash`. A published post of the same name would block it, as
    // `PublishNeverOverwritesAPublishedPost` shows.
    write_file(published() / "a.social.json", "stale");
    write_file(queue() / "b.md", "B");

    ASSERT_TRUE(publish_post_files(folder(), "fr", "a.md", config, "2024-07-01"));
    EXPECT_FALSE(fs::exists(queue() / "a.social.json"));
    EXPECT_EQ(slurp(published() / "a.social.json"), "{\"linkedin\": \"l\", \"twitter\": \"t\"}");

    // This post has neither a teaser nor front matter. The missing teaser is no error, and with no
    // status or date to rewrite the text goes over unchanged.
    ASSERT_TRUE(publish_post_files(folder(), "fr", "b.md", config, "2024-07-01"));
    EXPECT_EQ(slurp(published() / "b.md"), "B");
    EXPECT_FALSE(fs::exists(published() / "b.social.json"));
}

// What the writers produce is what the lists read.
TEST_F(BlogQueue, ThePostListsReadWhatWasWritten) {
    config.default_tags = {"x"};
    auto path = save_to_queue(folder(), "Déjà vu", "Once more", "en", "Text", config, "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    ASSERT_TRUE(save_social(*path, {"li", "tw"}));

    auto posts = state::load_posts(folder());
    ASSERT_EQ(state::blog_list(posts, "en", state::Section::Queue).size(), 1u);
    const state::Post& queued = state::blog_list(posts, "en", state::Section::Queue)[0];
    EXPECT_EQ(queued.file_name, "deja-vu.md");
    EXPECT_EQ(queued.title, "Déjà vu");
    EXPECT_EQ(queued.description, "Once more");
    EXPECT_EQ(queued.date, "2024-06-30");
    EXPECT_EQ(queued.lang, "en");
    EXPECT_EQ(queued.status, "draft");
    EXPECT_EQ(queued.body(), "# Déjà vu\n\nText");
    EXPECT_EQ(queued.social, (state::SocialPosts{"li", "tw"}));

    ASSERT_TRUE(publish_post_files(folder(), "en", "deja-vu.md", config, "2024-07-01"));
    posts = state::load_posts(folder());
    EXPECT_TRUE(state::blog_list(posts, "en", state::Section::Queue).empty());
    ASSERT_EQ(state::blog_list(posts, "en", state::Section::Published).size(), 1u);
    EXPECT_EQ(state::blog_list(posts, "en", state::Section::Published)[0].status, "published");
    EXPECT_EQ(state::blog_list(posts, "en", state::Section::Published)[0].date, "2024-07-01");
    EXPECT_EQ(state::blog_list(posts, "en", state::Section::Published)[0].social,
              (state::SocialPosts{"li", "tw"}));
}

TEST_F(BlogQueue, PublishOfAMissingPostFailsAfterCreatingThePublishedDirectory) {
    auto result = publish_post_files(folder(), "en", "nope.md", config, "2024-07-01");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, NO_SUCH_FILE);
    // The folder is made before the lack of a queued post ends the operation, and the failure does
    // not take it away again.
    EXPECT_TRUE(fs::is_directory(published("en")));
}

// Without an `ExistingPost` argument a published post of the same name is a refusal. Both teasers
// are checked as well, because moving the new one before the post has its place would pair it with
// the old post.
TEST_F(BlogQueue, PublishNeverOverwritesAPublishedPost) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nnew");
    write_file(queue() / "a.social.json", "new teaser");
    write_file(published() / "a.md", "published earlier");
    write_file(published() / "a.social.json", "old teaser");

    auto result = publish_post_files(folder(), "fr", "a.md", config, "2024-07-01");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(queue() / "a.md"), "---\nstatus: \"draft\"\n---\nnew");
    EXPECT_EQ(slurp(queue() / "a.social.json"), "new teaser");
    EXPECT_EQ(slurp(published() / "a.md"), "published earlier");
    EXPECT_EQ(slurp(published() / "a.social.json"), "old teaser");
}

// Replacing is a trash operation, not an overwrite: the old post and the old teaser can both be
// found in the trash afterwards, while the new pair stands in the published folder under the same
// names.
TEST_F(BlogQueue, PublishReplacingTrashesThePublishedPostAndItsTeaserFirst) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nnew");
    write_file(queue() / "a.social.json", "new teaser");
    write_file(published() / "a.md", "published earlier");
    write_file(published() / "a.social.json", "old teaser");

    ASSERT_TRUE(
        publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash));
    EXPECT_EQ(slurp(published() / "a.md"), "---\nstatus: \"published\"\n---\nnew");
    EXPECT_EQ(slurp(published() / "a.social.json"), "new teaser");
    EXPECT_FALSE(fs::exists(queue() / "a.md"));
    EXPECT_EQ(slurp(trashed("a.md")), "published earlier");
    EXPECT_EQ(slurp(trashed("a.social.json")), "old teaser");
}

// The old teaser must not stay with a new post that has none.
TEST_F(BlogQueue, PublishReplacingWithoutAQueuedTeaserLeavesNoStaleOne) {
    write_file(queue() / "a.md", "new");
    write_file(published() / "a.md", "published earlier");
    write_file(published() / "a.social.json", "old teaser");
    ASSERT_TRUE(
        publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash));
    EXPECT_EQ(slurp(published() / "a.md"), "new");
    EXPECT_FALSE(fs::exists(published() / "a.social.json"));
}

// Nothing is trashed for a publication that cannot happen.
TEST_F(BlogQueue, PublishReplacingKeepsThePublishedPostWhenTheQueuedOneIsMissingOrTrashFails) {
    write_file(published() / "a.md", "published earlier");
    write_file(published() / "a.social.json", "old teaser");
    // The queue folder does not even exist at this point, so the call fails on the queued post.
    // The published pair is checked at the end of the test, after both failures.
    auto missing =
        publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, NO_SUCH_FILE);

    write_file(queue() / "a.md", "new");
    {
        quill::test::BlockedTrash blocked;
        auto refused =
            publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash);
        ASSERT_FALSE(refused);
        // The test asks for some message, not for its wording, which is left to whatever the trash
        // reports.
        EXPECT_FALSE(refused.error().message.empty());
    }
    EXPECT_EQ(slurp(queue() / "a.md"), "new");
    EXPECT_EQ(slurp(published() / "a.md"), "published earlier");
    EXPECT_EQ(slurp(published() / "a.social.json"), "old teaser");
}

// A full disk (here a file size limit) that leaves room for the trash's notes but not for the new
// post must not cost the published post its place.
TEST_F(BlogQueue, PublishReplacingKeepsThePublishedPostWhenTheNewOneCannotBeWritten) {
    write_file(published() / "a.md", "published earlier");
    write_file(published() / "a.social.json", "old teaser");
    write_file(queue() / "a.md", std::string(20'000, 'n'));
    // Declared outside the block so that the assertions run after the limit is lifted. A failing
    // ASSERT returns from the test at once, and inside the block it would leave the whole process
    // with the lowered limit.
    Result<void> result;
    {
        // Going over the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write fails with EFBIG instead, which is error 27 in the message
        // below.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // Only the soft limit is lowered, since a process may raise that again up to its hard
        // limit without privileges. At 8192 bytes, the 20,000 byte post written above no longer
        // fits, while small files still do.
        limited.rlim_cur = 8192;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        result =
            publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash);
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The handler comes back after the limit, so at no moment can a large write meet the
        // signal's default action.
        std::signal(SIGXFSZ, old_handler);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "File too large (os error 27)");
    EXPECT_EQ(slurp(published() / "a.md"), "published earlier");
    EXPECT_EQ(slurp(published() / "a.social.json"), "old teaser");
    EXPECT_EQ(slurp(queue() / "a.md"), std::string(20'000, 'n'));
    // An empty trash shows the order: the new text has to be written in full before the old post
    // and its teaser give up their place.
    EXPECT_FALSE(fs::exists(trashed("a.md")));
    EXPECT_FALSE(fs::exists(trashed("a.social.json")));
}

// One folder for the queue and the published posts: the post being published is its own
// "published post of the same name" and must not go to the trash.
TEST_F(BlogQueue, PublishReplacingNeverTrashesThePostItPublishes) {
    // With both paths the same, `posts/a.md` is source and target at once. Even
    // `ExistingPost::Trash` must then end in a refusal, because trashing the target would take
    // away the text to publish.
    config.content_paths = state::ContentPaths{{{"fr", state::LangPaths{"posts", "posts"}}}};
    write_file(project / "posts" / "a.md", "post");
    auto result =
        publish_post_files(folder(), "fr", "a.md", config, "2024-07-01", ExistingPost::Trash);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(project / "posts" / "a.md"), "post");
    EXPECT_FALSE(fs::exists(trashed("a.md")));
}

TEST_F(BlogQueue, PublishRefusesATextThatIsNotUtf8) {
    // The byte 0xFF cannot occur in UTF-8. The post is refused instead of being repaired, so the
    // queued file keeps the author's bytes and nothing appears in the published folder.
    write_file(queue() / "a.md", "bad \xff byte");
    auto result = publish_post_files(folder(), "fr", "a.md", config, "2024-07-01");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, quill::os_error_text(EILSEQ));
    EXPECT_TRUE(fs::exists(queue() / "a.md"));
    EXPECT_FALSE(fs::exists(published() / "a.md"));
}

TEST_F(BlogQueue, DeleteMovesThePostAndItsTeaserToTheTrash) {
    write_file(queue() / "a.md", "A");
    write_file(queue() / "a.social.json", "{}");
    write_file(queue() / "b.md", "B");
    // A published post of the same name shows that deleting works on the queue alone.
    write_file(published() / "a.md", "published A");

    ASSERT_TRUE(delete_queued(folder(), "fr", "a.md", config));
    EXPECT_FALSE(fs::exists(queue() / "a.md"));
    EXPECT_FALSE(fs::exists(queue() / "a.social.json"));
    EXPECT_EQ(slurp(trashed("a.md")), "A");
    EXPECT_EQ(slurp(trashed("a.social.json")), "{}");
    EXPECT_EQ(slurp(published() / "a.md"), "published A");

    ASSERT_TRUE(delete_queued(folder(), "fr", "b.md", config)); // no teaser
    EXPECT_EQ(slurp(trashed("b.md")), "B");
    EXPECT_FALSE(fs::exists(trashed("b.social.json")));

    // A second delete finds nothing in the queue and says so; it does not fall through to the
    // published `a.md`, which is still there.
    auto missing = delete_queued(folder(), "fr", "a.md", config);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, NO_SUCH_FILE);
}

TEST_F(BlogQueue, UndoingADeleteRestoresThePostAndItsTeaser) {
    write_file(queue() / "a.md", "A");
    write_file(queue() / "a.social.json", "{}");
    auto removal = delete_queued(folder(), "fr", "a.md", config);
    ASSERT_TRUE(removal) << removal.error().message;
    // The removal lists the post first and its teaser second, each with the full path it came
    // from, which is where undoing has to put it back.
    ASSERT_EQ(removal->files.size(), 2u);
    EXPECT_EQ(removal->files[0].original_path, (queue() / "a.md").string());
    EXPECT_EQ(removal->files[1].original_path, (queue() / "a.social.json").string());

    auto undone = undo_removal(*removal);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(slurp(queue() / "a.md"), "A");
    EXPECT_EQ(slurp(queue() / "a.social.json"), "{}");
    // The trash keeps a file under `files` and its note under `info`. Both must be empty, as a
    // note left behind would describe a file that is no longer there.
    EXPECT_TRUE(fs::is_empty(quill::test::TRASH_HOME->trash() / "files"));
    EXPECT_TRUE(fs::is_empty(quill::test::TRASH_HOME->trash() / "info"));
}

// A new post of the same name keeps its place, and the old teaser does not come back without its
// post.
TEST_F(BlogQueue, UndoRefusedForThePostLeavesTheTeaserInTheTrash) {
    write_file(queue() / "a.md", "A");
    write_file(queue() / "a.social.json", "{}");
    auto removal = delete_queued(folder(), "fr", "a.md", config);
    ASSERT_TRUE(removal);
    // A new post takes the name after the delete, so restoring the old one would overwrite it. The
    // teaser's own place is free, yet it stays in the trash, since restored it would attach itself
    // to the new post.
    write_file(queue() / "a.md", "new A");

    auto undone = undo_removal(*removal);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message,
              "Can't restore a.md: a file of that name is back in its folder.");
    EXPECT_EQ(slurp(queue() / "a.md"), "new A");
    EXPECT_FALSE(fs::exists(queue() / "a.social.json"));
    EXPECT_EQ(slurp(trashed("a.md")), "A");
    EXPECT_EQ(slurp(trashed("a.social.json")), "{}");
}

TEST_F(BlogQueue, WithoutAUsableTrashDeleteKeepsThePost) {
    write_file(queue() / "a.md", "A");
    write_file(queue() / "a.social.json", "{}");
    // There is no falling back to a permanent delete: when the trash cannot take the files, the
    // delete fails and both stay in the queue.
    quill::test::BlockedTrash blocked;
    auto result = delete_queued(folder(), "fr", "a.md", config);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(slurp(queue() / "a.md"), "A");
    EXPECT_EQ(slurp(queue() / "a.social.json"), "{}");
}

TEST_F(BlogQueue, DeleteNeverRemovesADirectory) {
    // The name passes for a post's, so the refusal has to come from what is on disk. Trashing it
    // as a post would take a whole folder and its contents along.
    fs::create_directories(queue() / "dir.md");
    auto result = delete_queued(folder(), "fr", "dir.md", config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(queue() / "dir.md"));
}

// Names that would leave the queue or published directory are refused before anything is touched.
TEST_F(BlogQueue, OutsideNamesAreRefused) {
    // Two decoys wait where the bad names lead: from `content/fr/queue`, `../secret.md` is
    // `content/fr/secret.md` and `../../secret.md` is `content/secret.md`. Without the check, the
    // calls would find a real file to move.
    write_file(project / "content" / "secret.md", "---\nstatus: \"draft\"\n---\nkeep");
    write_file(project / "content" / "fr" / "secret.md", "keep");
    const auto before = [&] {
        std::vector<fs::path> all;
        for (const auto& entry : fs::recursive_directory_iterator(project.path()))
            all.push_back(entry.path());
        // A directory is walked in no fixed order, so the paths are sorted before two listings can
        // be compared.
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto listing = before();

    for (const std::string lang : {"", ".", "..", "../fr", "fr/.."}) {
        const std::string message = "Invalid language code: \"" + lang + "\"";
        auto saved = save_to_queue(folder(), "T", "", lang, "", config, "2024-06-30");
        ASSERT_FALSE(saved) << lang;
        EXPECT_EQ(saved.error().message, message);
        // Inside the loop this result hides the fixture's `published()` function of the same name.
        auto published = publish_post_files(folder(), lang, "secret.md", config, "2024-07-01");
        ASSERT_FALSE(published) << lang;
        EXPECT_EQ(published.error().message, message);
        auto deleted = delete_queued(folder(), lang, "secret.md", config);
        ASSERT_FALSE(deleted) << lang;
        EXPECT_EQ(deleted.error().message, message);
    }
    for (const std::string name : {"", ".", "..", "../secret.md", "../../secret.md", "/tmp/x.md"}) {
        const std::string message = "Invalid file name: \"" + name + "\"";
        auto published = publish_post_files(folder(), "fr", name, config, "2024-07-01");
        ASSERT_FALSE(published) << name;
        EXPECT_EQ(published.error().message, message);
        auto deleted = delete_queued(folder(), "fr", name, config);
        ASSERT_FALSE(deleted) << name;
        EXPECT_EQ(deleted.error().message, message);
    }
    // The same paths as before means that no folder was created either. Publishing a missing post
    // does create the published folder, so the names must be checked ahead of that step.
    EXPECT_EQ(before(), listing);
}

// The site's data script, through a fake "node" on PATH.
class DataScript : public BlogQueue {
  protected:
    void SetUp() override {
        if (const char* path = std::getenv("PATH"))
            saved_path_ = path;
        write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nA");
    }
    void TearDown() override {
        if (saved_path_)
            setenv("PATH", saved_path_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    void fake_node(const std::string& script) {
        write_file(bin / "node", "#!/bin/sh\n" + script);
        fs::permissions(bin / "node", fs::perms::owner_all);
        setenv("PATH", bin.path().c_str(), 1);
    }
    // What the fake node runs instead; its failures are reported only where it is there.
    void with_script() { write_file(project / "scripts" / "generate-blog-data.js", ""); }
    std::optional<Result<PublishOutcome>> publish(std::chrono::milliseconds limit = 10s) {
        return async::block_on(
            publish_post(folder(), "fr", "a.md", config, ExistingPost::Refuse, limit), 20s);
    }
    void expect_published() {
        EXPECT_FALSE(fs::exists(queue() / "a.md"));
        EXPECT_EQ(slurp(published() / "a.md"), "---\nstatus: \"published\"\n---\nA");
    }

    // A folder apart from the project, so that the fake program, its log and the pid file do not
    // mix with the site's files.
    TempDir bin;
    std::optional<std::string> saved_path_;
};

TEST_F(DataScript, RunsNodeWithTheScriptInTheProjectFolder) {
    with_script();
    const auto log = bin / "log";
    // Records the argument count, the arguments and the working directory, then fails: the post
    // stays published, and the outcome says how the script ended.
    fake_node("printf '%s\\n' \"$#\" \"$@\" \"$(pwd)\" > '" + log.string() + "'\nexit 7\n");
    auto result = publish();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(*result) << result->error().message;
    expect_published();
    ASSERT_FALSE((*result)->script);
    EXPECT_EQ((*result)->script.error().message, "it exited with status 7");
    EXPECT_EQ(slurp(log),
              "1\nscripts/generate-blog-data.js\n" + fs::canonical(project.path()).string() + "\n");
}

// Neither key reaches the script (nor what it starts): not the shell's, not the one ".env" set.
TEST_F(DataScript, RunsWithoutTheApiKeys) {
    TempDir work;
    write_file(work / ".env", "DEEPSEEK_API_KEY=sk-from-dotenv\n");
    test::EnvGuard anthropic("ANTHROPIC_API_KEY", "sk-ant-from-shell");
    test::EnvGuard deepseek("DEEPSEEK_API_KEY", nullptr);
    test::EnvGuard other("QUILL_BLOG_QUEUE_TEST", "kept");
    const auto old_cwd = fs::current_path();
    fs::current_path(work.path());
    startup::load_dotenv(state::is_provider_key_variable);
    fs::current_path(old_cwd);
    ASSERT_STREQ(std::getenv("DEEPSEEK_API_KEY"), "sk-from-dotenv");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    const auto log = bin / "env";
    fake_node("/usr/bin/env > '" + log.string() + "'\n");
    auto result = publish();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    const std::string seen = "\n" + slurp(log);
    for (const char* gone :
         {"ANTHROPIC_API_KEY", "DEEPSEEK_API_KEY", "sk-ant-from-shell", "sk-from-dotenv"})
        EXPECT_EQ(seen.find(gone), std::string::npos) << gone << " in:" << seen;
    for (const std::string& kept :
         {"\nPATH=" + bin.path().string() + "\n", "\nHOME=" + std::string(home) + "\n",
          std::string("\nQUILL_BLOG_QUEUE_TEST=kept\n")})
        EXPECT_NE(seen.find(kept), std::string::npos) << kept << " not in:" << seen;
}

TEST_F(DataScript, AMissingNodeLeavesThePostPublishedAndSaysSo) {
    with_script();
    setenv("PATH", bin.path().c_str(), 1); // an empty directory
    auto result = publish();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(*result) << result->error().message;
    expect_published();
    ASSERT_FALSE((*result)->script);
    EXPECT_EQ((*result)->script.error().message, "node was not found");
}

// The first line that says something, whatever comes after it; a script that succeeds after
// writing warnings has not failed.
TEST_F(DataScript, AFailingScriptIsReportedByItsFirstLineOfErrorOutput) {
    with_script();
    fake_node("printf '\\n  SyntaxError: Unexpected token }  \\n    at line 3\\n' >&2\nexit 1\n");
    auto failed = publish();
    ASSERT_TRUE(failed && *failed);
    expect_published();
    ASSERT_FALSE((*failed)->script);
    EXPECT_EQ((*failed)->script.error().message, "SyntaxError: Unexpected token }");

    // Node's report of an uncaught error begins with where it was thrown: its name says more.
    fake_node("printf '/p/scripts/generate-blog-data.js:3\\n  x(}\\n   ^\\n\\nSyntaxError: "
              "Unexpected token }\\n    at wrapSafe\\n' >&2\nexit 1\n");
    auto thrown = async::block_on(run_data_script(folder(), config), 20s);
    ASSERT_TRUE(thrown.has_value());
    ASSERT_FALSE(*thrown);
    EXPECT_EQ(thrown->error().message, "SyntaxError: Unexpected token }");

    // No script in the app's own layout: node still runs, and nothing is there to fail.
    fs::remove(project / "scripts" / "generate-blog-data.js");
    auto none = async::block_on(run_data_script(folder(), config), 20s);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(*none) << none->error().message;

    fake_node("echo 'warning: old data' >&2\n");
    auto again = async::block_on(run_data_script(folder(), config), 20s);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again) << again->error().message;
}

TEST_F(DataScript, AHangingScriptIsKilledAtTheTimeLimit) {
    with_script();
    const auto pid_file = bin / "pid";
    fake_node("echo $$ > '" + pid_file.string() + "'\nexec /bin/sleep 30\n");
    auto result = publish(300ms);
    ASSERT_TRUE(result.has_value()) << "publish_post did not finish";
    ASSERT_TRUE(*result) << result->error().message;
    expect_published();
    ASSERT_FALSE((*result)->script);
    EXPECT_EQ((*result)->script.error().message, "it ran longer than 300 ms and was stopped");
    const std::string pid = slurp(pid_file);
    ASSERT_FALSE(pid.empty());
    // Killed and reaped: no longer in the process table.
    EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.size() - 1)));
}

TEST_F(DataScript, ReplacingPublishesOverATrashedPost) {
    setenv("PATH", bin.path().c_str(), 1); // no node
    write_file(published() / "a.md", "published earlier");
    // Called directly because the `publish` helper passes `ExistingPost::Refuse`, which would stop
    // at the post already published.
    auto result =
        async::block_on(publish_post(folder(), "fr", "a.md", config, ExistingPost::Trash), 20s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    expect_published();
    EXPECT_EQ(slurp(trashed("a.md")), "published earlier");
}

TEST_F(DataScript, AFailedPublicationRunsNoScript) {
    const auto log = bin / "log";
    // The log is the trace of a run: the fake node would create it, so its absence at the end
    // means that node was not started.
    fake_node("echo ran > '" + log.string() + "'\n");
    auto result = async::block_on(publish_post(folder(), "fr", "missing.md", config), 20s);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message, NO_SUCH_FILE);
    EXPECT_FALSE(fs::exists(log));
}

} // namespace

TEST_F(DataScript, AGeneratorsBlogRunsTheScriptOnlyWhereItHasOne) {
    const auto log = bin / "log";
    fake_node("echo ran >> '" + log.string() + "'\n");
    config.site = state::SiteRules{state::Generator::Jekyll,
                                   "en",
                                   state::LanguageRule::Single,
                                   state::FrontMatterFormat::Yaml,
                                   false,
                                   "date",
                                   true};
    config.content_paths = state::ContentPaths{{{"en", {"_drafts", "_posts"}}}};
    auto publish_draft = [&](const std::string& name) {
        write_file(project / "_drafts" / name, "---\ntitle: t\n---\nbody\n");
        write_file(project / ".quilltide/teasers/_drafts" /
                       (name.substr(0, name.size() - 3) + ".social.json"),
                   "{}");
        return async::block_on(publish_post(folder(), "en", "_drafts/" + name, config), 20s);
    };
    auto first = publish_draft("one.md");
    ASSERT_TRUE(first && *first);
    EXPECT_FALSE(fs::exists(log)); // no script in this blog: node is not started
    // The teaser followed its post, to its dated name, in the app's own folder.
    const std::string today = api::today_local();
    EXPECT_EQ(slurp(project / ".quilltide/teasers/_posts" / (today + "-one.social.json")), "{}");
    EXPECT_FALSE(fs::exists(project / ".quilltide/teasers/_drafts/one.social.json"));

    write_file(project / "scripts" / "generate-blog-data.js", "");
    auto second = publish_draft("two.md");
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(slurp(log), "ran\n");
}
