/*
 * Follows a ".env" file from the search for it to the variables it sets. find_dotenv walks up from
 * a folder, read_dotenv takes the text, apply_dotenv works through it line by line, and
 * load_dotenv does the whole start-up step on the process environment. apply_dotenv reaches
 * variables through a getter and a setter, so most tests here run it on a map and compare the map
 * afterwards. A line that cannot be read ends the loading, but what earlier lines set stays, so
 * failing cases check the resulting variables as well as the error.
 */
#include "main/dotenv.hpp"
#include "state/env_guard.hpp"
#include "state/providers.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::startup {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using Env = std::map<std::string, std::string>;

// The parser's own rules hold for any name; the app narrows the names to the providers' keys.
bool any_name(std::string_view) {
    return true;
}

// The variables after a run, and whether the whole text was read. env counts even when ok is
// false, since it shows where the loading stopped.
struct Outcome {
    Env env;
    bool ok;
};

// Runs the parser on a private copy of env. Getter and setter share that copy, so a value set by
// one line is visible to the next: with "BASE=/srv" done, "A=${BASE}/x" finds "/srv".
Outcome apply(std::string_view text, Env env, const NameFilter& settable = any_name) {
    const EnvGetter get = [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        // Unset and set to nothing are different answers. A variable that is present but empty
        // must keep its empty value, as C does in the case where the file says "C=new".
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    const EnvSetter set = [&](const std::string& name, const std::string& value) {
        // Overwrites without asking, so "first definition wins" passes only if apply_dotenv itself
        // leaves a name alone once it has a value.
        env[name] = value;
    };
    // Kept as a statement of its own because the callbacks use env until the call returns; only
    // then may env be moved out.
    const bool ok = apply_dotenv(text, get, set, settable).has_value();
    return {std::move(env), ok};
}

// One text with the variables before and after it. The text is a string_view because some cases
// hold a NUL, which would cut a plain C string short; those literals need the sv suffix. ok comes
// last so that cases that succeed can leave it out.
struct Case {
    const char* name;
    std::string_view text;
    Env before;
    Env after;
    bool ok = true;
};

// Failing cases put a good line after the bad one, so the missing B or C proves that the loading
// stopped instead of skipping a line. A "#" opens a comment only at the start of a line or after a
// blank: "B=x#y" keeps it, "B= # only a comment" is empty. An unknown name expands to nothing, so
// "${NOPE}end" gives "end", while a "$" before a blank stays as it is. When adding a NUL case,
// don't put an octal digit right after "\0", as it would become part of the escape.
const Case CASES[] = {
    {"plain pairs", "A=1\nB=two words\n", {}, {{"A", "1"}, {"B", "two words"}}},
    {"blanks around key and value", "  A  =  x  \n", {}, {{"A", "x"}}},
    {"export prefix", "export A=1\nexport\tB=2", {}, {{"A", "1"}, {"B", "2"}}},
    {"a key named export", "export=1", {}, {{"export", "1"}}},
    {"comments and blank lines",
     "# c\n\n   # indented\nA=1 # trailing\nB=x#y\n",
     {},
     {{"A", "1"}, {"B", "x#y"}}},
    {"empty values",
     "A=\nB= # only a comment\nC=''\nD=\"\"",
     {},
     {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}},
    {"hash right after equals is the value", "A=#x", {}, {{"A", "#x"}}},
    {"single quotes are literal",
     "A='$HOME \\n \"x\"' # c",
     {{"HOME", "/h"}},
     {{"HOME", "/h"}, {"A", "$HOME \\n \"x\""}}},
    {"double quote escapes", R"(A="a\nb\t\"q\" \\ \$X")", {}, {{"A", "a\nb\t\"q\" \\ $X"}}},
    {"multi-line double quotes", "A=\"one\ntwo\"\nB=3", {}, {{"A", "one\ntwo"}, {"B", "3"}}},
    {"multi-line single quotes",
     "A='one\n# not a comment\ntwo'\nB=3",
     {},
     {{"A", "one\n# not a comment\ntwo"}, {"B", "3"}}},
    {"expansion from the environment and earlier lines",
     "BASE=/srv\nA=${BASE}/x\nB=\"$HOME-$BASE\"\nC=${NOPE}end\nD=cost $ 5",
     {{"HOME", "/h"}},
     {{"HOME", "/h"},
      {"BASE", "/srv"},
      {"A", "/srv/x"},
      {"B", "/h-/srv"},
      {"C", "end"},
      {"D", "cost $ 5"}}},
    {"set variables keep their value, also in expansions",
     "A=file\nB=$A\nC=new",
     {{"A", "shell"}, {"C", ""}},
     {{"A", "shell"}, {"B", "shell"}, {"C", ""}}},
    {"first definition wins", "A=1\nA=2", {}, {{"A", "1"}}},
    {"backslash in an unquoted value", "A=a\\ b\\$c\\\\", {}, {{"A", "a b$c\\"}}},
    {"CRLF line ends and a byte order mark",
     "\xEF\xBB\xBF"
     "A=1\r\nB=\"x\"\r\n",
     {},
     {{"A", "1"}, {"B", "x"}}},
    {"a line without '=' ends the loading", "A=1\nJUNK\nB=2", {}, {{"A", "1"}}, false},
    {"a bad key ends the loading", "A=1\n1X=2\nB=3", {}, {{"A", "1"}}, false},
    {"text after a closing quote ends the loading", "A=1\nB='x' y\nC=3", {}, {{"A", "1"}}, false},
    {"an unterminated quote ends the loading", "A=1\nB=\"open\nC=3", {}, {{"A", "1"}}, false},
    {"an unknown escape ends the loading", "A=1\nB=\"\\q\"\nC=3", {}, {{"A", "1"}}, false},
    {"an unclosed reference ends the loading", "A=1\nB=${X\nC=3", {}, {{"A", "1"}}, false},
    {"a NUL in an unquoted value ends the loading", "A=1\nB=x\0y\nC=3"sv, {}, {{"A", "1"}}, false},
    {"a NUL in a quoted value ends the loading", "A=1\nB=\"x\0y\"\nC=3"sv, {}, {{"A", "1"}}, false},
    {"a NUL in a trailing comment ends the loading",
     "A=1\nB=2 # c\0\nC=3"sv,
     {},
     {{"A", "1"}},
     false},
    {"a NUL in a comment line ends the loading", "A=1\n# c\0\nC=3"sv, {}, {{"A", "1"}}, false},
    {"a NUL in a key ends the loading", "A=1\nB\0=2\nC=3"sv, {}, {{"A", "1"}}, false},
};

