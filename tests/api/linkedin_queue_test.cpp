#include "api/linkedin_queue.hpp"
#include "api/publication.hpp"
#include "state/post_files.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <yaml-cpp/yaml.h>

using namespace quill::api;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::trashed;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

// Both texts are compared whole, number included, so the code under test has to keep this wording:
// 2 is ENOENT and 17 is EEXIST on Linux.
const std::string NO_SUCH_FILE = "No such file or directory (os error 2)";
const std::string FILE_EXISTS = "File exists (os error 17)";

class LinkedInQueue : public testing::Test {
  protected:
    LinkedInQueue() { quill::test::empty_trash(); }
    std::string folder() const { return project.path().string(); }
    // Builds the path without creating it, so a test can also use it to check that the folder does
    // not exist.
    fs::path queue(const std::string& lang = "en") const {
        return project / "content" / lang / "linkedin" / "queue";
    }
    fs::path published(const std::string& lang = "en") const {
        return project / "content" / lang / "linkedin" / "published";
    }

    TempDir project;
    const quill::state::ProjectConfig config = quill::state::ProjectConfig::defaults();
};

// The file name comes from the topic: "Ship it" becomes ship-it.md. The body follows one blank
// line and gets no newline added at its end.
TEST_F(LinkedInQueue, SaveWritesTheDraftFormat) {
    auto path = save_linkedin_to_queue(folder(), "Ship it", "en", "Body\n\nend", "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (queue() / "ship-it.md").string());
    EXPECT_EQ(slurp(*path), "---\n"
                            "topic: \"Ship it\"\n"
                            "date: \"2024-06-30\"\n"
                            "lang: \"en\"\n"
                            "status: \"draft\"\n"
                            "---\n\n"
                            "Body\n\nend");
}

TEST_F(LinkedInQueue, SaveDatesTheDraftToday) {
    auto path = save_linkedin_to_queue(folder(), "Today", "fr", "x");
    ASSERT_TRUE(path) << path.error().message;
    // The newlines around the field make this match a whole line, so a longer date or one inside
    // another field would not pass.
    EXPECT_NE(slurp(*path).find("\ndate: \"" + today_local() + "\"\n"), std::string::npos);
}

// The topic holds the three characters that need escaping inside a double-quoted YAML value: a
// quote, a backslash and a newline. Left raw, the quote would end the value early.
TEST_F(LinkedInQueue, SaveQuotesTheTopicSoThatYamlReadsItBack) {
    const std::string topic = "The \"best\" C:\\ path\nsecond line";
    auto path = save_linkedin_to_queue(folder(), topic, "en", "body", "2024-06-30");
    ASSERT_TRUE(path) << path.error().message;
    const std::string text = slurp(*path);
    EXPECT_EQ(text.substr(0, text.find("\ndate:")),
              "---\ntopic: \"The \\\"best\\\" C:\\\\ path\\nsecond line\"");
    // The search starts at 3 to step over the opening marker, which fills positions 0 to 2. What
    // lies between the two markers is then parsed as YAML.
    const auto close = text.find("\n---", 3);
    YAML::Node front = YAML::Load(text.substr(3, close - 3));
    EXPECT_EQ(front["topic"].as<std::string>(), topic);
    EXPECT_EQ(front["lang"].as<std::string>(), "en");
}

// "Ship it!" and "Ship it" give the same file name, so two different topics can collide. The
// second save has to fail and leave the first file alone.
TEST_F(LinkedInQueue, SaveNeverOverwritesAnExistingPost) {
    write_file(queue() / "ship-it.md", "earlier");
    auto path = save_linkedin_to_queue(folder(), "Ship it!", "en", "new", "2024-06-30");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(queue() / "ship-it.md"), "earlier");
}

TEST_F(LinkedInQueue, MarkPostedMovesAndRewritesThePost) {
    ASSERT_TRUE(save_linkedin_to_queue(folder(), "Ship it", "en", "Body", "2024-01-02"));
    ASSERT_TRUE(publish_linkedin_post(folder(), "en", "ship-it.md", config, "2024-06-30"));
    EXPECT_FALSE(fs::exists(queue() / "ship-it.md"));
    EXPECT_EQ(slurp(published() / "ship-it.md"), "---\n"
                                                 "topic: \"Ship it\"\n"
                                                 "date: \"2024-06-30\"\n"
                                                 "lang: \"en\"\n"
                                                 "status: \"published\"\n"
                                                 "---\n\n"
                                                 "Body");
}

// A post written on Windows goes through the same rewrite as a blog post: no line end changes.
TEST_F(LinkedInQueue, MarkPostedKeepsWindowsLineEnds) {
    write_file(queue() / "crlf.md",
               "---\r\nstatus: \"draft\"\r\ndate: \"2020-01-01\"\r\n---\r\nB\r\n");
    ASSERT_TRUE(publish_linkedin_post(folder(), "en", "crlf.md", config, "2024-06-30"));
    EXPECT_EQ(slurp(published() / "crlf.md"),
              "---\r\nstatus: \"published\"\r\ndate: \"2024-06-30\"\r\n---\r\nB\r\n");
}

TEST_F(LinkedInQueue, ThePostListsReadWhatWasWritten) {
    ASSERT_TRUE(save_linkedin_to_queue(folder(), "Ship it", "fr", "Body", "2024-06-30"));
    auto posts = quill::state::load_posts(folder());
    ASSERT_EQ(quill::state::linkedin_list(posts, "fr", quill::state::Section::Queue).size(), 1u);
    EXPECT_EQ(
        quill::state::linkedin_list(posts, "fr", quill::state::Section::Queue)[0],
        (quill::state::LinkedInPost{"ship-it.md", "Ship it", "fr", "draft", "2024-06-30", "Body"}));

    ASSERT_TRUE(publish_linkedin_post(folder(), "fr", "ship-it.md", config, "2024-07-01"));
    posts = quill::state::load_posts(folder());
    EXPECT_TRUE(quill::state::linkedin_list(posts, "fr", quill::state::Section::Queue).empty());
    ASSERT_EQ(quill::state::linkedin_list(posts, "fr", quill::state::Section::Published).size(),
              1u);
    EXPECT_EQ(quill::state::linkedin_list(posts, "fr", quill::state::Section::Published)[0],
              (quill::state::LinkedInPost{"ship-it.md", "Ship it", "fr", "published", "2024-07-01",
                                          "Body"}));
}

