#include "state/project_config.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::state;

namespace {

// Ends in a newline so that cases can append further keys. Nested lines start with a space, which
// without() relies on to tell them from keys.
const std::string REQUIRED = "site_name: My Blog\n"
                             "site_url: https://blog.example\n"
                             "author: Ana\n"
                             "default_tags:\n"
                             "  - one\n"
                             "  - two\n"
                             "system_prompt: Be brief.\n"
                             "social_enabled: false\n";

// The braces fill the fields in declaration order. The last one, static_dirs, is left out and
// stays unset, which is not the same as a list with no items.
ProjectConfig required_record() {
    return ProjectConfig{
        "My Blog", "https://blog.example", "Ana", {"one", "two"}, "Be brief.", false, std::nullopt};
}

ProjectConfig with_static_dirs(std::vector<std::string> dirs) {
    auto record = required_record();
    record.static_dirs = std::move(dirs);
    return record;
}

// Even an empty map gives a set content_paths, which must not compare equal to a record without
// one.
ProjectConfig with_langs(std::unordered_map<std::string, LangPaths> langs) {
    auto record = required_record();
    record.content_paths = ContentPaths{std::move(langs)};
    return record;
}

// REQUIRED with the line starting with `key` removed.
std::string without(const std::string& key) {
    std::string out;
    // Carries the decision from a top-level line to the indented ones under it: removing
    // default_tags also removes its two items.
    bool skipping = false;
    size_t start = 0;
    while (start < REQUIRED.size()) {
        // Needs the final newline in REQUIRED. Without it find would return npos, adding one would
        // wrap end to 0, and the loop would start over forever.
        size_t end = REQUIRED.find('\n', start) + 1;
        std::string line = REQUIRED.substr(start, end - start);
        if (line[0] != ' ')
            skipping = line.starts_with(key + ":");
        if (!skipping)
            out += line;
        start = end;
    }
    return out;
}

} // namespace

TEST(ProjectConfigDefaults, AreTheDocumentedValues) {
    auto d = ProjectConfig::defaults();
    EXPECT_EQ(d.site_name, "Talvex");
    EXPECT_TRUE(d.site_url.starts_with("https://"));
    EXPECT_EQ(d.author, "Talvex Team");
    EXPECT_EQ(d.default_tags,
              (std::vector<std::string>{"carrière", "développement-professionnel"}));
    // Counts UTF-8 bytes, not characters; the dash checked below takes three of them. An edit that
    // changes the prompt's length has to update this number.
    EXPECT_EQ(d.system_prompt.size(), 422u);
    EXPECT_TRUE(d.system_prompt.starts_with("You are a professional blog writer for Talvex,"));
    EXPECT_NE(d.system_prompt.find("provocative \xe2\x80\x94 like"), std::string::npos);
    EXPECT_NE(d.system_prompt.find("(Holland's theory"), std::string::npos);
    EXPECT_TRUE(d.system_prompt.ends_with("when relevant."));
    EXPECT_TRUE(d.social_enabled);
    EXPECT_EQ(d.content_paths, std::nullopt);
}

