/*
 * Sends files to the trash and brings them back, checking what is on disk as well as what the
 * calls return. A successful move_to_trash gives a TrashedFile with the original path, the trashed
 * file's path and its info entry's path. restore_from_trash works from that record, so a test has
 * to keep it between the two calls. The tests share one trash, which the fixture empties before
 * each of them. Refused calls are checked for their message and for what they left in place.
 */
#include "api/trash.hpp"
#include "support/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quill;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::trashed;
using quill::test::write_file;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class Trash : public testing::Test {
  protected:
    // Tests look for "a.md" in the trash under that very name, and one expects no "files" folder
    // at all, so nothing may be left from an earlier test.
    Trash() { quill::test::empty_trash(); }
    TempDir dir;
};

TEST_F(Trash, TheFileMovesToTheHomeTrashWithItsOrigin) {
    write_file(dir / "a.md", "post");
    ASSERT_TRUE(api::move_to_trash((dir / "a.md").string()));
    EXPECT_FALSE(fs::exists(dir / "a.md"));
    EXPECT_EQ(slurp(trashed("a.md")), "post");
    // What the desktop's "Restore" reads.
    const std::string info = slurp(quill::test::TRASH_HOME->trash() / "info" / "a.md.trashinfo");
    EXPECT_THAT(info, HasSubstr("Path=" + (dir / "a.md").string() + "\n"));
}

fs::path info_dir() {
    return quill::test::TRASH_HOME->trash() / "info";
}

// Given with a detour, as GIO records it in the trash under its plain absolute path.
TEST_F(Trash, RestorePutsTheFileBackWhereItWasAndDropsItsEntry) {
    // "sub/.." resolves only if "sub" exists, so the detour needs a real folder.
    fs::create_directories(dir / "sub");
    write_file(dir / "a.md", "post\n");
    ::chmod((dir / "a.md").c_str(), 0640);
    auto moved = api::move_to_trash((dir / "sub" / ".." / "a.md").string());
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->original_path, (dir / "a.md").string());
    EXPECT_EQ(moved->trashed_path, trashed("a.md").string());
    EXPECT_EQ(moved->info_path, (info_dir() / "a.md.trashinfo").string());

    auto restored = api::restore_from_trash(*moved);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(slurp(dir / "a.md"), "post\n");
    // The mode set above, 0640, has to survive both moves: read and write for the owner, read for
    // the group. The mask keeps just the nine permission bits.
    EXPECT_EQ(fs::status(dir / "a.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(trashed("a.md")));
    // This was the only file in the trash, so a leftover info entry would be an orphan.
    EXPECT_TRUE(fs::is_empty(info_dir()));
}

// The same post deleted again and again has an entry per deletion for one path: each restores its
// own, and never over another once that is back.
TEST_F(Trash, TheSameNameTrashedAgainComesBackFromItsOwnEntry) {
    std::vector<api::TrashedFile> entries;
    for (const std::string text : {"first", "second", "third"}) {
        write_file(dir / "a.md", text);
        auto moved = api::move_to_trash((dir / "a.md").string());
        ASSERT_TRUE(moved) << moved.error().message;
        // Read through the returned path, because only the first of the three can be called "a.md"
        // in the trash.
        EXPECT_EQ(slurp(moved->trashed_path), text);
        entries.push_back(*moved);
    }

    // The middle entry goes first on purpose: a search by original path that took the oldest or
    // the newest would bring back "first" or "third".
    ASSERT_TRUE(api::restore_from_trash(entries[1]));
    EXPECT_EQ(slurp(dir / "a.md"), "second");
    EXPECT_FALSE(fs::exists(entries[1].info_path));

    auto refused = api::restore_from_trash(entries[2]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Can't restore a.md: a file of that name is back in its folder.");
    // A refusal must change nothing: the restored file keeps its text, and the third entry keeps
    // both its file and its info, so it can still be restored later.
    EXPECT_EQ(slurp(dir / "a.md"), "second");
    EXPECT_EQ(slurp(entries[2].trashed_path), "third");
    EXPECT_TRUE(fs::exists(entries[2].info_path));
}

TEST_F(Trash, RestoreWithoutTheTrashedFileFailsAndSaysWhy) {
    write_file(dir / "a.md", "post");
    auto moved = api::move_to_trash((dir / "a.md").string());
    ASSERT_TRUE(moved);
    // Takes away the file but leaves its info entry, as if something else had removed it from the
    // trash.
    fs::remove(moved->trashed_path);
    // The second record has only the original path, so nothing says which trashed file is meant,
    // and that must be told apart from a file that has gone.
    const struct {
        api::TrashedFile file;
        std::string message;
    } cases[] = {
        {*moved, "Can't restore a.md: it is no longer in the trash."},
        {{moved->original_path}, "Can't restore a.md: where it went in the trash is unknown."},
    };
    for (const auto& c : cases) {
        auto result = api::restore_from_trash(c.file);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "a.md"));
}

TEST_F(Trash, AMissingPathOrADirectoryIsRefusedWithTheSystemsText) {
    fs::create_directories(dir / "d.md");
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"missing.md", "No such file or directory (os error 2)"},
        {"d.md", "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        auto result = api::move_to_trash((dir / c.name).string());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_TRUE(fs::is_directory(dir / "d.md"));
    // No "files" folder means that the refusal came before anything was put in the trash.
    EXPECT_FALSE(fs::exists(quill::test::TRASH_HOME->trash() / "files"));
}

TEST_F(Trash, WithoutAUsableTrashTheFileStays) {
    write_file(dir / "a.md", "post");
    quill::test::BlockedTrash blocked;
    auto result = api::move_to_trash((dir / "a.md").string());
    ASSERT_FALSE(result);
    // Only part of the message is compared, as the rest may name a path.
    EXPECT_THAT(result.error().message, HasSubstr("Unable to create trash directory"));
    EXPECT_EQ(slurp(dir / "a.md"), "post");
}

// A tmpfs mounted away from home, such as /dev/shm: GIO keeps no trash there.
TEST_F(Trash, OnASystemMountWithoutTrashTheFileStays) {
    const fs::path shm = "/dev/shm";
    struct stat shm_stat {};
    struct stat home_stat {};
    if (::stat(shm.c_str(), &shm_stat) != 0 || ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on this machine";
    ASSERT_EQ(::stat(dir.path().c_str(), &home_stat), 0);
    // On the same device the file could go to the home trash like any other, and the refusal would
    // not occur.
    if (shm_stat.st_dev == home_stat.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as the test's home";

    // The process id keeps two runs at the same time from using one file, as this folder is shared
    // by the whole machine.
    const fs::path file = shm / ("quill-trash-test-" + std::to_string(::getpid()) + ".md");
    write_file(file, "post");
    auto result = api::move_to_trash(file.string());
    // Noted before the clean-up, and the clean-up comes before the assertions: a failed ASSERT
    // leaves the test at once and would leave the file behind in /dev/shm.
    const bool kept = fs::exists(file);
    std::error_code ec;
    fs::remove(file, ec);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Trashing on system internal mounts is not supported");
    EXPECT_TRUE(kept);
}

} // namespace
