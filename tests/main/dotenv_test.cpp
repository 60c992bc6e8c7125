#include "main/dotenv.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace quill::startup {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

struct Outcome {
    Env env;
    bool ok;
};

Outcome apply(std::string_view text, Env env) {
    const EnvGetter get = [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    const EnvSetter set = [&](const std::string& name, const std::string& value) {
        env[name] = value;
    };
    const bool ok = apply_dotenv(text, get, set).has_value();
    return {std::move(env), ok};
}

struct Case {
    const char* name;
    std::string_view text;
    Env before;
    Env after;
    bool ok = true;
};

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
    {"the endpoint overrides are never taken from the file",
     "ANTHROPIC_BASE_URL=http://a.example\nexport DEEPSEEK_BASE_URL=http://d.example\n"
     "ANTHROPIC_BASE_URL_X=1\nanthropic_base_url=2\nA=${ANTHROPIC_BASE_URL}",
     {},
     {{"ANTHROPIC_BASE_URL_X", "1"}, {"anthropic_base_url", "2"}, {"A", ""}}},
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
};

class DotenvParse : public testing::TestWithParam<Case> {};

TEST_P(DotenvParse, AppliesLinesInOrder) {
    const Case& c = GetParam();
    const Outcome out = apply(c.text, c.before);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.env, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DotenvParse, testing::ValuesIn(CASES),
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
    auto result = apply_dotenv("A=1\n\n\"x\"\n", get, set);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("line 3: ")) << result.error().message;
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "dotenv-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void write(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(FindDotenv, TakesTheNearestFileUpwards) {
    TempDir tmp;
    const fs::path deep = tmp.path() / "a" / "b" / "c";
    fs::create_directories(deep);
    write(tmp.path() / ".env", "TOP=1");
    write(tmp.path() / "a" / ".env", "MID=1");
    // A directory named ".env" is not a file to read.
    fs::create_directory(tmp.path() / "a" / "b" / ".env");

    EXPECT_EQ(find_dotenv(deep), tmp.path() / "a" / ".env");
    EXPECT_EQ(find_dotenv(tmp.path()), tmp.path() / ".env");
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
    write(tmp.path() / "project" / ".env",
          "QUILL_DOTENV_NEW=from-file\nQUILL_DOTENV_SHELL=from-file\nQUILL_DOTENV_REF=${"
          "QUILL_DOTENV_SHELL}!\nDEEPSEEK_BASE_URL=http://file.example\nBROKEN LINE\n"
          "QUILL_DOTENV_AFTER=x\n");
    ::setenv("QUILL_DOTENV_SHELL", "from-shell", 1);
    ::unsetenv("QUILL_DOTENV_NEW");
    ::unsetenv("QUILL_DOTENV_REF");
    ::unsetenv("QUILL_DOTENV_AFTER");
    ::unsetenv("DEEPSEEK_BASE_URL");

    const auto old_cwd = fs::current_path();
    fs::current_path(work);
    load_dotenv();
    fs::current_path(old_cwd);

    EXPECT_STREQ(std::getenv("QUILL_DOTENV_NEW"), "from-file");
    EXPECT_STREQ(std::getenv("QUILL_DOTENV_SHELL"), "from-shell");
    EXPECT_STREQ(std::getenv("QUILL_DOTENV_REF"), "from-shell!");
    EXPECT_EQ(std::getenv("QUILL_DOTENV_AFTER"), nullptr);
    EXPECT_EQ(std::getenv("DEEPSEEK_BASE_URL"), nullptr);
}

} // namespace
} // namespace quill::startup
