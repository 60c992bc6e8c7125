// Unpublish and Undo after Publish, over each kind of blog: a published post goes back to its
// queue by the blog's own rule with its date, and Undo puts a post back byte for byte, in its
// place, with its teaser and asset folder.
#include "api/blog_queue.hpp"
#include "api/publish_journal.hpp"
#include "api/site_posts.hpp"
#include "state/front_matter.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace quill;
using quill::test::copy_fixture;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TODAY = "2026-12-17";
const std::string FILE_EXISTS = "File exists (os error 17)";

const state::Post* find(const state::ProjectPosts& posts, std::string_view lang,
                        state::Section section, std::string_view file_name) {
    const auto& list = state::blog_list(posts, lang, section);
    auto it = std::ranges::find(list, file_name, &state::Post::file_name);
    return it == list.end() ? nullptr : &*it;
}

// The files below `root`, each with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() &&
            !entry.path().lexically_relative(root).string().starts_with(".quilltide/publishing"))
            out[entry.path().lexically_relative(root).string()] = slurp(entry.path());
    return out;
}

class Unpublish : public testing::TestWithParam<std::string> {
  protected:
    Unpublish() { quill::test::empty_trash(); }
    void SetUp() override {
        fs::create_directory(dir / "sites");
        project = copy_fixture(dir, "sites/" + GetParam());
        opened = state::open_project(project.string());
        ASSERT_TRUE(opened.config.site.has_value());
    }
    std::string folder() const { return project.string(); }

    TempDir dir;
    fs::path project;
    state::OpenProject opened;
};

TEST_P(Unpublish, EveryPublishedPostGoesBackToTheQueueWithItsDateAndUndoPutsItBack) {
    const state::SiteRules& rules = *opened.config.site;
    std::size_t count = 0;
    for (std::string lang : {"fr", "en"}) {
        for (const state::Post& post :
             state::blog_list(opened.posts, lang, state::Section::Published)) {
            SCOPED_TRACE(post.file_name);
            if (!post.unreadable.empty())
                continue;
            const auto before = tree_of(project);
            const std::string queued =
                api::site_unpublished_file(opened.config, lang, post.file_name);
            auto done = api::unpublish_post_files(folder(), lang, post.file_name, opened.config);
            ASSERT_TRUE(done) << done.error().message;

            const auto reread = state::load_posts(folder(), opened.config);
            const state::Post* back = find(reread, lang, state::Section::Queue, queued);
            ASSERT_NE(back, nullptr) << "not listed in the queue as " << queued;
            EXPECT_EQ(find(reread, lang, state::Section::Published, post.file_name), nullptr);
            EXPECT_EQ(back->date, post.date);
            EXPECT_EQ(back->body(), post.body());
            // Moved only where drafts are a folder, without the date before the name where the
            // blog dates its names.
            EXPECT_EQ(queued != post.file_name, rules.kind().drafts_by_folder);
            if (queued != post.file_name) {
                EXPECT_FALSE(fs::exists(project / post.file_name));
                if (rules.dated_names) {
                    EXPECT_FALSE(state::begins_with_dated_name(state::site_post_name(queued)));
                }
            }
            const auto fm = state::read_site_front_matter(slurp(project / queued));
            for (const state::DraftLine& line : rules.kind().draft_lines)
                EXPECT_TRUE(fm.find(line.key) && *fm.find(line.key) == line.literal) << line.key;

            auto undone = api::undo_publication(folder(), opened.config, *done);
            ASSERT_TRUE(undone) << undone.error().message;
            EXPECT_EQ(tree_of(project), before);
            ++count;
        }
    }
    EXPECT_GT(count, 0u);
}

