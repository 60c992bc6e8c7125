#include "state/draft_store.hpp"
#include "state/env_guard.hpp"
#include "state/file_io.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace quill::state;
using quill::test::EnvGuard;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::UserDirGuard;
using quill::test::write_file;

namespace fs = std::filesystem;

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

StoredDraft make_draft(std::string lang, Section section, std::string file_name, std::string text,
                       std::int64_t taken_at = 1'700'000'000) {
    std::string digest = text_digest("on disk: " + text);
    return StoredDraft{DraftKey{std::move(lang), section, std::move(file_name)}, std::move(text),
                       std::move(digest), taken_at};
}

std::vector<fs::path> regular_files_below(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

// Every test gets its own state directory; the projects need not exist.
class DraftStore : public ::testing::Test {
  protected:
    TempDir tmp;
    UserDirGuard state{"XDG_STATE_HOME", tmp / "state"};
    const std::string project_a = (tmp / "blog-a").string();
    const std::string project_b = (tmp / "blog-b").string();

    fs::path dir() const { return tmp / "state" / "quilltide" / "drafts"; }

    void save(const std::string& project, const StoredDraft& draft) {
        auto saved = save_draft(project, draft);
        ASSERT_TRUE(saved) << saved.error().message;
    }
};

} // namespace

TEST(TextDigest, IsFnv1a64InHex) {
    // Published FNV-1a test vectors: digests stored by one build must mean the same to the next.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(text_digest(text), digest) << text;
    EXPECT_NE(text_digest("line\r\n"), text_digest("line\n"));
    EXPECT_NE(text_digest(std::string("a\0b", 3)), text_digest("a"));
}

TEST(DraftsDir, FollowsXdgStateHomeElseHome) {
    struct Case {
        const char* xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/x/state", "/x/state/quilltide/drafts"},
        {"/x/state/", "/x/state/quilltide/drafts"},
        {nullptr, "/h/.local/state/quilltide/drafts"},
        {"", "/h/.local/state/quilltide/drafts"},
        {"relative/state", "/h/.local/state/quilltide/drafts"},
    };
    EnvGuard home("HOME", "/h");
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_STATE_HOME", c.xdg);
        EXPECT_IN_FRESH_PROCESS(drafts_dir().lexically_normal().string(),
                                fs::path(c.expected).lexically_normal().string());
    }
}

TEST(DraftsDir, WithoutHomeAsksThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0')
        GTEST_SKIP() << "no home directory in the password database";
    const fs::path expected = fs::path(entry->pw_dir) / ".local/state/quilltide/drafts";
    EnvGuard xdg("XDG_STATE_HOME", nullptr);
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        EnvGuard guard("HOME", home);
        EXPECT_IN_FRESH_PROCESS(drafts_dir().string(), expected.string());
    }
}

TEST_F(DraftStore, RoundTripKeepsEveryByte) {
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string label;
        std::string text;
        std::int64_t taken_at;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"crlf", "---\r\ntitle: T\r\n---\r\nbody\r\n", 1'700'000'000},
        {"no final newline", "last line", -1},
        {"lone cr and tabs", "a\rb\tc\t\n\n", MAX},
        {"astral", "\U0001D54F and \U0001F389\U0001F44D\U0001F3FD", MIN},
        {"json lookalike", R"({"text": "x", "text_hex": "00"} \" \\ \u0000)", 42},
        {"invalid bytes", "caf\xe9 \xff\xfe", 43},
        {"cut emoji", "end \xf0\x9f\x8e", 44},
        {"surrogate", "\xed\xa0\x80", 45},
        {"overlong slash", "\xc0\xaf", 46},
        {"nul", std::string("nul\0inside", 10), 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const StoredDraft draft = make_draft("fr", Section::Queue, "post.md", c.text, c.taken_at);
        save(project_a, draft);
        EXPECT_EQ(load_drafts(project_a), std::vector{draft});
    }
}