class DotenvParse : public testing::TestWithParam<Case> {};

TEST_P(DotenvParse, AppliesLinesInOrder) {
    const Case& c = GetParam();
    const Outcome out = apply(c.text, c.before);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.env, c.after);
}

// GoogleTest wants unique test names of letters, digits and underscores, so each other character
// becomes "_": "without '=' ends" turns into "without_____ends". Two case names that differ only
// in punctuation would collide. The cast is there because isalnum is undefined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Cases, DotenvParse, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                             : '_');
                             return name;
                         });

// What the loader takes from a file: the two API keys and nothing else.
const Case APP_KEY_CASES[] = {
    {"only the API keys are set",
     "ANTHROPIC_API_KEY=a\nhttps_proxy=http://${ANTHROPIC_API_KEY}@h\nSSLKEYLOGFILE=/tmp/k\n"
     "GTK_MODULES=m\nLD_PRELOAD=/x.so\nNODE_OPTIONS=--require=x\nexport DEEPSEEK_API_KEY=d\n",
     {},
     {{"ANTHROPIC_API_KEY", "a"}, {"DEEPSEEK_API_KEY", "d"}}},
    {"the endpoint overrides are never taken from the file",
     "ANTHROPIC_BASE_URL=http://a.example\nexport DEEPSEEK_BASE_URL=http://d.example\n"
     "ANTHROPIC_BASE_URL_X=1\nanthropic_api_key=2\nDEEPSEEK_API_KEY=${ANTHROPIC_BASE_URL}",
     {},
     {{"DEEPSEEK_API_KEY", ""}}},
    {"ignored lines cannot be referenced, the environment can",
     "BASE=sk\nDEEPSEEK_API_KEY=${BASE}-$HOME\nANTHROPIC_API_KEY=$DEEPSEEK_API_KEY",
     {{"HOME", "/h"}},
     {{"HOME", "/h"}, {"DEEPSEEK_API_KEY", "-/h"}, {"ANTHROPIC_API_KEY", "-/h"}}},
    {"a key set in the environment keeps its value",
     "DEEPSEEK_API_KEY=file\nANTHROPIC_API_KEY=file",
     {{"DEEPSEEK_API_KEY", "shell"}},
     {{"DEEPSEEK_API_KEY", "shell"}, {"ANTHROPIC_API_KEY", "file"}}},
};