TEST_P(Unpublish, UndoAfterPublishPutsBackBytesPlaceTeaserAndAssets) {
    std::size_t count = 0;
    for (std::string lang : {"fr", "en"}) {
        for (const state::Post& post :
             state::blog_list(opened.posts, lang, state::Section::Queue)) {
            SCOPED_TRACE(post.file_name);
            if (!post.unreadable.empty())
                continue;
            ASSERT_TRUE(api::save_social(folder(), opened.config,
                                         (project / post.file_name).string(), {"in", "tw"}));
            const auto before = tree_of(project);
            auto done =
                api::publish_post_recorded(folder(), lang, post.file_name, opened.config, TODAY);
            ASSERT_TRUE(done) << done.error().message;
            ASSERT_NE(tree_of(project), before);
            auto undone = api::undo_publication(folder(), opened.config, *done);
            ASSERT_TRUE(undone) << undone.error().message;
            EXPECT_EQ(tree_of(project), before);
            ++count;
        }
    }
    EXPECT_GT(count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Generators, Unpublish,
                         testing::Values("hugo", "jekyll", "hexo", "hexo-assets", "eleventy",
                                         "astro", "zola"));

TEST(UnpublishSite, TheAssetFolderGoesBackWithItsPost) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/hexo-assets");
    const auto opened = state::open_project(project.string());
    auto done = api::unpublish_post_files(project.string(), "en", "source/_posts/harbour-crane.md",
                                          opened.config);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(fs::exists(project / "source/_drafts/harbour-crane.md"));
    EXPECT_TRUE(fs::exists(project / "source/_drafts/harbour-crane/pic.png"));
    EXPECT_FALSE(fs::exists(project / "source/_posts/harbour-crane"));
}

TEST(UnpublishSite, AJekyllPostKeepsTheDateItsNameHeld) {
    TempDir dir;
    fs::create_directory(dir / "sites");
    const fs::path project = copy_fixture(dir, "sites/jekyll");
    write_file(project / "_posts/2021-03-04-undated.md", "---\ntitle: Undated\n---\nBody\n");
    const auto opened = state::open_project(project.string());
    ASSERT_TRUE(api::unpublish_post_files(project.string(), "en", "_posts/2021-03-04-undated.md",
                                          opened.config));
    EXPECT_EQ(slurp(project / "_drafts/undated.md"),
              "---\ndate: 2021-03-04\ntitle: Undated\n---\nBody\n");
}

// The app's own layout: back to the queue with the draft status, the date and teaser kept.
class OwnUnpublish : public testing::Test {
  protected:
    OwnUnpublish() { quill::test::empty_trash(); }
    std::string folder() const { return project.path().string(); }
    fs::path queue() const { return project / "content/fr/queue"; }
    fs::path published() const { return project / "content/fr/blog"; }

    TempDir project;
    state::ProjectConfig config;
};

constexpr std::string_view PUBLISHED =
    "---\ntitle: \"A\"\ndate: \"2024-05-06\"\n"
    "status: \"published\"\n---\n\nstatus: \"published\" stays\n";

TEST_F(OwnUnpublish, MovesThePostBackAsADraftWithItsDateAndTeaser) {
    write_file(published() / "a.md", std::string(PUBLISHED));
    write_file(published() / "a.social.json", "{}");
    auto done = api::unpublish_post_files(folder(), "fr", "a.md", config);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_FALSE(fs::exists(published() / "a.md"));
    EXPECT_EQ(slurp(queue() / "a.md"), "---\ntitle: \"A\"\ndate: \"2024-05-06\"\n"
                                       "status: \"draft\"\n---\n\nstatus: \"published\" stays\n");
    EXPECT_EQ(slurp(queue() / "a.social.json"), "{}");
    EXPECT_FALSE(fs::exists(published() / "a.social.json"));

    // A status written without quotes is the draft status all the same.
    write_file(published() / "b.md", "---\ndate: 2024-05-02\nstatus: published\n---\nB\n");
    ASSERT_TRUE(api::unpublish_post_files(folder(), "fr", "b.md", config));
    EXPECT_EQ(slurp(queue() / "b.md"), "---\ndate: 2024-05-02\nstatus: \"draft\"\n---\nB\n");
}

TEST_F(OwnUnpublish, AQueuedPostOfThatNameIsRefusedOrTrashed) {
    write_file(published() / "a.md", std::string(PUBLISHED));
    write_file(queue() / "a.md", "queued");
    auto refused = api::unpublish_post_files(folder(), "fr", "a.md", config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(published() / "a.md"), PUBLISHED);
    EXPECT_EQ(slurp(queue() / "a.md"), "queued");

    ASSERT_TRUE(
        api::unpublish_post_files(folder(), "fr", "a.md", config, api::ExistingPost::Trash));
    EXPECT_FALSE(fs::exists(published() / "a.md"));
    EXPECT_EQ(slurp(quill::test::trashed("a.md")), "queued");
}

