#include "api/git.hpp"

#include "async/process.hpp"
#include "state/child_environment.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <utility>

namespace quill::api {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::milliseconds;

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

bool has_variable(const std::vector<std::string>& env, std::string_view name) {
    return std::ranges::any_of(env, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
}

void set_variable(std::vector<std::string>& env, std::string_view name, std::string_view value) {
    std::erase_if(env, [&](const std::string& entry) {
        return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
    });
    env.push_back(std::string(name) + "=" + std::string(value));
}

struct GitCall {
    std::string cwd;
    std::vector<std::string> args;
    Clock limit;
    std::string index_file{};
    // Reaches a remote: ssh must not ask either.
    bool network = false;
};

// What git wrote when it failed, else why it could not run or finish.
Error git_error(const GitCall& call, const async::ProcessOutcome& outcome) {
    const std::string verb = call.args.empty() ? "git" : "git " + call.args.front();
    switch (outcome.end) {
    case async::ProcessEnd::NotStarted:
        return Error{"Git was not found on PATH: " + outcome.error};
    case async::ProcessEnd::TimedOut:
        return Error{verb + " did not finish within " +
                     (call.limit.count() % 1000 == 0
                          ? std::to_string(call.limit.count() / 1000) + " s"
                          : std::to_string(call.limit.count()) + " ms") +
                     " and was stopped"};
    case async::ProcessEnd::Signalled:
        return Error{verb + " was killed by signal " + std::to_string(outcome.code)};
    case async::ProcessEnd::Exited:
        break;
    }
    std::string text = trim(outcome.errors);
    if (text.empty())
        text = trim(outcome.output);
    if (text.empty())
        text = verb + " failed (exit status " + std::to_string(outcome.code) + ")";
    return Error{text};
}

async::Task<async::ProcessOutcome> spawn_git(GitCall call) {
    async::ProcessSpec request{{"git"}, call.cwd, call.limit, state::child_environment()};
    request.argv.insert(request.argv.end(), call.args.begin(), call.args.end());
    request.capture_output = true;
    request.close_stdin = true;
    auto& env = request.environment;
    set_variable(env, "GIT_TERMINAL_PROMPT", "0");
    set_variable(env, "GCM_INTERACTIVE", "never");
    set_variable(env, "GIT_LITERAL_PATHSPECS", "1");
    // A refresh in the background must not hold the index lock against the user's own git.
    set_variable(env, "GIT_OPTIONAL_LOCKS", "0");
    if (call.index_file.empty())
        std::erase_if(env, [](const std::string& e) { return e.starts_with("GIT_INDEX_FILE="); });
    else
        set_variable(env, "GIT_INDEX_FILE", call.index_file);
    co_return co_await async::run_process(std::move(request));
}

async::Task<Result<std::string>> run_git(GitCall call) {
    if (call.network && !has_variable(state::child_environment(), "GIT_SSH_COMMAND") &&
        !has_variable(state::child_environment(), "GIT_SSH")) {
        // The user's own ssh command wins; without one, ssh never asks for a passphrase or host.
        GitCall query{call.cwd, {"config", "--get", "core.sshCommand"}, call.limit};
        auto asking = spawn_git(std::move(query));
        const async::ProcessOutcome configured = co_await std::move(asking);
        if (configured.end == async::ProcessEnd::NotStarted)
            co_return unexpected(git_error(call, configured));
        if (trim(configured.output).empty())
            call.args.insert(call.args.begin(), {"-c", "core.sshCommand=ssh -o BatchMode=yes"});
    }
    auto running = spawn_git(call);
    const async::ProcessOutcome outcome = co_await std::move(running);
    if (outcome.end != async::ProcessEnd::Exited || outcome.code != 0) {
        GitCall named = call;
        // Named by its command, not by the options put before it.
        if (named.args.size() > 2 && named.args.front() == "-c")
            named.args.erase(named.args.begin(), named.args.begin() + 2);
        co_return unexpected(git_error(named, outcome));
    }
    co_return outcome.output;
}

std::vector<std::string_view> split_nul(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\0');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

int to_int(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The path of a porcelain v2 entry: after `fields` space-separated fields.
std::string_view entry_path(std::string_view entry, int fields) {
    for (int i = 0; i < fields; ++i) {
        const auto space = entry.find(' ');
        if (space == std::string_view::npos)
            return {};
        entry.remove_prefix(space + 1);
    }
    return entry;
}

// Each entry's path with its two-letter state ("?" for untracked).
std::vector<std::pair<std::string, std::string>> status_entries(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto entries = split_nul(text);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view e = entries[i];
        if (e.size() < 2 || e[1] != ' ')
            continue;
        if (e[0] == '1')
            out.emplace_back(entry_path(e, 8), e.substr(2, 2));
        else if (e[0] == '2') {
            out.emplace_back(entry_path(e, 9), e.substr(2, 2));
            // The original path follows as an entry of its own.
            if (i + 1 < entries.size())
                out.emplace_back(entries[++i], "R-");
        } else if (e[0] == 'u')
            out.emplace_back(entry_path(e, 10), e.substr(2, 2));
        else if (e[0] == '?')
            out.emplace_back(e.substr(2), "?");
    }
    return out;
}

std::string file_stamp(const fs::path& file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0)
        return "gone";
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ino);
}

std::string plural(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

async::Task<Result<GitStatus>> status_at(std::string cwd, Clock limit) {
    auto running = run_git(
        {cwd, {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"}, limit});
    auto text = co_await std::move(running);
    if (!text)
        co_return unexpected(text.error());
    co_return parse_git_status(*text);
}

// The index file of one commit, removed whatever happens.
struct TemporaryIndex {
    std::string path;
    ~TemporaryIndex() {
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(path + ".lock", ec);
    }
};

} // namespace

GitStatus parse_git_status(std::string_view text) {
    GitStatus status;
    for (const std::string_view e : split_nul(text)) {
        if (e.starts_with("# branch.oid ")) {
            const auto oid = e.substr(13);
            status.commit = oid == "(initial)" ? "" : std::string(oid);
        } else if (e.starts_with("# branch.head ")) {
            const auto head = e.substr(14);
            status.branch = head == "(detached)" ? "" : std::string(head);
        } else if (e.starts_with("# branch.upstream ")) {
            status.upstream = std::string(e.substr(18));
        } else if (e.starts_with("# branch.ab ")) {
            const auto counts = e.substr(12);
            const auto space = counts.find(' ');
            if (space != std::string_view::npos && counts.size() > space + 2) {
                status.ahead = to_int(counts.substr(1, space - 1));
                status.behind = to_int(counts.substr(space + 2));
            }
        } else if (e.size() > 2 && e[1] == ' ' && std::string_view("12u?").contains(e[0])) {
            ++status.changes;
            if (e[0] == 'u')
                ++status.conflicts;
        }
    }
    return status;
}

std::string describe_git_status(const GitStatus& status) {
    std::vector<std::string> parts;
    parts.push_back(status.detached() ? "detached HEAD at " + status.commit.substr(0, 7)
                                      : status.branch);
    if (status.conflicts > 0)
        parts.push_back(plural(status.conflicts, "conflict", "conflicts"));
    if (status.changes > 0)
        parts.push_back(plural(status.changes, "change", "changes") + " not committed");
    if (status.ahead > 0)
        parts.push_back(plural(status.ahead, "commit", "commits") + " not pushed");
    if (status.behind > 0)
        parts.push_back("behind by " + std::to_string(status.behind));
    if (!status.detached() && status.upstream.empty())
        parts.push_back("no upstream");
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += " \u00B7 ";
        out += part;
    }
    return out;
}

std::optional<std::string> find_work_tree(std::string_view folder) {
    std::error_code ec;
    fs::path at = fs::absolute(fs::path(folder), ec);
    if (ec || folder.empty())
        return std::nullopt;
    for (;;) {
        if (fs::exists(at / ".git", ec))
            return at.string();
        if (!at.has_parent_path() || at.parent_path() == at)
            return std::nullopt;
        at = at.parent_path();
    }
}

std::string first_line(std::string_view text) {
    // Git puts "To <url>" or hints before what went wrong: the line that says it comes first.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        if (std::string line = trim(text.substr(at, end - at)); !line.empty())
            lines.push_back(std::move(line));
        at = end + 1;
    }
    for (const std::string_view mark : {"[rejected]", "[remote rejected]", "fatal:", "error:"})
        for (const auto& line : lines)
            if (line.find(mark) != std::string::npos)
                return line;
    return lines.empty() ? std::string() : lines.front();
}

async::Task<Result<GitStatus>> git_status(std::string folder, GitLimits limits) {
    auto running = status_at(std::move(folder), limits.local);
    co_return co_await std::move(running);
}

async::Task<Result<GitSnapshot>> git_snapshot(std::string folder, GitLimits limits) {
    auto finding = run_git({folder, {"rev-parse", "--show-toplevel"}, limits.local});
    auto top = co_await std::move(finding);
    if (!top)
        co_return unexpected(top.error());
    GitSnapshot snapshot{trim(*top), {}};
    auto listing = run_git(
        {snapshot.top, {"status", "--porcelain=v2", "-z", "--untracked-files=all"}, limits.local});
    auto text = co_await std::move(listing);
    if (!text)
        co_return unexpected(text.error());
    for (auto& [path, state] : status_entries(*text))
        snapshot.dirty[path] = state + " " + file_stamp(fs::path(snapshot.top) / path);
    co_return snapshot;
}

std::vector<std::string> changed_between(const GitSnapshot& before, const GitSnapshot& after) {
    std::vector<std::string> out;
    for (const auto& [path, state] : after.dirty) {
        const auto was = before.dirty.find(path);
        if (was == before.dirty.end() || was->second != state)
            out.push_back(path);
    }
    // Dirty before and clean after: changed back to what is committed, or committed meanwhile.
    for (const auto& [path, state] : before.dirty)
        if (!after.dirty.contains(path))
            out.push_back(path);
    std::ranges::sort(out);
    return out;
}

async::Task<Result<bool>> commit_paths(std::string top, std::vector<std::string> paths,
                                       std::string message, GitLimits limits) {
    if (paths.empty())
        co_return false;
    auto finding = run_git({top, {"rev-parse", "--absolute-git-dir"}, limits.local});
    auto git_dir = co_await std::move(finding);
    if (!git_dir)
        co_return unexpected(git_dir.error());
    std::random_device random;
    const TemporaryIndex index{trim(*git_dir) + "/quilltide-index-" + std::to_string(random())};

    auto head = run_git({top, {"rev-parse", "-q", "--verify", "HEAD"}, limits.local});
    const bool has_head = (co_await std::move(head)).has_value();
    if (has_head) {
        auto reading = run_git({top, {"read-tree", "HEAD"}, limits.local, index.path});
        auto read = co_await std::move(reading);
        if (!read)
            co_return unexpected(read.error());
    }
    // What differs from HEAD among the paths, untracked files included and ignored ones not.
    std::vector<std::string> args{
        "status", "--porcelain=v2", "-z", "--untracked-files=all", "--no-renames", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto listing = run_git({top, args, limits.local, index.path});
    auto listed = co_await std::move(listing);
    if (!listed)
        co_return unexpected(listed.error());
    std::vector<std::string> changed;
    for (auto& [path, state] : status_entries(*listed))
        changed.push_back(std::move(path));
    if (changed.empty())
        co_return false;

    std::vector<std::string> add{"add", "-A", "--"};
    add.insert(add.end(), changed.begin(), changed.end());
    auto adding = run_git({top, add, limits.local, index.path});
    auto added = co_await std::move(adding);
    if (!added)
        co_return unexpected(added.error());
    // The user's hooks run as in their terminal, with the network's limit: a hook may reach out.
    auto committing =
        run_git({top, {"commit", "-q", "--no-edit", "-m", message}, limits.network, index.path});
    auto committed = co_await std::move(committing);
    if (!committed)
        co_return unexpected(committed.error());
    // The user's index learns the committed state of these paths only.
    std::vector<std::string> reset{"reset", "-q", "--"};
    reset.insert(reset.end(), changed.begin(), changed.end());
    auto resetting = run_git({top, reset, limits.local});
    auto was_reset = co_await std::move(resetting);
    if (!was_reset)
        co_return unexpected(was_reset.error());
    co_return true;
}

async::Task<Result<void>> git_push(std::string folder, GitLimits limits) {
    auto reading = status_at(folder, limits.local);
    auto status = co_await std::move(reading);
    if (!status)
        co_return unexpected(status.error());
    if (status->detached())
        co_return fail("HEAD is detached (not on a branch): the commit is made, but there is no "
                       "branch to push");
    auto pushing = run_git({folder, {"push"}, limits.network, {}, true});
    auto pushed = co_await std::move(pushing);
    if (!pushed)
        co_return unexpected(pushed.error());
    co_return Result<void>{};
}

async::Task<Result<std::string>> git_sync(std::string folder, GitLimits limits) {
    auto reading = status_at(folder, limits.local);
    auto status = co_await std::move(reading);
    if (!status)
        co_return unexpected(status.error());
    if (status->detached())
        co_return fail("HEAD is detached (not on a branch): there is no branch to sync");
    if (status->upstream.empty())
        co_return fail("The branch " + status->branch + " has no upstream branch to sync with");
    auto fetching = run_git({folder, {"fetch", "--quiet"}, limits.network, {}, true});
    auto fetched = co_await std::move(fetching);
    if (!fetched)
        co_return unexpected(fetched.error());
    auto rereading = status_at(folder, limits.local);
    status = co_await std::move(rereading);
    if (!status)
        co_return unexpected(status.error());
    const int behind = status->behind;
    const int ahead = status->ahead;
    if (behind > 0 && ahead > 0)
        co_return fail(status->branch + " and " + status->upstream + " have diverged (" +
                       plural(ahead, "commit", "commits") + " here, " +
                       plural(behind, "commit", "commits") +
                       " there): merge or rebase them yourself");
    if (behind > 0) {
        auto merging = run_git({folder, {"merge", "--ff-only", "--quiet", "@{u}"}, limits.local});
        auto merged = co_await std::move(merging);
        if (!merged)
            co_return unexpected(merged.error());
    }
    if (ahead > 0) {
        auto pushing = run_git({folder, {"push"}, limits.network, {}, true});
        auto pushed = co_await std::move(pushing);
        if (!pushed)
            co_return unexpected(pushed.error());
    }
    if (behind == 0 && ahead == 0)
        co_return std::string("Up to date.");
    std::string said;
    if (behind > 0)
        said = "Pulled " + plural(behind, "commit", "commits");
    if (ahead > 0)
        said += (said.empty() ? "Pushed " : ", pushed ") + plural(ahead, "commit", "commits");
    co_return said + ".";
}

async::Task<Result<void>> commit_and_push(std::string top, std::vector<std::string> paths,
                                          std::string message, bool push, GitLimits limits) {
    auto committing = commit_paths(top, std::move(paths), std::move(message), limits);
    if (auto committed = co_await std::move(committing); !committed)
        co_return fail(committed.error().message);
    if (!push)
        co_return Result<void>{};
    auto pushing = git_push(std::move(top), limits);
    co_return co_await std::move(pushing);
}

async::Task<Result<void>> commit_since(GitSnapshot before, std::string message, bool push,
                                       GitLimits limits) {
    auto taking = git_snapshot(before.top, limits);
    auto after = co_await std::move(taking);
    if (!after)
        co_return fail(after.error().message);
    auto committing = commit_and_push(before.top, changed_between(before, *after),
                                      std::move(message), push, limits);
    co_return co_await std::move(committing);
}

} // namespace quill::api
