#include "api/trash.hpp"
#include "state/temp_dir.hpp"
#include "support/trash_home.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_FALSE(fs::exists(quill::test::TRASH_HOME->trash() / "files"));
}

TEST_F(Trash, WithoutAUsableTrashTheFileStays) {
    write_file(dir / "a.md", "post");
    quill::test::BlockedTrash blocked;
    auto result = api::move_to_trash((dir / "a.md").string());
    ASSERT_FALSE(result);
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
    if (shm_stat.st_dev == home_stat.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as the test's home";

    const fs::path file = shm / ("quill-trash-test-" + std::to_string(::getpid()) + ".md");
    write_file(file, "post");
    auto result = api::move_to_trash(file.string());
    const bool kept = fs::exists(file);
    std::error_code ec;
    fs::remove(file, ec);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Trashing on system internal mounts is not supported");
    EXPECT_TRUE(kept);
}

} // namespace
