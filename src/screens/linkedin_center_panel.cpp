#include "screens/linkedin_center_panel.hpp"

#include "api/generation.hpp"
#include "api/linkedin_queue.hpp"
#include "screens/generation_run.hpp"
#include "screens/screen_parts.hpp"
#include "state/post_files.hpp"

#include <string>
#include <string_view>

namespace quill::screens {

using state::AppConfig;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view TOPIC_PLACEHOLDER = "e.g. Reviora \u2014 automated PR review";
constexpr std::string_view ANGLE_PLACEHOLDER =
    "What problem it solves, standout feature, who it's for...";

} // namespace

// What one generation works on, copied at the click.
struct LinkedInRun {
    std::string folder;
    state::LlmProvider provider = state::LlmProvider::Claude;
    std::string key;
    std::string topic;
    std::string angle;
    std::string lang;
};

ui::Node LinkedInCenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts,
                             GenerationSignals gen) {
    auto topic_input = s.use_signal("");
    auto angle_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto status_message = s.use_signal("");
    auto& run = s.use_hook([] { return LinkedInRun{}; });
    auto& job = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    LinkedInRun* current = &run;

    auto show_text = [gen](const std::string& text) { gen.show_text(text); };
    // The text stays on show, waiting for "Queue anyway" or "Discard".
    auto interrupt = [gen, status_message](std::string status) {
        gen.interrupt(status_message, std::move(status));
    };
    // Saves the text as the generation does; false (with the status said) when it cannot.
    auto save = [=](const std::string& text) {
        auto path =
            api::save_linkedin_to_queue(current->folder, current->topic, current->lang, text);
        if (!path) {
            status_message.set(save_error_status(path.error().message));
            return false;
        }
        gen.end_view();
        gen.phase.set(RunPhase::Idle);
        status_message.set("Saved: " + path->substr(path->rfind('/') + 1));
        posts.set(state::load_posts(current->folder));
        // Only now: after a failure the user tries again with the same text.
        topic_input.set("");
        angle_input.set("");
        return true;
    };

    auto generate = [=, &job] {
        auto start =
            start_generation(config.peek(), gen.phase.peek() == RunPhase::Running, status_message);
        if (!start)
            return;
        *current = LinkedInRun{start->folder,      start->provider,    start->key,
                               topic_input.peek(), angle_input.peek(), language.peek()};
        job.start([=]() -> ui::Task<void> {
            gen.phase.set(RunPhase::Running);
            gen.view.set(StreamView{current->lang, {}, true, std::nullopt});
            status_message.set(waiting_status(current->provider));
            const LinkedInRun& r = *current;
            // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
            api::TextSink on_text = [=](const std::string& so_far) {
                show_text(so_far);
                status_message.set(writing_status(so_far));
            };
            auto text = co_await api::generate_linkedin_post(r.key, r.provider, r.topic, r.angle,
                                                             r.lang, std::move(on_text));
            if (!text) {
                interrupt(error_status(text.error().message));
                co_return;
            }
            show_text(text->text);
            if (text->end == api::ReplyEnd::LengthLimit) {
                interrupt(length_limit_status(text->text));
                co_return;
            }
            if (!save(text->text))
                interrupt(status_message.peek());
        });
    };
    auto stop = [=, &job] {
        job.cancel();
        const auto& view = gen.view.peek();
        interrupt(stopped_status(view ? view->text : std::string()));
    };
    auto queue_anyway = [=] {
        const auto& view = gen.view.peek();
        (void)save(view ? view->text : std::string());
    };
    auto discard = [gen, status_message] { gen.discard(status_message); };

    const std::string& topic = topic_input.get();
    const std::string& angle = angle_input.get();
    return el(
        "div", {cls("panel panel-center")},
        el("div", {cls("mode-tabs")}, el("button", {cls("tab active")}, "+ New LinkedIn post")),
        el("div", {cls("form"), stop_on_escape(gen.phase, stop)},
           el("div", {cls("field")},
              el("label", {ui::attr("for", "linkedin-topic")}, "Product / topic"),
              el("input",
                 {ui::attr("id", "linkedin-topic"),
                  ui::attr("placeholder", std::string(TOPIC_PLACEHOLDER)), ui::value(topic),
                  ui::on_input([topic_input](const std::string& v) { topic_input.set(v); })})),
           el("div", {cls("field")},
              el("label", {ui::attr("for", "linkedin-angle")}, "Angle / key points"),
              el("textarea",
                 {ui::attr("id", "linkedin-angle"),
                  ui::attr("placeholder", std::string(ANGLE_PLACEHOLDER)), ui::attr("rows", "4"),
                  ui::value(angle),
                  ui::on_input([angle_input](const std::string& v) { angle_input.set(v); })})),
           el("div", {cls("field field-row")}, el("label", "Language"), lang_tabs(language)),
           status_line(status_message.get()),
           generation_buttons(GenerationButtons{.phase = gen.phase.get(),
                                                .can_generate = !topic.empty() && !angle.empty(),
                                                .generate = generate,
                                                .stop = stop,
                                                .queue_anyway = queue_anyway,
                                                .discard = discard})));
}

} // namespace quill::screens