TEST_F(OwnUnpublish, UndoAfterPublishBringsBackTheDateThePublicationReplaced) {
    const std::string queued = "---\ndate: \"2020-01-01\"\nstatus: \"draft\"\n---\nA";
    write_file(queue() / "a.md", queued);
    write_file(queue() / "a.social.json", "{\"linkedin\": \"l\"}");
    auto done = api::publish_post_recorded(folder(), "fr", "a.md", config, TODAY);
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_TRUE(api::undo_publication(folder(), config, *done));
    EXPECT_EQ(slurp(queue() / "a.md"), queued);
    EXPECT_EQ(slurp(queue() / "a.social.json"), "{\"linkedin\": \"l\"}");
    EXPECT_FALSE(fs::exists(published() / "a.md"));
    EXPECT_FALSE(fs::exists(published() / "a.social.json"));
}

// Undo after a Replace brings back both: the post to its queue, the one it replaced from the trash.
TEST_F(OwnUnpublish, UndoAfterReplacingBringsTheReplacedPostBack) {
    const std::string queued = "---\nstatus: \"draft\"\n---\nnew";
    write_file(queue() / "a.md", queued);
    write_file(published() / "a.md", "old");
    write_file(published() / "a.social.json", "old teaser");
    auto done =
        api::publish_post_recorded(folder(), "fr", "a.md", config, TODAY, api::ExistingPost::Trash);
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_TRUE(fs::exists(quill::test::trashed("a.md")));
    auto undone = api::undo_publication(folder(), config, *done);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(slurp(queue() / "a.md"), queued);
    EXPECT_EQ(slurp(published() / "a.md"), "old");
    EXPECT_EQ(slurp(published() / "a.social.json"), "old teaser");
    EXPECT_FALSE(fs::exists(quill::test::trashed("a.md")));
}

// An unpublication cut short with the post in both places: the next open keeps the queued copy,
// trashes the published one, and says which way the move went.
TEST_F(OwnUnpublish, AnInterruptedUnpublicationIsFinishedAtTheNextOpen) {
    write_file(published() / "a.md", std::string(PUBLISHED));
    auto done = api::unpublish_post_files(folder(), "fr", "a.md", config);
    ASSERT_TRUE(done) << done.error().message;
    const std::string drafted = slurp(queue() / "a.md");
    EXPECT_TRUE(done->moved.back_to_queue);
    write_file(published() / "a.md", std::string(PUBLISHED));
    ASSERT_TRUE(
        api::record_publish_intent(api::publish_journal_path(folder(), config), done->moved));
    EXPECT_EQ(api::finish_interrupted_publication(folder(), config),
              "Unpublishing A was interrupted; the published copy went to the trash.");
    EXPECT_EQ(slurp(queue() / "a.md"), drafted);
    EXPECT_FALSE(fs::exists(published() / "a.md"));
    EXPECT_EQ(slurp(quill::test::trashed("a.md")), PUBLISHED);
}

// Undo never loses what was written since: a post changed after its publication stays.
TEST_F(OwnUnpublish, UndoRefusesAPostChangedSince) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nA");
    auto done = api::publish_post_recorded(folder(), "fr", "a.md", config, TODAY);
    ASSERT_TRUE(done);
    write_file(published() / "a.md", "edited");
    auto undone = api::undo_publication(folder(), config, *done);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message,
              (published() / "a.md").string() + " changed since; it stays as it is.");
    EXPECT_EQ(slurp(published() / "a.md"), "edited");
    EXPECT_FALSE(fs::exists(queue() / "a.md"));
}

// A queued post that took the name back meanwhile is never replaced by Undo.
TEST_F(OwnUnpublish, UndoRefusesToReplaceANewQueuedPost) {
    write_file(queue() / "a.md", "---\nstatus: \"draft\"\n---\nA");
    auto done = api::publish_post_recorded(folder(), "fr", "a.md", config, TODAY);
    ASSERT_TRUE(done);
    write_file(queue() / "a.md", "new");
    auto undone = api::undo_publication(folder(), config, *done);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message, FILE_EXISTS);
    EXPECT_EQ(slurp(queue() / "a.md"), "new");
    EXPECT_TRUE(fs::exists(published() / "a.md"));
}

} // namespace