TEST_F(DraftStore, NeverMixesProjectsLanguagesOrSections) {
    std::vector<StoredDraft> expected_a, expected_b;
    for (const auto& project : {project_a, project_b})
        for (const char* lang : {"fr", "en"})
            for (Section section : {Section::Queue, Section::Published}) {
                const std::string text = project + lang + (section == Section::Queue ? "q" : "p");
                const StoredDraft draft = make_draft(lang, section, "post.md", text);
                save(project, draft);
                (project == project_a ? expected_a : expected_b).push_back(draft);
            }
    std::ranges::sort(expected_a, {}, &StoredDraft::key);
    std::ranges::sort(expected_b, {}, &StoredDraft::key);
    EXPECT_EQ(load_drafts(project_a), expected_a);
    EXPECT_EQ(load_drafts(project_b), expected_b);
    EXPECT_EQ(regular_files_below(dir()).size(), 8u);
    EXPECT_TRUE(load_drafts((tmp / "blog").string()).empty());
}

TEST_F(DraftStore, ALinkedInTextIsKeptApartFromTheBlogPostOfItsName) {
    StoredDraft blog = make_draft("en", Section::Queue, "launch.md", "the blog post");
    StoredDraft linkedin = make_draft("en", Section::Queue, "launch.md", "the LinkedIn text");
    linkedin.key.family = Family::LinkedIn;
    save(project_a, blog);
    save(project_a, linkedin);
    EXPECT_EQ(load_drafts(project_a), (std::vector{blog, linkedin}));
    EXPECT_NE(draft_path(project_a, blog.key), draft_path(project_a, linkedin.key));
    // A blog draft keeps the name and the record it had before LinkedIn texts were kept.
    EXPECT_EQ(draft_path(project_a, blog.key).filename().string().find("linkedin"),
              std::string::npos);
    EXPECT_EQ(slurp(draft_path(project_a, blog.key)).find("family"), std::string::npos);

    // A family this build does not know is no draft of either.
    const fs::path path = draft_path(project_a, linkedin.key);
    std::string record = slurp(path);
    const auto at = record.find("\"linkedin\"");
    ASSERT_NE(at, std::string::npos);
    write_file(path, record.replace(at, 10, "\"podcast\""));
    EXPECT_EQ(load_drafts(project_a), std::vector{blog});
}

TEST_F(DraftStore, OneProjectHoweverItsFolderIsSpelled) {
    const StoredDraft draft = make_draft("en", Section::Published, "p.md", "text");
    save(project_a + "/", draft);
    const std::vector<std::string> spellings = {
        project_a,
        project_a + "//",
        (tmp / "." / "blog-a").string(),
        (tmp / "x" / ".." / "blog-a").string(),
        fs::relative(project_a, fs::current_path()).string(),
    };
    for (const auto& spelling : spellings)
        EXPECT_EQ(load_drafts(spelling), std::vector{draft}) << spelling;
}

TEST_F(DraftStore, HostileNamesStayInsideTheDirectory) {
    const std::vector<std::string> file_names = {
        "../../x.md", "a/b.md",      "/etc/passwd",
        "..",         ".",           "",
        "x\ny.md",    "\xff\xfe.md", std::string(1000, 'x') + ".md",
    };
    const std::vector<std::string> langs = {
        "fr", "../fr", "", "FR", "a/../../b", std::string(300, 'l'), "\xff"};
    // Also a project whose folder is no UTF-8.
    const std::string project = (tmp / "caf\xe9").string();
    std::vector<StoredDraft> expected;
    for (const auto& lang : langs)
        for (const auto& file_name : file_names)
            expected.push_back(make_draft(lang, Section::Queue, file_name, lang + file_name));
    for (const auto& draft : expected) {
        SCOPED_TRACE(draft.key.lang + " / " + draft.key.file_name);
        const fs::path path = draft_path(project, draft.key);
        EXPECT_EQ(path.parent_path(), dir());
        EXPECT_LT(path.filename().string().size(), 255u);
        save(project, draft);
    }
    std::ranges::sort(expected, {}, &StoredDraft::key);
    EXPECT_EQ(load_drafts(project), expected);
    const auto files = regular_files_below(tmp.path());
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& file : files)
        EXPECT_EQ(file.parent_path(), dir()) << file;
}

