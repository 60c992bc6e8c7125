#include "state/env_guard.hpp"
#include "state/settings.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace quill::state;
using quill::test::EnvGuard;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::UserDirGuard;
using quill::test::write_file;

namespace {

// Passing {} for path or key means no value, which the tests keep distinct from an empty string.
AppConfig make(std::optional<std::string> path, LlmProvider provider,
               std::optional<std::string> key) {
    return AppConfig{std::move(path), provider, std::move(key)};
}

// Follows symlinks, so a link would report its target's mode. If stat fails, the check is recorded
// and the zeroed struct yields 0.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type but keeps setuid, setgid and sticky, so a comparison with 0600
    // also rejects those bits.
    return st.st_mode & 07777;
}

// The palette and the recent projects are written only when they hold something, and a value of
// theirs that cannot be used leaves the rest of the record as it is.
TEST(AppConfigAdditions, ReadLenientlyAndWrittenOnlyWhenSet) {
    auto with = [](Palette palette, std::vector<std::string> recent) {
        AppConfig config = make("/p", LlmProvider::Claude, {});
        config.palette = palette;
        config.recent_projects = std::move(recent);
        return config;
    };
    struct Case {
        std::string text;
        AppConfig expected;
    };
    const std::string head = R"({"project_path": "/p", "provider": "Claude", )";
    const std::vector<Case> cases = {
        {head + R"("palette": "light"})", with(Palette::Light, {})},
        {head + R"("palette": "dark"})", with(Palette::Dark, {})},
        {head + R"("palette": "Dark"})", with(Palette::Desktop, {})},
        {head + R"("palette": 1})", with(Palette::Desktop, {})},
        {head + R"("recent_projects": ["/a", "/b"]})", with(Palette::Desktop, {"/a", "/b"})},
        // Repeats keep their latest place; empty names are dropped.
        {head + R"("recent_projects": ["/a", "", "/b", "/a"]})",
         with(Palette::Desktop, {"/a", "/b"})},
        {head + R"("recent_projects": ["/a", 2]})", with(Palette::Desktop, {})},
        {head + R"("recent_projects": [["/a"]]})", with(Palette::Desktop, {})},
        {head + R"("recent_projects": "/a"})", with(Palette::Desktop, {})},
        {head + R"("recent_projects": {"x": "/a"}})", with(Palette::Desktop, {})},
        {head + R"("recent_projects": ["/1","/2","/3","/4","/5","/6","/7","/8","/9"]})",
         with(Palette::Desktop, {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_app_config(c.text), c.expected) << c.text;

    const AppConfig both = with(Palette::Dark, {"/a", "/é"});
    EXPECT_EQ(serialize_app_config(both), "{\n"
                                          "  \"project_path\": \"/p\",\n"
                                          "  \"provider\": \"Claude\",\n"
                                          "  \"api_key\": null,\n"
                                          "  \"palette\": \"dark\",\n"
                                          "  \"recent_projects\": [\n"
                                          "    \"/a\",\n"
                                          "    \"/é\"\n"
                                          "  ]\n"
                                          "}");
    EXPECT_EQ(parse_app_config(serialize_app_config(both)), both);
    // Without them, the file of three keys.
    EXPECT_EQ(serialize_app_config(with(Palette::Desktop, {})),
              serialize_app_config(make("/p", LlmProvider::Claude, {})));
}

TEST(AppConfigAdditions, SwitchingProjectsKeepsTheOneLeftAsTheLatestRecent) {
    AppConfig config = make("/a", LlmProvider::Claude, {});
    switch_project(config, "/b");
    EXPECT_EQ(config.project_path, "/b");
    EXPECT_EQ(config.recent_projects, (std::vector<std::string>{"/a"}));
    switch_project(config, "/c");
    EXPECT_EQ(config.recent_projects, (std::vector<std::string>{"/b", "/a"}));
    // Back to one of them: it leaves the list, the one left joins it.
    switch_project(config, "/a");
    EXPECT_EQ(config.recent_projects, (std::vector<std::string>{"/c", "/b"}));
    switch_project(config, "/a");
    EXPECT_EQ(config.recent_projects, (std::vector<std::string>{"/c", "/b"}));

    AppConfig fresh;
    switch_project(fresh, "/first");
    EXPECT_TRUE(fresh.recent_projects.empty());
    for (int i = 0; i < 12; ++i)
        switch_project(fresh, "/" + std::to_string(i));
    EXPECT_EQ(fresh.recent_projects.size(), MAX_RECENT_PROJECTS);
    EXPECT_EQ(fresh.recent_projects.front(), "/10");
}

} // namespace

// Unknown keys are tolerated, but a missing, misspelt or wrongly typed provider rejects the
// record, even when project_path is fine.
TEST(ParseAppConfig, Cases) {
    struct Case {
        std::string text;
        std::optional<AppConfig> expected;
    };
    const auto claude = make(std::nullopt, LlmProvider::Claude, std::nullopt);
    const std::vector<Case> cases = {
        {R"({"provider": "Claude"})", claude},
        {" \n\t{\"provider\":\"Claude\"}\r\n ", claude},
        {R"({"project_path": "/home/u/blog", "provider": "DeepSeek", "api_key": "sk-1"})",
         make("/home/u/blog", LlmProvider::DeepSeek, "sk-1")},
        {R"({"api_key": null, "provider": "Claude", "project_path": null})", claude},
        {R"({"project_path": "", "provider": "Claude"})", make("", LlmProvider::Claude, {})},
        {R"({"provider": "Claude", "api_key": ""})", make({}, LlmProvider::Claude, "")},
        {R"({"provider": "Claude", "extra": {"a": [1, {"b": null}]}, "theme": 3})", claude},
        {R"({"provider": "Claude", "x": {"a": 1, "a": 2}})", claude}, // skipped, whatever it holds
        {R"({"provider": "Claude", "project_path": "caf\u00e9 \"q\" \\ \ud83d\ude00"})",
         make("café \"q\" \\ \U0001F600", LlmProvider::Claude, {})},
        // Unusable: the whole record falls back to the defaults.
        {"", std::nullopt},
        {"{}", std::nullopt},
        {R"({"project_path": "/p"})", std::nullopt},
        {R"({"provider": "claude", "project_path": "/p"})", std::nullopt},
        {R"({"provider": "OpenAI"})", std::nullopt},
        {R"({"provider": null})", std::nullopt},
        {R"({"provider": 1})", std::nullopt},
        {R"({"provider": "Claude", "project_path": 5})", std::nullopt},
        {R"({"provider": "Claude", "api_key": ["k"]})", std::nullopt},
        {R"({"provider": "Claude", "provider": "Claude"})", std::nullopt},
        {R"({"provider": "Claude", "x": 1, "x": 1})", std::nullopt},
        {R"({"provider": "Claude"} {})", std::nullopt},
        {R"({"provider": "Claude"} x)", std::nullopt},
        {R"({"provider": "Claude",})", std::nullopt},
        {R"([{"provider": "Claude"}])", std::nullopt},
        {R"("Claude")", std::nullopt},
        {R"({"provider": "Claude" // note
})",
         std::nullopt},
        {R"({"provider": "Claude", "api_key": "\ud800"})", std::nullopt}, // lone surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_app_config(c.text), c.expected) << c.text;
}

