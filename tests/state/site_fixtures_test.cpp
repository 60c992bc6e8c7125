// The four blog lists of a small hand-made blog of each static-site generator, opened as it is
// (no project file): which posts are queued or published in which language, and what each row
// shows.
#include "state/open_project.hpp"
#include "support/temp_dir.hpp"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::state;
using quill::test::copy_fixture;
using quill::test::slurp;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What a list row shows: dates are cut to the calendar day, descriptions lose trailing newlines.
struct Row {
    // Holds the path from the project folder, not just the last component, so posts of the same
    // name in two folders stay distinct.
    std::string file_name;
    std::string title;
    // Either a day such as 2024-03-01, the post's own text when it has another form, such as Jul
    // 08 2022, or empty when there is no date.
    std::string date;
    std::string description;

    // Comparing two vectors of rows needs this; the defaulted form compares all the fields, so one
    // added later is covered without further work.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Row. Going through PrintToString quotes the description and escapes its line breaks, which keeps
// a row on one line in a failure message.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.file_name << " | " << row.title << " | " << row.date << " | "
         << testing::PrintToString(row.description) << "}";
}

// The expected result of opening one fixture. The tests fill it with designated initialisers,
// which C++ requires in declaration order, so moving a field here means moving it in each test.
struct Site {
    // Folder name below sites, such as hugo; it also labels failures.
    std::string fixture;
    std::string site_name;
    std::string site_url;
    std::string author;
    // Queued and published posts are kept apart per language, and an empty list is a real
    // expectation: a post that turns up there fails the test.
    std::vector<Row> queue_fr;
    std::vector<Row> queue_en;
    std::vector<Row> published_fr;
    std::vector<Row> published_en;
};

