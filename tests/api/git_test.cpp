#include "api/git.hpp"
#include "async/task.hpp"
#include "support/temp_dir.hpp"

#include <arpa/inet.h>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quill::api;
using namespace std::chrono_literals;
using quill::test::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Runs a shell command in `dir` for the fixture; its output.
std::string sh(const fs::path& dir, const std::string& command) {
    const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << command << "\n" << out;
    return out;
}

template <typename T>
T wait(quill::async::Task<T> task, std::chrono::milliseconds limit = 30s) {
    auto done = quill::async::block_on(std::move(task), limit);
    EXPECT_TRUE(done.has_value()) << "did not finish";
    return std::move(*done);
}

// A bare remote, a clone of it with one commit pushed, and git's settings kept to the test.
class GitRepo : public ::testing::Test {
  protected:
    void SetUp() override {
        write(tmp / "gitconfig", "[user]\n\tname = Test\n\temail = test@example.com\n"
                                 "[init]\n\tdefaultBranch = main\n");
        setenv("GIT_CONFIG_GLOBAL", (tmp / "gitconfig").c_str(), 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        sh(tmp.path(), "git init -q --bare remote.git && git clone -q file://" +
                           (tmp / "remote.git").string() + " blog");
        write(blog / "content/fr/queue/a.md", "---\ntitle: A\n---\nA\n");
        write(blog / "notes.txt", "mine\n");
        write(blog / "staged.txt", "mine\n");
        sh(blog, "git add -A && git commit -q -m start && git push -q -u origin main");
    }

    std::string head_files() const {
        return sh(blog, "git show --no-renames --name-status --format= HEAD");
    }

    TempDir tmp;
    fs::path blog = tmp / "blog";
};

GitSnapshot snapshot(const fs::path& folder) {
    auto taken = wait(git_snapshot(folder.string()));
    EXPECT_TRUE(taken.has_value()) << taken.error().message;
    return taken.value_or(GitSnapshot{});
}

GitStatus status_of(const fs::path& folder) {
    auto status = wait(git_status(folder.string()));
    EXPECT_TRUE(status.has_value()) << status.error().message;
    return status.value_or(GitStatus{});
}

// Publishes a.md as the app does: it leaves the queue for the blog folder.
void publish_a(const fs::path& blog) {
    write(blog / "content/fr/blog/a.md", "---\ntitle: A\nstatus: published\n---\nA\n");
    fs::remove(blog / "content/fr/queue/a.md");
}

} // namespace

TEST(GitStatusText, ParsesPorcelainAndSaysWhatIsNotOnTheRemote) {
    using namespace std::string_literals;
    const std::string text = "# branch.oid 0123456789abcdef\0# branch.head main\0"
                             "# branch.upstream origin/main\0# branch.ab +1 -3\0"
                             "1 .M N... 100644 100644 100644 aa bb notes with space.txt\0"
                             "2 R. N... 100644 100644 100644 aa bb R100 new.md\0old.md\0"
                             "u UU N... 100644 100644 100644 100644 a b c both.md\0"
                             "? untracked.md\0"s;
    const GitStatus status = parse_git_status(text);
    EXPECT_EQ(status, (GitStatus{"main", "0123456789abcdef", "origin/main", 1, 3, 4, 1}));
    EXPECT_EQ(describe_git_status(status),
              "main \u00B7 1 conflict \u00B7 4 changes not committed \u00B7 1 commit not pushed "
              "\u00B7 behind by 3");

    const GitStatus detached =
        parse_git_status("# branch.oid 0123456789abcdef\0# branch.head (detached)\0"s);
    EXPECT_TRUE(detached.detached());
    EXPECT_EQ(describe_git_status(detached), "detached HEAD at 0123456");
    EXPECT_EQ(describe_git_status(
                  parse_git_status("# branch.oid (initial)\0# branch.head main\0? a\0? b\0"s)),
              "main \u00B7 2 changes not committed \u00B7 no upstream");
}

TEST(GitStatusText, TheLineThatSaysWhatWentWrong) {
    EXPECT_EQ(first_line("To file:///r.git\n ! [rejected]        main -> main (fetch first)\n"
                         "error: failed to push some refs to 'file:///r.git'\nhint: Updates\n"),
              "! [rejected]        main -> main (fetch first)");
    EXPECT_EQ(first_line("Cloning\nfatal: could not read Username\n"),
              "fatal: could not read Username");
    EXPECT_EQ(first_line("\n  refused by the hook\nsecond\n"), "refused by the hook");
}

