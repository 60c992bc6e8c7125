#include "state/front_matter.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using namespace quill::state;
using quill::test::slurp;
namespace fs = std::filesystem;

namespace {

// Owns its strings, whereas a FrontMatterField is given a string_view or a span over strings that
// live elsewhere.
struct Field {
    std::string key;
    std::string value;
};

// write_front_matter over owned strings, the way a test table holds them.
std::string write(const std::vector<Field>& fields) {
    std::vector<FrontMatterField> views;
    // Each field is taken by reference because the string_view made here points into its value; a
    // view into a by-value copy would dangle after one turn.
    for (const auto& field : fields)
        views.push_back({field.key, std::string_view(field.value)});
    return write_front_matter(views);
}

} // namespace

TEST(SplitFrontMatter, Cases) {
    struct Case {
        std::string text;
        std::string front_matter;
        std::string body;
    };
    // The opening `---` has to be the first three bytes, and the block ends at the first later
    // line that begins with `---`. The rest of a marker's line is kept: `----\nx\n---\nbody`
    // splits into `-\nx` and `body`. Newlines at the head of the body are dropped, but a carriage
    // return stops that, so the CRLF case keeps its `\r\n\r\n`. Text without a complete block
    // comes back whole as the body.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"--", "", "--"},
        {"---", "", "---"},
        {"no front matter\n---\n", "", "no front matter\n---\n"},
        {"---\ntitle: a\n", "", "---\ntitle: a\n"}, // never closed
        {"---\ntitle: a\n---\n\n\n# Body\n", "\ntitle: a", "# Body\n"},
        {"---\ntitle: a\n---", "\ntitle: a", ""},
        {"---\ntitle: a\n----\nbody", "\ntitle: a", "-\nbody"},
        {"---\ntitle: a\n--- trailing\nbody", "\ntitle: a", " trailing\nbody"},
        {"---\r\ntitle: a\r\n---\r\n\r\nbody", "\r\ntitle: a\r", "\r\n\r\nbody"},
        {"---\n---\nbody", "", "body"},
        {"----\nx\n---\nbody", "-\nx", "body"},
        {"---\na\n---\nb\n---\nc", "\na", "b\n---\nc"}, // the first closing line wins
        {" ---\na\n---\n", "", " ---\na\n---\n"},
    };
    for (const auto& c : cases) {
        auto split = split_front_matter(c.text);
        EXPECT_EQ(split.front_matter, c.front_matter) << testing::PrintToString(c.text);
        EXPECT_EQ(split.body, c.body) << testing::PrintToString(c.text);
    }
}

