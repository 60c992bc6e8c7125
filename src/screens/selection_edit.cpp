#include "screens/selection_edit.hpp"

#include "api/generation.hpp"
#include "base/text.hpp"
#include "screens/generation_run.hpp"
#include "screens/screen_parts.hpp"
#include "screens/word_diff.hpp"
#include "state/language_names.hpp"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

std::string answer_json(std::uint64_t id, const std::optional<std::string>& text) {
    nlohmann::json out{{"id", id}, {"text", nullptr}};
    if (text)
        out["text"] = *text;
    return out.dump();
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The reply in the selection's place: the white space around the selection stays, whatever
// the model put around its text.
std::string replacement(std::string_view selection, std::string_view reply) {
    std::size_t lead = 0;
    while (lead < selection.size() && is_space(selection[lead]))
        ++lead;
    std::size_t trail = 0;
    while (trail < selection.size() - lead && is_space(selection[selection.size() - 1 - trail]))
        ++trail;
    std::string out(selection.substr(0, lead));
    out += trim_unicode_space(reply);
    out += selection.substr(selection.size() - trail);
    return out;
}

// The editor forgets the range and the proposal goes; the run is over or cancelled already.
void let_go(const SelectionAsk& ask) {
    if (const auto& p = ask.proposal.peek()) {
        ask.answer.set(answer_json(p->range.id, std::nullopt));
        ask.proposal.set(std::nullopt);
    }
}

ui::Task<void> run_ask(SelectionAsk ask, GenerationStart start, state::ProjectConfig project,
                       api::SelectionEdit edit, ui::Signal<std::string> status) {
    const std::uint64_t id = ask.proposal.peek()->range.id;
    api::TextSink on_text = [ask, id](const std::string& text) {
        ask.proposal.update([&](std::optional<SelectionProposal>& p) {
            if (p && p->range.id == id)
                p->reply = text;
        });
    };
    auto request = api::edit_selection(start.key, start.provider, std::move(project),
                                       std::move(edit), std::move(on_text));
    auto reply = co_await std::move(request);
    if (!reply) {
        // Not forget_ask: a task may not cancel itself.
        let_go(ask);
        status.set(error_status(reply.error().message));
        co_return;
    }
    ask.proposal.update([&](std::optional<SelectionProposal>& p) {
        if (!p || p->range.id != id)
            return;
        p->reply = reply->text;
        p->phase = AskPhase::Ready;
        p->cut = reply->end == api::ReplyEnd::LengthLimit;
    });
}

void start_ask(const SelectionAsk& ask, const ui::Signal<state::AppConfig>& config,
               const ui::Signal<state::ProjectConfig>& project, api::SelectionEdit edit,
               ui::Signal<std::string> status) {
    const auto& proposal = ask.proposal.peek();
    if (!proposal || proposal->phase != AskPhase::Menu)
        return;
    auto start = start_generation(config.peek(), false, status);
    if (!start)
        return;
    edit.text = proposal->range.text;
    ask.proposal.update(
        [](std::optional<SelectionProposal>& p) { p->phase = AskPhase::Streaming; });
    status.set("");
    ask.run->start([ask, start = std::move(*start), project = project.peek(),
                    edit = std::move(edit), status]() mutable {
        return run_ask(ask, std::move(start), std::move(project), std::move(edit), status);
    });
}

// What Accept would put in, against what is there.
ui::Node diff_view(const SelectionProposal& p) {
    std::vector<ui::Node> pieces;
    for (auto& piece : word_diff(p.range.text, replacement(p.range.text, p.reply))) {
        switch (piece.kind) {
        case DiffKind::Same:
            pieces.push_back(ui::text(std::move(piece.text)));
            break;
        case DiffKind::Removed:
            pieces.push_back(el("del", {cls("diff-del")}, std::move(piece.text)));
            break;
        case DiffKind::Added:
            pieces.push_back(el("ins", {cls("diff-ins")}, std::move(piece.text)));
            break;
        }
    }
    return el("div", {cls("ask-diff"), ui::attr("aria-label", "Proposed replacement")},
              std::move(pieces));
}

} // namespace

SelectionAsk use_selection_ask(ui::Scope& s) {
    return SelectionAsk{s.use_signal(std::optional<SelectionProposal>{}),
                        s.use_signal(std::string()),
                        &s.use_hook([&] { return ui::TaskSlot(s.task_owner()); })};
}

void forget_ask(const SelectionAsk& ask) {
    ask.run->cancel();
    let_go(ask);
}

void take_ask(const SelectionAsk& ask, const ui::Event& event, ui::Signal<std::string> status) {
    if (!event.selection)
        return;
    forget_ask(ask);
    if (trim_unicode_space(event.selection->text).empty()) {
        ask.answer.set(answer_json(event.selection->id, std::nullopt));
        status.set(std::string(NOTHING_TO_ASK_TEXT));
        return;
    }
    status.set("");
    ask.proposal.set(SelectionProposal{*event.selection});
}

void drop_ask(const SelectionAsk& ask, const ui::Event& event, ui::Signal<std::string> status) {
    const auto& p = ask.proposal.peek();
    if (!event.selection || !p || p->range.id != event.selection->id)
        return;
    ask.run->cancel();
    ask.proposal.set(std::nullopt);
    status.set(std::string(ASK_DROPPED_TEXT));
}