// Pins the exact text, including null for absent values and no newline after the closing brace.
TEST(SerializeAppConfig, WritesFiveLinesInFieldOrder) {
    EXPECT_EQ(serialize_app_config(AppConfig{}), "{\n"
                                                 "  \"project_path\": null,\n"
                                                 "  \"provider\": \"DeepSeek\",\n"
                                                 "  \"api_key\": null\n"
                                                 "}");
    EXPECT_EQ(serialize_app_config(make("/home/zoë/my \"blog\"\\x", LlmProvider::Claude,
                                        std::string("k\t\n\x01\x1f\x7f"))),
              "{\n"
              "  \"project_path\": \"/home/zoë/my \\\"blog\\\"\\\\x\",\n"
              "  \"provider\": \"Claude\",\n"
              "  \"api_key\": \"k\\t\\n\\u0001\\u001f\x7f\"\n"
              "}");
}

// The second record holds empty strings and the first holds none, so a writer or reader that
// merged "" with null would fail here.
TEST(SerializeAppConfig, RoundTripsThroughTheReader) {
    const std::vector<AppConfig> records = {
        AppConfig{},
        make("", LlmProvider::Claude, ""),
        make("/srv/blog", LlmProvider::DeepSeek, "sk-\"quoted\"\\"),
        make("/é/😀/\r\n", LlmProvider::Claude, std::nullopt),
    };
    for (const auto& record : records)
        EXPECT_EQ(parse_app_config(serialize_app_config(record)), record);
}

