#include "state/file_io.hpp"
#include "state/temp_dir.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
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

TEST(IsValidUtf8, Cases) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii that is longer than eight bytes", true},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", true}, // é, em dash, emoji
        {"\xef\xbf\xbd", true},                              // U+FFFD
        {"\xf4\x8f\xbf\xbf", true},                          // U+10FFFF
        {"\xed\x9f\xbf", true},                              // U+D7FF, just below the surrogates
        {"abc\xff", false},
        {"\x80", false},                // lone continuation byte
        {"\xc3", false},                // truncated
        {"\xe2\x80", false},            // truncated
        {"abcdefgh\xc3\x28", false},    // bad continuation after an ASCII run
        {"\xc0\xaf", false},            // overlong "/"
        {"\xe0\x80\xaf", false},        // overlong
        {"\xf0\x80\x80\xaf", false},    // overlong
        {"\xed\xa0\x80", false},        // U+D800 surrogate
        {"\xf4\x90\x80\x80", false},    // above U+10FFFF
        {"\xf5\x80\x80\x80", false},    // invalid lead byte
        {"\xe2\x28\xa1", false},        // bad second byte
        {"\xf0\x9f\x98\x28", false},    // bad fourth byte
        {std::string("a\0b", 3), true}, // NUL is valid UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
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

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const std::vector<Case> cases = {
        {"fr", "fr"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xffz", "a" + fffd + "z"},
        {"\xe2\x80", fffd},                   // truncated 3-byte sequence: one replacement
        {"\xe2\x80z", fffd + "z"},            // cut short by an ASCII byte
        {"\xf0\x9f\x98", fffd},               // truncated 4-byte sequence
        {"\xc0\xaf", fffd + fffd},            // overlong lead byte is never valid
        {"\xed\xa0\x80", fffd + fffd + fffd}, // surrogate: the second byte is out of range
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(ReadTextFile, AFifoWithoutWriterDoesNotBlock) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    auto text = read_text_file(dir / "pipe.md");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "");
}