TEST_F(DraftStore, SavingAgainReplacesTheDraft) {
    save(project_a, make_draft("fr", Section::Queue, "post.md", "first, and longer", 1));
    const StoredDraft second = make_draft("fr", Section::Queue, "post.md", "second", 2);
    save(project_a, second);
    EXPECT_EQ(load_drafts(project_a), std::vector{second});
    // No temporary file is left beside it.
    EXPECT_EQ(regular_files_below(dir()).size(), 1u);
}

TEST_F(DraftStore, RemoveTakesOnlyThatDraft) {
    EXPECT_TRUE(remove_draft(project_a, DraftKey{"fr", Section::Queue, "post.md"}))
        << "before the directory exists";
    const StoredDraft gone = make_draft("fr", Section::Queue, "post.md", "gone");
    const StoredDraft kept = make_draft("fr", Section::Published, "post.md", "kept");
    const StoredDraft other = make_draft("fr", Section::Queue, "post.md", "other project");
    save(project_a, gone);
    save(project_a, kept);
    save(project_b, other);
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE(remove_draft(project_a, gone.key)) << round;
    EXPECT_EQ(load_drafts(project_a), std::vector{kept});
    EXPECT_EQ(load_drafts(project_b), std::vector{other});
}

TEST_F(DraftStore, RemoveReportsWhatIsNotAbsence) {
    const DraftKey key{"fr", Section::Queue, "post.md"};
    // Something that unlink(2) refuses, whoever runs the test.
    fs::create_directories(draft_path(project_a, key));
    EXPECT_FALSE(remove_draft(project_a, key));
    EXPECT_TRUE(fs::is_directory(draft_path(project_a, key)));
}

