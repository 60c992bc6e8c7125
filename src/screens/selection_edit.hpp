#pragma once

// Editing a passage of the open post with the LLM: the editor reports the range asked about
// (Ctrl+J or its "Ask…" button), a menu says what to do with it, the reply streams in as a proposed
// replacement shown as a word diff, and "Accept" hands it back to the editor, which makes the
// change as one undoable edit of its own. Nothing here runs on a keystroke.

#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quill::screens {

enum class AskPhase { Menu, Streaming, Ready };

struct SelectionProposal {
    ui::SelectionReport range;
    AskPhase phase = AskPhase::Menu;
    std::string reply{};
    // The reply stopped at the provider's length limit.
    bool cut = false;
    bool operator==(const SelectionProposal&) const = default;
};

// The ask in progress, kept by the editor: its proposal, the editor's `data-replace` (the answer
// to the ask, {"id", "text"}; a text-less one lets it go), and the run's task.
struct SelectionAsk {
    ui::Signal<std::optional<SelectionProposal>> proposal;
    ui::Signal<std::string> answer;
    ui::TaskSlot* run = nullptr;
    bool operator==(const SelectionAsk&) const = default;
};

// A hook of the editor.
[[nodiscard]] SelectionAsk use_selection_ask(ui::Scope& scope);

// The editor's "ask" event: the menu opens for its range, or the status says there is nothing.
void take_ask(const SelectionAsk& ask, const ui::Event& event, ui::Signal<std::string> status);
// The editor's "askdrop" event: the text asked about was edited, so its proposal goes.
void drop_ask(const SelectionAsk& ask, const ui::Event& event, ui::Signal<std::string> status);
// Lets the ask go, without a change to the text.
void forget_ask(const SelectionAsk& ask);

// The menu, then the proposal, under the editor; nothing while no ask is open. `lang` is the
// post's language.
ui::Node SelectionPanel(ui::Scope& scope, SelectionAsk ask, ui::Signal<state::AppConfig> config,
                        ui::Signal<state::ProjectConfig> project, std::string lang,
                        ui::Signal<std::string> status);

inline constexpr std::string_view NOTHING_TO_ASK_TEXT =
    "Nothing to ask about: select some text or put the caret in a paragraph.";
inline constexpr std::string_view ASK_DROPPED_TEXT =
    "The text asked about was edited: the proposal was dropped.";
inline constexpr std::string_view ASK_STOPPED_TEXT = "Stopped. The text is unchanged.";

} // namespace quill::screens
