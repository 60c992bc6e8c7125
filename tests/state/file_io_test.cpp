#include "state/file_io.hpp"
#include "state/post_files.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quill;
using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;

namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

// Files may not grow beyond `bytes` for the scope; a write past it fails with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Runs write_file_atomic in a child that the kernel kills (SIGXFSZ) in the middle of writing the
// temporary file: a save cut short the hard way. Returns the signal that ended the child.
int write_killed_midway(const std::filesystem::path& target, Existing existing) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limited{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        (void)write_file_atomic(target, std::string(20'000, 'n'), existing);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

TEST(ReadTextFile, ReturnsBytesExactly) {
    TempDir dir;
    std::string big(300'000, 'x');
    big[1234] = '\0';
    big += "\r\n\xff";
    for (const std::string& bytes : {std::string(), std::string("a"), big}) {
        write_file(dir / "f", bytes);
        auto text = read_text_file(dir / "f");
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, bytes);
    }
}

TEST(ReadTextFile, ReportsTheOsMessage) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(read_text_file(dir / "missing").error().message,
              "No such file or directory (os error 2)");
    EXPECT_EQ(read_text_file(dir / "sub").error().message, "Is a directory (os error 21)");
    EXPECT_EQ(read_text_file(dir / "missing" / "f").error().message,
              "No such file or directory (os error 2)");
}

TEST(ReadTextFile, ReadsPseudoFilesThatReportNoSize) {
    auto text = read_text_file("/proc/self/status");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Name:"), std::string::npos);
}

TEST(WriteFileAtomic, ReplaceCreatesAndOverwritesLeavingNoTemporaryFile) {
    TempDir dir;
    auto target = dir / "quilltide.yaml";
    ASSERT_TRUE(write_file_atomic(target, "first, longer text\n", Existing::Replace));
    EXPECT_EQ(slurp(target), "first, longer text\n");
    ASSERT_TRUE(write_file_atomic(target, "second", Existing::Replace));
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"quilltide.yaml"});
}

TEST(WriteFileAtomic, RefuseKeepsAnExistingFile) {
    TempDir dir;
    auto target = dir / "post.md";
    ASSERT_TRUE(write_file_atomic(target, "new post", Existing::Refuse));
    EXPECT_EQ(slurp(target), "new post");

    auto again = write_file_atomic(target, "other text", Existing::Refuse);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "File exists (os error 17)");
    EXPECT_EQ(slurp(target), "new post");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"post.md"});
}

TEST(WriteFileAtomic, CreatesWithTheRequestedModeUnderTheUmask) {
    TempDir dir;
    mode_t old = ::umask(022);
    auto secret = write_file_atomic(dir / "config.json", "{}", Existing::Replace, 0600);
    auto plain = write_file_atomic(dir / "other.json", "{}", Existing::Replace);
    ::umask(old);
    ASSERT_TRUE(secret && plain);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "other.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(WriteFileAtomic, ReplacingAnOpenFileGivesItsReadersTheOldOrTheNewTextWhole) {
    TempDir dir;
    auto target = dir / "config.json";
    write_file(target, "old text");
    std::ifstream reader(target, std::ios::binary);
    ASSERT_TRUE(write_file_atomic(target, "new", Existing::Replace));
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old text");
    EXPECT_EQ(slurp(target), "new");
}

TEST(WriteFileAtomic, FailuresReportTheOsMessageAndLeaveNothingBehind) {
    TempDir dir;
    auto missing_dir = write_file_atomic(dir / "nope" / "f.md", "x", Existing::Replace);
    ASSERT_FALSE(missing_dir.has_value());
    EXPECT_EQ(missing_dir.error().message, "No such file or directory (os error 2)");

    // The target is a directory: the temporary file is written, the rename fails.
    std::filesystem::create_directories(dir / "taken.md" / "inside");
    auto over_dir = write_file_atomic(dir / "taken.md", "x", Existing::Replace);
    ASSERT_FALSE(over_dir.has_value());
    EXPECT_EQ(over_dir.error().message, "Is a directory (os error 21)");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken.md"});
}

