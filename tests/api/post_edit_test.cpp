/*
 * Exercises save_post_edit on real files in a temporary project folder. A test lays out files and
 * directories, calls the fixture's save() with the new text and the text that was opened, then
 * checks both the returned Result and what the disk holds afterwards. The opened text acts as the
 * guard: an existing file is replaced only while it still holds that text, and a file that does
 * not exist yet is created. Tests that need another layout change the shared config before they
 * save, because save() passes it on as it stands at that moment.
 */
#include "api/post_edit.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill;
using namespace quill::api;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

// Error 2 is ENOENT. The message is compared exactly, so its wording is part of what callers may
// rely on.
const std::string NO_SUCH_FILE = "No such file or directory (os error 2)";

// GoogleTest builds a new fixture object for each test, so files in project and changes to config
// never reach another test.
class PostEdit : public testing::Test {
  protected:
    std::string folder() const { return project.path().string(); }
    // Only builds the path of the default layout and creates nothing, so a test can also use it to
    // assert that the directory is absent.
    fs::path queue(const std::string& lang = "fr") const {
        return project / "content" / lang / "queue";
    }
    fs::path published(const std::string& lang = "fr") const {
        return project / "content" / lang / "blog";
    }
    // The order differs from save_post_edit: the two texts come first so that name and language
    // can default. Swapping text and opened would still compile.
    Result<std::string> save(std::string_view text, std::string_view opened,
                             std::string_view name = "a.md", std::string_view lang = "fr") {
        return save_post_edit(folder(), lang, name, text, opened, config);
    }
    // Directory iteration has no defined order, hence the sort before comparing with a fixed list.
    // A leftover temporary file would show up here as an extra name.
    static std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir project;
    state::ProjectConfig config;
};

TEST_F(PostEdit, ReplacesAnUnchangedFileByRenameKeepingItsPermissions) {
    write_file(queue() / "a.md", "opened");
    // Owner read and write only, so a replacement that got wider default permissions would fail
    // the check below.
    fs::permissions(queue() / "a.md", fs::perms::owner_read | fs::perms::owner_write);
    // A second name for the old file: an in-place write would change what it shows too.
    fs::create_hard_link(queue() / "a.md", project / "old-a.md");

    auto path = save("edited", "opened");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (queue() / "a.md").string());
    EXPECT_EQ(slurp(queue() / "a.md"), "edited");
    // The rename points a.md at a new file, while the hard link still leads to the old one with
    // its old text.
    EXPECT_EQ(slurp(project / "old-a.md"), "opened");
    EXPECT_EQ(fs::status(queue() / "a.md").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(queue()), std::vector<std::string>{"a.md"}); // no temporary file left
}

TEST_F(PostEdit, RefusesAFileThatNoLongerHoldsTheOpenedText) {
    write_file(queue() / "a.md", "changed by another program");
    auto path = save("edited", "opened");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "The queue already holds a different a.md (changed on disk, "
                                    "or another post of that name); it was not overwritten.");
    EXPECT_EQ(slurp(queue() / "a.md"), "changed by another program");
    // A refusal must not leave a temporary file behind either.
    EXPECT_EQ(names_in(queue()), std::vector<std::string>{"a.md"});
}

// A published post is saved as a queued copy: a new file, the published one untouched; a second
// save of the same copy then compares against what the first one wrote.
TEST_F(PostEdit, APublishedPostIsSavedAsANewQueuedCopy) {
    write_file(published() / "a.md", "published");
    // The directory has to exist beforehand, since saving does not create it; only the file inside
    // it may be missing.
    fs::create_directories(queue());
    ASSERT_TRUE(save("edited", "published"));
    EXPECT_EQ(slurp(queue() / "a.md"), "edited");
    EXPECT_EQ(slurp(published() / "a.md"), "published");

    // The queued copy now holds "edited", so a save that still claims to have opened "published"
    // is refused. Passing "edited" as the opened text, as the next call does, goes through.
    EXPECT_FALSE(save("edited again", "published"));
    ASSERT_TRUE(save("edited again", "edited"));
    EXPECT_EQ(slurp(queue() / "a.md"), "edited again");
}

// A missing file in an existing queue is a new post, but a missing queue is an error and must stay
// missing.
TEST_F(PostEdit, AMissingQueueDirectoryIsNotCreated) {
    auto path = save("edited", "opened");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, NO_SUCH_FILE);
    EXPECT_FALSE(fs::exists(queue()));
}

TEST_F(PostEdit, WritesIntoTheConfiguredQueueDirectory) {
    // The first path of the pair is where the save lands. It replaces the default content/en/queue
    // instead of adding to it, which the last check confirms.
    config.content_paths = state::ContentPaths{{{"en", state::LangPaths{"drafts/en", "_posts"}}}};
    fs::create_directories(project / "drafts" / "en");
    ASSERT_TRUE(save("edited", "opened", "a.md", "en"));
    EXPECT_EQ(slurp(project / "drafts" / "en" / "a.md"), "edited");
    EXPECT_FALSE(fs::exists(queue("en")));
}

