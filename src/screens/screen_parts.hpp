#pragma once

// Pieces that the blog and the LinkedIn screens draw alike: language tabs, status lines, and what
// a generation starts with.

#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

// What a generation panel says when neither the settings nor the environment give a key.
inline constexpr std::string_view NO_API_KEY_TEXT =
    "No API key configured \u2014 open \u2699 Settings.";

// What a generation takes from the settings at the click.
struct GenerationStart {
    std::string folder;
    state::LlmProvider provider;
    std::string key;
};

// The settings a generation starts with; none while one already runs (a click the page sent
// before it saw the button disabled) or when there is no key, which the status line then says.
std::optional<GenerationStart> start_generation(const state::AppConfig& settings, bool generating,
                                                ui::Signal<std::string> status);

// The status lines of a failed generation and of a failed save.
std::string error_status(std::string_view message);
std::string save_error_status(std::string_view message);

// A language code as its tab shows it: "DE" for "de".
std::string language_label(std::string_view code);

// The languages a project's tabs offer, in order; FR and EN without a project, or when it names
// none.
std::vector<std::string> tab_languages(const state::ProjectConfig* project);

// Keeps `language` on one the open project has, else its first: a one-language blog opens on its
// own.
void use_project_language(ui::Scope& s, ui::Signal<std::string> language,
                          ui::Signal<state::ProjectConfig> project);

// A "lang-tabs" div with a button per language, titled by its English name; a click chooses that
// language. With a project, French or English when the blog has no posts in it is shown as such
// instead of a tab.
ui::Node lang_tabs(ui::Signal<std::string> language, const state::ProjectConfig* project = nullptr);

// A `p` of class `classes` holding `message`; nothing while the message is empty.
ui::Node status_line(const std::string& message, const char* classes = "status-msg");

// Moves the page's focus to the first element of `selector`, if there is one.
void focus_element(ui::Runtime& runtime, std::string_view selector);

// On a component's first render: the focus goes to `selector` once the page shows it (a dialog
// opening).
void focus_once_shown(ui::Scope& s, std::string selector);

// A click handler for a button inside a row: the row's own click (select) does not run.
ui::Handler stop_then(std::function<void()> fn);

} // namespace quill::screens