TEST_F(GitRepo, CommitsExactlyWhatTheOperationChangedAndLeavesTheUsersChanges) {
    EXPECT_EQ(find_work_tree((blog / "content/fr").string()), blog.string());
    EXPECT_EQ(find_work_tree(tmp.path().string()), std::nullopt);
    // The user's own work: a change, a staged change, a new file, all left as they are.
    write(blog / "notes.txt", "mine, changed\n");
    write(blog / "staged.txt", "mine, staged\n");
    write(blog / "draft-of-mine.md", "x\n");
    sh(blog, "git add staged.txt");
    const GitSnapshot before = snapshot(blog);
    publish_a(blog);
    const GitSnapshot after = snapshot(blog);
    const auto changed = changed_between(before, after);
    EXPECT_EQ(changed, (std::vector<std::string>{"content/fr/blog/a.md", "content/fr/queue/a.md"}));

    auto committed = wait(commit_paths(after.top, changed, "Publish: A"));
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    EXPECT_TRUE(*committed);
    EXPECT_EQ(head_files(), "A\tcontent/fr/blog/a.md\nD\tcontent/fr/queue/a.md\n");
    EXPECT_EQ(sh(blog, "git log -1 --format=%s"), "Publish: A\n");
    EXPECT_EQ(sh(blog, "git status --porcelain"),
              " M notes.txt\nM  staged.txt\n?? draft-of-mine.md\n");
    EXPECT_EQ(status_of(blog).ahead, 1);

    // Nothing left to commit among those paths.
    auto again = wait(commit_paths(after.top, changed, "Publish: A"));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(*again);
}

TEST_F(GitRepo, AChangedFileThatWasAlreadyDirtyIsCommittedAndIgnoredFilesAreNot) {
    write(blog / "content/fr/queue/a.md", "edited by the user\n");
    write(blog / ".gitignore", "*.log\n");
    sh(blog, "git add .gitignore && git commit -q -m ignore");
    const GitSnapshot before = snapshot(blog);
    write(blog / "content/fr/queue/a.md", "saved by the app\n");
    write(blog / "content/fr/queue/a.log", "ignored\n");
    const auto changed = changed_between(before, snapshot(blog));
    EXPECT_EQ(changed, (std::vector<std::string>{"content/fr/queue/a.md"}));
    auto committed = wait(commit_paths(
        blog.string(), {"content/fr/queue/a.md", "content/fr/queue/a.log"}, "Save: A"));
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    EXPECT_EQ(head_files(), "M\tcontent/fr/queue/a.md\n");
}

TEST_F(GitRepo, AHookThatRefusesIsReportedAndNothingIsCommittedOrStaged) {
    write(blog / ".git/hooks/pre-commit",
          "#!/bin/sh\necho 'refused: no publishing on Fridays' >&2\nexit 1\n");
    fs::permissions(blog / ".git/hooks/pre-commit", fs::perms::owner_all);
    const std::string head = sh(blog, "git rev-parse HEAD");
    publish_a(blog);
    auto committed = wait(commit_paths(
        blog.string(), {"content/fr/blog/a.md", "content/fr/queue/a.md"}, "Publish: A"));
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(first_line(committed.error().message), "refused: no publishing on Fridays");
    EXPECT_EQ(sh(blog, "git rev-parse HEAD"), head);
    EXPECT_EQ(sh(blog, "git status --porcelain"),
              " D content/fr/queue/a.md\n?? content/fr/blog/\n");
    EXPECT_EQ(sh(blog, "ls .git | grep quilltide-index || true"), "");
}