TEST(ParseProjectYaml, Cases) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<ProjectConfig> expected;
    };
    const std::vector<Case> cases = {
        {"six keys", REQUIRED, required_record()},
        {"null content_paths", REQUIRED + "content_paths: null\n", required_record()},
        {"tilde content_paths", REQUIRED + "content_paths: ~\n", required_record()},
        {"empty content_paths", REQUIRED + "content_paths:\n", required_record()},
        {"langs",
         REQUIRED + "content_paths:\n  langs:\n    fr:\n      queue: q/fr\n      blog: b/fr\n"
                    "    en: {blog: b/en, queue: q/en, extra: [1]}\n",
         with_langs({{"fr", {"q/fr", "b/fr"}}, {"en", {"q/en", "b/en"}}})},
        {"empty langs", REQUIRED + "content_paths:\n  langs: {}\n", with_langs({})},
        {"static_dirs", REQUIRED + "static_dirs:\n  - public\n  - ''\n  - .\n",
         with_static_dirs({"public", "", "."})},
        {"empty static_dirs", REQUIRED + "static_dirs: []\n", with_static_dirs({})},
        {"null static_dirs", REQUIRED + "static_dirs: ~\n", required_record()},
        {"unknown keys at every level",
         "theme: dark\n" + REQUIRED +
             "content_paths:\n  other: 1\n  langs:\n    fr: {queue: q, blog: b, x: {y: z}}\n",
         with_langs({{"fr", {"q", "b"}}})},
        {"flow style and quoting",
         "{site_name: 'It''s', site_url: \"https://x\", author: \"\", default_tags: [],"
         " system_prompt: \"line\\nbreak \\u2014\", social_enabled: True}",
         ProjectConfig{"It's", "https://x", "", {}, "line\nbreak \xe2\x80\x94", true, {}}},
        {"plain scalars read as text",
         "site_name: 42\nsite_url: true\nauthor: 1.5\ndefault_tags: [7]\nsystem_prompt: p\n"
         "social_enabled: TRUE\n",
         ProjectConfig{"42", "true", "1.5", {"7"}, "p", true, {}}},
        {"explicit document markers", "---\n" + REQUIRED + "...\n", required_record()},
        {"crlf line ends",
         "site_name: A\r\nsite_url: u\r\nauthor: x\r\ndefault_tags:\r\n  - t\r\n"
         "system_prompt: s\r\nsocial_enabled: false\r\n",
         ProjectConfig{"A", "u", "x", {"t"}, "s", false, {}}},
        // Unusable.
        {"empty", "", std::nullopt},
        {"comment only", "# nothing\n", std::nullopt},
        {"not a mapping", "- a\n- b\n", std::nullopt},
        {"scalar", "hello\n", std::nullopt},
        {"two documents", REQUIRED + "---\n" + REQUIRED, std::nullopt},
        {"missing site_name", without("site_name"), std::nullopt},
        {"missing site_url", without("site_url"), std::nullopt},
        {"missing author", without("author"), std::nullopt},
        {"missing default_tags", without("default_tags"), std::nullopt},
        {"missing system_prompt", without("system_prompt"), std::nullopt},
        {"missing social_enabled", without("social_enabled"), std::nullopt},
        {"quoted boolean", without("social_enabled") + "social_enabled: \"true\"\n", std::nullopt},
        {"yes is not a boolean", without("social_enabled") + "social_enabled: yes\n", std::nullopt},
        {"null string", without("author") + "author: ~\n", std::nullopt},
        {"empty string value", without("author") + "author:\n", std::nullopt},
        {"tags not a list", without("default_tags") + "default_tags: a\n", std::nullopt},
        {"tag that is a list", without("default_tags") + "default_tags: [[a]]\n", std::nullopt},
        {"string as a mapping", without("site_name") + "site_name: {a: b}\n", std::nullopt},
        {"duplicate key", REQUIRED + "author: Bob\n", std::nullopt},
        {"duplicate unknown key", REQUIRED + "x: 1\nx: 2\n", std::nullopt},
        {"lang without blog", REQUIRED + "content_paths:\n  langs:\n    fr: {queue: q}\n",
         std::nullopt},
        {"duplicate lang",
         REQUIRED + "content_paths:\n  langs:\n    fr: {queue: q, blog: b}\n"
                    "    fr: {queue: q, blog: b}\n",
         std::nullopt},
        {"duplicate inside a lang",
         REQUIRED + "content_paths:\n  langs:\n    fr: {queue: q, blog: b, blog: c}\n",
         std::nullopt},
        {"static_dirs not a list", REQUIRED + "static_dirs: public\n", std::nullopt},
        {"static_dirs item not text", REQUIRED + "static_dirs: [public, [a]]\n", std::nullopt},
        {"duplicate static_dirs", REQUIRED + "static_dirs: []\nstatic_dirs: []\n", std::nullopt},
        {"content_paths without langs", REQUIRED + "content_paths:\n  other: 1\n", std::nullopt},
        {"langs null", REQUIRED + "content_paths:\n  langs: ~\n", std::nullopt},
        {"content_paths a string", REQUIRED + "content_paths: here\n", std::nullopt},
        {"syntax error", REQUIRED + "content_paths: [\n", std::nullopt},
        {"tab indentation", "site_name: a\n\tsite_url: b\n", std::nullopt},
        // yaml-cpp 0.7 loops forever on these when asked for all documents.
        {"stray comma", ",", std::nullopt},
        {"stray comma before text", ",t\xff", std::nullopt},
        {"stray comma after a document", REQUIRED + ",\n", std::nullopt},
        // YAML allows no noncharacter, and the writer could not put one back.
        {"U+FFFF in a value",
         REQUIRED + "author: a\xef\xbf\xbf"
                    "b\n",
         std::nullopt},
        {"U+1FFFE in a value",
         REQUIRED + "author: a\xf0\x9f\xbf\xbe"
                    "b\n",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_project_yaml(c.text), c.expected) << c.name;
}

