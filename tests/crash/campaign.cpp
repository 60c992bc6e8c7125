#include "crash/campaign.hpp"

#include "crash/child.hpp"
#include "crash/io_shim.hpp"
#include "crash/world.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace quill::crash {

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    int kills = 0;
    int cut_short = 0;
    int leftovers = 0;
    int violations = 0;
};

// Draws only the choices that the kind uses: a publish meets no earlier post half the time, and
// otherwise refuses or trashes it with equal chance.
Op random_op(std::mt19937_64& random) {
    Op op;
    op.kind = ALL_OPS[std::uniform_int_distribution<size_t>(0, std::size(ALL_OPS) - 1)(random)];
    auto coin = [&] { return std::uniform_int_distribution<int>(0, 1)(random) == 1; };
    if (op.kind == OpKind::Publish || op.kind == OpKind::Delete)
        op.linkedin = coin();
    if (op.kind == OpKind::Publish) {
        op.existing = coin();
        op.trash_existing = op.existing && coin();
    }
    return op;
}

void sleep_for(std::chrono::microseconds delay) {
    // For example, 1,500,000 us gives 1 s and 500,000,000 ns.
    timespec ts{static_cast<time_t>(delay.count() / 1'000'000),
                static_cast<long>(delay.count() % 1'000'000) * 1000};
    // An interrupted sleep leaves the remaining time in ts, so the next turn sleeps only for the
    // rest.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

// How long each operation usually takes here from start to end (its third quartile), so that
// most kills land inside it.
std::map<OpKind, std::chrono::microseconds> measure(World& world, std::mt19937_64& random,
                                                    bool slow) {
    std::map<OpKind, std::vector<std::chrono::microseconds>> took;
    for (int i = 0; i < 40; ++i) {
        Op op = random_op(random);
        Round round = build_round(world, op, random);
        Child child(world, round, [slow] { slow_writes(slow); });
        child.wait_started();
        // The clock starts after the child's first report, which keeps the fork out of the
        // measured time.
        const auto start = Clock::now();
        (void)child.finish();
        took[op.kind].push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    std::map<OpKind, std::chrono::microseconds> typical;
    for (auto& [kind, times] : took) {
        std::ranges::sort(times);
        // With 8 sorted times this takes index 6. A kind that was never drawn gets no entry.
        typical[kind] = times[times.size() * 3 / 4];
    }
    return typical;
}

void report(const std::vector<std::string>& problems, int round, const Op& op, bool linked,
            std::chrono::microseconds delay) {
    for (const auto& problem : problems)
        std::printf("VIOLATION kill %d, %s%s, after %lld us: %s\n", round, op.describe().c_str(),
                    linked ? ", symlinked files" : "", static_cast<long long>(delay.count()),
                    problem.c_str());
}

} // namespace

int run_kill_campaign(const std::filesystem::path& root, int kills, std::uint64_t seed) {
    World world{root, false, "2026-01-01"};
    use_world_environment(world);
    std::mt19937_64 random(seed);
    const std::map<OpKind, std::chrono::microseconds> typical[] = {measure(world, random, false),
                                                                   measure(world, random, true)};

    std::map<OpKind, Tally> tallies;
    for (int i = 0; i < kills; ++i) {
        const Op op = random_op(random);
        world.linked = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        const Round round = build_round(world, op, random);
        const Snapshot before = snapshot(root);
        // Every other round on a slow disk, where a save takes many write calls.
        const bool slow = i % 2 == 1;
        const auto& usual = typical[slow ? 1 : 0];
        const auto window =
            usual.contains(op.kind) ? usual.at(op.kind) * 3 / 2 : std::chrono::microseconds(2000);
        const std::chrono::microseconds delay(
            std::uniform_int_distribution<long long>(0, window.count())(random));

        Child child(world, round, [slow] { slow_writes(slow); });
        child.wait_started();
        sleep_for(delay);
        child.kill_now();
        const auto done = child.finish();

        Tally& tally = tallies[op.kind];
        ++tally.kills;
        if (!done)
            ++tally.cut_short;
        const Snapshot after = snapshot(root);
        auto problems = check_round(world, before, after, round.allowed, done);
        for (auto& problem : check_lists(world))
            problems.push_back(std::move(problem));
        if (!leftovers(after).empty())
            ++tally.leftovers;

        (void)next_start(world);
        const Snapshot restarted = snapshot(root);
        for (auto& problem : check_one_copy(world, round, restarted))
            problems.push_back("after the next start: " + problem);
        for (const auto& path : leftovers(restarted))
            problems.push_back("still there after the next start: " + path);
        for (auto& problem : check_round(world, before, restarted, round.allowed, std::nullopt))
            problems.push_back("after the next start: " + problem);

        report(problems, i, op, world.linked, delay);
        tally.violations += static_cast<int>(problems.size());
    }

    int total_kills = 0;
    int total_violations = 0;
    std::printf("%-20s %6s %10s %10s %10s %11s\n", "operation", "kills", "cut short", "finished",
                "leftovers", "violations");
    for (const auto& [kind, tally] : tallies) {
        std::printf("%-20s %6d %10d %10d %10d %11d\n", op_name(kind), tally.kills, tally.cut_short,
                    tally.kills - tally.cut_short, tally.leftovers, tally.violations);
        total_kills += tally.kills;
        total_violations += tally.violations;
    }
    std::printf("%d kills (seed %llu), %d violations\n", total_kills,
                static_cast<unsigned long long>(seed), total_violations);
    return total_violations == 0 ? 0 : 1;
}

} // namespace quill::crash