TEST(ExtractField, Cases) {
    struct Case {
        std::string front_matter;
        std::string key;
        std::optional<std::string> expected;
    };
    // A key matches when it starts a line, in the same letter case, with the colon right behind
    // it; the first such line wins. A key with nothing after the colon gives an empty string, a
    // key without a line gives nullopt. White space around the value is trimmed, Unicode spaces
    // and the carriage return of a CRLF line included, but spaces inside quotes stay.
    const std::vector<Case> cases = {
        {"\ntitle: \"Hello\"\ndate: \"2024-05-01\"", "title", "Hello"},
        {"\ntitle: \"Hello\"\ndate: \"2024-05-01\"", "date", "2024-05-01"},
        {"title:", "title", ""},
        {"title:   \t", "title", ""},
        {"title:Tight", "title", "Tight"},
        {"Title: Capital", "title", std::nullopt},
        {" title: indented", "title", std::nullopt},
        {"title : spaced", "title", std::nullopt},
        {"titles: other key", "title", std::nullopt},
        {"subtitle: x", "title", std::nullopt},
        {"title: 'single'", "title", "single"},
        {"title: \"\"double\"\"", "title", "double"}, // a bare inner quote: not YAML
        {"title: say \"hi\" now", "title", "say \"hi\" now"},
        {"title: back\\\"slash\"", "title", "back\\\"slash\""}, // unquoted: nothing decoded
        {"title: \" padded \"", "title", " padded "},
        {"title: \"\"", "title", ""},
        {"title: first\ntitle: second", "title", "first"},
        {"title: a: b", "title", "a: b"},
        {"title: crlf\r\ndate: 2024\r\n", "title", "crlf"},
        {"title: crlf\r\ndate: 2024\r\n", "date", "2024"},
        {"title: nbsp\xc2\xa0\xe3\x80\x80", "title", "nbsp"}, // Unicode white space
        {"title: \xe2\x80\x83wide", "title", "wide"},
        {"title: caf\xc3\xa9", "title", "caf\xc3\xa9"},
        {"tags:\n  - title: nested\n", "title", std::nullopt},
        {"", "title", std::nullopt},
        {"\n\n", "title", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_field(c.front_matter, c.key), c.expected)
            << testing::PrintToString(c.front_matter) << " / " << c.key;
}

TEST(ExtractField, QuotedValuesReadAsYamlReadsThem) {
    struct Case {
        std::string value;
        std::string expected;
    };
    // A value in well-formed quotes is decoded. One that opens with a double quote but is
    // malformed loses the double quotes at its ends and nothing else. Numeric escapes name code
    // points and come out as UTF-8, so `\xe9` becomes the bytes C3 A9; surrogates and numbers
    // above 10FFFF are no characters and make the value malformed. The expected NUL needs an
    // explicit length, or the string would be empty.
    const std::vector<Case> cases = {
        // Double quotes and each escape YAML knows.
        {R"("He said \"hi\"")", "He said \"hi\""},
        {R"("\"x\"")", "\"x\""},
        {R"("a\\b\/c")", "a\\b/c"},
        {R"("\0")", std::string("\0", 1)},
        {R"("\a\b\t\n\v\f\r\e")", "\a\b\t\n\v\f\r\x1b"},
        {"\"tab\\\tafter\"", "tab\tafter"},
        {R"("\ x")", " x"},
        {R"("\N\_\L\P")", "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
        {R"("\x41\xe9\xFF")", "A\xC3\xA9\xC3\xBF"},
        {R"("\u00e9\u20AC\uFEFF")", "\xC3\xA9\xE2\x82\xAC\xEF\xBB\xBF"},
        {R"("\U0001F680\U0010FFFF")", "\xF0\x9F\x9A\x80\xF4\x8F\xBF\xBF"},
        {R"("caf\u00e9 d\xe9j\xe0")", "caf\xC3\xA9 d\xC3\xA9j\xC3\xA0"},
        {"\"caf\xC3\xA9 \xF0\x9F\x9A\x80 'x' #y: z\"", "caf\xC3\xA9 \xF0\x9F\x9A\x80 'x' #y: z"},
        {"\"  kept  \"  \t", "  kept  "},
        // Single quotes: only a doubled quote means anything.
        {"'it''s'", "it's"},
        {"''''", "'"},
        {"''", ""},
        {R"('a\nb "c"')", R"(a\nb "c")"},
        // Not a valid scalar: every double quote at the ends goes, nothing is decoded.
        {R"("bad \q escape")", R"(bad \q escape)"},
        {R"("a"b")", "a\"b"},
        {R"("\x4")", R"(\x4)"},
        {R"("\xZZ")", R"(\xZZ)"},
        {R"("\u12")", R"(\u12)"},
        {R"("\uD800")", R"(\uD800)"},
        {R"("\uDFFF")", R"(\uDFFF)"},
        {R"("\U00110000")", R"(\U00110000)"},
        {R"("ends in a backslash\")", R"(ends in a backslash\)"},
        {"\"", ""},
        {"\"open only", "open only"},
        {"\"\"open twice", "open twice"},
        {"\"a\" b", "a\" b"},
        {"\"mixed'", "mixed'"},
        {"'it's'", "'it's'"},
        // Unquoted: as written, whatever quotes it holds.
        {"Under the hood of \"X\"", "Under the hood of \"X\""},
        {"closing only\"", "closing only\""},
        {"'open only", "'open only"},
        {"closing only'", "closing only'"},
        {"'mixed\"", "'mixed\""},
        {R"(a\"b\n)", R"(a\"b\n)"},
        {"it's", "it's"},
    };
    for (const auto& c : cases) {
        // The second line catches a reader that runs past the line end in search of a closing
        // quote, as `"open only` might make it do.
        const std::string front_matter = "title: " + c.value + "\nlang: en";
        EXPECT_EQ(extract_field(front_matter, "title"), c.expected) << c.value;
        EXPECT_EQ(extract_field(front_matter, "lang"), "en") << c.value;
    }
}

