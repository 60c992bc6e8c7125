// What tells the two families' lists apart, the rows' dates, and the search over titles and file
// names.

#include "api/translation.hpp"
#include "screens/list_family.hpp"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::screens;

namespace {

// Keeps the order of the rows, so comparing the names also checks that a search does not reorder
// them.
std::vector<std::string> files(const std::vector<PostRow>& rows) {
    std::vector<std::string> out;
    for (const PostRow& r : rows)
        out.push_back(r.file_name);
    return out;
}

} // namespace

TEST(ListFamily, EachFamilyReadsItsOwnListsOfTheLanguage) {
    auto post = [](std::string file, std::string title, std::string date) {
        state::Post p;
        p.file_name = std::move(file);
        p.title = std::move(title);
        p.date = std::move(date);
        return p;
    };
    auto linkedin_post = [](std::string file, std::string topic, std::string date) {
        state::LinkedInPost p;
        p.file_name = std::move(file);
        p.topic = std::move(topic);
        p.date = std::move(date);
        return p;
    };
    state::ProjectPosts posts;
    state::blog_list(posts, "fr",
                     state::Section::Queue) = {post("q-fr.md", "Brouillon", "2024-05-01")};
    state::blog_list(posts, "en",
                     state::Section::Published) = {post("p-en.md", "Out", "'2017-12-08'")};
    state::linkedin_list(posts, "en", state::Section::Queue) = {
        linkedin_post("l-en.md", "Hiring", "2025-08-29T10:00:00")};
    state::linkedin_list(posts, "fr",
                         state::Section::Published) = {linkedin_post("lp-fr.md", "Levée", "")};

    const ListFamily& blog = list_family(ContentMode::Blog);
    const ListFamily& linkedin = list_family(ContentMode::LinkedIn);
    EXPECT_EQ(blog.rows(posts, "fr", state::Section::Queue),
              (std::vector<PostRow>{{"q-fr.md", "Brouillon", "2024-05-01"}}));
    EXPECT_EQ(blog.rows(posts, "en", state::Section::Published),
              (std::vector<PostRow>{{"p-en.md", "Out", "2017-12-08"}}));
    EXPECT_TRUE(blog.rows(posts, "en", state::Section::Queue).empty());
    EXPECT_EQ(linkedin.rows(posts, "en", state::Section::Queue),
              (std::vector<PostRow>{{"l-en.md", "Hiring", "2025-08-29"}}));
    EXPECT_EQ(linkedin.rows(posts, "fr", state::Section::Published),
              (std::vector<PostRow>{{"lp-fr.md", "Levée", ""}}));

    EXPECT_EQ(blog.second_label, "Published");
    EXPECT_EQ(blog.action_text, "Publish");
    EXPECT_EQ(blog.conflict_question, "Already published.");
    EXPECT_TRUE(blog.marks_unsaved);
    EXPECT_EQ(linkedin.second_label, "Posted");
    EXPECT_EQ(linkedin.action_text, "Mark posted");
    EXPECT_EQ(linkedin.action_title, "Mark as posted (after you've published it on LinkedIn)");
    EXPECT_EQ(linkedin.conflict_question, "Already posted.");
    EXPECT_TRUE(linkedin.marks_unsaved);
}

// A value that starts with four, two and two digits joined by dashes, after optional blanks or a
// quote, is cut to those ten characters, with no time zone conversion. Anything else comes back
// whole: "2024-5-1" is not padded and "'draft'" keeps its quotes.
TEST(ListFamily, DatesShowTheirCalendarDayElseAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"2025-08-29T00:00:00-00:00", "2025-08-29"},
        {"'2017-12-08'", "2017-12-08"},
        {"\"2017-12-08 10:00\"", "2017-12-08"},
        {"2014-06-23 13:29", "2014-06-23"},
        {"2024-05-01", "2024-05-01"},
        {"  2024-05-01", "2024-05-01"},
        {"May 3rd", "May 3rd"},
        {"2024-5-1", "2024-5-1"},
        {"20240501", "20240501"},
        {"'draft'", "'draft'"},
        {"", ""},
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(display_date(value), shown) << value;
}