TEST(AppConfigFile, LoadGivesDefaultsForUnusableFiles) {
    TempDir dir;
    auto file = dir / "config.json";
    EXPECT_EQ(load_app_config_from(file), AppConfig{}); // missing

    // Claude differs from the default provider, DeepSeek, so a load that kept the readable part of
    // this file would be noticed.
    write_file(file, "{\"provider\": \"Claude\", \"project_path\": \"/x\xff\"}");
    EXPECT_EQ(load_app_config_from(file), AppConfig{}); // not UTF-8

    // The same path is reused, so the regular file has to go before a directory can take its name.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(load_app_config_from(file), AppConfig{}); // a directory
}

TEST(AppConfigFile, SaveCreatesDirectoriesAndIsOwnerOnly) {
    TempDir dir;
    // Neither a nor b exists yet; save has to create both.
    auto file = dir / "a" / "b" / "config.json";
    auto record = make("/blog", LlmProvider::Claude, "secret");
    ASSERT_TRUE(save_app_config_to(record, file));
    EXPECT_EQ(load_app_config_from(file), record);
    // The file can hold an API key, so no one but its owner may read it.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(slurp(file).back(), '}');

    // An existing world-readable file loses its extra permission bits too.
    auto other = dir / "config.json";
    write_file(other, "old");
    std::filesystem::permissions(other, std::filesystem::perms::all);
    ASSERT_TRUE(save_app_config_to(record, other));
    EXPECT_EQ(mode_of(other), 0600u);
    EXPECT_EQ(load_app_config_from(other), record);
    // Counts direct entries only, which would reveal a temporary file left beside config.json by
    // the second save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2); // "a" and config.json, no temporary file left
}

// A config.json kept elsewhere (a dotfiles folder) and linked into place stays linked.
TEST(AppConfigFile, SaveWritesThroughASymlink) {
    TempDir dir;
    auto target = dir / "dotfiles" / "config.json";
    write_file(target, "{}");
    auto link = dir / "quilltide" / "config.json";
    std::filesystem::create_directories(link.parent_path());
    // The target is relative to the folder holding the link, so it resolves to dotfiles beside
    // quilltide.
    std::filesystem::create_symlink("../dotfiles/config.json", link);

    auto record = make("/blog", LlmProvider::DeepSeek, "secret");
    ASSERT_TRUE(save_app_config_to(record, link));
    // Both the link and its target are checked: replacing the link by a regular file would load
    // correctly but leave the dotfiles copy outdated.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(target), serialize_app_config(record));
    EXPECT_EQ(mode_of(target), 0600u);
}

// The record has no place for an unknown key, so loading drops it and the next save writes the
// file without it.
TEST(AppConfigFile, UnknownKeysAreGoneAfterASave) {
    TempDir dir;
    auto file = dir / "config.json";
    write_file(file, R"({"provider": "Claude", "theme": "dark", "project_path": "/p"})");
    auto record = load_app_config_from(file);
    EXPECT_EQ(record, make("/p", LlmProvider::Claude, {}));
    ASSERT_TRUE(save_app_config_to(record, file));
    EXPECT_EQ(slurp(file).find("theme"), std::string::npos);
}

