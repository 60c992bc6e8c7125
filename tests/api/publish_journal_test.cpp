#include "api/blog_queue.hpp"
#include "api/linkedin_queue.hpp"
#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "api/site_posts.hpp"
#include "state/draft_store.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quill;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::trashed;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TODAY = "2026-12-17";
const std::string DRAFT = "---\ntitle: \"Tide tables\"\n---\nBody\n";
const std::string TEASER = R"({"linkedin": "l", "twitter": "t"})";
const std::string SOURCE = "_drafts/tide.md";
const std::string PUBLISHED = "_posts/2026-12-17-tide.md";
const std::string SOURCE_TEASER = ".quilltide/teasers/_drafts/tide.social.json";
const std::string PUBLISHED_TEASER = ".quilltide/teasers/_posts/2026-12-17-tide.social.json";

std::vector<std::string> names(const state::ProjectPosts& posts, state::Section section) {
    std::vector<std::string> out;
    for (const state::Post& post : state::blog_list(posts, "en", section))
        out.push_back(post.file_name);
    return out;
}

// A Jekyll blog whose draft a crash left where the publication put it, and in the queue.
class InterruptedJekyll : public testing::Test {
  protected:
    InterruptedJekyll() {
        quill::test::empty_trash();
        write_file(dir / "_config.yml", "title: Tides\n");
        write_file(dir / SOURCE, DRAFT);
        write_file(dir / "_posts/2020-01-01-old.md", "---\ntitle: Old\n---\n");
        config = state::open_project(folder()).config;
        published_text = api::mark_site_published(*config.site, DRAFT, TODAY);
    }
    std::string folder() const { return dir.path().string(); }
    fs::path journal() const { return api::publish_journal_path(folder(), config); }
    api::PublishIntent intent() const {
        return {"Tide tables",
                SOURCE,
                PUBLISHED,
                state::text_digest(published_text),
                published_text.size(),
                SOURCE_TEASER,
                PUBLISHED_TEASER};
    }

    TempDir dir;
    state::ProjectConfig config;
    std::string published_text;
};

TEST_F(InterruptedJekyll, TheQueuedCopyGoesToTheTrashAndTheOpenSaysSoOnce) {
    write_file(dir / PUBLISHED, published_text);
    // The teaser was cut short in its move too: both places hold it.
    write_file(dir / SOURCE_TEASER, TEASER);
    write_file(dir / PUBLISHED_TEASER, TEASER);
    ASSERT_TRUE(api::record_publish_intent(journal(), intent()));

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config),
              "Publishing Tide tables was interrupted; the queued copy went to the trash.");
    EXPECT_EQ(slurp(dir / PUBLISHED), published_text);
    EXPECT_EQ(slurp(trashed("tide.md")), DRAFT);
    EXPECT_EQ(slurp(dir / PUBLISHED_TEASER), TEASER);
    EXPECT_EQ(slurp(trashed("tide.social.json")), TEASER);
    EXPECT_FALSE(fs::exists(dir / SOURCE));
    EXPECT_FALSE(fs::exists(dir / SOURCE_TEASER));
    EXPECT_FALSE(fs::exists(journal()));
    const auto posts = state::load_posts(folder(), config);
    EXPECT_EQ(names(posts, state::Section::Queue), std::vector<std::string>{});
    EXPECT_EQ(names(posts, state::Section::Published).size(), 2u);

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
}

