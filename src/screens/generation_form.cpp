#include "screens/generation_form.hpp"

#include "screens/screen_parts.hpp"

#include <algorithm>
#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

struct LanguagePlaceholders {
    std::string_view lang;
    FormPlaceholders texts;
};

// English first: the fallback.
constexpr LanguagePlaceholders PLACEHOLDERS[] = {
    {"en",
     {"What we learned this year", "The main idea, who it is for, what readers take away...",
      "e.g. Our new release \u2014 what changes",
      "What problem it solves, what stands out, who it is for..."}},
    {"fr",
     {"Ce que nous avons appris cette ann\u00e9e",
      "L'id\u00e9e principale, \u00e0 qui elle s'adresse, ce que le lecteur en retient...",
      "ex. Notre nouvelle version \u2014 ce qui change",
      "Le probl\u00e8me r\u00e9solu, le point fort, \u00e0 qui cela s'adresse..."}},
    {"de",
     {"Was wir in diesem Jahr gelernt haben",
      "Der Kerngedanke, f\u00fcr wen er ist, was die Leser mitnehmen...",
      "z. B. Unsere neue Version \u2014 was sich \u00e4ndert",
      "Welches Problem es l\u00f6st, was heraussticht, f\u00fcr wen es ist..."}},
    {"es",
     {"Lo que aprendimos este a\u00f1o",
      "La idea principal, a qui\u00e9n va dirigida, qu\u00e9 se lleva el lector...",
      "p. ej. Nuestra nueva versi\u00f3n \u2014 qu\u00e9 cambia",
      "Qu\u00e9 problema resuelve, qu\u00e9 destaca, para qui\u00e9n es..."}},
    {"pt",
     {"O que aprendemos este ano", "A ideia principal, para quem \u00e9, o que o leitor leva...",
      "ex. A nossa nova vers\u00e3o \u2014 o que muda",
      "Que problema resolve, o que se destaca, para quem \u00e9..."}},
    {"it",
     {"Cosa abbiamo imparato quest'anno",
      "L'idea principale, a chi si rivolge, cosa resta al lettore...",
      "es. La nostra nuova versione \u2014 cosa cambia",
      "Quale problema risolve, cosa spicca, a chi \u00e8 rivolto..."}},
    {"nl",
     {"Wat we dit jaar hebben geleerd", "Het hoofdidee, voor wie het is, wat de lezer onthoudt...",
      "bijv. Onze nieuwe versie \u2014 wat er verandert",
      "Welk probleem het oplost, wat opvalt, voor wie het is..."}},
    {"zh",
     {"\u6211\u4eec\u4eca\u5e74\u5b66\u5230\u4e86\u4ec0\u4e48",
      "\u6838\u5fc3\u89c2\u70b9\u3001\u9762\u5411\u7684\u8bfb\u8005\u3001\u8bfb\u8005\u80fd"
      "\u6536\u83b7\u4ec0\u4e48\u2026\u2026",
      "\u4f8b\u5982\uff1a\u6211\u4eec\u7684\u65b0\u7248\u672c\u2014\u2014\u6709\u54ea\u4e9b"
      "\u53d8\u5316",
      "\u5b83\u89e3\u51b3\u4ec0\u4e48\u95ee\u9898\u3001\u6709\u4f55\u4eae\u70b9\u3001\u9002"
      "\u5408\u8c01\u2026\u2026"}},
    {"ja",
     {"\u4eca\u5e74\u5b66\u3093\u3060\u3053\u3068",
      "\u4e3b\u306a\u30a2\u30a4\u30c7\u30a2\u3001\u5bfe\u8c61\u8aad\u8005\u3001\u8aad\u8005"
      "\u304c\u5f97\u3089\u308c\u308b\u3053\u3068\u2026",
      "\u4f8b\uff1a\u65b0\u3057\u3044\u30d0\u30fc\u30b8\u30e7\u30f3 \u2014 \u4f55\u304c\u5909"
      "\u308f\u3063\u305f\u304b",
      "\u3069\u3093\u306a\u8ab2\u984c\u3092\u89e3\u6c7a\u3059\u308b\u304b\u3001\u969b\u7acb"
      "\u3064\u70b9\u3001\u8ab0\u306e\u305f\u3081\u304b\u2026"}},
};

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

const FormPlaceholders& neutral_placeholders(std::string_view lang) {
    const auto* found = std::ranges::find(PLACEHOLDERS, lang, &LanguagePlaceholders::lang);
    return (found == std::end(PLACEHOLDERS) ? PLACEHOLDERS[0] : *found).texts;
}

std::string_view placeholder_language(const state::ProjectConfig& project,
                                      std::string_view form_lang) {
    // A blog by status folders has every language.
    if (project.has_language(form_lang))
        return form_lang;
    return project.site->language;
}

void use_neutral_examples(FieldText& line, FieldText& text, const state::ProjectConfig& project,
                          std::string_view form_lang, FormExamples examples) {
    if (project.kind().built_in_voice)
        return;
    const FormPlaceholders& neutral =
        neutral_placeholders(placeholder_language(project, form_lang));
    line.placeholder = neutral.*examples.line;
    text.placeholder = neutral.*examples.text;
}

std::string_view generation_off_reason(const state::ProjectConfig& project) {
    return project.content_paths ? std::string_view() : GENERATION_OFF_TEXT;
}

ui::Node generation_form(const FormField& line, const FormField& text,
                         ui::Signal<std::string> language, const std::string& status,
                         ui::Signal<RunPhase> phase, GenerationButtons buttons,
                         const state::ProjectConfig* project) {
    buttons.phase = phase.get();
    buttons.can_generate =
        buttons.off_reason.empty() && !line.value.get().empty() && !text.value.get().empty();
    // A click the page sent before it saw the button disabled starts nothing either.
    if (!buttons.off_reason.empty())
        buttons.generate = [] {};
    ui::Prop escape = stop_on_escape(phase, buttons.stop);
    return el(
        "div", {cls("form"), std::move(escape)}, text_field(line, FieldKind::Line),
        text_field(text, FieldKind::Text),
        el("div", {cls("field field-row")}, el("label", "Language"), lang_tabs(language, project)),
        // Below the buttons, so that a status appearing moves none of them.
        generation_buttons(std::move(buttons)), status_line(status));
}

} // namespace quill::screens