TEST(AppConfigFile, SaveFailuresReportTheOsErrorAndTouchNothing) {
    TempDir dir;
    write_file(dir / "blocker", "a file where a directory should be");
    // blocker is a regular file, so no directory can be created beneath it and the save fails
    // before there is a config file to write.
    auto saved = save_app_config_to(AppConfig{}, dir / "blocker" / "quilltide" / "config.json");
    ASSERT_FALSE(saved);
    // The text combines the system's description with the error number; 20 is ENOTDIR on Linux.
    EXPECT_EQ(saved.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(slurp(dir / "blocker"), "a file where a directory should be");
}

TEST(AppConfigPath, FollowsXdgConfigHomeWhenAbsolute) {
    struct Case {
        const char* xdg;
        const char* home;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"/xdg/conf", "/home/u", "/xdg/conf/quilltide/config.json"},
        {"relative/conf", "/home/u", "/home/u/.config/quilltide/config.json"},
        {"", "/home/u", "/home/u/.config/quilltide/config.json"},
        {nullptr, "/home/u", "/home/u/.config/quilltide/config.json"},
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        EXPECT_IN_FRESH_PROCESS(AppConfig::config_path().string(), c.expected.string());
    }
}

TEST(AppConfigPath, LoadAndSaveUseIt) {
    TempDir dir;
    UserDirGuard xdg("XDG_CONFIG_HOME", dir.path());
    EXPECT_EQ(AppConfig::load(), AppConfig{});
    auto record = make("/blog", LlmProvider::Claude, std::nullopt);
    ASSERT_TRUE(record.save());
    EXPECT_TRUE(std::filesystem::exists(dir / "quilltide" / "config.json"));
    EXPECT_EQ(AppConfig::load(), record);
}

// A non-empty stored key wins and is returned untouched, spaces included; an empty one counts as
// absent.
TEST(ResolvedApiKey, StoredKeyFirstThenTheProvidersVariable) {
    struct Case {
        LlmProvider provider;
        std::optional<std::string> stored;
        const char* anthropic;
        const char* deepseek;
        std::string expected;
    };
    // Only the chosen provider's variable is consulted: DeepSeek with just "env-a" available gives
    // "", not the other provider's key. A value that is not UTF-8 also gives "".
    const std::vector<Case> cases = {
        {LlmProvider::Claude, " stored ", "env-a", "env-d", " stored "},
        {LlmProvider::Claude, std::nullopt, "env-a", nullptr, "env-a"},
        {LlmProvider::DeepSeek, std::nullopt, "env-a", nullptr, ""},
        {LlmProvider::DeepSeek, std::nullopt, "env-a", "env-d", "env-d"},
        {LlmProvider::DeepSeek, "", nullptr, "env-d", "env-d"},
        {LlmProvider::Claude, std::nullopt, "", "env-d", ""},
        {LlmProvider::Claude, std::nullopt, "bad\xff", nullptr, ""},
        {LlmProvider::Claude, std::nullopt, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Both variables are set or cleared for each case, so keys present in the developer's
        // environment cannot affect the results.
        EnvGuard a("ANTHROPIC_API_KEY", c.anthropic);
        EnvGuard d("DEEPSEEK_API_KEY", c.deepseek);
        AppConfig record{std::nullopt, c.provider, c.stored};
        EXPECT_EQ(record.resolved_api_key(), c.expected);
    }
}

// These names are also the values of "provider" in config.json, matched with case, so changing one
// would make existing files fall back to the defaults.
TEST(ProviderName, IsTheSerializedForm) {
    EXPECT_EQ(provider_name(LlmProvider::DeepSeek), "DeepSeek");
    EXPECT_EQ(provider_name(LlmProvider::Claude), "Claude");
}
