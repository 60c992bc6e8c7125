#pragma once

// The form both generation panels draw: a one-line field, a longer one, the language, the status
// line and the generation's buttons.

#include "screens/generation_run.hpp"
#include "state/project_config.hpp"
#include "ui/ui.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

// The fixed texts of a generation form's text field; `id` ties its label to it.
struct FieldText {
    std::string_view id;
    std::string_view label;
    std::string_view placeholder;
};

// The example texts of the generation forms' fields for a generator's blog: neutral, in one
// language.
struct FormPlaceholders {
    std::string_view title;
    std::string_view summary;
    std::string_view linkedin_topic;
    std::string_view linkedin_angle;
};

// The examples in `lang`, or in English for a language without its own.
[[nodiscard]] const FormPlaceholders& neutral_placeholders(std::string_view lang);

// The language a generator blog's examples are in: the form's when the blog has it, else the
// blog's own.
[[nodiscard]] std::string_view placeholder_language(const state::ProjectConfig& project,
                                                    std::string_view form_lang);

// Which examples a form's two fields take.
struct FormExamples {
    std::string_view FormPlaceholders::*line;
    std::string_view FormPlaceholders::*text;
};
inline constexpr FormExamples POST_EXAMPLES{&FormPlaceholders::title, &FormPlaceholders::summary};
inline constexpr FormExamples LINKEDIN_EXAMPLES{&FormPlaceholders::linkedin_topic,
                                                &FormPlaceholders::linkedin_angle};

// A generator's blog gets neutral examples in its language in the fields' placeholders; the app's
// own layout keeps the fields' own.
void use_neutral_examples(FieldText& line, FieldText& text, const state::ProjectConfig& project,
                          std::string_view form_lang, FormExamples examples);

// Why `project` cannot generate, or nothing: a folder whose layout was not recognised has nowhere
// to queue posts.
[[nodiscard]] std::string_view generation_off_reason(const state::ProjectConfig& project);

// A text field of a generation form and what it holds.
struct FormField {
    FieldText text;
    ui::Signal<std::string> value;
};

// The form with `line` as an input and `text` as a four-row textarea. "Generate & queue" is
// enabled once both hold text; Escape inside the form stops a running generation. `buttons` are
// drawn in the phase `phase` holds. With a project, the languages it has no posts in are not
// offered.
[[nodiscard]] ui::Node generation_form(const FormField& line, const FormField& text,
                                       ui::Signal<std::string> language, const std::string& status,
                                       ui::Signal<RunPhase> phase, GenerationButtons buttons,
                                       const state::ProjectConfig* project = nullptr);

} // namespace quill::screens