TEST_F(InterruptedJekyll, ATeaserNotYetMovedFollowsThePostWithoutANotice) {
    write_file(dir / PUBLISHED, published_text);
    write_file(dir / SOURCE_TEASER, TEASER);
    fs::remove(dir / SOURCE);
    ASSERT_TRUE(api::record_publish_intent(journal(), intent()));

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
    EXPECT_EQ(slurp(dir / PUBLISHED_TEASER), TEASER);
    EXPECT_FALSE(fs::exists(dir / SOURCE_TEASER));
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(InterruptedJekyll, NothingIsTouchedWithoutAWholePublishedCopy) {
    struct Case {
        const char* what;
        std::optional<std::string> published; // what stands at the published name
        bool note;
    };
    const Case cases[] = {
        {"cut short before its copy was in place", std::nullopt, true},
        {"a torn or older file at the published name", "---\ntitle: Other\n---\n", true},
        {"a post kept in both places on purpose, no note", "same", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quill::test::empty_trash();
        fs::remove(dir / PUBLISHED);
        if (c.published)
            write_file(dir / PUBLISHED, *c.published == "same" ? published_text : *c.published);
        if (c.note) {
            ASSERT_TRUE(api::record_publish_intent(journal(), intent()));
        }
        EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
        EXPECT_EQ(slurp(dir / SOURCE), DRAFT);
        EXPECT_FALSE(fs::exists(quill::test::TRASH_HOME->trash() / "files"));
        EXPECT_FALSE(fs::exists(journal()));
    }
}

TEST_F(InterruptedJekyll, APlantedNoteCannotTrashOutsideTheProject) {
    TempDir outside;
    write_file(outside / "victim.md", DRAFT);
    write_file(outside / "copy.md", published_text);
    fs::create_directory_symlink(outside.path(), dir / "linked");
    for (const auto& [source, destination] :
         {std::pair{"../" + outside.path().filename().string() + "/victim.md", PUBLISHED},
          std::pair{std::string("linked/victim.md"), std::string("linked/copy.md")}}) {
        SCOPED_TRACE(source);
        write_file(dir / PUBLISHED, published_text);
        api::PublishIntent planted = intent();
        planted.source = source;
        planted.destination = destination;
        ASSERT_TRUE(api::record_publish_intent(journal(), planted));
        EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
        EXPECT_EQ(slurp(outside / "victim.md"), DRAFT);
    }
}

TEST(PublishJournal, AFinishedPublicationLeavesNoNote) {
    quill::test::empty_trash();
    TempDir own;
    write_file(own / "content/en/queue/a.md", "---\ntitle: \"A\"\nstatus: \"draft\"\n---\nx\n");
    write_file(own / "content/en/queue/a.social.json", TEASER);
    const state::ProjectConfig own_config = state::open_project(own.path().string()).config;
    ASSERT_TRUE(api::publish_post_files(own.path().string(), "en", "a.md", own_config, TODAY));
    EXPECT_TRUE(fs::exists(own / "content/en/blog/a.md"));
    const fs::path own_note = api::publish_journal_path(own.path().string(), own_config);
    EXPECT_TRUE(own_note.string().starts_with(state::app_state_dir().string()));
    EXPECT_FALSE(fs::exists(own_note));
    EXPECT_TRUE(fs::exists(own_note.parent_path()));

    TempDir jekyll;
    write_file(jekyll / "_config.yml", "title: T\n");
    write_file(jekyll / SOURCE, DRAFT);
    const state::ProjectConfig site = state::open_project(jekyll.path().string()).config;
    ASSERT_TRUE(api::publish_post_files(jekyll.path().string(), "en", SOURCE, site, TODAY));
    EXPECT_TRUE(fs::exists(jekyll / PUBLISHED));
    EXPECT_EQ(api::publish_journal_path(jekyll.path().string(), site),
              jekyll / ".quilltide/publishing.json");
    EXPECT_FALSE(fs::exists(jekyll / ".quilltide/publishing.json"));
}

// A LinkedIn post a crash left both queued and posted, in the app's own layout and in a generator's
// blog (whose note lives in the project).
class InterruptedLinkedIn : public testing::TestWithParam<bool> {
  protected:
    InterruptedLinkedIn() {
        quill::test::empty_trash();
        if (GetParam())
            write_file(dir / "_config.yml", "title: Tides\n");
        config = state::open_project(folder()).config;
    }
    std::string folder() const { return dir.path().string(); }
    fs::path journal() const { return api::publish_journal_path(folder(), config); }

    static constexpr std::string_view QUEUED = "content/en/linkedin/queue/ship-it.md";
    static constexpr std::string_view POSTED = "content/en/linkedin/published/ship-it.md";
    const std::string draft = "---\ntopic: \"Ship it\"\nstatus: \"draft\"\n---\nBody\n";
    const std::string posted = api::mark_published(draft, TODAY);
    TempDir dir;
    state::ProjectConfig config;
};

TEST_P(InterruptedLinkedIn, TheQueuedCopyGoesToTheTrashAndTheOpenSaysSoOnce) {
    write_file(dir / QUEUED, draft);
    write_file(dir / POSTED, posted);
    ASSERT_TRUE(
        api::record_publish_intent(journal(), {"Ship it", std::string(QUEUED), std::string(POSTED),
                                               state::text_digest(posted), posted.size()}));

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config),
              "Publishing Ship it was interrupted; the queued copy went to the trash.");
    EXPECT_EQ(slurp(dir / POSTED), posted);
    EXPECT_EQ(slurp(trashed("ship-it.md")), draft);
    EXPECT_FALSE(fs::exists(dir / QUEUED));
    EXPECT_FALSE(fs::exists(journal()));
    const auto posts = state::load_posts(folder(), config);
    EXPECT_TRUE(state::linkedin_list(posts, "en", state::Section::Queue).empty());
    EXPECT_EQ(state::linkedin_list(posts, "en", state::Section::Published).size(), 1u);

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
}

