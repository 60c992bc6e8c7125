#include "api/publish_journal.hpp"
#include "crash/campaign.hpp"
#include "crash/child.hpp"
#include "crash/io_shim.hpp"
#include "crash/world.hpp"

#include <cstdio>

namespace quill::crash {

namespace {

// More steps than any publication takes: the table ends when the operation outruns its kill.
constexpr int MAX_STEPS = 200;

// The publications killed at each step, with the title their interruption names.
struct Publication {
    Op op;
    const char* title;
};
const Publication PUBLICATIONS[] = {
    // clang-format off
    {{OpKind::Publish}, "P"},
    {{OpKind::Publish, false, true, true}, "P"},
    {{OpKind::Publish, true}, "L"},
    {{OpKind::Publish, true, true, true}, "L"},
    {{OpKind::Unpublish}, "U"},
    // clang-format on
};

// Whether the kill left the post, or its teaser, in both places.
bool left_in_both(const World& world, const Round& round, const Snapshot& killed) {
    const PublishedPlaces places = published_places(world, round.op);
    const auto published = killed.find(places.destination);
    if (published == killed.end() || published->second != round.published)
        return false;
    if (killed.contains(places.source))
        return true;
    if (places.source_teaser.empty())
        return false;
    const auto teaser = killed.find(places.source_teaser);
    const auto moved_teaser = killed.find(places.destination_teaser);
    return teaser != killed.end() && moved_teaser != killed.end() &&
           teaser->second == moved_teaser->second;
}

} // namespace

int run_step_kills(const std::filesystem::path& root) {
    World world{root, false, "2026-01-01"};
    use_world_environment(world);
    std::mt19937_64 random(11);
    int violations = 0;
    int cases = 0;
    std::printf("%-56s %5s %6s %s\n", "operation", "step", "when", "after the next start");
    for (const bool linked : {false, true}) {
        world.linked = linked;
        for (const auto& [op, title] : PUBLICATIONS) {
            const std::string notice = op.kind == OpKind::Unpublish
                                           ? api::interrupted_unpublication_notice(title)
                                           : api::interrupted_publication_notice(title);
            const std::string name = op.describe() + (linked ? ", symlinked files" : "");
            bool finished = false;
            for (int step = 1; step <= MAX_STEPS && !finished; ++step) {
                for (const bool after : {false, true}) {
                    const Round round = build_round(world, op, random);
                    const Snapshot before = snapshot(world.root);
                    std::optional<std::string> done;
                    {
                        Child child(world, round, [&] { kill_at_step(step, after); });
                        child.wait_started();
                        done = child.finish();
                    }
                    finished = finished || done.has_value();
                    const Snapshot killed = snapshot(world.root);
                    std::vector<std::string> problems =
                        check_round(world, before, killed, round.allowed, done);
                    const bool both = left_in_both(world, round, killed);
                    const std::vector<std::string> said = next_start(world);
                    const Snapshot restarted = snapshot(world.root);
                    for (auto& problem :
                         check_round(world, before, restarted, round.allowed, std::nullopt))
                        problems.push_back("after the next start: " + problem);
                    for (auto& problem : check_one_copy(world, round, restarted))
                        problems.push_back(std::move(problem));
                    for (auto& problem : check_lists(world))
                        problems.push_back(std::move(problem));
                    const std::vector<std::string> expected =
                        both ? std::vector<std::string>{notice} : std::vector<std::string>{};
                    if (said != expected)
                        problems.push_back(both ? "the interruption was not said"
                                                : "a notice without an interruption");
                    if (!next_start(world).empty())
                        problems.push_back("the notice came again at a second start");
                    ++cases;
                    std::printf("%-56s %5d %6s %s\n", name.c_str(), step,
                                after ? "after" : "before",
                                done   ? "finished"
                                : both ? "both copies: the source trashed, said once"
                                       : "one copy");
                    for (const auto& problem : problems)
                        std::printf("  VIOLATION %s\n", problem.c_str());
                    violations += static_cast<int>(problems.size());
                    if (finished)
                        break;
                }
            }
            if (!finished) {
                std::printf("  VIOLATION %s did not finish within %d steps\n", name.c_str(),
                            MAX_STEPS);
                ++violations;
            }
        }
    }
    std::printf("kill at each step: %d cases, %d violations\n", cases, violations);
    return violations == 0 ? 0 : 1;
}

} // namespace quill::crash
