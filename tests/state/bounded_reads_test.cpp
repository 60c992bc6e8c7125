#include "state/file_io.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"
#include "support/temp_dir.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

const std::string POST = "---\ntitle: Kept\n---\nText.\n";
const std::string TEASER = R"({"linkedin": "in", "twitter": "x"})";

// A file of `size` bytes that takes no room on disk.
void sparse_file(const fs::path& path, std::size_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
}

void unix_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof(addr.sun_path));
    path.native().copy(addr.sun_path, path.native().size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// One hostile file of each sort in `dir`, named `<prefix><case>.md`, with what it must list as.
// The teaser of "teased" is a link to /dev/urandom: the post is listed without teasers.
std::map<std::string, std::string> hostile_posts(const fs::path& dir, const std::string& prefix,
                                                 const fs::path& teasers) {
    fs::create_directories(dir);
    fs::create_symlink("/dev/zero", dir / (prefix + "zero.md"));
    EXPECT_EQ(::mkfifo((dir / (prefix + "fifo.md")).c_str(), 0600), 0);
    unix_socket(dir / (prefix + "socket.md"));
    sparse_file(dir / (prefix + "huge.md"), 17 * MIB);
    write_file(dir / (prefix + "latin1.md"), "---\ntitle: Caf\xe9\n---\n");
    write_file(dir / (prefix + "kept.md"), POST);
    // A link to a regular file inside the project reads as the file.
    write_file(dir / "elsewhere" / "target.txt", POST);
    fs::create_symlink("elsewhere/target.txt", dir / (prefix + "linked.md"));
    write_file(dir / (prefix + "teased.md"), POST);
    fs::create_directories(teasers);
    fs::create_symlink("/dev/urandom", teasers / (prefix + "teased.social.json"));
    write_file(teasers / (prefix + "kept.social.json"), TEASER);
    return {{prefix + "zero.md", "not a regular file"},
            {prefix + "fifo.md", "not a regular file"},
            {prefix + "socket.md", "not a regular file"},
            {prefix + "huge.md", "too large to open"},
            {prefix + "latin1.md", "not valid UTF-8 text"},
            {prefix + "kept.md", ""},
            {prefix + "linked.md", ""},
            {prefix + "teased.md", ""}};
}

void expect_listed(const std::vector<Post>& listed,
                   const std::map<std::string, std::string>& expected, const std::string& kept) {
    std::map<std::string, std::string> reasons;
    for (const Post& post : listed) {
        reasons[post.file_name] = post.unreadable;
        if (!post.unreadable.empty()) {
            EXPECT_EQ(post.content, "") << post.file_name;
            EXPECT_EQ(post.social, std::nullopt) << post.file_name;
        } else {
            EXPECT_EQ(post.title, "Kept") << post.file_name;
            EXPECT_EQ(post.body(), "Text.\n") << post.file_name;
        }
        if (post.file_name == kept) {
            EXPECT_EQ(post.social, (SocialPosts{"in", "x"}));
        } else {
            EXPECT_EQ(post.social, std::nullopt) << post.file_name;
        }
    }
    EXPECT_EQ(reasons, expected);
}

} // namespace

TEST(BoundedReads, EachKindReadsUpToItsLimitAndOnlyRegularFiles) {
    TempDir dir;
    write_file(dir / "at-limit", std::string(read_limit(ReadKind::Teaser), 'x'));
    sparse_file(dir / "over-limit", read_limit(ReadKind::Teaser) + 1);
    fs::create_symlink("at-limit", dir / "link");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path file;
        Links links;
        std::string refused; // empty: read whole
    };
    const Case cases[] = {
        {dir / "at-limit", Links::Follow, ""},
        {dir / "over-limit", Links::Follow, "too large to open"},
        {dir / "link", Links::Follow, ""},
        {dir / "link", Links::Refuse, "not a regular file"},
        {"/dev/zero", Links::Follow, "not a regular file"},
        {"/dev/urandom", Links::Follow, "not a regular file"},
        {dir / "folder", Links::Follow, "Is a directory (os error 21)"},
        {dir / "missing", Links::Follow, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto text = read_file_of(c.file, ReadKind::Teaser, c.links);
        if (c.refused.empty()) {
            ASSERT_TRUE(text.has_value()) << c.file << ": " << text.error().message;
            EXPECT_EQ(text->size(), read_limit(ReadKind::Teaser)) << c.file;
        } else {
            ASSERT_FALSE(text.has_value()) << c.file;
            EXPECT_EQ(text.error().message, c.refused) << c.file;
        }
    }
    // The same file is a post well within a post's limit.
    EXPECT_TRUE(read_file_of(dir / "over-limit", ReadKind::Post).has_value());
}