TEST_F(PostEdit, ADirectoryOfThePostsNameIsAnError) {
    // Creates the queue as well as a directory occupying the post's own path, so the save meets
    // EISDIR, error 21.
    fs::create_directories(queue() / "a.md");
    auto path = save("edited", "opened");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "Is a directory (os error 21)");
}

TEST_F(PostEdit, OutsideNamesAreRefused) {
    // Bait for "../a.md", which leads here from the queue. It holds the opened text, so the
    // comparison alone would let the save through and only the name check can stop it.
    write_file(project / "content" / "fr" / "a.md", "opened");
    fs::create_directories(queue());
    for (const std::string lang : {"", ".", "..", "../fr", "fr/queue"}) {
        auto path = save("edited", "opened", "a.md", lang);
        ASSERT_FALSE(path) << lang;
        EXPECT_EQ(path.error().message, "Invalid language code: \"" + lang + "\"");
    }
    // The language is the valid default here, so the error must come from the name.
    for (const std::string name : {"", ".", "..", "../a.md", "/tmp/a.md"}) {
        auto path = save("edited", "opened", name);
        ASSERT_FALSE(path) << name;
        EXPECT_EQ(path.error().message, "Invalid file name: \"" + name + "\"");
    }
    EXPECT_EQ(slurp(project / "content" / "fr" / "a.md"), "opened");
    EXPECT_TRUE(names_in(queue()).empty());
}

TEST_F(PostEdit, SavesThroughSymlinksToTheirTargets) {
    // A post kept elsewhere and linked into the queue, and a queue folder that is itself a link.
    write_file(project / "elsewhere" / "a.md", "opened");
    fs::create_directories(queue());
    // A relative link resolves from the folder that holds it: three levels up from
    // content/fr/queue is the project folder. The directory link below sits in content/en and so
    // needs two.
    fs::create_symlink("../../../elsewhere/a.md", queue() / "a.md");
    write_file(project / "drafts-en" / "b.md", "opened");
    fs::create_directories(project / "content" / "en");
    fs::create_directory_symlink("../../drafts-en", queue("en"));

    ASSERT_TRUE(save("edited a", "opened", "a.md"));
    ASSERT_TRUE(save("edited b", "opened", "b.md", "en"));

    // Renaming over the link's own path would turn it into a regular file and leave the real post
    // unchanged, so both the link and its target are checked.
    EXPECT_TRUE(fs::is_symlink(queue() / "a.md"));
    EXPECT_EQ(slurp(project / "elsewhere" / "a.md"), "edited a");
    EXPECT_TRUE(fs::is_symlink(queue("en")));
    EXPECT_EQ(slurp(project / "drafts-en" / "b.md"), "edited b");
    // Temporary files could also be left next to the targets, so those folders are listed too.
    EXPECT_EQ(names_in(project / "elsewhere"), std::vector<std::string>{"a.md"});
    EXPECT_EQ(names_in(project / "drafts-en"), std::vector<std::string>{"b.md"});
}

} // namespace

// With site rules set, the name is a path relative to the project folder, so slashes are accepted
// and the post is written back to its own place.
TEST_F(PostEdit, AGeneratorsPostIsSavedWhereItIsAndOnlyThere) {
    config.site =
        state::SiteRules{state::Generator::Hugo,         "en",  state::LanguageRule::FileSuffix,
                         state::FrontMatterFormat::Toml, false, "date"};
    config.content_paths = state::ContentPaths{{{"en", {"content/posts", "content/posts"}}}};
    const fs::path bundle = project / "content/posts/trip/index.md";
    // The carriage returns are part of the comparison and of the result: the opened text must
    // match byte for byte, and the edited text is stored unconverted.
    write_file(bundle, "+++\r\ntitle = \"t\"\r\n+++\r\nopened");
    auto path = save("+++\r\ntitle = \"t\"\r\n+++\r\nedited",
                     "+++\r\ntitle = \"t\"\r\n+++\r\nopened", "content/posts/trip/index.md", "en");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, bundle.string());
    EXPECT_EQ(slurp(bundle), "+++\r\ntitle = \"t\"\r\n+++\r\nedited");
    // Paths stay below the project folder.
    for (const std::string name :
         {"", "../a.md", "content/../../a.md", "/tmp/a.md", "content//a.md", "content/./a.md"}) {
        // The last two names would resolve inside the project, yet they are refused too, for their
        // empty and "." components.
        auto refused = save("x", "opened", name, "en");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message, "Invalid file name: \"" + name + "\"");
    }
}
