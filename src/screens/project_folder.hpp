#pragma once

#include "api/schedule.hpp"

// Opening the project folder the app works on, and reading the open one again: the one place
// where the project file is read for the screens to hold.

#include "state/open_project.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quill::screens {

// state::open_project, after which a publication a crash cut short is finished (its lists read
// again then, and the open's report saying so).
[[nodiscard]] state::OpenProject open_and_finish(std::string_view folder);
// What the open says of scheduled posts past their time and still queued.
[[nodiscard]] std::string overdue_notice(const std::vector<api::DuePost>& overdue);

// How long an open may hold the window before it goes on in a worker thread while the lists say
// "Reading the blog…": a blog opens well within it, a hostile tree does not.
inline constexpr std::chrono::milliseconds OPEN_WAIT{500};

// How an open runs: what reads the folder (in a worker thread) and how long the window waits.
struct OpenRun {
    std::function<state::OpenProject(const std::string&)> open = [](const std::string& folder) {
        return open_and_finish(folder);
    };
    std::chrono::milliseconds wait = OPEN_WAIT;
    // Called on the main loop once an open that outlasted the wait was taken, or dropped for a
    // later one.
    std::function<void()> settled = {};
};

// An open in a worker thread: there at once when it ended within the wait, else handed to the
// function given to `then`, on the main loop.
class ProjectOpening {
  public:
    static ProjectOpening start(std::string folder, const OpenRun& run = {});
    // An open already done.
    static ProjectOpening done(state::OpenProject opened);

    std::optional<state::OpenProject> ready;
    // For an open still going: `deliver` gets its result on the main loop.
    void then(std::function<void(state::OpenProject)> deliver);
    // Whether it outlasted the wait and goes on in its thread.
    bool pending() const { return pending_ != nullptr; }

    struct Pending;

  private:
    std::shared_ptr<Pending> pending_;
};

// The number a background open started now goes by: never one an earlier open of `report` had.
std::uint64_t next_reading(ui::Signal<state::ProjectFileReport> report);

// Marks `report` as reading for `opening`, still going on in its thread, and puts its project
// file, lists and report in place when they reach the main loop, unless a later open came first.
void take_when_read(ProjectOpening& opening, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report);

// Opens `folder` as the project, as choosing it in the dialog does: reads its project file and
// its posts, keeps what the open found out about the file in `report`, then stores the folder in
// the settings (which shows the main layout). An open that takes long shows the main layout at
// once, its lists reading, and fills them when it ends.
void open_project_folder(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                         ui::Signal<state::ProjectConfig> project,
                         ui::Signal<state::ProjectFileReport> report, std::string folder,
                         const OpenRun& run = {});

// Reads the open project's file and posts again (Ctrl+R, the ↻ button): a hand edit of either
// shows. A first-open notice not yet dismissed stays; the problem is the reload's own.
void reload_project(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report, const OpenRun& run = {});

} // namespace quill::screens