// Tests the shape only: digits with dashes at positions 4 and 7, and anything after the tenth
// character. 2024-03-01T08:00 passes and so does 2024-99-99, while Jul 08 2022 fails because
// position 4 holds a 0.
bool starts_with_calendar_date(std::string_view text) {
    // The length test comes first because the two index reads after it need at least eight
    // characters and the loop needs ten.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    // isdigit is undefined for negative values, and a UTF-8 byte above 127 is negative where char
    // is signed, hence the cast to unsigned char.
    for (size_t i = 0; i < 10; ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

Row row_of(const Post& post) {
    // A date with a time, such as 2024-03-01T08:00, becomes 2024-03-01. Other forms are kept
    // whole, since cutting Jul 08 2022 at ten characters would lose a digit of the year.
    std::string date = starts_with_calendar_date(post.date) ? post.date.substr(0, 10) : post.date;
    std::string description = post.description;
    // Removes trailing line feeds and carriage returns in whatever mix they come. Line breaks
    // inside the text stay, as in the two-line description expected for Jekyll's Quiet Builds.
    while (description.ends_with('\n') || description.ends_with('\r'))
        description.pop_back();
    return {post.file_name, post.title, date, description};
}

// Compares one list with its rows, and checks what every post of it carries besides.
void expect_list(const fs::path& project, const std::vector<Post>& posts,
                 const std::vector<Row>& expected, std::string_view lang, std::string_view status,
                 std::string_view list) {
    // Nested inside the trace set by expect_site, so a failure names both the fixture and the
    // list.
    SCOPED_TRACE(list);
    std::vector<Row> rows;
    for (const Post& post : posts)
        rows.push_back(row_of(post));
    // Comparing whole vectors checks the number and order of posts too. The expected rows are
    // written in byte order of their paths, so digits come before letters.
    EXPECT_EQ(rows, expected);
    // Walks the posts themselves, not the rows, because language, status and content are not part
    // of a row. It runs even when the rows differ, as the check above is not fatal.
    for (const Post& post : posts) {
        EXPECT_EQ(post.lang, lang) << post.file_name;
        EXPECT_EQ(post.status, status) << post.file_name;
        // The file name leads back to the file, from the project folder.
        EXPECT_EQ(post.content, slurp(project / post.file_name)) << post.file_name;
    }
}

void expect_site(const Site& site) {
    SCOPED_TRACE(site.fixture);
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/" + site.fixture);
    const OpenProject opened = open_project(project.string());

    EXPECT_EQ(opened.config.site_name, site.site_name);
    EXPECT_EQ(opened.config.site_url, site.site_url);
    EXPECT_EQ(opened.config.author, site.author);

    expect_list(project, blog_list(opened.posts, "fr", Section::Queue), site.queue_fr, "fr",
                "draft", "queue_fr");
    expect_list(project, blog_list(opened.posts, "en", Section::Queue), site.queue_en, "en",
                "draft", "queue_en");
    expect_list(project, blog_list(opened.posts, "fr", Section::Published), site.published_fr, "fr",
                "published", "published_fr");
    expect_list(project, blog_list(opened.posts, "en", Section::Published), site.published_en, "en",
                "published", "published_en");

    // Whatever the first opening recorded, a second one reads the blog the same way.
    const OpenProject again = open_project(project.string());
    EXPECT_EQ(again.config, opened.config);
    EXPECT_EQ(again.posts, opened.posts);
}

} // namespace

TEST(SiteFixtures, Hugo) {
    const std::string p = "content/posts/";
    expect_site({
        .fixture = "hugo",
        .site_name = "Harbour Notes",
        .site_url = "https://notes.example.org/",
        .author = "Ada Example",
        .queue_fr =
            {
                {p + "rope-knots.fr.md", "Trois nœuds à connaître", "2023-11-21", ""},
                {p + "tide-tables.fr.md", "Lire les tables de marée", "2024-05-12", ""},
            },
        .queue_en =
            {
                // A bundle without title or date: both come from its folder's name.
                {p + "2024-02-10-winter-moorings/index.md", "2024-02-10-winter-moorings",
                 "2024-02-10", ""},
                {p + "fog-signals.md", "Fog Signals", "2024-06-02", ""},
                // No draft flag, but dated after today.
                {p + "future-regatta.md", "The 2099 Regatta", "2099-06-01",
                 "Written ahead of time."},
                {p + "tide-tables.md", "Reading Tide Tables", "2024-05-12",
                 "Six numbers a day, and what they leave out."},
            },
        .published_fr =
            {
                {p + "buoys.fr.md", "buoys.fr.md", "2022-10-05", ""},
                {p + "harbour-lights.fr.md", "Les feux du port", "2024-03-01",
                 "Pourquoi le feu rouge est toujours à gauche."},
                {p + "lighthouse-keeper/index.fr.md", "lighthouse-keeper", "2023-08-09", ""},
            },
        .published_en =
            {
                // A page at the root of the content folder: Hugo builds it like any other.
                {"content/about.md", "About", "2023-01-01", ""},
                {p + "2023-09-03-first-crossing.md", "First Crossing", "2023-09-03",
                 "Dated by its file name only."},
                {p + "harbour-lights.md", "Harbour Lights", "2024-03-01",
                 "Why the red light is always on the left."},
                {p + "lighthouse-keeper/index.md", "The Lighthouse Keeper", "2023-08-08",
                 "A bundle with its own picture."},
                // CRLF line ends.
                {p + "night-watch.md", "On Night Watch", "2024-01-15",
                 "What you hear at three in the morning."},
                {p + "rope-knots.md", "Three Knots Worth Knowing", "2023-11-20",
                 "Bowline, clove hitch, and the one nobody names."},
            },
    });
}

TEST(SiteFixtures, Jekyll) {
    expect_site({
        .fixture = "jekyll",
        .site_name = "Quiet Compiler",
        .site_url = "https://qc.example.net",
        .author = "Bo Example",
        .queue_fr = {},
        .queue_en =
            {
                {"_drafts/idea.md", "An Idea About Incremental Builds", "",
                 "Rebuild what changed, and nothing it merely touched."},
                // Untitled: Jekyll titles it from its slug.
                {"_drafts/notes-on-lto.md", "Notes On Lto", "", ""},
                {"_posts/2023-08-14-unfinished-allocator.md", "An Unfinished Allocator",
                 "2023-08-14", ""},
                {"_posts/2099-01-01-time-capsule.md", "Time Capsule", "2099-01-01", ""},
            },
        .published_fr = {},
        .published_en =
            {
                {"_posts/2019/2019-05-02-first-build.md", "First Build", "2019-05-02",
                 "A makefile, a cat and a kettle."},
                {"_posts/2019/2019-11-17-linker-errors.md", "Reading Linker Errors", "2019-11-17",
                 ""},
                {"_posts/2020/2020-03-08-tiny-parsers.markdown", "Tiny Parsers", "2020-03-08", ""},
                {"_posts/2023-01-10-cache-lines.md", "Cache Lines", "2023-01-10",
                 "Why sixty-four bytes decide how fast a loop runs."},
                {"_posts/2023-04-22-quiet-builds.md", "Quiet Builds", "2023-04-22",
                 "Warnings are errors.\nErrors are bugs."},
                {"_posts/2023-06-30-line-endings.md", "Line Endings", "2023-06-30",
                 "Carriage returns, still with us."},
                {"_posts/2024-02-05-untitled.md", "Untitled", "2024-02-05", ""},
                {"_posts/2024-07-19-profiling-by-ear.md", "Profiling by Ear", "2024-07-19",
                 "The fan knows before perf does."},
            },
    });
}

// Neither folder nor file name tells the language here: French and English posts lie side by side
// in both folders, yet must land in separate lists.
TEST(SiteFixtures, Hexo) {
    const std::string p = "source/_posts/";
    // The queue draws on two folders: everything expected from _drafts, plus single posts in
    // _posts such as cache-cache.md. The _drafts rows come first because d sorts before p.
    const std::string d = "source/_drafts/";
    expect_site({
        .fixture = "hexo",
        .site_name = "Carnet de quai",
        .site_url = "https://carnet.example.fr",
        .author = "Chloé Exemple",
        .queue_fr =
            {
                {d + "esquisse.md", "esquisse.md", "", ""},
                {d + "idee.md", "Une idée", "", ""},
                {p + "cache-cache.md", "Cache-cache", "2024-05-20", ""},
            },
        .queue_en =
            {
                {d + "rough-notes.md", "Rough Notes", "", "Things to check before winter."},
                {p + "unlisted-lighthouse.md", "The Unlisted Lighthouse", "2024-05-21", ""},
            },
        .published_fr =
            {
                {p + "2022-12-24-veille.md", "Veille de Noël", "2022-12-24", ""},
                {p + "marees-d-hiver.md", "Marées d'hiver", "2023-12-02",
                 "Quand la mer monte plus haut que prévu."},
                {p + "phare-encore.md", "Le phare, encore", "2024-04-04", ""},
                {p + "premier-quai.md", "Premier quai", "2023-05-01", ""},
                {p + "sans-titre.md", "sans-titre.md", "2024-03-03", ""},
            },
        .published_en =
            {
                {p + "harbour-map.md", "A Map of the Harbour", "2024-02-14", ""},
                {p + "winter-tides.md", "Winter Tides", "2023-12-02",
                 "When the sea rises higher than the table says."},
            },
    });
}

// Each language has its own folder, and a post may be a plain file or a folder with an index.md;
// both kinds appear in one list, ordered by path.
TEST(SiteFixtures, Eleventy) {
    const std::string en = "content/blog/en/";
    const std::string fr = "content/blog/fr/";
    // For the untitled storm log, the folder name supplies the title, with its date prefix left
    // in, and also the date: 2024-04-20-storm-log gives 2024-04-20.
    expect_site({
        .fixture = "eleventy",
        .site_name = "Lantern Log",
        .site_url = "https://lantern.example.dev/",
        .author = "Cy Example",
        .queue_fr =
            {
                // Non-ASCII bytes sort after every ASCII letter.
                {fr + "mèche-courte.md", "Mèche courte", "2024-05-01", ""},
                {fr + "verre-et-laiton.md", "Verre et laiton", "2023-06-06", ""},
            },
        .queue_en =
            {
                {en + "2024-04-20-storm-log/index.md", "2024-04-20-storm-log", "2024-04-20", ""},
                {en + "oil-or-battery.md", "Oil or Battery?", "2024-01-09",
                 "An argument that never ends on the pontoon."},
            },
        .published_fr =
            {
                {fr + "2024-03-15-nuit-claire.md", "Nuit claire", "2024-03-15",
                 "Pas besoin de lanterne ce soir."},
                {fr + "premiere-flamme.md", "Première flamme", "2023-02-12", ""},
                {fr + "reparer/index.md", "Réparer une lanterne", "2023-10-11", ""},
            },
        .published_en =
            {
                {en + "first-flame.md", "First Flame", "2023-02-11", "Trimming a wick, properly."},
                {en + "glass-and-brass.md", "Glass and Brass", "2023-06-05", ""},
                {en + "lantern-repair/index.md", "Repairing a Lantern", "2023-10-10", ""},
                {en + "night-shift.md", "night-shift.md", "2022-12-01", ""},
            },
    });
}

TEST(SiteFixtures, Astro) {
    const std::string en = "src/content/blog/en/";
    const std::string fr = "src/content/blog/fr/";
    expect_site({
        .fixture = "astro",
        .site_name = "Astro Harbour",
        .site_url = "https://astro.example.com",
        // Named nowhere in the blog: none, not the default project's.
        .author = "",
        .queue_fr =
            {
                {fr + "brouillon-du-quai.md", "Le long du quai", "2024-05-06", ""},
                {fr + "fete-du-port/index.md", "Fête du port", "2024-07-07",
                 "Le programme, quand il sera connu."},
            },
        .queue_en =
            {
                {en + "quay-draft.md", "Along the Quay", "2024-05-05",
                 "Not finished: the walk stops halfway."},
            },
        .published_fr =
            {
                {fr + "cartes-marines.md", "Cartes marines", "2023-02-02",
                 "Lire une carte sans se perdre."},
                {fr + "premier-article.md", "Premier article", "Jul 09 2022",
                 "Là où commence le port."},
                {fr + "sans-date.md", "Sans date", "", ""},
            },
        .published_en =
            {
                // Its own "date" wins over "pubDate".
                // Both "date" and "pubDate": the blog's own key, as publishing rewrites it.
                {en + "dated-log.md", "A Dated Log", "Sep 10 2021", ""},
                {en + "first-post.md", "First Post", "Jul 08 2022", "Where the harbour begins."},
                {en + "markdown-harbour.md", "Markdown in the Harbour", "2023-02-01",
                 "Tables, lists and a chart legend."},
                {en + "second-post.md", "Second Post", "Jul 15 2022", "The harbour, a week later."},
                // "updatedDate" is not the date.
                {en + "updated.md", "Updated Charts", "2023-03-10",
                 "The soundings changed after the dredging."},
            },
    });
}

TEST(SiteFixtures, Zola) {
    const std::string p = "content/blog/";
    expect_site({
        .fixture = "zola",
        .site_name = "Zola Jetty",
        .site_url = "https://zola.example.com",
        .author = "Dee Example",
        .queue_fr =
            {
                {p + "b/index.fr.md", "b", "2024-01-31", ""},
                {p + "gulls.fr.md", "Compter les mouettes", "2023-07-19", ""},
            },
        .queue_en =
            {
                {p + "gulls.md", "Counting Gulls", "2023-07-19", ""},
                {p + "storm-warning.md", "Storm Warning", "2024-11-20",
                 "Force nine, expected soon."},
            },
        .published_fr =
            {
                {p + "first-jetty.fr.md", "La première jetée", "2023-04-05",
                 "Des pieux de bois, et le ver qui les mange."},
                {p + "planches.fr.md", "Planches", "2024-02-02", ""},
            },
        .published_en =
            {
                {p + "2023-10-02-low-water.md", "Low Water", "2023-10-02", ""},
                {p + "b/index.md", "Bollards", "2024-01-30", ""},
                {p + "first-jetty.md", "The First Jetty", "2023-04-05",
                 "Wooden piles, and the worm that eats them."},
                {p + "rope.md", "rope.md", "2022-05-05", ""},
                // YAML front matter.
                {p + "tar-and-timber.md", "Tar and Timber", "2022-11-11",
                 "The smell of a jetty in summer."},
                // Another section's page: Zola builds every section.
                {"content/pages/about.md", "About", "2022-01-01", ""},
            },
    });
}
