#pragma once

// Shared bits of the UI toolkit tests: a mounted runtime on a headless host.

#include "ui/testing/headless_host.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quill::ui::testing {

// What the components under test did, shared with the test through a property (shared_ptr
// compares by identity, so it never makes properties differ).
using Log = std::shared_ptr<std::vector<std::string>>;

inline Log make_log() {
    return std::make_shared<std::vector<std::string>>();
}

class UiTest : public ::testing::Test {
  protected:
    // Runs the main loop until the runtime has flushed and the page holds what C++ holds.
    void settle() {
        ASSERT_TRUE(run_until([&] { return runtime.settled(); }));
    }

    std::vector<std::string> texts(std::string_view selector) const {
        std::vector<std::string> out;
        for (NodeId id : host.query_all(selector))
            out.push_back(host.text(id));
        return out;
    }

    NodeId one(std::string_view selector) const {
        auto all = host.query_all(selector);
        EXPECT_EQ(all.size(), 1u) << selector;
        return all.empty() ? NodeId(-1) : all.front();
    }

    HeadlessHost host;
    Runtime runtime{host};
};

} // namespace quill::ui::testing
