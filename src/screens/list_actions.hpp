#pragma once

// What the rows of a post list do: select (and take the focus to) a post, publish or mark it
// posted, unpublish it, move it to the trash and bring it back, with what the list's status line
// says after.

#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "api/trash.hpp"
#include "screens/content_mode.hpp"
#include "screens/editor_model.hpp"
#include "screens/shared_state.hpp"
#include "state/draft_store.hpp"
#include "state/project_config.hpp"
#include "ui/ui.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

// The focus target that is the search field rather than a row.
inline constexpr std::string_view SEARCH_TARGET = "search";

// What the status line says, and the removal or move its Undo brings back.
struct Notice {
    std::string text;
    std::optional<api::Removal> undo{};
    // The row that Undo brings back.
    std::optional<state::DraftKey> removed{};
    // Shared: the record holds the post's whole text, and the line's buttons copy the notice.
    std::shared_ptr<const api::Publication> moved{};
    // After a failed site script, the line's first part ("Published: <title>"): "Run again" runs
    // the script and says it again with how that went.
    std::string rerun_head{};
    bool operator==(const Notice&) const = default;

    bool offers_undo() const { return undo.has_value() || moved != nullptr; }
};

// A control the focus goes to once the page has it: a row (by its key) or the search field. A
// new token each time: the page honours a token once.
struct FocusRequest {
    std::string target;
    std::string token;
    bool operator==(const FocusRequest&) const = default;
};

// A focus request for `target`, with a token of its own.
[[nodiscard]] FocusRequest focus_on(std::string target);

// A row's key in the page: its kind (queued rows are taller), language and file.
[[nodiscard]] std::string row_key(const state::DraftKey& key);

// What one family's rows do.
struct ListActions {
    ContentMode mode;
    SharedState app;
    EditorModel model;
    ui::TaskOwner work;
    ui::Runtime* runtime;
    ui::Signal<Notice> notice;
    ui::Signal<std::optional<state::DraftKey>> confirming;
    ui::Signal<std::optional<FocusRequest>> focus;
    ui::TaskSlot* undo_timer;
    // The queued row whose publication time is being chosen, and the time typed for it.
    ui::Signal<std::optional<state::DraftKey>> scheduling;
    ui::Signal<std::string> schedule_at;

    std::string folder() const;
    void select(const state::DraftKey& key) const;
    // Selects a row and takes the focus to it.
    void go(const state::DraftKey& key) const;
    // Whether the second list already has a post of this row's name.
    bool conflicts(const state::DraftKey& key) const;
    // Publishes (or marks posted) as a task of `work`; the focus then goes to `next`.
    void run(state::DraftKey key, std::string title, api::ExistingPost existing,
             std::optional<state::DraftKey> next) const;
    // Moves a queued post to the trash and offers Undo for a while; the focus goes to `next`.
    void remove(const state::DraftKey& key, std::optional<state::DraftKey> next) const;
    void undo(const Notice& offered) const;
    // Opens the row's schedule, with its time or, for one not scheduled, tomorrow at nine.
    void begin_schedule(const state::DraftKey& key, const std::string& scheduled) const;
    // Keeps `at` ("YYYY-MM-DDTHH:MM") as the queued post's publication time, or with none takes
    // its schedule away.
    void schedule(const state::DraftKey& key, std::optional<std::string> at) const;
    // Whether the queue already has a post of the name this published row goes back to.
    bool queue_conflicts(const state::DraftKey& key) const;
    // Moves a published post back to its queue as a task of `work`, with Undo for a while.
    void unpublish(state::DraftKey key, std::string title, api::ExistingPost existing,
                   std::optional<state::DraftKey> next) const;
    // Runs the site data script again after it failed, and says how it went.
    void run_script_again(const Notice& offered) const;

    bool operator==(const ListActions&) const = default;

  private:
    // After an action on the post file `file_name` its rows are read again, and the focus goes to
    // `next`, or to the search field when the list is empty.
    void reload_and_focus(const state::ProjectConfig& config, std::string_view file_name,
                          const std::optional<state::DraftKey>& next) const;
    // Says how a publication or unpublication went and offers its Undo for a while.
    void offer_moved(std::string title, std::string_view done_prefix, api::Publication moved,
                     const Result<void>& script, state::DraftKey back) const;
    // The row's title, for a commit's message; its file name when the lists do not have it.
    std::string row_title(const state::DraftKey& key) const;
    // Commits `files` (absolute) with `message` as a task of `work`, after a change already made.
    void commit_files(std::vector<std::string> files, std::string message) const;
    void commit_removal(const api::Removal& removal, std::string message) const;
};

} // namespace quill::screens
