#pragma once

// A provider's streamed reply, read event by event into the text it carries and the way it ended.

#include "api/sse.hpp"
#include "base/result.hpp"
#include "state/settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::api {

// How a reply ended: complete, or cut by the provider at the token limit.
enum class ReplyEnd { Complete, LengthLimit };

struct LlmReply {
    std::string text;
    ReplyEnd end = ReplyEnd::Complete;

    bool operator==(const LlmReply&) const = default;
};

class ReplyStream {
  public:
    explicit ReplyStream(state::LlmProvider provider) : provider_(provider) {}

    // Reads one chunk of the body; an error (an error event, a chunk that is not JSON) ends the
    // reply. Chunks after the end marker are ignored.
    [[nodiscard]] Result<void> feed(std::string_view bytes);

    // Its end marker arrived: nothing after it is read.
    [[nodiscard]] bool ended() const noexcept { return ended_; }

    // The text so far: what the non-streamed reply's text would begin with.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

    // At the end of the body: the reply, or why there is none (no end marker, no text block).
    [[nodiscard]] Result<LlmReply> finish() &&;

  private:
    Result<void> take(const SseEvent& event);
    Result<void> take_claude(const SseEvent& event);
    Result<void> take_deepseek(const SseEvent& event);

    state::LlmProvider provider_;
    SseParser parser_;
    std::string text_;
    bool ended_ = false;
    // Claude: the first content block is a text block. DeepSeek: the first choice carried text.
    bool has_text_ = false;
    std::optional<std::string> stop_reason_;
};

} // namespace quill::api