// Each hostile file is listed, at once, with why it shows no text; none blocks or is read whole.
TEST(BoundedReads, TheAppsOwnLayoutListsHostilePostsWithTheirReason) {
    TempDir dir;
    const fs::path queue = dir / "content/en/queue";
    fs::create_directories(dir / "content/en/blog");
    const auto expected = hostile_posts(queue, "", queue);
    const ProjectPosts posts = load_posts(dir.path().string());
    expect_listed(blog_list(posts, "en", Section::Queue), expected, "kept.md");

    // A file mended on its own reads as the whole read does.
    ProjectPosts mended = posts;
    for (const auto& [name, reason] : expected)
        EXPECT_TRUE(reload_post_file(mended, dir.path().string(),
                                     ProjectConfig::load(dir.path().string()), Family::Blog, name)
                        .empty())
            << name;
}

TEST(BoundedReads, AJekyllBlogListsHostilePostsWithTheirReason) {
    TempDir dir;
    write_file(dir / "_config.yml", "title: Hostile\n");
    const auto expected =
        hostile_posts(dir / "_posts", "2024-01-01-", dir / ".quilltide/teasers/_posts");
    std::map<std::string, std::string> listed_as;
    for (const auto& [name, reason] : expected)
        listed_as["_posts/" + name] = reason;
    const ProjectPosts posts = load_posts(dir.path().string());
    expect_listed(blog_list(posts, "en", Section::Published), listed_as,
                  "_posts/2024-01-01-kept.md");
    EXPECT_EQ(blog_list(posts, "en", Section::Published).front().title, "Fifo");
}

TEST(BoundedReads, AProjectFileThatCannotBeUsedIsNamedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string problem;
    };
    const std::string name = "quilltide.yaml cannot be used: ";
    const Case cases[] = {
        {"not parsing", [](const fs::path& f) { write_file(f, "site_name: a\nauthor: [b\n"); },
         name + "it is not valid YAML (line 3: end of sequence flow not found)"},
        {"not UTF-8", [](const fs::path& f) { write_file(f, "site_name: Caf\xe9\n"); },
         name + "it is not valid UTF-8 text"},
        {"too large", [](const fs::path& f) { sparse_file(f, 2 * MIB); },
         name + "it is too large to open"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         name + "it is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         name + "it is not a regular file"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); },
         name + "it cannot be read (Is a directory (os error 21))"},
        {"of another shape", [](const fs::path& f) { write_file(f, "- a list\n"); },
         name + "its settings are not of the kinds the app writes"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "content/en/queue");
        fs::create_directories(dir / "content/en/blog");
        const fs::path file = dir / "quilltide.yaml";
        c.make(file);
        const auto before = fs::symlink_status(file).type();
        const std::string text = fs::is_regular_file(fs::symlink_status(file)) ? slurp(file) : "";
        const LoadedProject loaded = load_project(dir.path().string());
        EXPECT_EQ(loaded.problem, c.problem) << c.name;
        EXPECT_FALSE(loaded.created) << c.name;
        EXPECT_EQ(fs::symlink_status(file).type(), before) << c.name;
        if (fs::is_regular_file(fs::symlink_status(file))) {
            EXPECT_EQ(slurp(file), text) << c.name;
        }
        // The posts are still read by the layout found.
        EXPECT_TRUE(loaded.config.content_paths.has_value()) << c.name;
    }
    // A generator's blog names the project file where the app keeps it.
    TempDir site;
    write_file(site / "_config.yml", "title: t\n");
    write_file(site / ".quilltide/quilltide.yaml", "a: [\n");
    EXPECT_TRUE(load_project(site.path().string())
                    .problem.starts_with(".quilltide/quilltide.yaml cannot be used: it is not "
                                         "valid YAML (line "));
}
