// Scheduled publication: the time kept in a post's front matter and read back by the lists, the
// posts whose time has come, and a publication that keeps a date the user set ahead.
#include "api/publication.hpp"
#include "api/schedule.hpp"
#include "base/calendar.hpp"
#include "state/post_files.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quill;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(Schedule, TheTimeIsSetReplacedAndRemovedInTheFrontMatterOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string_view> at;
        std::string expected;
    };
    const std::string yaml = "---\ntitle: \"T\"\nstatus: \"draft\"\n---\n\npublish_at: body\n";
    const std::string set = "---\ntitle: \"T\"\nstatus: \"draft\"\npublish_at: "
                            "\"2027-01-10T09:30\"\n---\n\npublish_at: body\n";
    const std::string plain =
        "---\ntitle: \"T\"\npublish_at: 2027-01-10T09:30\nstatus: \"draft\"\n---\n\nb\n";
    const std::string toml = "+++\ntitle = \"T\"\ndraft = true\n+++\n\nb\n";
    const std::vector<Case> cases{
        {"set", yaml, "2027-01-10T09:30", set},
        {"moved", set, "2027-02-01T18:05",
         "---\ntitle: \"T\"\nstatus: \"draft\"\npublish_at: "
         "\"2027-02-01T18:05\"\n---\n\npublish_at: body\n"},
        {"removed", set, std::nullopt, yaml},
        {"written plain, removed", plain, std::nullopt,
         "---\ntitle: \"T\"\nstatus: \"draft\"\n---\n\nb\n"},
        {"TOML", toml, "2027-01-10T09:30",
         "+++\ntitle = \"T\"\ndraft = true\npublish_at = \"2027-01-10T09:30\"\n+++\n\nb\n"},
    };
    for (const Case& c : cases) {
        auto out = api::scheduled_text(c.text, c.at);
        ASSERT_TRUE(out) << c.name << ": " << out.error().message;
        EXPECT_EQ(*out, c.expected) << c.name;
    }
    for (std::string_view bad : {"2027-01-10", "2027-01-10T24:00", "2027-01-10 09:30", "tomorrow"})
        EXPECT_FALSE(api::scheduled_text(yaml, bad)) << bad;
    EXPECT_FALSE(api::scheduled_text("no front matter\n", "2027-01-10T09:30"));
}

TEST(Schedule, ListsReadTheTimeAndDuePostsAreThoseWhoseTimeHasCome) {
    TempDir dir;
    const fs::path queue = dir / "content/fr/queue";
    auto write = [&](const char* name, const char* extra) {
        quill::test::write_file(queue / name, std::string("---\ntitle: \"") + name +
                                                  "\"\nstatus: \"draft\"\n" + extra + "---\n\nb\n");
    };
    write("later.md", "publish_at: \"2027-01-10T09:31\"\n");
    write("now.md", "publish_at: \"2027-01-10T09:30\"\n");
    write("earlier.md", "publish_at: \"2026-12-31T23:59\"\n");
    write("never.md", "");
    write("nonsense.md", "publish_at: \"soon\"\n");
    const auto posts = state::load_posts(dir.path().string());
    const auto& fr = state::blog_list(posts, "fr", state::Section::Queue);
    auto scheduled_of = [&](std::string_view name) {
        auto found = std::ranges::find(fr, name, &state::Post::file_name);
        return found == fr.end() ? std::string("(missing)") : found->scheduled;
    };
    EXPECT_EQ(scheduled_of("later.md"), "2027-01-10T09:31");
    EXPECT_EQ(scheduled_of("never.md"), "");
    EXPECT_EQ(scheduled_of("nonsense.md"), "");
    const auto due = api::due_posts(posts, "2027-01-10T09:30");
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].file_name, "earlier.md");
    EXPECT_EQ(due[1].file_name, "now.md");
    EXPECT_EQ(due[1].lang, "fr");
}

TEST(Schedule, PublishingKeepsADateSetAheadAndReplacesAnOlderOne) {
    const std::string ahead =
        "---\ntitle: \"T\"\ndate: \"2027-03-01\"\nstatus: \"draft\"\n---\n\nb\n";
    EXPECT_EQ(api::mark_published(ahead, "2027-01-10"),
              "---\ntitle: \"T\"\ndate: \"2027-03-01\"\nstatus: \"published\"\n---\n\nb\n");
    const std::string behind =
        "---\ntitle: \"T\"\ndate: \"2026-03-01\"\nstatus: \"draft\"\n---\n\nb\n";
    EXPECT_EQ(api::mark_published(behind, "2027-01-10"),
              "---\ntitle: \"T\"\ndate: \"2027-01-10\"\nstatus: \"published\"\n---\n\nb\n");
}

TEST(Schedule, NowIsAScheduleTime) {
    EXPECT_TRUE(is_schedule_time(now_local_minute())) << now_local_minute();
}

} // namespace
