#pragma once

// What the two generation panels share about a streamed generation: the reply as it arrives (shown
// by the preview), the status texts, and the button that generates, stops, or offers the text of
// an interrupted reply.

#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quill::screens {

// A generation's reply, shown by the preview in the post's place while it arrives and after.
struct StreamView {
    std::string lang;
    std::string text;
    // Still arriving.
    bool live = true;
    // The teasers of a blog post, once complete.
    std::optional<state::SocialPosts> social;
    bool operator==(const StreamView&) const = default;
};

// Where a generation stands, as its panel draws it.
enum class RunPhase {
    Idle,
    Running,
    // Stopped, cut or failed with text received: the text waits for "Queue anyway" or "Discard".
    Interrupted,
};

// The shared signals of one family's generation: the panel writes them, the preview reads the
// view.
struct GenerationSignals {
    ui::Signal<RunPhase> phase;
    ui::Signal<std::optional<StreamView>> view;
    bool operator==(const GenerationSignals&) const = default;

    // The reply's text so far on show.
    void show_text(const std::string& text) const;
    // The reply stops arriving (its text stays on show).
    void end_view() const;
    // Stopped, cut or failed: with text received it waits for "Queue anyway" or "Discard", without
    // any the panel is idle again; `status` then says what happened.
    void interrupt(ui::Signal<std::string> status, std::string message) const;
    // The text of an interrupted reply is let go.
    void discard(ui::Signal<std::string> status) const;
};

[[nodiscard]] GenerationSignals make_generation_signals(ui::Scope& scope);

// Words of a text as a reader counts them: runs of characters between white space.
[[nodiscard]] std::size_t word_count(std::string_view text);

// "Waiting for Claude…"
[[nodiscard]] std::string waiting_status(state::LlmProvider provider);
// "Writing… 12 words"
[[nodiscard]] std::string writing_status(std::string_view text);
// "Writing social posts… 12 words"
[[nodiscard]] std::string writing_social_status(std::string_view text);
// After Stop, with what had arrived.
[[nodiscard]] std::string stopped_status(std::string_view text);
// A reply cut by the provider's token limit.
[[nodiscard]] std::string length_limit_status(std::string_view text);

// Why a project cannot generate at all: its folder's layout was not recognised.
inline constexpr std::string_view GENERATION_OFF_TEXT =
    "Generation is off: this folder's layout was not recognised, so there is nowhere to queue "
    "posts.";

// The generate button ("Generate & queue", disabled unless `can_generate`), the Stop button while
// running, or "Queue anyway" and "Discard" after an interruption. With `off_reason`, the generate
// button stays disabled and the reason is shown beside it.
struct GenerationButtons {
    RunPhase phase = RunPhase::Idle;
    bool can_generate = false;
    std::string_view off_reason{};
    std::function<void()> generate;
    std::function<void()> stop;
    std::function<void()> queue_anyway;
    std::function<void()> discard;
};
[[nodiscard]] ui::Node generation_buttons(GenerationButtons buttons);

// Escape inside a panel stops its running generation.
[[nodiscard]] ui::Prop stop_on_escape(ui::Signal<RunPhase> phase, std::function<void()> stop);

// The preview of a streamed reply: the meta row, the teasers once complete, then `body`.
[[nodiscard]] ui::Node stream_preview(const StreamView& view, ui::Node body,
                                      std::optional<ui::Node> social = std::nullopt);

} // namespace quill::screens
