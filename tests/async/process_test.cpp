#include "async/process.hpp"
#include "async/task.hpp"
#include "state/env_guard.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

using namespace quill::async;
using namespace std::chrono_literals;
using quill::test::slurp;
using quill::test::TempDir;

namespace {

ProcessSpec shell(std::string script, std::chrono::milliseconds limit = 10s, std::string cwd = {}) {
    return ProcessSpec{{"/bin/sh", "-c", std::move(script)}, std::move(cwd), limit};
}

// Takes the request by value, so the coroutine's frame owns it for as long as the process runs.
Task<ProcessOutcome> run(ProcessSpec request) {
    co_return co_await run_process(std::move(request));
}

// Like run_until, for conditions that no main-loop source announces: a tick wakes the loop.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool ok = run_until(done, limit);
    // The tick asks to continue each time, so it would go on waking the loop after this call if it
    // weren't removed.
    g_source_remove(tick);
    return ok;
}

// Gone from the process table, or a zombie that some other parent has yet to reap.
bool is_dead(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return true;
    // The name in parentheses may itself hold blanks or ")", so the last ")" is the one to count
    // from. The state letter is two characters on: in "12 (sh) Z" the ")" is at 6 and the "Z" at
    // 8.
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
}

// Waits for the final newline, so a number that is only half written is never used. Gives 0 if
// none comes in time, which callers must check for.
pid_t read_pid(const std::filesystem::path& file) {
    pid_t pid = 0;
    poll_until([&] {
        const std::string text = slurp(file);
        if (text.empty() || text.back() != '\n')
            return false;
        pid = static_cast<pid_t>(std::stol(text));
        return true;
    });
    return pid;
}

// What the child writes to its standard error is kept, up to the limit, only when asked for.
TEST(RunProcess, KeepsTheStartOfTheErrorOutputWhenAsked) {
    ProcessSpec request = shell("echo out; echo first >&2; echo second >&2; exit 2");
    request.capture_output = true;
    const auto kept = block_on(run(request));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->end, ProcessEnd::Exited);
    EXPECT_EQ(kept->code, 2);
    EXPECT_EQ(kept->errors, "first\nsecond\n");

    request.argv.back() =
        "head -c " + std::to_string(MAX_CAPTURED + 10000) + " /dev/zero | tr '\\0' x >&2";
    EXPECT_EQ(block_on(run(request)).value().errors, std::string(MAX_CAPTURED, 'x'));

    request.capture_output = false;
    request.argv.back() = "echo passed through >&2";
    EXPECT_EQ(block_on(run(request)).value().errors, "");
}

TEST(RunProcess, ReportsTheExitStatus) {
    EXPECT_EQ(block_on(run(shell("exit 0"))), (ProcessOutcome{ProcessEnd::Exited, 0}));
    EXPECT_EQ(block_on(run(shell("exit 3"))), (ProcessOutcome{ProcessEnd::Exited, 3}));
    EXPECT_EQ(block_on(run(shell("kill -TERM $$"))), (ProcessOutcome{ProcessEnd::Signalled, 15}));
}

TEST(RunProcess, LooksUpThePathAndRunsInTheWorkingDirectory) {
    TempDir dir;
    // "sh" without a directory: found through PATH.
    auto outcome = block_on(run(ProcessSpec{{"sh", "-c", "pwd > where"}, dir.path().string()}));
    EXPECT_EQ(outcome, (ProcessOutcome{ProcessEnd::Exited, 0}));
    // The shell may print the path with symbolic links resolved, so the expected one is resolved
    // too.
    EXPECT_EQ(slurp(dir / "where"), std::filesystem::canonical(dir.path()).string() + "\n");
}

// Only what its ProcessSpec gives: a variable of the test's own environment does not get through.
TEST(RunProcess, TheChildGetsExactlyTheGivenEnvironment) {
    TempDir dir;
    quill::test::EnvGuard inherited("QUILL_PROCESS_TEST_INHERITED", "parent");
    ProcessSpec child{{"/bin/sh", "-c", "/usr/bin/env > seen"}, dir.path().string()};
    child.environment = {"ONE=1", "TWO=two words"};
    auto outcome = block_on(run(std::move(child)));
    EXPECT_EQ(outcome, (ProcessOutcome{ProcessEnd::Exited, 0}));
    const std::string seen = slurp(dir / "seen");
    EXPECT_NE(seen.find("ONE=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("TWO=two words\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("QUILL_PROCESS_TEST_INHERITED"), std::string::npos) << seen;
}

TEST(RunProcess, AMissingProgramIsNotStarted) {
    auto outcome = block_on(run(ProcessSpec{{"quill-no-such-program-here"}}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ProcessEnd::NotStarted);
    EXPECT_FALSE(outcome->error.empty());

    TempDir dir;
    // The shell itself exists here; a missing working directory alone must count as not started.
    outcome = block_on(run(shell("true", 10s, (dir / "missing").string())));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ProcessEnd::NotStarted);
}

TEST(RunProcess, KillsTheProcessGroupWhenTheTimeLimitPasses) {
    TempDir dir;
    const auto pids = dir / "pids";
    // The shell waits on a background child: both must go.
    auto outcome =
        block_on(run(shell("sleep 30 & echo $! > '" + pids.string() + "'; wait", 200ms)), 20s);
    EXPECT_EQ(outcome, (ProcessOutcome{ProcessEnd::TimedOut, 0}));
    const pid_t child = read_pid(pids);
    ASSERT_GT(child, 0);
    // The child sleeps for 30 seconds and the poll gives up after 5, so it can only pass if the
    // child was killed.
    EXPECT_TRUE(poll_until([&] { return is_dead(child); }));
}

TEST(RunProcess, CancellingKillsAndReapsTheChildAndResumesNothing) {
    TempDir dir;
    const auto pid_file = dir / "pid";
    bool resumed = false;
    // The flag is a parameter, not a capture: captures live in the lambda object, not in the
    // coroutine's frame.
    auto task = [](ProcessSpec request, bool& flag) -> Task<void> {
        co_await run_process(std::move(request));
        flag = true;
    };
    // "exec" turns the shell into the sleep, so the id in the file is that of our direct child.
    auto running =
        start(task(shell("echo $$ > '" + pid_file.string() + "'; exec sleep 30"), resumed));
    const pid_t pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    running.cancel();
    // Our own child: it leaves the process table only once we have reaped it.
    EXPECT_TRUE(
        run_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, 5s));
    // The condition is never true, so the loop runs for the full 100 ms and a late resumption
    // would have time to set the flag.
    run_until([] { return false; }, 100ms);
    EXPECT_FALSE(resumed);
}

} // namespace

TEST(RunProcessCapture, KeepsOutputAndErrorsBeyondAPipeBufferAndClosesInput) {
    ProcessSpec request = shell("head -c 200000 /dev/zero | tr '\\0' x; echo oops >&2; "
                                "read line && echo got; exit 4");
    request.capture_output = true;
    request.close_stdin = true;
    const auto outcome = block_on(run(std::move(request)));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, ProcessEnd::Exited);
    EXPECT_EQ(outcome->code, 4);
    EXPECT_EQ(outcome->output.size(), 200000u);
    EXPECT_EQ(outcome->output.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(outcome->errors, "oops\n");
}
