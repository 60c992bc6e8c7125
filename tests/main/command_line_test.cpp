#include "main/command_line.hpp"
#include "state/env_guard.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::startup {
namespace {

namespace fs = std::filesystem;
using Notes = std::vector<std::string>;

CommandLine parse(std::vector<std::string_view> arguments) {
    return parse_command_line(arguments);
}

TEST(CommandLineTest, ArgumentsBecomeAnActionAFolderAndNotes) {
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLine expected;
    };
    // The first row pins the defaults: no arguments must give a value-initialised CommandLine. Of
    // two action options the first wins, and of two folders too, with the second one turned into a
    // note. Asking for help doesn't drop the folder: "-h posts" keeps "posts".
    const Case cases[] = {
        {{}, {}},
        {{"posts"}, {Action::Run, "posts", {}}},
        {{"--version"}, {Action::ShowVersion, std::nullopt, {}}},
        {{"--help"}, {Action::ShowHelp, std::nullopt, {}}},
        {{"-h", "posts"}, {Action::ShowHelp, "posts", {}}},
        {{"--version", "--help"}, {Action::ShowVersion, std::nullopt, {}}},
        // What a driver or a desktop may add never stops the start.
        {{"--automation", "posts", "--display=:1"},
         {Action::Run, "posts",
          Notes{"ignoring unknown option --automation", "ignoring unknown option --display=:1"}}},
        {{"one", "two"}, {Action::Run, "one", Notes{"ignoring extra argument two"}}},
        // After "--" a name that looks like an option is a folder; a lone "-" is one too.
        {{"--", "--help"}, {Action::Run, "--help", {}}},
        {{"-"}, {Action::Run, "-", {}}},
    };
    for (const auto& c : cases) {
        const auto line = parse(c.arguments);
        EXPECT_EQ(line, c.expected) << "arguments: " << testing::PrintToString(c.arguments);
    }
}

class CheckFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "blog" / "content");
        std::ofstream(root_ / "note.md") << "---\n";
    }
    // Gives back the permissions a test takes away before it removes the folder.
    test::TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this one reads
    // dir_.path().
    fs::path root_ = dir_.path();
};

TEST_F(CheckFolderTest, AFolderComesBackAbsoluteAndNormalised) {
    const std::string blog = (root_ / "blog").string();
    struct Case {
        std::string given;
        fs::path base;
    };
    const Case cases[] = {
        {blog, "/nowhere"}, {blog + "/", "/nowhere"}, {blog + "/content/../", "/nowhere"},
        {"blog", root_},    {"./blog/", root_},       {"../blog", root_ / "blog"},
    };
    for (const auto& c : cases) {
        auto checked = check_folder(c.given, c.base);
        ASSERT_TRUE(checked) << c.given << ": " << checked.error().message;
        EXPECT_EQ(*checked, blog) << c.given;
    }
    // A link and the home's "~" are the folder itself, not another name for it.
    fs::create_directory_symlink(root_ / "blog", root_ / "link");
    fs::create_directory_symlink("blog", root_ / "relative-link");
    const std::vector<std::pair<std::string, fs::path>> spelled = {
        {"link", root_},        {(root_ / "link/").string(), "/nowhere"}, {"relative-link/", root_},
        {"~/blog", "/nowhere"}, {"~/link/content/..", "/nowhere"},
    };
    test::UserDirGuard home("HOME", root_);
    for (const auto& [given, base] : spelled) {
        auto checked = check_folder(given, base);
        ASSERT_TRUE(checked) << given << ": " << checked.error().message;
        EXPECT_EQ(*checked, blog) << given;
    }
    auto slash = check_folder("/", root_);
    ASSERT_TRUE(slash);
    EXPECT_EQ(*slash, "/");
}

TEST_F(CheckFolderTest, WhatCannotBeOpenedSaysWhy) {
    struct Case {
        std::string given;
        std::string message;
    };
    // Messages quote the name as it was typed, not the resolved path. "note.md/inside" goes
    // through a file, yet reads as a missing folder. The empty name needs its own row because
    // joined to the base it would mean the base itself.
    const Case cases[] = {
        {"missing", "cannot open missing: no such folder"},
        {"note.md", "cannot open note.md: not a folder"},
        {"note.md/inside", "cannot open note.md/inside: no such folder"},
        {"", "cannot open an empty folder name"},
    };
    for (const auto& c : cases) {
        auto checked = check_folder(c.given, root_);
        ASSERT_FALSE(checked) << c.given << " was accepted as " << *checked;
        EXPECT_EQ(checked.error().message, c.message);
    }
}

TEST_F(CheckFolderTest, AFolderThatCannotBeListedIsRefused) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    fs::create_directory(root_ / "locked");
    // This replaces the whole mode, so the read permission that listing needs is gone while the
    // folder still exists and is still a folder.
    fs::permissions(root_ / "locked", fs::perms::owner_write);
    auto checked = check_folder("locked", root_);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "cannot open locked: Permission denied");
}

} // namespace
} // namespace quill::startup
