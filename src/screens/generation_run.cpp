#include "screens/generation_run.hpp"

#include "screens/preview_parts.hpp"

#include <cctype>
#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;

GenerationSignals make_generation_signals(ui::Scope& s) {
    return {s.use_signal(RunPhase::Idle), s.use_signal(std::optional<StreamView>{})};
}

// `text` is the whole reply so far, not the newest piece, so it replaces what was shown. With no
// view open it is dropped.
void GenerationSignals::show_text(const std::string& text) const {
    view.update([&](std::optional<StreamView>& shown) {
        if (shown)
            shown->text = text;
    });
}

void GenerationSignals::end_view() const {
    view.update([](std::optional<StreamView>& shown) {
        if (shown)
            shown->live = false;
    });
}

void GenerationSignals::interrupt(ui::Signal<std::string> status, std::string message) const {
    end_view();
    // A missing view counts as no text. With "Hello" received the view stays and the phase becomes
    // Interrupted; with nothing received the view is removed, so the preview isn't left holding an
    // empty reply, and the phase is Idle.
    const bool has_text = view.peek() && !view.peek()->text.empty();
    if (!has_text)
        view.set(std::nullopt);
    phase.set(has_text ? RunPhase::Interrupted : RunPhase::Idle);
    status.set(std::move(message));
}

void GenerationSignals::discard(ui::Signal<std::string> status) const {
    view.set(std::nullopt);
    phase.set(RunPhase::Idle);
    status.set("");
}

std::size_t word_count(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    // Markdown's marks ("#", "-", "---") are not words; any letter, digit or non-ASCII
    // character makes one.
    auto is_wordy = [](char c) {
        // `std::isalnum` is undefined for negative values, which a plain char may hold for bytes
        // from 0x80 up.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || std::isalnum(u);
    };
    std::size_t words = 0;
    bool in_run = false;
    bool counted = false;
    // `counted` lets a run add one word, at its first wordy character. In "- two-part" the first
    // dash opens a run that adds nothing, "t" adds one, and the inner dash doesn't end the run, so
    // the result is 1.
    for (char c : text) {
        if (is_space(c)) {
            in_run = false;
            continue;
        }
        if (!in_run)
            counted = false;
        in_run = true;
        if (!counted && is_wordy(c)) {
            ++words;
            counted = true;
        }
    }
    return words;
}

namespace {

std::string words_text(std::string_view text) {
    const std::size_t n = word_count(text);
    return std::to_string(n) + (n == 1 ? " word" : " words");
}

} // namespace

std::string waiting_status(state::LlmProvider provider) {
    return "Waiting for " + std::string(state::provider_name(provider)) + "\u2026";
}

std::string writing_status(std::string_view text) {
    return "Writing\u2026 " + words_text(text);
}

std::string writing_social_status(std::string_view text) {
    return "Writing social posts\u2026 " + words_text(text);
}

std::string stopped_status(std::string_view text) {
    return "Stopped after " + words_text(text) + ". Nothing was saved.";
}

std::string length_limit_status(std::string_view text) {
    return "Stopped at the length limit after " + words_text(text) + ". Nothing was saved.";
}

namespace {

constexpr std::string_view GENERATION_OFF_ID = "generation-off";

// One keyed child per phase: a click the page sent on Generate never reaches the Stop that took
// its place (a double click would stop what it started), and the newcomer takes the focus.
ui::Node phase_control(GenerationButtons& b) {
    switch (b.phase) {
    case RunPhase::Running:
        return el("button",
                  {cls("btn-primary btn-generate btn-stop"), ui::attr("data-focus-heir", ""),
                   ui::attr("aria-keyshortcuts", "Escape"), ui::attr("title", "Stop (Escape)"),
                   ui::on_click(std::move(b.stop))},
                  "Stop")
            .key("stop");
    case RunPhase::Interrupted:
        return el("div",
                  {cls("generation-choice"), ui::attr("role", "group"),
                   ui::attr("aria-label", "Unfinished text")},
                  el("button",
                     {cls("btn-primary btn-queue-anyway"), ui::attr("data-focus-heir", ""),
                      ui::on_click(std::move(b.queue_anyway))},
                     "Queue anyway"),
                  el("button", {cls("btn-small btn-discard"), ui::on_click(std::move(b.discard))},
                     "Discard"))
            .key("choice");
    case RunPhase::Idle:
        break;
    }
    const bool off = !b.off_reason.empty();
    return el("button",
              {cls("btn-primary btn-generate"), ui::attr("data-focus-heir", ""),
               ui::disabled(off || !b.can_generate),
               ui::when(off, ui::attr("aria-describedby", std::string(GENERATION_OFF_ID))),
               ui::on_click(std::move(b.generate))},
              "Generate & queue")
        .key("generate");
}

} // namespace

ui::Node generation_buttons(GenerationButtons b) {
    std::vector<ui::Node> children;
    children.push_back(phase_control(b));
    if (!b.off_reason.empty())
        children.push_back(
            el("p", {cls("generation-off"), ui::attr("id", std::string(GENERATION_OFF_ID))},
               std::string(b.off_reason))
                .key("off"));
    return el("div", {cls("generation-actions")}, std::move(children));
}

ui::Prop stop_on_escape(ui::Signal<RunPhase> phase, std::function<void()> stop) {
    return ui::on("keydown",
                  [phase, stop = std::move(stop)](ui::Event&) {
                      // The phase is read at the key press, not when the form was drawn. A
                      // finished run leaves its text in the view with the phase Idle, so without
                      // this test Escape would reach `interrupt` and offer an already queued text
                      // again.
                      if (phase.peek() == RunPhase::Running)
                          stop();
                  },
                  {.keys = {"Escape"}});
}

// `live` drives the styling, the busy state and `data-follow-end` together, so `end_view` ends all
// three at the next render.
ui::Node stream_preview(const StreamView& view, ui::Node body, std::optional<ui::Node> social) {
    return el("div",
              {cls(view.live ? "panel panel-right preview-streaming" : "panel panel-right"),
               ui::attr("data-region", "preview"), ui::attr("tabindex", "0"),
               ui::attr("role", "region"), ui::attr("aria-label", "Preview"),
               ui::attr("aria-busy", view.live ? "true" : "false"),
               ui::when(view.live, ui::attr("data-follow-end", ""))},
              preview_meta(view.lang, "", "draft"), std::move(social), std::move(body));
}

} // namespace quill::screens
