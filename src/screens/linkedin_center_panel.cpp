#include "screens/linkedin_center_panel.hpp"

#include "api/generation.hpp"
#include "api/linkedin_queue.hpp"
#include "screens/generation_form.hpp"
#include "screens/generation_job.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr FieldText TOPIC_FIELD{"linkedin-topic", "Product / topic",
                                "e.g. Reviora \u2014 automated PR review"};
constexpr FieldText ANGLE_FIELD{"linkedin-angle", "Angle / key points",
                                "What problem it solves, standout feature, who it's for..."};

// A company post's generation, from the form as it is at the click. Once the post is queued the
// fields are cleared; only then: after a failure the user tries again with the same text.
GenerationJob linkedin_job(const GenerationStart& start, Signal<std::string> topic_input,
                           Signal<std::string> angle_input, std::string lang) {
    GenerationJob job;
    job.family = state::Family::LinkedIn;
    job.lang = lang;
    job.request = [start, topic = topic_input.peek(), angle = angle_input.peek(),
                   lang](api::TextSink on_text) {
        const auto project = state::ProjectConfig::load(start.folder);
        return api::generate_linkedin_post(
            start.key, start.provider, topic, angle, lang, std::move(on_text),
            project.kind().built_in_voice ? std::nullopt : std::optional(project.site_name));
    };
    job.save = [folder = start.folder, topic = topic_input.peek(), lang, topic_input,
                angle_input](const std::string& text) {
        auto path = api::save_linkedin_to_queue(folder, topic, lang, text);
        if (path) {
            topic_input.set("");
            angle_input.set("");
        }
        return path;
    };
    return job;
}

} // namespace

ui::Node LinkedInCenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                             GenerationSignals gen, Signal<state::ProjectConfig> project) {
    auto topic_input = s.use_signal("");
    auto angle_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto status_message = s.use_signal("");
    use_project_language(s, language, project);
    const GenerationButtons buttons =
        use_generation(s, {config, posts, status_message, gen}, [=](const GenerationStart& start) {
            return linkedin_job(start, topic_input, angle_input, language.peek());
        });

    // A generator's blog gets neutral examples in its language; the app's own layout keeps its own.
    const state::ProjectConfig& open = project.get();
    FieldText topic_text = TOPIC_FIELD;
    FieldText angle_text = ANGLE_FIELD;
    use_neutral_examples(topic_text, angle_text, open, language.get(), LINKEDIN_EXAMPLES);
    GenerationButtons shown = buttons;
    shown.off_reason = generation_off_reason(open);

    return el(
        "div", {cls("panel panel-center"), ui::attr("data-region", "editing")},
        el("div", {cls("mode-tabs")}, el("button", {cls("tab active")}, "+ New LinkedIn post")),
        generation_form({topic_text, topic_input}, {angle_text, angle_input}, language,
                        status_message.get(), gen.phase, std::move(shown), &open));
}

} // namespace quill::screens