// Whatever a value holds, the writer's one quoting rule and the reader (ours and a YAML parser)
// agree on it, and the block stays one line a key.
TEST(FrontMatter, ValuesRoundTripThroughWriteAndRead) {
    // `needs_escapes` is what needs_yaml_escapes should return. Double quotes and backslashes
    // don't count, though yaml_quoted escapes them: `He said "hi"` is false, a tab is true.
    struct Case {
        std::string value;
        // Holds what YAML would take for a line break or drop when written raw.
        bool needs_escapes;
    };
    // The NUL case passes its length, 8, or the string would end after `nul`. The value holding
    // `\n---\n` would close the block early if its line breaks were written raw.
    const std::vector<Case> cases = {
        {"", false},
        {"plain", false},
        {"He said \"hi\"", false},
        {"\"quoted\"", false},
        {"ends with a quote\"", false},
        {"'single' and it's", false},
        {"back\\slash \\\" \\n \\", false},
        {"two\nlines\r\nand more", true},
        {"tab\there", true},
        {std::string("nul\0byte", 8), true},
        {"bell\x07 esc\x1b del\x7f", true},
        {"nel\u0085 c1\u009f", true},
        {"nbsp\u00a0 only", false},
        {"ls\u2028ps\u2029", true},
        {"bom\uFEFF", true},
        {"café 🚀 日本", false},
        {"# not a comment: [x], {y} & *z", false},
        {"key: value\n---\nbody", true},
        {"  spaces around  ", false},
    };
    for (const auto& c : cases) {
        const std::string quoted = yaml_quoted(c.value);
        EXPECT_EQ(quoted.find('\n'), std::string::npos) << quoted;
        EXPECT_EQ(YAML::Load("key: " + quoted + "\n")["key"].as<std::string>(), c.value) << quoted;
        EXPECT_EQ(needs_yaml_escapes(c.value), c.needs_escapes) << quoted;

        // The value also goes into a list, where a bare comma or bracket would split the list or
        // end it.
        const std::vector<std::string> tags = {c.value, "b"};
        const std::array<FrontMatterField, 3> fields{{
            {"title", c.value},
            {"tags", std::span<const std::string>(tags)},
            {"lang", "en"},
        }};
        // The written text already ends in a newline, so this adds a blank line before `Body`,
        // which the split has to drop.
        const std::string text = write_front_matter(fields) + "\nBody";
        const auto [front_matter, body] = split_front_matter(text);
        EXPECT_EQ(body, "Body") << text;
        EXPECT_EQ(extract_field(front_matter, "title"), c.value) << text;
        EXPECT_EQ(extract_field(front_matter, "lang"), "en") << text;
        YAML::Node parsed = YAML::Load(std::string(front_matter));
        EXPECT_EQ(parsed["title"].as<std::string>(), c.value) << text;
        EXPECT_EQ(parsed["tags"].as<std::vector<std::string>>(), tags) << text;
    }
}

// The bytes written: printable text as it is, the rest escaped the one way files have always had.
TEST(FrontMatter, WritesKeysInOrderAndEscapesOnlyWhatMustBe) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"Déjà vu 🚀", "\"Déjà vu 🚀\""},
        {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
        {"\t\r", "\"\\t\\r\""},
        {std::string("\0\x01\x1b\x7f", 4), "\"\\x00\\x01\\x1B\\x7F\""},
        {"\u0085\u009f\u00a0", "\"\\x85\\x9F\u00a0\""},
        {"\u2028\u2029\uFEFF", "\"\\u2028\\u2029\\uFEFF\""},
        {"\xff\xc2", "\"\xff\xc2\""}, // not UTF-8: left as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(yaml_quoted(c.value), c.quoted) << testing::PrintToString(c.value);

    const std::vector<std::string> none;
    const std::vector<std::string> two = {"x", "y\"z"};
    const std::array<FrontMatterField, 4> fields{{
        {"zeta", "1"},
        {"empty", std::span<const std::string>(none)},
        {"alpha", ""},
        {"list", std::span<const std::string>(two)},
    }};
    // Fields come out in the order given, not sorted. Single values are quoted even when `1` or
    // empty, so YAML reads a string and not a number or a null.
    EXPECT_EQ(write_front_matter(fields),
              "---\nzeta: \"1\"\nempty: []\nalpha: \"\"\nlist: [\"x\", \"y\\\"z\"]\n---\n");
    EXPECT_EQ(write_front_matter({}), "---\n---\n");
}