TEST(SerializeProjectYaml, ReadsBackAsTheSameRecord) {
    auto defaults = ProjectConfig::defaults();
    auto detected = defaults;
    // Absolute paths and paths that climb out are kept as plain text; reading and writing do not
    // judge where they lead.
    detected.content_paths = ContentPaths{{{"fr", {"content/fr/queue", "content/fr/blog"}},
                                           {"en", {"content/en/drafts", "content/en/posts"}},
                                           {"pt", {"/abs/queue", "../elsewhere"}}}};
    // Each field holds text that YAML could take for something else if written bare: "~" and
    // "null" would be refused as null strings, "#c" would start a comment, "&a" and "*a" would be
    // an anchor and an alias, and outer spaces would be trimmed. The prompt mixes line ends,
    // control characters and Unicode separators, which have to be escaped to come back byte for
    // byte. The language keys yes and no are booleans in older YAML.
    ProjectConfig awkward{
        "~",
        "null",
        "true",
        {"", "- x", "a: b", "#c", "[", "'q'", "\"d\"", " lead", "trail "},
        "multi\nline\r\n\ttabbed \x01 \x7f \xc2\x85 \xe2\x80\xa8 \xef\xbb\xbf end",
        false,
        ContentPaths{{{"yes", {"&a", "*a"}}, {"no", {"!t", "%x"}}}},
        std::vector<std::string>{"", ".", "- x", "a b", "~", "null", "\xe2\x80\xa8"}};
    // The empty cases need care when written: an empty language map cannot become null, because
    // the parser refuses null for langs, and an empty static_dirs must still write its key or it
    // would read back as unset.
    for (const auto& record : {defaults, detected, awkward, with_langs({}), with_static_dirs({}),
                               with_static_dirs({"public", "static", ""})}) {
        std::string text = serialize_project_yaml(record);
        EXPECT_EQ(parse_project_yaml(text), record) << text;
    }
}

TEST(SerializeProjectYaml, WritesKeysInFieldOrderInBlockStyle) {
    auto record = required_record();
    // A single language keeps the expected text fixed, because an unordered map promises no order
    // between several. The round trip above can use more, as it compares records and not text.
    record.content_paths = ContentPaths{{{"fr", {"content/fr/queue", "content/fr/blog"}}}};
    EXPECT_EQ(serialize_project_yaml(record), "site_name: My Blog\n"
                                              "site_url: https://blog.example\n"
                                              "author: Ana\n"
                                              "default_tags:\n"
                                              "  - one\n"
                                              "  - two\n"
                                              "system_prompt: Be brief.\n"
                                              "social_enabled: false\n"
                                              "content_paths:\n"
                                              "  langs:\n"
                                              "    fr:\n"
                                              "      queue: content/fr/queue\n"
                                              "      blog: content/fr/blog\n");
    // An absent content_paths is written as an explicit null, which the parser reads as absent
    // again.
    EXPECT_NE(serialize_project_yaml(required_record()).find("content_paths: null\n"),
              std::string::npos);
    // A record without static folders writes no key, as files did before there was one.
    EXPECT_EQ(serialize_project_yaml(required_record()).find("static_dirs"), std::string::npos);
    record.static_dirs = std::vector<std::string>{"static", ""};
    // Matching the end of the text shows that static_dirs comes last, after content_paths. The
    // empty entry has to be quoted, since a bare dash would be a YAML null and not an empty
    // string.
    EXPECT_TRUE(serialize_project_yaml(record).ends_with("      blog: content/fr/blog\n"
                                                         "static_dirs:\n"
                                                         "  - static\n"
                                                         "  - \"\"\n"))
        << serialize_project_yaml(record);
}

TEST(SerializeProjectYaml, GitSettingsAreOptionalKeys) {
    const ProjectConfig plain = ProjectConfig::defaults();
    const std::string text = serialize_project_yaml(plain);
    EXPECT_EQ(text.find("commit_changes"), std::string::npos);
    EXPECT_EQ(text.find("push_after_publishing"), std::string::npos);
    ASSERT_TRUE(parse_project_yaml(text));
    EXPECT_EQ(parse_project_yaml(text)->commit_changes, std::nullopt);

    for (const auto& [commit, push] : {std::pair{std::optional(false), std::optional(true)},
                                       std::pair{std::optional(true), std::optional(false)},
                                       std::pair{std::optional<bool>(), std::optional(true)}}) {
        ProjectConfig set = plain;
        set.commit_changes = commit;
        set.push_after_publishing = push;
        set.publish_automatically = push;
        const std::string written = serialize_project_yaml(set);
        EXPECT_EQ(parse_project_yaml(written), set) << written;
    }
    EXPECT_EQ(text.find("publish_automatically"), std::string::npos);
}
