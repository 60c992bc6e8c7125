#include "screens/project_folder.hpp"

#include "api/publish_journal.hpp"
#include "api/schedule.hpp"
#include "base/calendar.hpp"
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/open_project.hpp"
#include "state/post_files.hpp"
#include "state/user_dirs.hpp"

#include <condition_variable>
#include <glib.h>
#include <mutex>
#include <thread>
#include <utility>

namespace quill::screens {

std::string overdue_notice(const std::vector<api::DuePost>& overdue) {
    std::string titles;
    for (const api::DuePost& post : overdue)
        titles += (titles.empty() ? "\u201C" : ", \u201C") + post.title + "\u201D";
    return overdue.size() == 1
               ? "A scheduled post is past its time and not published yet: " + titles + "."
               : std::to_string(overdue.size()) +
                     " scheduled posts are past their time and not published yet: " + titles + ".";
}

state::OpenProject open_and_finish(std::string_view folder) {
    state::OpenProject opened = state::open_project(folder);
    if (auto notice = api::finish_interrupted_publication(folder, opened.config)) {
        opened.posts = state::load_posts(folder, opened.config);
        opened.report.notices.push_back(std::move(*notice));
    }
    // A scheduled post whose time came and went without its publication is not left unsaid.
    if (auto overdue = api::due_posts(opened.posts, now_local_minute()); !overdue.empty())
        opened.report.notices.push_back(overdue_notice(overdue));
    return opened;
}

struct ProjectOpening::Pending {
    std::mutex lock;
    std::condition_variable finished;
    std::optional<state::OpenProject> result;
    bool handed_over = false;
    // Main loop only.
    std::function<void(state::OpenProject)> deliver;
    std::function<void()> settled;
};

namespace {

gboolean deliver_on_main_loop(gpointer data) {
    std::unique_ptr<std::shared_ptr<ProjectOpening::Pending>> held(
        static_cast<std::shared_ptr<ProjectOpening::Pending>*>(data));
    ProjectOpening::Pending& pending = **held;
    std::optional<state::OpenProject> result;
    {
        std::lock_guard guard(pending.lock);
        result = std::move(pending.result);
    }
    if (result && pending.deliver)
        pending.deliver(std::move(*result));
    if (pending.settled)
        pending.settled();
    return G_SOURCE_REMOVE;
}

} // namespace

ProjectOpening ProjectOpening::start(std::string folder, const OpenRun& run) {
    auto pending = std::make_shared<Pending>();
    pending->settled = run.settled;
    std::thread([pending, folder = std::move(folder), open = run.open] {
        state::OpenProject opened = open(folder);
        std::lock_guard guard(pending->lock);
        pending->result = std::move(opened);
        if (pending->handed_over)
            g_idle_add(deliver_on_main_loop, new std::shared_ptr<Pending>(pending));
        pending->finished.notify_all();
    }).detach();
    ProjectOpening opening;
    std::unique_lock guard(pending->lock);
    if (pending->finished.wait_for(guard, run.wait, [&] { return pending->result.has_value(); })) {
        opening.ready = std::move(pending->result);
        return opening;
    }
    pending->handed_over = true;
    opening.pending_ = std::move(pending);
    return opening;
}

ProjectOpening ProjectOpening::done(state::OpenProject opened) {
    ProjectOpening opening;
    opening.ready = std::move(opened);
    return opening;
}

void ProjectOpening::then(std::function<void(state::OpenProject)> deliver) {
    if (pending_)
        pending_->deliver = std::move(deliver);
}

std::uint64_t next_reading(ui::Signal<state::ProjectFileReport> report) {
    // The store that marks the open bumps the version to exactly this.
    return report.version() + 1;
}

void take_when_read(ProjectOpening& opening, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report) {
    const std::uint64_t reading = next_reading(report);
    state::ProjectFileReport marked;
    marked.reading = reading;
    report.set(std::move(marked));
    opening.then([posts, project, report, reading](state::OpenProject opened) {
        if (report.peek().reading != reading)
            return;
        project.set(std::move(opened.config));
        posts.set(std::move(opened.posts));
        report.set(std::move(opened.report));
    });
}

void open_project_folder(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                         ui::Signal<state::ProjectConfig> project,
                         ui::Signal<state::ProjectFileReport> report, std::string folder,
                         const OpenRun& run) {
    // However it came (dialog, command line, a second launch), one spelling for the settings and
    // the drafts.
    folder = utf8_lossy(state::canonical_folder(folder));
    ProjectOpening opening = ProjectOpening::start(folder, run);
    if (opening.ready) {
        // The lists and the project file go in before the settings: the main layout's first
        // render, which the change of `config` brings about, must already see them.
        project.set(std::move(opening.ready->config));
        posts.set(std::move(opening.ready->posts));
        report.set(std::move(opening.ready->report));
    } else {
        // Nothing of the folder left before is shown while this one is read.
        project.set(state::ProjectConfig::defaults());
        posts.set(state::ProjectPosts{});
        take_when_read(opening, posts, project, report);
    }
    state::AppConfig next = config.peek();
    state::switch_project(next, std::move(folder));
    // A folder that cannot be stored is still opened for this run.
    (void)next.save();
    config.set(std::move(next));
}

void reload_project(ui::Signal<state::AppConfig> config, ui::Signal<state::ProjectPosts> posts,
                    ui::Signal<state::ProjectConfig> project,
                    ui::Signal<state::ProjectFileReport> report, const OpenRun& run) {
    const std::string folder = config.peek().project_path.value_or("");
    auto take = [posts, project, report](state::OpenProject opened) {
        posts.set(std::move(opened.posts));
        project.set(std::move(opened.config));
        report.update([&](state::ProjectFileReport& now) {
            now.created = now.created || opened.report.created;
            now.problem = std::move(opened.report.problem);
            now.notice = std::move(opened.report.notice);
            for (std::string& notice : opened.report.notices)
                now.notices.push_back(std::move(notice));
            now.outside = std::move(opened.report.outside);
            now.reading = 0;
        });
    };
    ProjectOpening opening = ProjectOpening::start(folder, run);
    if (opening.ready) {
        take(std::move(*opening.ready));
        return;
    }
    const std::uint64_t reading = next_reading(report);
    report.update([&](state::ProjectFileReport& now) { now.reading = reading; });
    opening.then([take, report, reading](state::OpenProject opened) {
        if (report.peek().reading == reading)
            take(std::move(opened));
    });
}

} // namespace quill::screens
