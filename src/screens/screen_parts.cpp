#include "screens/screen_parts.hpp"

#include "state/post_files.hpp"

#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view FOCUS_STATEMENT = "document.querySelector(selector)?.focus();";

ui::Node lang_tab(Signal<std::string> language, const char* code, const char* label,
                  const char* name, bool none) {
    const bool active = language.get() == code;
    // A blog without posts in this language keeps the tab, saying so, rather than an empty list.
    if (none)
        return el("span",
                  {cls("tab tab-none"),
                   ui::attr("title", std::string("This blog has no ") + name + " posts")},
                  std::string(label) + ": none");
    return el("button",
              {cls(active ? "tab active" : "tab"), ui::attr("title", name),
               ui::attr("aria-pressed", active ? "true" : "false"),
               ui::on_click([language, code] { language.set(code); })},
              label);
}

} // namespace

std::string error_status(std::string_view message) {
    return "Error: " + std::string(message);
}

std::string save_error_status(std::string_view message) {
    return "Save error: " + std::string(message);
}

void use_project_language(ui::Scope& s, Signal<std::string> language,
                          Signal<state::ProjectConfig> project) {
    s.use_effect([language, project] {
        const state::ProjectConfig& open = project.get();
        if (open.has_language(language.peek()))
            return;
        for (const char* code : {"fr", "en"})
            if (open.has_language(code)) {
                language.set(code);
                return;
            }
    });
}

ui::Node lang_tabs(Signal<std::string> language, const state::ProjectConfig* project) {
    auto none = [project](const char* code) {
        return project != nullptr && !project->has_language(code);
    };
    return el("div",
              {cls("lang-tabs"), ui::attr("role", "group"), ui::attr("aria-label", "Language")},
              lang_tab(language, "fr", "FR", "French", none("fr")),
              lang_tab(language, "en", "EN", "English", none("en")));
}

std::optional<GenerationStart> start_generation(const state::AppConfig& settings, bool generating,
                                                Signal<std::string> status) {
    if (generating)
        return std::nullopt;
    std::string key = settings.resolved_api_key();
    if (key.empty()) {
        status.set(std::string(NO_API_KEY_TEXT));
        return std::nullopt;
    }
    return GenerationStart{settings.project_path.value_or(""), settings.provider, std::move(key)};
}

ui::Node status_line(const std::string& message, const char* classes) {
    if (message.empty())
        return ui::none();
    return el("p", {cls(classes)}, message);
}

void focus_element(ui::Runtime& runtime, std::string_view selector) {
    runtime.run_script(std::string(FOCUS_STATEMENT), nlohmann::json{{"selector", selector}});
}

ui::Handler stop_then(std::function<void()> fn) {
    return [fn = std::move(fn)](ui::Event& e) {
        e.stop_propagation();
        fn();
    };
}

} // namespace quill::screens
