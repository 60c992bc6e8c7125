/*
 * Builds the form's nodes from signals the panel owns and keeps no state of its own. Typing writes
 * a field's signal, and each call reads both signals back to fill the inputs and decide whether
 * generating is possible.
 */
#include "screens/generation_form.hpp"

#include "screens/screen_parts.hpp"

#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

enum class FieldKind { Line, Text };

ui::Node text_field(const FormField& field, FieldKind kind) {
    const bool multiline = kind == FieldKind::Text;
    // A copy for the input handler, which runs after `field` is gone.
    const ui::Signal<std::string> value = field.value;
    return el("div", {cls("field")},
              el("label", {ui::attr("for", std::string(field.text.id))}, field.text.label),
              el(multiline ? "textarea" : "input",
                 {ui::attr("id", std::string(field.text.id)),
                  ui::attr("placeholder", std::string(field.text.placeholder)),
                  ui::when(multiline, ui::attr("rows", "4")), ui::value(value.get()),
                  ui::on_input([value](const std::string& v) { value.set(v); })}));
}

} // namespace

ui::Node generation_form(const FormField& line, const FormField& text,
                         ui::Signal<std::string> language, const std::string& status,
                         ui::Signal<RunPhase> phase, GenerationButtons buttons,
                         const state::ProjectConfig* project) {
    buttons.phase = phase.get();
    // Emptiness is the whole test: "Reviora" in `line` with nothing in `text` gives false, while a
    // single space counts as filled.
    buttons.can_generate = !line.value.get().empty() && !text.value.get().empty();
    // Copies `stop` out before `buttons` is moved below, since the arguments of `el` may be
    // evaluated in any order.
    ui::Prop escape = stop_on_escape(phase, buttons.stop);
    return el(
        "div", {cls("form"), std::move(escape)}, text_field(line, FieldKind::Line),
        text_field(text, FieldKind::Text),
        el("div", {cls("field field-row")}, el("label", "Language"), lang_tabs(language, project)),
        status_line(status), generation_buttons(std::move(buttons)));
}

} // namespace quill::screens
