#pragma once

// A host client that only records what the host tells it (host tests without a runtime).

#include "ui/host.hpp"

#include <string>
#include <vector>

namespace quill::ui::testing {

struct RecordingClient final : HostClient {
    void page_message(std::string_view message) override { messages.emplace_back(message); }
    void batch_applied(bool ok) override { acks.push_back(ok); }
    void page_restarted() override { ++restarts; }

    std::vector<std::string> messages;
    std::vector<bool> acks;
    int restarts = 0;
};

} // namespace quill::ui::testing