TEST_F(DraftStore, UnreadableFilesAreSkipped) {
    const StoredDraft good = make_draft("fr", Section::Queue, "good.md", "good");
    const StoredDraft victim = make_draft("en", Section::Published, "victim.md", "victim");
    save(project_a, good);
    save(project_a, victim);
    const fs::path victim_path = draft_path(project_a, victim.key);
    const nlohmann::json valid = nlohmann::json::parse(slurp(victim_path));
    save(project_b, victim);
    const nlohmann::json foreign = nlohmann::json::parse(slurp(draft_path(project_b, victim.key)));

    using Edit = std::function<void(nlohmann::json&)>;
    struct Case {
        std::string label;
        std::variant<std::string, Edit> content;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"untouched", Edit([](nlohmann::json&) {}), true},
        {"empty", std::string(), false},
        {"truncated", valid.dump().substr(0, 40), false},
        {"not json", std::string("draft"), false},
        {"array", std::string("[]"), false},
        {"raw invalid utf-8", std::string("{\"text\": \"\xff\"}"), false},
        {"another project's", Edit([&](nlohmann::json& j) { j = foreign; }), false},
        {"key of another name", Edit([](nlohmann::json& j) { j["lang"] = "fr"; }), false},
        {"newer format", Edit([](nlohmann::json& j) { j["format"] = 2; }), false},
        {"no format", Edit([](nlohmann::json& j) { j.erase("format"); }), false},
        {"no text", Edit([](nlohmann::json& j) { j.erase("text"); }), false},
        {"text not a string", Edit([](nlohmann::json& j) { j["text"] = 5; }), false},
        {"text twice", Edit([](nlohmann::json& j) { j["text_hex"] = "41"; }), false},
        {"odd hex", Edit([](nlohmann::json& j) { j.erase("text"), j["text_hex"] = "414"; }), false},
        {"bad hex digit", Edit([](nlohmann::json& j) { j.erase("text"), j["text_hex"] = "4g"; }),
         false},
        {"unknown section", Edit([](nlohmann::json& j) { j["section"] = "drafts"; }), false},
        {"time as text", Edit([](nlohmann::json& j) { j["taken_at"] = "1"; }), false},
        {"fractional time", Edit([](nlohmann::json& j) { j["taken_at"] = 1.5; }), false},
        {"time past int64",
         Edit([](nlohmann::json& j) { j["taken_at"] = std::numeric_limits<std::uint64_t>::max(); }),
         false},
        {"no base digest", Edit([](nlohmann::json& j) { j.erase("base_digest"); }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string content;
        if (const auto* edit = std::get_if<Edit>(&c.content)) {
            nlohmann::json doc = valid;
            (*edit)(doc);
            content = doc.dump();
        } else {
            content = std::get<std::string>(c.content);
        }
        write_file(victim_path, content);
        std::vector<StoredDraft> expected = {good};
        if (c.loads)
            expected.push_back(victim);
        std::ranges::sort(expected, {}, &StoredDraft::key);
        EXPECT_EQ(load_drafts(project_a), expected);
    }
}

TEST_F(DraftStore, OnlyFilesNamedForTheirDraftAreRead) {
    const StoredDraft draft = make_draft("fr", Section::Queue, "post.md", "kept");
    save(project_a, draft);
    const fs::path path = draft_path(project_a, draft.key);
    const std::string name = path.filename().string();
    const std::string copy = slurp(path);
    // A killed write leaves ".<name>.quilltide-tmp-XXXXXX" behind.
    const std::string temporary = "." + name + ".quilltide-tmp-abc123";
    ASSERT_TRUE(is_temporary_name(temporary));
    for (const std::string& stray :
         {temporary, name.substr(0, name.size() - 5) + "-copy.json", name + ".bak"})
        write_file(dir() / stray, copy);
    fs::create_directory(dir() / (name.substr(0, 17) + "dir.json"));

    EXPECT_EQ(load_drafts(project_a), std::vector{draft});

    remove_draft_leftovers();
    EXPECT_FALSE(fs::exists(dir() / temporary));
    EXPECT_EQ(slurp(path), copy);
}

TEST_F(DraftStore, FilesAndMadeDirectoriesAreOwnerOnly) {
    const StoredDraft draft = make_draft("fr", Section::Queue, "post.md", "private");
    save(project_a, draft);
    EXPECT_EQ(mode_of(draft_path(project_a, draft.key)), 0600u);
    for (const fs::path& made : {tmp / "state", tmp / "state" / "quilltide", dir()})
        EXPECT_EQ(mode_of(made), 0700u) << made;
}

TEST_F(DraftStore, LooserDirectoryIsLeftButTheFileIsOwnerOnly) {
    const StoredDraft draft = make_draft("fr", Section::Queue, "post.md", "private");
    const fs::path path = draft_path(project_a, draft.key);
    write_file(path, "stale");
    ::chmod(dir().c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    save(project_a, draft);
    EXPECT_EQ(mode_of(dir()), 0755u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(load_drafts(project_a), std::vector{draft});
}

TEST_F(DraftStore, UnusableStateDirectoryIsAnError) {
    write_file(tmp / "file", "not a directory");
    UserDirGuard xdg("XDG_STATE_HOME", tmp / "file");
    const StoredDraft draft = make_draft("fr", Section::Queue, "post.md", "x");
    const auto saved = save_draft(project_a, draft);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_TRUE(load_drafts(project_a).empty());
    EXPECT_TRUE(remove_draft(project_a, draft.key));
}

// Where a draft goes, said by the fresh process that saved it (its scratch folder is its own).
std::string where_a_draft_goes(const fs::path& tmp, const std::string& project,
                               const StoredDraft& draft) {
    std::string out = save_draft(project, draft) ? "saved" : "not saved";
    out += fs::is_regular_file(tmp / "home/.local/state/quilltide/drafts" /
                               draft_path(project, draft.key).filename())
               ? ", under the home"
               : ", not under the home";
    out += load_drafts(project) == std::vector{draft} ? ", read back" : ", not read back";
    if (fs::exists(tmp / "state"))
        out += ", in the state folder too";
    std::error_code ec;
    fs::remove_all(tmp, ec); // the child leaves without its destructors
    return out;
}

TEST(DraftsDir, WithoutXdgStateHomeUsesHome) {
    TempDir tmp;
    EnvGuard xdg("XDG_STATE_HOME", nullptr);
    EnvGuard home("HOME", (tmp / "home").c_str());
    const StoredDraft draft = make_draft("en", Section::Published, "post.md", "at home");
    EXPECT_IN_FRESH_PROCESS(where_a_draft_goes(tmp.path(), (tmp / "blog-a").string(), draft),
                            "saved, under the home, read back");
}
