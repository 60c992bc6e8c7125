#pragma once

// Pieces that the blog and the LinkedIn screens draw alike: language tabs, status lines, the
// post lists' panel and rows, and the actions of a queued row.

#include "api/publication.hpp"
#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

// What a row of a post list draws. Rows get this light record rather than the whole post, so
// re-rendering a long list compares and copies a few short texts per row, not every post body.
struct PostRow {
    std::string file_name;
    std::string title;
    std::string date;
    // The editor holds changes of this post that are not saved yet.
    bool unsaved = false;
    bool operator==(const PostRow&) const = default;
};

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

// A "lang-tabs" div with the FR and EN buttons; a click chooses that language.
ui::Node lang_tabs(ui::Signal<std::string> language);

// A `p` of class `classes` holding `message`; nothing while the message is empty.
ui::Node status_line(const std::string& message, const char* classes = "status-msg");

// A click handler for a button inside a row: the row's own click (select) does not run.
ui::Handler stop_then(std::function<void()> fn);

// A list row: title, date and, for a queued post, its actions.
ui::Node post_row(const PostRow& row, bool is_selected, std::function<void()> select,
                  std::optional<ui::Node> actions);

// What the buttons of a queued row do.
struct QueuedActions {
    const char* publish_text;
    // The publish button's tooltip, if it has one.
    const char* publish_title;
    // Shown in the row before publishing over a published post of the same name.
    const char* conflict_question;
    // Whether a published post already has this row's file name.
    std::function<bool()> conflicts;
    std::function<void(api::ExistingPost)> publish;
    std::function<void()> remove;
};

// The publish and ✕ buttons of a queued row, or, while `confirming` holds, the question and its
// Replace and Cancel buttons.
ui::Node queued_actions(ui::Signal<bool> confirming, QueuedActions actions);

// After a list action: on failure the list's status line shows `error_prefix` and the message,
// and nothing is reloaded; on success the status line is cleared and the lists are reloaded.
void report_list_action(const Result<void>& done, std::string_view error_prefix,
                        ui::Signal<std::string> status, ui::Signal<state::ProjectPosts> posts,
                        const std::string& folder);

// The left column of both families: language tabs, the list's status line, then the two
// labelled groups of rows.
ui::Node list_panel(ui::Signal<std::string> language, const std::string& status,
                    std::string queue_label, std::vector<ui::Node> queued, std::string second_label,
                    std::vector<ui::Node> second);

} // namespace quill::screens
