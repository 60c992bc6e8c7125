#include "screens/screen_parts.hpp"

#include "state/language_names.hpp"
#include "state/post_files.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view FOCUS_STATEMENT = "document.querySelector(selector)?.focus();";

ui::Node lang_tab(Signal<std::string> language, const std::string& code, bool none) {
    const std::string label = language_label(code);
    const std::string name = state::language_name(code);
    // A blog without posts in this language keeps the tab, saying so, rather than an empty list.
    if (none)
        return el("span",
                  {cls("tab tab-none"), ui::attr("title", "This blog has no " + name + " posts")},
                  label + ": none");
    const bool active = language.get() == code;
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

std::string language_label(std::string_view code) {
    std::string label(code);
    for (char& c : label)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return label;
}

std::vector<std::string> tab_languages(const state::ProjectConfig* project) {
    std::vector<std::string> langs;
    if (project != nullptr)
        langs = project->languages();
    // Nothing known about the blog's languages: the two the app began with.
    if (langs.empty())
        langs = {"fr", "en"};
    return langs;
}

void use_project_language(ui::Scope& s, Signal<std::string> language,
                          Signal<state::ProjectConfig> project) {
    s.use_effect([language, project] {
        const state::ProjectConfig& open = project.get();
        if (open.has_language(language.peek()))
            return;
        for (const std::string& code : tab_languages(&open))
            if (open.has_language(code)) {
                language.set(code);
                return;
            }
    });
}

ui::Node lang_tabs(Signal<std::string> language, const state::ProjectConfig* project) {
    const std::vector<std::string> langs = tab_languages(project);
    auto none = [project](std::string_view code) {
        return project != nullptr && !project->has_language(code);
    };
    std::vector<ui::Node> tabs;
    // French and English, when the blog lacks them, are still shown, first, as missing.
    for (const char* code : {"fr", "en"})
        if (none(code) && std::ranges::find(langs, code) == langs.end())
            tabs.push_back(lang_tab(language, code, true));
    for (const std::string& code : langs)
        tabs.push_back(lang_tab(language, code, none(code)));
    return el("div",
              {cls("lang-tabs"), ui::attr("role", "group"), ui::attr("aria-label", "Language")},
              std::move(tabs));
}

std::optional<GenerationStart> start_generation(const state::AppConfig& settings, bool generating,
                                                Signal<std::string> status) {
    // This comes before the key check, so that a late click leaves the status of the running
    // generation alone.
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

void focus_once_shown(ui::Scope& s, std::string selector) {
    ui::Runtime* runtime = &s.runtime();
    s.use_once([&s, runtime, selector = std::move(selector)] {
        // One main-loop turn later: by then the batch that creates it has gone to the page,
        // which runs it before this statement.
        s.spawn([runtime, selector]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            focus_element(*runtime, selector);
        });
    });
}

ui::Handler stop_then(std::function<void()> fn) {
    // The event is stopped before `fn` runs, so the row's handler stays out of it whatever `fn`
    // does.
    return [fn = std::move(fn)](ui::Event& e) {
        e.stop_propagation();
        fn();
    };
}

} // namespace quill::screens