TEST(WriteFileAtomic, ReadOnlyDirectoryIsReportedAndTargetUntouched) {
    if (running_as_root())
        GTEST_SKIP() << "root ignores directory permissions";
    TempDir dir;
    auto sub = dir / "ro";
    write_file(sub / "a.md", "keep");
    std::filesystem::permissions(sub, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
    auto result = write_file_atomic(sub / "a.md", "changed", Existing::Replace);
    std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Permission denied (os error 13)");
    EXPECT_EQ(slurp(sub / "a.md"), "keep");
    EXPECT_EQ(names_in(sub), std::vector<std::string>{"a.md"});
}

TEST(WriteFileAtomic, ReplaceThroughLinksKeepsTheLinkAndWritesItsTarget) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, text of the link
        std::string target;                                     // where the bytes must land
        bool target_exists = true;
    };
    const std::vector<Case> cases = {
        {"relative link", {{"dir/f", "real"}}, "dir/real"},
        {"relative link into another folder", {{"dir/f", "../other/real"}}, "other/real"},
        {"chain of links", {{"dir/f", "g"}, {"dir/g", "../other/real"}}, "other/real"},
        {"dangling link", {{"dir/f", "../other/new"}}, "other/new", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "dir");
        fs::create_directories(dir / "other");
        if (c.target_exists)
            write_file(dir / c.target, "old");
        for (const auto& [link, text] : c.links)
            fs::create_symlink(text, dir / link);

        ASSERT_TRUE(write_file_atomic(dir / "dir/f", "new", Existing::ReplaceThroughLinks))
            << c.name;
        EXPECT_TRUE(fs::is_symlink(dir / "dir/f")) << c.name;
        EXPECT_EQ(slurp(dir / c.target), "new") << c.name;
        // No temporary file stays beside the link or the target.
        std::vector<std::string> expected;
        for (const auto& [link, text] : c.links)
            expected.push_back(fs::path(link).filename().string());
        if (fs::path(c.target).parent_path() == "dir")
            expected.push_back(fs::path(c.target).filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir / "dir"), expected) << c.name;
        const size_t in_other = fs::path(c.target).parent_path() == "other" ? 1 : 0;
        EXPECT_EQ(names_in(dir / "other").size(), in_other) << c.name;
    }
}

TEST(WriteFileAtomic, OnlyReplaceThroughLinksFollowsALink) {
    namespace fs = std::filesystem;
    TempDir dir;
    write_file(dir / "real", "old");
    fs::create_symlink("real", dir / "link");

    auto refused = write_file_atomic(dir / "link", "new", Existing::Refuse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "File exists (os error 17)");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    ASSERT_TRUE(write_file_atomic(dir / "link", "new", Existing::Replace));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(slurp(dir / "link"), "new");
    EXPECT_EQ(slurp(dir / "real"), "old");
}

TEST(WriteFileAtomic, ALinkLoopIsReportedAndLeftAlone) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    auto result = write_file_atomic(dir / "a", "x", Existing::ReplaceThroughLinks);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "b"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(WriteFileAtomic, LongNamesStillGetATemporaryFile) {
    TempDir dir;
    std::string name(250, 'n');
    name += ".md";
    ASSERT_TRUE(write_file_atomic(dir / name, "x", Existing::Refuse));
    EXPECT_EQ(slurp(dir / name), "x");
    EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

TEST(ReadTextFile, AFifoWithoutWriterDoesNotBlock) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    auto text = read_text_file(dir / "pipe.md");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "");
}

