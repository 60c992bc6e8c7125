/*
 * Checks the string helpers used when a post is published. A table of queued and published texts
 * drives mark_published, and smaller tests cover the shape of today's date, the check that a
 * language code or file name is a single path component, and the path of the teaser file. The date
 * is handed to mark_published as an argument, so its expected texts can be fixed.
 */
#include "api/publication.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <string>

using quill::api::mark_published;

namespace {

constexpr std::string_view TODAY = "2024-07-01";

// The name becomes part of the GoogleTest name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct RewriteCase {
    std::string name;
    std::string queued;
    std::string published;
};

class MarkPublished : public testing::TestWithParam<RewriteCase> {};

// Compares the whole text, so a changed body or line end fails as well.
TEST_P(MarkPublished, RewritesOnlyTheFrontMatter) {
    EXPECT_EQ(mark_published(GetParam().queued, TODAY), GetParam().published);
}

// Front matter counts only if the text starts with "---" and a later line begins with "---" again;
// otherwise nothing changes. Inside it the first line starting with "date:" is replaced whole, so
// "date:d" becomes date: "2024-07-01", and a second one stays. The status changes only when it is
// the quoted "draft". Line ends are kept as found.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkPublished,
    testing::Values(
        RewriteCase{
            "DraftPost",
            "---\ntitle: \"T\"\ndate: \"2024-01-02\"\nstatus: \"draft\"\n---\n\n# T\n\nBody",
            "---\ntitle: \"T\"\ndate: \"2024-07-01\"\nstatus: \"published\"\n---\n\n# T\n\n"
            "Body"},
        RewriteCase{"BodyKeepsItsStatusAndDateLines",
                    "---\nstatus: \"draft\"\ndate: 2020\n---\nstatus: \"draft\"\ndate: 2020\n",
                    "---\nstatus: \"published\"\ndate: \"2024-07-01\"\n---\nstatus: \"draft\"\n"
                    "date: 2020\n"},
        RewriteCase{"NoDateInFrontMatterAddsNone", "---\nstatus: \"draft\"\n---\ndate: 2020\n",
                    "---\nstatus: \"published\"\n---\ndate: 2020\n"},
        RewriteCase{"OnlyTheFirstDateLine", "---\ndate: a\ndate: a\ndate: b\n---\n",
                    "---\ndate: \"2024-07-01\"\ndate: a\n"
                    "date: b\n---\n"},
        RewriteCase{"DateLineMustStartAtTheFirstColumn",
                    "---\n date: a\ndates: b\nupdate: c\ndate:d\n---\n",
                    "---\n date: a\ndates: b\nupdate: c\ndate: \"2024-07-01\"\n---\n"},
        RewriteCase{"UnquotedDraftStays", "---\nstatus: draft\n---\n", "---\nstatus: draft\n---\n"},
        RewriteCase{"NoFrontMatterUnchanged", "status: \"draft\"\ndate: x\n",
                    "status: \"draft\"\ndate: x\n"},
        RewriteCase{"UnclosedFrontMatterUnchanged", "---\nstatus: \"draft\"\ndate: x\n",
                    "---\nstatus: \"draft\"\ndate: x\n"},
        RewriteCase{"WindowsLineEndsKept", "---\r\ndate: \"x\"\r\nstatus: \"draft\"\r\n---\r\nB",
                    "---\r\ndate: \"2024-07-01\"\r\nstatus: \"published\"\r\n---\r\nB"},
        RewriteCase{"WindowsLineEndsKeptWhenTheDateLineIsLast",
                    "---\r\nstatus: \"draft\"\r\ndate: \"2020-01-01\"\r\n---\r\nB\r\n",
                    "---\r\nstatus: \"published\"\r\ndate: \"2024-07-01\"\r\n---\r\nB\r\n"},
        RewriteCase{"ClosingLineWithExtraText", "---\nstatus: \"draft\"\n----status: \"draft\"",
                    "---\nstatus: \"published\"\n----status: \"draft\""},
        RewriteCase{"EmptyFrontMatter", "---\n---\nstatus: \"draft\"",
                    "---\n---\nstatus: \"draft\""}),
    [](const auto& info) { return info.param.name; });

// Tests the shape only: 2024-02-31 would pass, and years outside 2000 to 2099 would not.
TEST(TodayLocal, IsACalendarDate) {
    EXPECT_TRUE(std::regex_match(quill::api::today_local(),
                                 std::regex(R"(20\d\d-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))")));
}

TEST(PathComponents, OnlySinglePlainComponentsPass) {
    using quill::api::check_file_name;
    using quill::api::check_lang_code;
    // Only "." and ".." are special; three dots are an ordinary name.
    for (std::string ok : {"fr", "en", "de-CH", "..."})
        EXPECT_TRUE(check_lang_code(ok)) << ok;
    for (std::string ok : {"a.md", ".md", "x..md", "é t.md"})
        EXPECT_TRUE(check_file_name(ok)) << ok;

    // The explicit length keeps the NUL inside the string; built from the literal alone it would
    // end up as just "f".
    const std::vector<std::string> bad = {"",     ".",    "..",      "/",   "a/b",
                                          "../x", "x/..", "/etc/fr", "fr/", std::string("f\0r", 3)};
    for (const auto& name : bad) {
        // Both checks share the list, and their messages must quote the refused name in full,
        // including the NUL.
        auto lang = check_lang_code(name);
        ASSERT_FALSE(lang) << name;
        EXPECT_EQ(lang.error().message, "Invalid language code: \"" + name + "\"");
        auto file = check_file_name(name);
        ASSERT_FALSE(file) << name;
        EXPECT_EQ(file.error().message, "Invalid file name: \"" + name + "\"");
    }
}

// Only the last ".md" is replaced, so a.md.md keeps its first one, and a name that is nothing but
// the extension leaves an empty stem.
TEST(TeaserPath, ReplacesTheFinalMdExtension) {
    using quill::api::teaser_path_for;
    EXPECT_EQ(teaser_path_for("q/my-post.md"), "q/my-post.social.json");
    EXPECT_EQ(teaser_path_for("q/a.md.md"), "q/a.md.social.json");
    EXPECT_EQ(teaser_path_for("q/.md"), "q/.social.json");
}

} // namespace