TEST_F(GitRepo, ARemoteThatMovedAheadRejectsThePushAndSyncFastForwards) {
    sh(tmp.path(), "git clone -q file://" + (tmp / "remote.git").string() +
                       " other && cd other && echo b > b.md && git add b.md && "
                       "git commit -q -m b && git push -q");
    write(blog / "c.md", "c\n");
    sh(blog, "git add c.md && git commit -q -m c");
    auto pushed = wait(git_push(blog.string()));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_NE(first_line(pushed.error().message).find("[rejected]"), std::string::npos)
        << pushed.error().message;
    // Diverged: Sync neither merges nor rebases.
    auto diverged = wait(git_sync(blog.string()));
    ASSERT_FALSE(diverged.has_value());
    EXPECT_NE(diverged.error().message.find("diverged"), std::string::npos);
    EXPECT_EQ(sh(blog, "git log -1 --format=%s"), "c\n");

    sh(blog, "git reset -q --hard origin/main~0 && git log -1 --format=%s");
    write(blog / "notes.txt", "still mine\n");
    auto synced = wait(git_sync(blog.string()));
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    EXPECT_EQ(*synced, "Up to date.");
    sh(blog, "git reset -q --hard HEAD~1");
    write(blog / "notes.txt", "still mine\n");
    EXPECT_EQ(status_of(blog).behind, 1);
    synced = wait(git_sync(blog.string()));
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    EXPECT_EQ(*synced, "Pulled 1 commit.");
    EXPECT_TRUE(fs::exists(blog / "b.md"));
    EXPECT_EQ(sh(blog, "git status --porcelain"), " M notes.txt\n");

    publish_a(blog);
    auto committed = wait(commit_paths(
        blog.string(), {"content/fr/blog/a.md", "content/fr/queue/a.md"}, "Publish: A"));
    ASSERT_TRUE(committed.has_value());
    synced = wait(git_sync(blog.string()));
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    EXPECT_EQ(*synced, "Pushed 1 commit.");
    EXPECT_EQ(sh(tmp / "remote.git", "git log -1 --format=%s main"), "Publish: A\n");
}

TEST_F(GitRepo, ADetachedHeadCommitsButDoesNotPush) {
    sh(blog, "git checkout -q --detach");
    const GitStatus status = status_of(blog);
    EXPECT_TRUE(status.detached());
    publish_a(blog);
    auto committed = wait(commit_paths(
        blog.string(), {"content/fr/blog/a.md", "content/fr/queue/a.md"}, "Publish: A"));
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    auto pushed = wait(git_push(blog.string()));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_NE(pushed.error().message.find("HEAD is detached"), std::string::npos);
    auto synced = wait(git_sync(blog.string()));
    ASSERT_FALSE(synced.has_value());
    EXPECT_NE(synced.error().message.find("HEAD is detached"), std::string::npos);
}

TEST_F(GitRepo, NoGitOnPathIsSaid) {
    const std::string path = getenv("PATH");
    fs::create_directories(tmp / "empty-bin");
    setenv("PATH", (tmp / "empty-bin").c_str(), 1);
    auto status = wait(git_status(blog.string()));
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(status.error().message.starts_with("Git was not found on PATH"))
        << status.error().message;
}

TEST_F(GitRepo, ARemoteThatNeverAnswersIsStoppedAtTheTimeLimit) {
    // It accepts (the kernel does, from the backlog) and never says a word.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    sh(blog, "git remote set-url origin git://127.0.0.1:" +
                 std::to_string(ntohs(address.sin_port)) + "/remote.git");
    write(blog / "c.md", "c\n");
    sh(blog, "git add c.md && git commit -q -m c");
    const GitLimits limits{.local = 10s, .network = 500ms};
    auto pushed = wait(git_push(blog.string(), limits));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error().message, "git push did not finish within 500 ms and was stopped");
    auto synced = wait(git_sync(blog.string(), limits));
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().message, "git fetch did not finish within 500 ms and was stopped");
    close(listener);
}

TEST_F(GitRepo, PushesAndSyncsThroughALoopbackGitDaemon) {
    int port = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        close(probe);
    }
    const pid_t daemon = fork();
    if (daemon == 0) {
        const std::string base = "--base-path=" + tmp.path().string();
        const std::string listen_port = "--port=" + std::to_string(port);
        execlp("git", "git", "daemon", "--reuseaddr", "--export-all", "--enable=receive-pack",
               base.c_str(), "--listen=127.0.0.1", listen_port.c_str(), tmp.path().c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string url = "git://127.0.0.1:" + std::to_string(port) + "/remote.git";
    sh(blog, "git remote set-url origin " + url);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = std::system(("git ls-remote -q " + url + " >/dev/null 2>&1").c_str()) == 0;
        if (!ready)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(ready);
    publish_a(blog);
    auto committed = wait(commit_paths(
        blog.string(), {"content/fr/blog/a.md", "content/fr/queue/a.md"}, "Publish: A"));
    ASSERT_TRUE(committed.has_value());
    auto pushed = wait(git_push(blog.string()));
    EXPECT_TRUE(pushed.has_value()) << pushed.error().message;
    EXPECT_EQ(status_of(blog).ahead, 0);
    sh(tmp.path(), "git clone -q " + url +
                       " other && cd other && echo b > b.md && git add b.md && "
                       "git commit -q -m b && git push -q");
    auto synced = wait(git_sync(blog.string()));
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    EXPECT_EQ(*synced, "Pulled 1 commit.");
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
}