TEST(FrontMatter, RewriteChangesOnlyTheNamedKeysOfTheBlock) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<FrontMatterRewrite> rewrites;
        std::string expected;
    };
    // A rewrite with a third value replaces each line of the key that holds that value just as the
    // writer quotes it, so an unquoted `state: open` stays. Without it, the first line of the key
    // is replaced whatever it holds; `k:z` counts though no space follows the colon, ` k: y` and
    // `kk: x` do not. Rewrites run in turn on the changed text: a to b, then b to c, ends as c.
    const std::vector<Case> cases = {
        {"from: every written occurrence, the body kept",
         "---\nstate: \"open\"\nstate: \"open\"\nother: \"open\"\n---\nstate: \"open\"",
         {{"state", "shut", "open"}},
         "---\nstate: \"shut\"\nstate: \"shut\"\nother: \"open\"\n---\nstate: \"open\""},
        {"from: other values and unquoted ones stay",
         "---\nstate: \"new\"\nstate: open\n---\n",
         {{"state", "shut", "open"}},
         "---\nstate: \"new\"\nstate: open\n---\n"},
        {"from: matched as the writer quotes it",
         "---\nk: \"a\\\"b\"\n---\n",
         {{"k", "c\nd", "a\"b"}},
         "---\nk: \"c\\nd\"\n---\n"},
        {"first line of the key, whatever it held",
         "---\nkk: x\n k: y\nk:z\nk: w\n---\n",
         {{"k", "v\"w"}},
         "---\nkk: x\n k: y\nk: \"v\\\"w\"\nk: w\n---\n"},
        {"no line of the key: none added",
         "---\nother: x\n---\nk: body\n",
         {{"k", "v"}},
         "---\nother: x\n---\nk: body\n"},
        {"Windows line ends kept, last line too",
         "---\r\nk: a\r\nj: b\r\n---\r\nB",
         {{"k", "1"}, {"j", "2"}},
         "---\r\nk: \"1\"\r\nj: \"2\"\r\n---\r\nB"},
        {"in order: the second sees the first's value",
         "---\nk: \"a\"\n---\n",
         {{"k", "b", "a"}, {"k", "c", "b"}},
         "---\nk: \"c\"\n---\n"},
        {"in order: a later from no longer matches",
         "---\nk: \"a\"\n---\n",
         {{"k", "c"}, {"k", "b", "a"}},
         "---\nk: \"c\"\n---\n"},
        {"no front matter", "k: a\n", {{"k", "b"}}, "k: a\n"},
        {"never closed", "---\nk: a\n", {{"k", "b"}}, "---\nk: a\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite_front_matter(c.text, c.rewrites), c.expected) << c.name;
}

// What the writer wrote and the rewrite changed reads back as the new value.
TEST(FrontMatter, RewrittenValuesReadBack) {
    const std::string value = "new \"value\"\twith\u2028breaks";
    const std::string text = write({{"title", "T"}, {"status", "draft"}, {"date", "2020"}}) + "B";
    // `status` takes the form that checks the old value, which matches because the writer quoted
    // `draft` the same way; `date` takes the form that accepts whatever is there.
    const std::array<FrontMatterRewrite, 2> rewrites{{{"status", value, "draft"}, {"date", value}}};
    const std::string rewritten = rewrite_front_matter(text, rewrites);
    const auto [front_matter, body] = split_front_matter(rewritten);
    EXPECT_EQ(extract_field(front_matter, "status"), value);
    EXPECT_EQ(extract_field(front_matter, "date"), value);
    EXPECT_EQ(extract_field(front_matter, "title"), "T");
    EXPECT_EQ(body, "B");
}

// Plain "key: value" lines are read without the YAML parser: for every block the fast reading
// takes, it gives what the parser gives; the rest goes to the parser.
TEST(SiteFrontMatterReading, PlainLinesReadAsTheParserReadsThem) {
    const std::vector<std::string> blocks = {
        "title: Plain title\ndate: 2024-01-02\ndraft: true\n",
        "title: \"Quoted: with \\\"escapes\\\" \\u00e9\"\ndescription: 'It''s single'\n",
        "title: a # a comment\ntags: [a, b]\ncategories:\n  - x\n  - y\nparams:\n  k: v\n",
        "tags:\n- a\n- b\ntitle: after a list\n",
        "title: ~\ndescription: null\nslug: x#y\n",
        "title: one\n  two\n",                  // a plain scalar going on: the parser's
        "title: >\n  folded\n  text\n",         // a block scalar: the parser's
        "title: &a anchored\nalias: *a\n",      // anchors: the parser's
        "title:\n  spread over\n  two lines\n", // a scalar below its key: the parser's
        "title: \"unclosed\ndescription: x\n",  // the parser refuses it: its fallback
        "title: a: b\n",                        // the parser's rule for a colon
        "title: \"a\" \"b\"\n",                 // not one quoted scalar
        "windows: yes\r\ntitle: CRLF\r\n",
        "# only a comment\n",
        "title: Été à la mer 🌊\nlang: fr\n",
        "#tite e$\ndrafe: \r\r\n\n#amp;ed\ndraft: /| Syes\n", // a lone carriage return
    };
    std::vector<std::string> texts;
    for (const std::string& block : blocks)
        texts.push_back("---\n" + block + "---\nbody\n");
    // And every post of the fixture blogs.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUILL_FIXTURES) / "sites"))
        if (entry.is_regular_file() && entry.path().extension().string().starts_with(".md"))
            texts.push_back(slurp(entry.path()));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        const auto fast = read_site_front_matter(text);
        const auto parsed = read_site_front_matter(text, YamlReading::ParserOnly);
        if (parsed.well_formed) {
            EXPECT_EQ(fast.values, parsed.values);
        }
        EXPECT_EQ(fast.body_offset, parsed.body_offset);
    }
}