// A separate fixture, because an instantiation runs every TEST_P of its fixture: with a shared
// one, both tables would go through both name filters.
class DotenvAppKeys : public testing::TestWithParam<Case> {};

// A name the filter turns down is skipped without an error, so ok stays true in these cases. The
// skipped line leaves no value behind either: after "BASE=sk", "${BASE}-$HOME" gives "-/h", and
// the second key then copies that from the first.
TEST_P(DotenvAppKeys, SetsOnlyTheApiKeys) {
    const Case& c = GetParam();
    const Outcome out = apply(c.text, c.before, state::is_provider_key_variable);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.env, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DotenvAppKeys, testing::ValuesIn(APP_KEY_CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                             : '_');
                             return name;
                         });

TEST(Dotenv, ErrorNamesTheLine) {
    const EnvGetter get = [](const std::string&) { return std::optional<std::string>(); };
    const EnvSetter set = [](const std::string&, const std::string&) {};
    auto result = apply_dotenv("A=1\n\n\"x\"\n", get, set, any_name);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("line 3: ")) << result.error().message;
}

// Each line doubles the one before: the line that would pass the cap ends the loading instead of
// growing the value further.
TEST(Dotenv, ExpandedValuesAreCapped) {
    // L0 is 1024 bytes and each later line is two references to the one before, so L1 has 2048 and
    // L6 has 65536. L7 would pass the cap and ends the loading. Without a cap, L40 would need 2^50
    // bytes from a text of a few kilobytes.
    std::string text = "L0=" + std::string(1024, 'x') + "\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string before = std::to_string(i - 1);
        text.append("L").append(std::to_string(i)).append("=${L").append(before);
        text.append("}${L").append(before).append("}\n");
    }
    const Outcome out = apply(text, {});
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(out.env.size(), 7u); // 1 KiB doubled six times is the cap itself
    for (const auto& [name, value] : out.env)
        EXPECT_EQ(value.size(), std::size_t{1024} << std::stoi(name.substr(1))) << name;
    EXPECT_EQ(out.env.at("L6").size(), MAX_DOTENV_VALUE);

    // The cap holds for text written out in the file too, not just for expansions. One byte over
    // is enough to refuse B, and C is never reached.
    const Outcome literal = apply("A=1\nB=" + std::string(MAX_DOTENV_VALUE + 1, 'y') + "\nC=3", {});
    EXPECT_FALSE(literal.ok);
    EXPECT_EQ(literal.env, (Env{{"A", "1"}}));
}

