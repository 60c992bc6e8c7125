#include "screens/linkedin_center_panel.hpp"

#include "api/generation.hpp"
#include "api/linkedin_queue.hpp"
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

constexpr std::string_view GENERATING = "Generating LinkedIn post\u2026";
constexpr std::string_view TOPIC_PLACEHOLDER = "e.g. Reviora \u2014 automated PR review";
constexpr std::string_view ANGLE_PLACEHOLDER =
    "What problem it solves, standout feature, who it's for...";

} // namespace

ui::Node LinkedInCenterPanel(ui::Scope& s, Signal<AppConfig> config, Signal<ProjectPosts> posts) {
    auto topic_input = s.use_signal("");
    auto angle_input = s.use_signal("");
    auto language = s.use_signal("fr");
    auto generating = s.use_signal(false);
    auto status_message = s.use_signal("");

    ui::TaskOwner tasks = s.task_owner();
    auto generate = [=] {
        auto start = start_generation(config.peek(), generating.peek(), status_message);
        if (!start)
            return;
        const std::string topic = topic_input.peek();
        const std::string angle = angle_input.peek();
        const std::string lang = language.peek();
        const std::string folder = start->folder;
        const state::LlmProvider provider = start->provider;
        const std::string key = start->key;
        tasks.spawn([=]() -> ui::Task<void> {
            generating.set(true);
            status_message.set(std::string(GENERATING));
            auto text = co_await api::generate_linkedin_post(key, provider, topic, angle, lang);
            if (!text) {
                status_message.set(error_status(text.error().message));
                generating.set(false);
                co_return;
            }
            auto path = api::save_linkedin_to_queue(folder, topic, lang, *text);
            if (!path) {
                status_message.set(save_error_status(path.error().message));
                generating.set(false);
                co_return;
            }
            status_message.set("Saved: " + path->substr(path->rfind('/') + 1));
            posts.set(state::load_posts(folder));
            // Only now: after a failure the user tries again with the same text.
            topic_input.set("");
            angle_input.set("");
            generating.set(false);
        });
    };

    const bool busy = generating.get();
    const std::string& topic = topic_input.get();
    const std::string& angle = angle_input.get();
    return el(
        "div", {cls("panel panel-center")},
        el("div", {cls("mode-tabs")}, el("button", {cls("tab active")}, "+ New LinkedIn post")),
        el("div", {cls("form")},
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
           el("button",
              {cls("btn-primary btn-generate"),
               ui::disabled(busy || topic.empty() || angle.empty()), ui::on_click(generate)},
              busy ? "Generating\u2026" : "Generate & queue")));
}

} // namespace quill::screens
