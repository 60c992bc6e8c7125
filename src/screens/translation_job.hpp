#pragma once

// Translating the selected post from the preview: "Translate to <language>" runs as a generation
// does (the reply streams into the preview, Stop, "Queue anyway", "Discard") and queues the
// translation in the other language with its teasers; a translation links to its source's other
// versions and, when its source changed since, offers "Update translation", which puts the
// changed blocks' new text into its editor for review.

#include "screens/editor_model.hpp"
#include "screens/generation_job.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>

namespace quill::screens {

// The run of one translation of `source` into `target`, fixed at the click.
[[nodiscard]] GenerationJob translation_job(const GenerationStart& start, state::Post source,
                                            std::string target, state::ProjectConfig project,
                                            ui::Signal<std::string> status, GenerationSignals gen);

// "Translate to English": the action's text for a language.
[[nodiscard]] std::string translate_label(std::string_view lang);
// "Open the English version".
[[nodiscard]] std::string open_version_label(std::string_view lang);

// The preview's translation row for the selected post: a button per other language of the
// project, the post's other versions to open, and "Update translation" on a translation behind
// its source; while a translation of this preview runs, its Stop or its choice after a stop.
struct TranslationBar {
    ui::Signal<state::AppConfig> config;
    ui::Signal<state::ProjectPosts> posts;
    ui::Signal<state::ProjectConfig> project;
    ui::Signal<std::optional<state::Post>> selected_post;
    EditorModel model;
    GenerationSignals gen;
};

// A hook of the preview: call it on every render; the node is the row (none without a post).
[[nodiscard]] ui::Node use_translation_bar(ui::Scope& scope, TranslationBar bar, bool streaming);

} // namespace quill::screens