// Query and text are compared in a folded form, without case or accents. "ÉTÉ À" finds "Été à
// Paris" through the title, as the file name ete-2024.md has no such text, while "K8S-IN" is found
// through the file name alone.
TEST(ListFamily, SearchMatchesTitlesAndFileNamesWhateverTheCaseAndAccents) {
    const std::vector<PostRow> rows = {
        {"ete-2024.md", "Été à Paris", ""},
        {"oeuvres.md", "Les Œuvres choisies", ""},
        {"strasse.md", "Große Straße", ""},
        {"notes.md", "Notes de CAFÉ", ""},
        {"cafe-decomposed.md", "Cafe\xcc\x81 noir", ""}, // e and a combining acute accent
        {"k8s-in-prod.md", "Running clusters", ""},
    };
    struct Case {
        const char* query;
        std::vector<std::string> found;
    };
    // Blanks around a query do not count, so a query of blanks alone acts as an empty one and lets
    // all rows through. Results are expected in row order.
    const Case cases[] = {
        {"ete", {"ete-2024.md"}},
        {"ÉTÉ À", {"ete-2024.md"}},
        {"paris", {"ete-2024.md"}},
        {"oeuvre", {"oeuvres.md"}},
        {"strasse", {"strasse.md"}},
        {"café", {"notes.md", "cafe-decomposed.md"}},
        {"cafe", {"notes.md", "cafe-decomposed.md"}},
        {"K8S-IN", {"k8s-in-prod.md"}},
        {".md", files(rows)},
        {"", files(rows)},
        {"  ", files(rows)},
        {" paris ", {"ete-2024.md"}},
        {"nothing like it", {}},
    };
    // A new RowSearch for each query, so no answer here can lean on an earlier one.
    for (const Case& c : cases)
        EXPECT_EQ(files(RowSearch{}.filter(rows, c.query)), c.found) << c.query;

    // Typed keystroke after keystroke, through one search that keeps what it folded: the same
    // answers, and none from rows that have changed since.
    RowSearch search;
    for (const Case& c : cases)
        EXPECT_EQ(files(search.filter(rows, c.query)), c.found) << c.query;
    // Same file name, new title, and one row fewer. The folded text kept for the first row must be
    // replaced, since "hiver" occurs only in its new title.
    auto renamed = rows;
    renamed.front().title = "Hiver";
    renamed.pop_back();
    EXPECT_EQ(files(search.filter(renamed, "hiver")),
              std::vector<std::string>{renamed.front().file_name});
    EXPECT_EQ(files(search.filter(renamed, ".md")), files(renamed));
    // One row out and another in, in the middle, as after a publication.
    auto moved = renamed;
    // Takes out oeuvres.md and puts zebre.md between strasse.md and notes.md. There are five rows
    // before and after, so a search that compared only the number of rows would go on answering
    // from the old ones.
    moved.erase(moved.begin() + 1);
    moved.insert(moved.begin() + 2, {"zebre.md", "Un zèbre", ""});
    EXPECT_EQ(files(search.filter(moved, "zebre")), std::vector<std::string>{"zebre.md"});
    // The removed row must not come back from what the search kept.
    EXPECT_TRUE(search.filter(moved, "oeuvre").empty());
    EXPECT_EQ(files(search.filter(moved, ".md")), files(moved));
}

TEST(ListFamily, RowsShowTheirTranslationsAndATranslationBehindItsSource) {
    auto post = [](std::string lang, std::string file, std::string body) {
        state::Post p;
        p.lang = std::move(lang);
        p.file_name = std::move(file);
        p.title = p.file_name;
        p.content = std::move(body);
        return p;
    };
    const std::string source_body = "# Marees\n\nLa mer monte.\n";
    state::ProjectPosts posts;
    state::Post source = post("fr", "marees.md", source_body);
    state::Post in_step = post("en", "tides.md", "# Tides\n\nThe sea rises.\n");
    in_step.translation_of = "fr:marees.md";
    in_step.source_blocks = api::block_fingerprint(source_body);
    state::Post behind = post("de", "gezeiten.md", "# Gezeiten\n\nDas Meer steigt.\n");
    behind.translation_of = "fr:marees.md";
    behind.source_blocks = api::block_fingerprint("# Marees\n\nLa mer descend.\n");
    state::blog_list(posts, "fr", state::Section::Published) = {source};
    state::blog_list(posts, "en", state::Section::Queue) = {in_step};
    state::blog_list(posts, "de", state::Section::Queue) = {behind};

    const ListFamily& blog = list_family(ContentMode::Blog);
    const auto source_rows = blog.rows(posts, "fr", state::Section::Published);
    ASSERT_EQ(source_rows.size(), 1u);
    EXPECT_EQ(source_rows[0].translations, "EN \u2713 DE \u2713");
    EXPECT_EQ(source_rows[0].drift, "");
    EXPECT_EQ(blog.rows(posts, "en", state::Section::Queue)[0].drift, "");
    EXPECT_EQ(blog.rows(posts, "de", state::Section::Queue)[0].drift,
              "French source changed since translation");
    // The row of one post, as an edit mends the list, says the same.
    const auto one = blog.find_row(posts, "de", state::Section::Queue, "gezeiten.md");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->second.drift, "French source changed since translation");
    // A translation whose source is gone says nothing of it.
    state::blog_list(posts, "fr", state::Section::Published).clear();
    EXPECT_EQ(blog.rows(posts, "de", state::Section::Queue)[0].drift, "");
}