TEST(WriteFileAtomic, AFullFileSystemFailsTheWriteAndLeavesTheFilesAsTheyWere) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        Existing existing;
        bool linked;
    };
    const std::vector<Case> cases = {
        {"replace", Existing::Replace, false},
        {"refuse (a new file)", Existing::Refuse, false},
        {"through a link", Existing::ReplaceThroughLinks, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "real");
        const auto target = c.linked ? dir / "link.json" : dir / "real" / "f.json";
        const bool had_file = c.existing != Existing::Refuse;
        if (had_file)
            write_file(dir / "real" / "f.json", "old text");
        if (c.linked)
            fs::create_symlink("real/f.json", target);

        Result<void> result;
        {
            FileSizeLimit limit(4096);
            result = write_file_atomic(target, std::string(10'000, 'x'), c.existing);
        }
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, "File too large (os error 27)") << c.name;
        if (had_file) {
            EXPECT_EQ(slurp(dir / "real" / "f.json"), "old text") << c.name;
        }
        EXPECT_EQ(names_in(dir / "real"),
                  had_file ? std::vector<std::string>{"f.json"} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(c.linked, fs::is_symlink(target)) << c.name;
    }
}

TEST(WriteFileAtomic, AWriteKilledMidwayLeavesTheTargetWholeAndItsLeftoverOutOfEveryList) {
    TempDir dir;
    const std::string post = "---\ntitle: \"Old\"\n---\n\nbody";
    write_file(dir / "a.md", post);
    ASSERT_EQ(write_killed_midway(dir / "a.md", Existing::Replace), SIGXFSZ);
    ASSERT_EQ(write_killed_midway(dir / "b.md", Existing::Refuse), SIGXFSZ);

    EXPECT_EQ(slurp(dir / "a.md"), post);
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 3u);
    for (const auto& name : names)
        EXPECT_TRUE(name == "a.md" || is_temporary_name(name)) << name;
    const auto posts = read_posts(dir.path(), "fr", Section::Queue);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].file_name, "a.md");
    const auto linkedin = read_linkedin_posts(dir.path(), "fr", Section::Queue);
    ASSERT_EQ(linkedin.size(), 1u);
    EXPECT_EQ(linkedin[0].file_name, "a.md");

    remove_stale_temporaries(dir.path());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.md"});
    EXPECT_EQ(slurp(dir / "a.md"), post);
}

TEST(RemoveStaleTemporaries, TakesOnlyOurAbandonedFiles) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::vector<std::string> abandoned = {".a.md.quilltide-tmp-Ab3dE9",
                                                ".config.json.quilltide-tmp-000000"};
    const std::vector<std::string> kept = {
        "a.md",
        ".a.md.tmp-Ab3dE9",              // another program's pattern
        ".a.md.quilltide-tmp-Ab3d",      // too short a suffix
        ".a.md.quilltide-tmp-Ab3d_9",    // not alphanumeric
        "a.md.quilltide-tmp-Ab3dE9",     // not hidden
        ".held.md.quilltide-tmp-Ab3dE9", // a live writer holds it
        ".dir.md.quilltide-tmp-Ab3dE9",  // a directory
        ".link.md.quilltide-tmp-Ab3dE9", // a symlink
    };
    for (const auto& name : abandoned)
        write_file(dir / name, "partial");
    for (const auto& name : kept)
        if (name.find("dir") == std::string::npos && name.find("link") == std::string::npos)
            write_file(dir / name, "x");
    fs::create_directory(dir / ".dir.md.quilltide-tmp-Ab3dE9");
    fs::create_symlink("a.md", dir / ".link.md.quilltide-tmp-Ab3dE9");
    const int held = ::open((dir / ".held.md.quilltide-tmp-Ab3dE9").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    remove_stale_temporaries(dir.path());
    ::close(held);

    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    for (const auto& name : abandoned)
        EXPECT_TRUE(is_temporary_name(name)) << name;
}

TEST(RemoveStaleTemporaries, ForOneFileTakesOnlyItsOwnBesideTheFileAndTheLinkTarget) {
    namespace fs = std::filesystem;
    TempDir dir;
    write_file(dir / "dots" / "config.json", "{}");
    fs::create_directories(dir / "app");
    fs::create_symlink("../dots/config.json", dir / "app" / "config.json");
    for (const auto& folder : {"dots", "app"}) {
        write_file(dir / folder / ".config.json.quilltide-tmp-aaaaaa", "partial");
        write_file(dir / folder / ".other.md.quilltide-tmp-aaaaaa", "not of this file");
    }

    remove_stale_temporaries_of(dir / "app" / "config.json");

    EXPECT_EQ(names_in(dir / "dots"),
              (std::vector<std::string>{".other.md.quilltide-tmp-aaaaaa", "config.json"}));
    EXPECT_EQ(names_in(dir / "app"),
              (std::vector<std::string>{".other.md.quilltide-tmp-aaaaaa", "config.json"}));
    EXPECT_TRUE(fs::is_symlink(dir / "app" / "config.json"));
}