TEST_F(LinkedInQueue, MarkPostedOfAMissingPostFailsAfterCreatingThePublishedDirectory) {
    auto result = publish_linkedin_post(folder(), "fr", "nope.md", config, "2024-06-30");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, NO_SUCH_FILE);
    EXPECT_TRUE(fs::is_directory(published("fr")));
}

TEST_F(LinkedInQueue, MarkPostedNeverOverwritesAPublishedPost) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nnew");
    write_file(published() / "a.md", "posted earlier");
    auto result = publish_linkedin_post(folder(), "en", "a.md", config, "2024-06-30");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(queue() / "a.md"), "---\nstatus: \"draft\"\n---\nnew");
    EXPECT_EQ(slurp(published() / "a.md"), "posted earlier");
}

TEST_F(LinkedInQueue, MarkPostedReplacingTrashesThePublishedPostFirst) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nnew");
    write_file(published() / "a.md", "posted earlier");
    ASSERT_TRUE(
        publish_linkedin_post(folder(), "en", "a.md", config, "2024-06-30", ExistingPost::Trash));
    EXPECT_FALSE(fs::exists(queue() / "a.md"));
    EXPECT_EQ(slurp(published() / "a.md"), "---\nstatus: \"published\"\n---\nnew");
    EXPECT_EQ(slurp(trashed("a.md")), "posted earlier");

    // Nothing is trashed for a post that is not in the queue.
    auto missing = publish_linkedin_post(folder(), "en", "a.md", config, ExistingPost::Trash);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, NO_SUCH_FILE);
    EXPECT_TRUE(fs::exists(published() / "a.md"));
}

// The same name exists in both folders, so a delete that looked in the wrong one would show up
// here.
TEST_F(LinkedInQueue, DeleteMovesOnlyTheQueuedPostToTheTrash) {
    write_file(queue() / "a.md", "queued");
    write_file(published() / "a.md", "posted");
    ASSERT_TRUE(delete_linkedin_queued(folder(), "en", "a.md"));
    EXPECT_FALSE(fs::exists(queue() / "a.md"));
    EXPECT_EQ(slurp(trashed("a.md")), "queued");
    EXPECT_EQ(slurp(published() / "a.md"), "posted");

    auto missing = delete_linkedin_queued(folder(), "en", "a.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, NO_SUCH_FILE);
}

// The delete returns a record of what it moved, and undo_removal works from that record to put the
// file back and clear it from the trash.
TEST_F(LinkedInQueue, UndoingADeleteRestoresThePost) {
    write_file(queue() / "a.md", "queued");
    auto removal = delete_linkedin_queued(folder(), "en", "a.md");
    ASSERT_TRUE(removal) << removal.error().message;
    ASSERT_EQ(removal->files.size(), 1u);
    auto undone = undo_removal(*removal);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(slurp(queue() / "a.md"), "queued");
    EXPECT_FALSE(fs::exists(trashed("a.md")));
}

TEST_F(LinkedInQueue, WithoutAUsableTrashDeleteKeepsThePost) {
    write_file(queue() / "a.md", "queued");
    // Blocks the trash until the end of the test. The delete must then fail instead of falling
    // back to removing the file for good.
    quill::test::BlockedTrash blocked;
    auto result = delete_linkedin_queued(folder(), "en", "a.md");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(slurp(queue() / "a.md"), "queued");
}

TEST_F(LinkedInQueue, OutsideNamesAreRefused) {
    write_file(project / "content" / "en" / "linkedin" / "keep.md",
               "---\nstatus: \"draft\"\n---\n");
    for (const std::string lang : {"", ".", "..", "../en", "en/linkedin"}) {
        const std::string message = "Invalid language code: \"" + lang + "\"";
        auto saved = save_linkedin_to_queue(folder(), "T", lang, "", "2024-06-30");
        ASSERT_FALSE(saved) << lang;
        EXPECT_EQ(saved.error().message, message);
        auto posted = publish_linkedin_post(folder(), lang, "keep.md", config, "2024-06-30");
        ASSERT_FALSE(posted) << lang;
        EXPECT_EQ(posted.error().message, message);
        auto deleted = delete_linkedin_queued(folder(), lang, "keep.md");
        ASSERT_FALSE(deleted) << lang;
        EXPECT_EQ(deleted.error().message, message);
    }
    for (const std::string name : {"", ".", "..", "../keep.md", "/etc/hostname"}) {
        const std::string message = "Invalid file name: \"" + name + "\"";
        auto posted = publish_linkedin_post(folder(), "en", name, config, "2024-06-30");
        ASSERT_FALSE(posted) << name;
        EXPECT_EQ(posted.error().message, message);
        auto deleted = delete_linkedin_queued(folder(), "en", name);
        ASSERT_FALSE(deleted) << name;
        EXPECT_EQ(deleted.error().message, message);
    }
    EXPECT_EQ(slurp(project / "content" / "en" / "linkedin" / "keep.md"),
              "---\nstatus: \"draft\"\n---\n");
    EXPECT_FALSE(fs::exists(queue()));
    EXPECT_FALSE(fs::exists(published()));
}

} // namespace
