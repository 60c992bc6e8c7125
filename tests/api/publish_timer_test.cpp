// Automatic publication: the instance names systemd gives project folders, the template units as
// systemd itself reads them, and enabling and disabling a timer where a user manager runs.
#include "api/publish_timer.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>

using namespace quill;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What a shell command prints, and its exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {"", -1};
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string shell_word(std::string_view s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool has(const char* program) {
    return run(std::string("command -v ") + program).second == 0;
}

TEST(PublishTimer, FoldersAreNamedAsSystemdEscapesThem) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/ada/blog", "home-ada-blog"},
        {"/home/ada/my blog/", "home-ada-my\\x20blog"},
        {"//srv//notes", "srv-notes"},
        {"/home/ada/.hidden/site", "home-ada-.hidden-site"},
        {"/.dot", "\\x2edot"},
        {"/home/ada/caf\xC3\xA9-blog", "home-ada-caf\\xc3\\xa9\\x2dblog"},
        {"/", "-"},
    };
    const bool tool = has("systemd-escape");
    for (const auto& [path, escaped] : cases) {
        EXPECT_EQ(api::systemd_escape_path(path), escaped) << path;
        if (tool) {
            auto [out, code] = run("systemd-escape --path " + shell_word(path));
            ASSERT_EQ(code, 0) << out;
            EXPECT_EQ(api::systemd_escape_path(path) + "\n", out) << "systemd-escape, " << path;
        }
    }
}

TEST(PublishTimer, TheUnitsAreOnesSystemdAccepts) {
    if (!has("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed: the units are not verified";
    TempDir dir;
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // A program with a space and a percent sign in its path, as a home folder may have.
    const fs::path program = dir / "my apps/100% quilltide";
    fs::create_directories(program.parent_path());
    quill::test::write_file(program, "#!/bin/sh\nexit 0\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string instance = "quilltide-publish@home-ada-blog";
    for (const auto& [suffix, text] :
         {std::pair{std::string(".service"), api::publish_service_text(program.string())},
          std::pair{std::string(".timer"), api::publish_timer_text()}}) {
        quill::test::write_file(dir / ("quilltide-publish@" + suffix), text);
        quill::test::write_file(dir / (instance + suffix), text);
    }
    auto [out, code] = run("cd " + shell_word(dir.path().string()) + " && XDG_RUNTIME_DIR=" +
                           shell_word(runtime.string()) + " systemd-analyze verify --user ./" +
                           instance + ".timer ./" + instance + ".service");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(api::publish_timer_text().find("Persistent=true"), std::string::npos);
}

TEST(PublishTimer, UnitsGoWhereTheUserManagerLooks) {
    struct Case {
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/conf", "/xdg/conf/systemd/user"},
        {"relative/conf", "/home/u/.config/systemd/user"},
        {nullptr, "/home/u/.config/systemd/user"},
    };
    const test::EnvGuard home("HOME", "/home/u");
    for (const auto& c : cases) {
        const test::EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_IN_FRESH_PROCESS(api::user_units_dir().string(), c.expected);
    }
}

TEST(PublishTimer, EnabledAndDisabledThroughTheUserManager) {
    if (!has("systemctl") ||
        run("systemctl --user is-system-running").first.starts_with("offline") ||
        run("systemctl --user show-environment").second != 0)
        GTEST_SKIP() << "no systemd user manager runs here: enabling the timer is not tried "
                        "(the units are verified above)";
    TempDir dir;
    const fs::path units = api::user_units_dir();
    const std::string folder = (dir / "blog").string();
    fs::create_directories(folder);
    auto enabled = async::block_on(api::enable_automatic_publishing(folder, "/usr/bin/true", units),
                                   std::chrono::seconds(60));
    ASSERT_TRUE(enabled);
    ASSERT_TRUE(*enabled) << enabled->error().message;
    const std::string timer = "quilltide-publish@" + api::systemd_escape_path(folder) + ".timer";
    EXPECT_EQ(run("systemctl --user is-enabled " + shell_word(timer)).first, "enabled\n");
    auto disabled =
        async::block_on(api::disable_automatic_publishing(folder, units), std::chrono::seconds(60));
    ASSERT_TRUE(disabled);
    ASSERT_TRUE(*disabled) << disabled->error().message;
    EXPECT_NE(run("systemctl --user is-enabled " + shell_word(timer)).first, "enabled\n");
}

} // namespace