using test::TempDir;

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns.
void write(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Each refused entry is something a plain open and read could go wrong on: a FIFO without a writer
// can block forever, and /dev/zero has no end, whether named directly or through a link. The two
// files of "#" mark the limit from both sides: MAX_DOTENV_FILE bytes are read, one more is not.
TEST(ReadDotenv, TakesOnlyARegularFileOfASaneSize) {
    TempDir tmp;
    const fs::path plain = tmp.path() / "plain";
    write(plain, "A=1\n");
    const fs::path limit = tmp.path() / "limit";
    write(limit, std::string(MAX_DOTENV_FILE, '#'));
    const fs::path big = tmp.path() / "big";
    write(big, std::string(MAX_DOTENV_FILE + 1, '#'));
    const fs::path fifo = tmp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = tmp.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path dir = tmp.path() / "dir";
    fs::create_directory(dir);

    struct FileCase {
        fs::path file;
        std::optional<std::size_t> size; // nothing: refused
    };
    const FileCase cases[] = {
        {plain, 4},           {limit, MAX_DOTENV_FILE},
        {big, std::nullopt},  {fifo, std::nullopt},
        {zero, std::nullopt}, {"/dev/zero", std::nullopt},
        {dir, std::nullopt},  {tmp.path() / "missing", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto text = read_dotenv(c.file);
        EXPECT_EQ(text.has_value(), c.size.has_value()) << c.file;
        // Both are tested because the expectation above doesn't stop the test when they disagree,
        // and an empty optional must not be dereferenced.
        if (text && c.size) {
            EXPECT_EQ(text->size(), *c.size) << c.file;
        }
    }
}

TEST(FindDotenv, TakesTheNearestFileUpwards) {
    TempDir tmp;
    const fs::path deep = tmp.path() / "a" / "b" / "c";
    fs::create_directories(deep);
    write(tmp.path() / ".env", "TOP=1");
    write(tmp.path() / "a" / ".env", "MID=1");
    // A directory named ".env" is not a file to read.
    fs::create_directory(tmp.path() / "a" / "b" / ".env");

    // From c the search finds nothing in c, passes over the directory in b and stops at a, so the
    // file at the top is never the answer here.
    EXPECT_EQ(find_dotenv(deep), tmp.path() / "a" / ".env");
    EXPECT_EQ(find_dotenv(tmp.path()), tmp.path() / ".env");
    // Written only now, since it would have hidden the file in a from the first search. It also
    // shows that the search begins in the given folder itself, not in its parent.
    write(deep / ".env", "LOW=1");
    EXPECT_EQ(find_dotenv(deep), deep / ".env");
}

TEST(FindDotenv, NothingWhenNoAncestorHasOne) {
    TempDir tmp;
    const fs::path deep = tmp.path() / "x" / "y";
    fs::create_directories(deep);
    const auto found = find_dotenv(deep);
    // The machine may have a stray ".env" above the temporary directory; none may be below it.
    if (found) {
        EXPECT_FALSE(found->string().starts_with(tmp.path().string())) << *found;
    }
}

// The whole start-up step on the real process environment, from a working directory below the
// file.
TEST(LoadDotenv, FillsTheProcessEnvironmentFromAParentDirectory) {
    TempDir tmp;
    const fs::path work = tmp.path() / "project" / "sub";
    fs::create_directories(work);
    // Each line tests one rule in the full step: a name outside the filter is dropped, a key the
    // shell has set keeps its value, an unset key is filled with a reference to a shell variable
    // expanded, and the endpoint override is dropped.
    write(tmp.path() / "project" / ".env",
          "QUILL_DOTENV_NEW=from-file\nANTHROPIC_API_KEY=from-file\nDEEPSEEK_API_KEY=${"
          "QUILL_DOTENV_SHELL}!\nDEEPSEEK_BASE_URL=http://file.example\n");
    // These set the starting point the expectations rely on: two variables hold a shell value, and
    // the three given nullptr have to be unset.
    quill::test::EnvGuard shell("QUILL_DOTENV_SHELL", "from-shell");
    quill::test::EnvGuard anthropic("ANTHROPIC_API_KEY", "from-shell");
    quill::test::EnvGuard deepseek("DEEPSEEK_API_KEY", nullptr);
    quill::test::EnvGuard fresh("QUILL_DOTENV_NEW", nullptr);
    quill::test::EnvGuard base_url("DEEPSEEK_BASE_URL", nullptr);

    // load_dotenv takes no folder, so the test has to move the whole process. The old directory is
    // put back before the checks, so that later tests don't start inside a temporary folder that
    // is gone.
    const auto old_cwd = fs::current_path();
    fs::current_path(work);
    load_dotenv(state::is_provider_key_variable);
    fs::current_path(old_cwd);

    EXPECT_STREQ(std::getenv("ANTHROPIC_API_KEY"), "from-shell");
    EXPECT_STREQ(std::getenv("DEEPSEEK_API_KEY"), "from-shell!");
    // Compared with nullptr rather than an empty string: the variable must not exist at all.
    EXPECT_EQ(std::getenv("QUILL_DOTENV_NEW"), nullptr);
    EXPECT_EQ(std::getenv("DEEPSEEK_BASE_URL"), nullptr);
}

} // namespace
} // namespace quill::startup
