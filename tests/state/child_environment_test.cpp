#include "state/child_environment.hpp"
#include "state/env_guard.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quill::state {
namespace {

using Env = std::vector<std::string>;

TEST(ChildEnvironment, LeavesOutTheKeysAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<const char*> parent;
        Env expected;
    };
    const std::vector<Case> cases = {
        {"both keys among others",
         {"PATH=/usr/bin", "ANTHROPIC_API_KEY=sk-ant-1", "HOME=/home/a", "DEEPSEEK_API_KEY=sk-2"},
         {"PATH=/usr/bin", "HOME=/home/a"}},
        {"an empty key is still a key", {"ANTHROPIC_API_KEY=", "LANG=C"}, {"LANG=C"}},
        {"a key twice (environ edited by hand)",
         {"DEEPSEEK_API_KEY=a", "X=1", "DEEPSEEK_API_KEY=b"},
         {"X=1"}},
        // Only the exact names: their neighbours, prefixes and look-alikes are not keys.
        {"near names stay",
         {"ANTHROPIC_API_KEY_FILE=/k", "ANTHROPIC_BASE_URL=https://x", "anthropic_api_key=a",
          "XDEEPSEEK_API_KEY=b", "ANTHROPIC_API_KE=c"},
         {"ANTHROPIC_API_KEY_FILE=/k", "ANTHROPIC_BASE_URL=https://x", "anthropic_api_key=a",
          "XDEEPSEEK_API_KEY=b", "ANTHROPIC_API_KE=c"}},
        {"a value holding '=' is kept whole", {"A=b=c", "ANTHROPIC_API_KEY=x=y"}, {"A=b=c"}},
        {"entries without a value are dropped", {"ANTHROPIC_API_KEY", "JUNK", "B=2"}, {"B=2"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> parent = c.parent;
        parent.push_back(nullptr);
        EXPECT_EQ(child_environment(parent.data()), c.expected);
    }
    EXPECT_EQ(child_environment(nullptr), Env{});
}

TEST(ChildEnvironment, ReadsTheAppsOwnEnvironment) {
    test::EnvGuard key("ANTHROPIC_API_KEY", "sk-ant-own");
    test::EnvGuard other("QUILL_CHILD_ENV_TEST", "own");
    const Env env = child_environment();
    EXPECT_NE(std::ranges::find(env, "QUILL_CHILD_ENV_TEST=own"), env.end());
    for (const auto& entry : env)
        EXPECT_FALSE(entry.starts_with("ANTHROPIC_API_KEY=")) << entry;
}

} // namespace
} // namespace quill::state