ui::Node SelectionPanel(ui::Scope& s, SelectionAsk ask, ui::Signal<state::AppConfig> config,
                        ui::Signal<state::ProjectConfig> project, std::string lang,
                        ui::Signal<std::string> status) {
    const auto& proposal = ask.proposal.get();
    // The free instruction as typed: key events carry no field value.
    const ui::Signal<std::string> typed = s.use_signal(std::string());
    if (!proposal)
        return ui::none();
    const std::string round = std::to_string(proposal->range.id);
    auto action = [=](api::SelectionAction a, std::string target = {}) {
        return [=] {
            start_ask(ask, config, project,
                      api::SelectionEdit{a, {}, target.empty() ? lang : target, {}}, status);
        };
    };
    auto close = [ask] { forget_ask(ask); };

    if (proposal->phase == AskPhase::Menu) {
        std::vector<ui::Node> items;
        auto item = [&](std::string label, std::function<void()> run, bool first = false) {
            items.push_back(el("button",
                               {cls("btn-small ask-action"), ui::on_click(std::move(run)),
                                ui::when(first, ui::attr("data-focus", "ask-" + round))},
                               std::move(label)));
        };
        item("Rewrite", action(api::SelectionAction::Rewrite), true);
        item("Shorten", action(api::SelectionAction::Shorten));
        item("Expand", action(api::SelectionAction::Expand));
        item("Fix grammar and spelling", action(api::SelectionAction::FixGrammar));
        for (const std::string& other : tab_languages(&project.get()))
            if (other != lang)
                item("Translate to " + state::language_name(other),
                     action(api::SelectionAction::Translate, other));
        auto instruction = [=] {
            const std::string said = typed.peek();
            if (trim_unicode_space(said).empty())
                return;
            typed.set(std::string());
            start_ask(ask, config, project,
                      api::SelectionEdit{api::SelectionAction::Instruction, said, lang, {}},
                      status);
        };
        return el(
            "div",
            {cls("ask-panel"), ui::attr("role", "dialog"),
             ui::attr("aria-label", "Ask about the selection"),
             ui::on("keydown", [close](ui::Event&) { close(); }, {.keys = {"Escape"}})},
            el("div", {cls("ask-menu"), ui::attr("role", "group")}, std::move(items)),
            el("input", {cls("ask-instruction"), ui::attr("placeholder", "Or say what to change…"),
                         ui::attr("aria-label", "Instruction"), ui::value(typed.get()),
                         ui::on_input([typed](const std::string& v) { typed.set(v); }),
                         ui::on("keydown", [instruction](ui::Event&) { instruction(); },
                                {.prevent_default = true, .keys = {"Enter"}})}),
            el("div", {cls("ask-buttons")},
               el("button", {cls("btn-small ask-cancel"), ui::on_click(close)}, "Cancel")));
    }

    const bool ready = proposal->phase == AskPhase::Ready;
    const SelectionProposal shown = *proposal;
    auto accept = [ask] {
        const auto& p = ask.proposal.peek();
        if (!p || p->phase != AskPhase::Ready)
            return;
        ask.answer.set(answer_json(p->range.id, replacement(p->range.text, p->reply)));
        ask.proposal.set(std::nullopt);
    };
    auto reject = [ask] { forget_ask(ask); };
    auto stop = [ask, status] {
        forget_ask(ask);
        status.set(std::string(ASK_STOPPED_TEXT));
    };
    std::string line = !ready ? proposal->reply.empty() ? waiting_status(config.get().provider)
                                                        : writing_status(proposal->reply)
                       : proposal->cut ? "Cut at the length limit. Enter accepts, Escape rejects."
                                       : "Enter accepts, Escape rejects.";
    return el(
        "div",
        {cls("ask-panel"), ui::attr("role", "dialog"),
         ui::attr("aria-label", "Proposed replacement"),
         ready ? ui::on("keydown",
                        [accept, reject](ui::Event& e) { e.key == "Enter" ? accept() : reject(); },
                        {.prevent_default = true, .keys = {"Enter", "Escape"}})
               : ui::on("keydown", [stop](ui::Event&) { stop(); }, {.keys = {"Escape"}})},
        diff_view(shown).key("diff"),
        el("p", {cls("ask-status"), ui::attr("role", "status")}, line).key("status"),
        ready ? el("div", {cls("ask-buttons")},
                   el("button",
                      {cls("btn-primary ask-accept"), ui::attr("data-focus", "accept-" + round),
                       ui::on_click(accept)},
                      "Accept"),
                   el("button",
                      {cls("btn-small ask-reject"), ui::on_click(reject),
                       // Enter on Reject is a click on it, not the panel's Accept.
                       ui::on("keydown",
                              [reject](ui::Event& e) {
                                  e.stop_propagation();
                                  reject();
                              },
                              {.prevent_default = true, .keys = {"Enter"}})},
                      "Reject"))
                    .key("ready")
              : el("div", {cls("ask-buttons")},
                   el("button",
                      {cls("btn-small ask-stop"), ui::attr("data-focus", "stop-" + round),
                       ui::on_click(stop)},
                      "Stop"))
                    .key("streaming"));
}

} // namespace quill::screens