TEST_P(InterruptedLinkedIn, AFinishedPublicationLeavesNoNoteAndNothingToFinish) {
    write_file(dir / QUEUED, draft);
    // A post kept in both places on purpose stays so: no note names it.
    write_file(dir / "content/en/linkedin/queue/both.md", draft);
    write_file(dir / "content/en/linkedin/published/both.md", posted);
    ASSERT_TRUE(api::publish_linkedin_post(folder(), "en", "ship-it.md", config, TODAY));
    EXPECT_EQ(slurp(dir / POSTED), posted);
    EXPECT_FALSE(fs::exists(dir / QUEUED));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(fs::exists(journal().parent_path()));

    EXPECT_EQ(api::finish_interrupted_publication(folder(), config), std::nullopt);
    EXPECT_EQ(slurp(dir / "content/en/linkedin/queue/both.md"), draft);
    EXPECT_FALSE(fs::exists(quill::test::TRASH_HOME->trash() / "files"));
}

TEST_P(InterruptedLinkedIn, ARefusedPublicationLeavesNoNote) {
    write_file(dir / QUEUED, draft);
    write_file(dir / POSTED, "posted earlier");
    auto refused = api::publish_linkedin_post(folder(), "en", "ship-it.md", config, TODAY);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "File exists (os error 17)");
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(slurp(dir / QUEUED), draft);
    EXPECT_EQ(slurp(dir / POSTED), "posted earlier");
}

INSTANTIATE_TEST_SUITE_P(Layouts, InterruptedLinkedIn, testing::Bool(),
                         [](const auto& info) { return info.param ? "Jekyll" : "OwnLayout"; });

// The note as it is written today, byte for byte: a later version must still read it.
TEST(PublishJournal, ANoteOfThisFormatIsRead) {
    TempDir dir;
    const fs::path note = dir / "publishing.json";
    const std::string written = R"({
  "format": "quilltide-publish-1",
  "title": "Ship it",
  "source": "content/en/linkedin/queue/ship-it.md",
  "destination": "content/en/linkedin/published/ship-it.md",
  "published_digest": "d1",
  "published_size": 42,
  "source_teaser": "",
  "destination_teaser": "",
  "asset_folder": false
})";
    write_file(note, written);
    const api::PublishIntent expected{"Ship it", "content/en/linkedin/queue/ship-it.md",
                                      "content/en/linkedin/published/ship-it.md", "d1", 42};
    EXPECT_EQ(api::read_publish_intent(note), expected);

    fs::remove(note);
    ASSERT_TRUE(api::record_publish_intent(note, expected));
    EXPECT_EQ(slurp(note), written);
}

} // namespace
