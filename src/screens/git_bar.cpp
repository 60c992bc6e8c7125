#include "screens/git_bar.hpp"

#include "state/project_config.hpp"

#include <filesystem>
#include <utility>

namespace quill::screens {

using ui::attr;
using ui::cls;
using ui::el;

namespace {

struct BarState {
    std::string line;
    bool syncing = false;
    std::string said{};
    bool operator==(const BarState&) const = default;
};

void tell(const ui::Signal<GitNews>& git, std::string error) {
    GitNews news = git.peek();
    ++news.version;
    news.error = std::move(error);
    git.set(std::move(news));
}

void tell(const SharedState& app, std::string error) {
    tell(app.git, std::move(error));
}

// Commits `paths` (from `top`), then pushes when `push`, and says how that went.
ui::Task<void> commit_and_push(ui::Signal<GitNews> news, std::string top,
                               std::vector<std::string> paths, std::string message, bool push) {
    auto committing =
        api::commit_and_push(std::move(top), std::move(paths), std::move(message), push);
    auto committed = co_await std::move(committing);
    tell(news, committed ? std::string() : committed.error().message);
}

} // namespace

ui::Task<std::optional<api::GitSnapshot>> git_before(std::string folder,
                                                     state::ProjectConfig config) {
    if (!config.commit_changes.value_or(true) || !api::find_work_tree(folder))
        co_return std::nullopt;
    auto taking = api::git_snapshot(std::move(folder));
    auto taken = co_await std::move(taking);
    if (!taken)
        co_return std::nullopt;
    co_return std::move(*taken);
}

ui::Task<void> git_after(SharedState app, std::optional<api::GitSnapshot> before,
                         std::string message, bool push) {
    auto after = git_after(app.git, std::move(before), std::move(message), push);
    co_await std::move(after);
}

ui::Task<void> git_after(ui::Signal<GitNews> news, std::optional<api::GitSnapshot> before,
                         std::string message, bool push) {
    if (!before)
        co_return;
    auto committing = api::commit_since(std::move(*before), std::move(message), push);
    auto committed = co_await std::move(committing);
    tell(news, committed ? std::string() : committed.error().message);
}

ui::Task<void> git_commit_files(ui::Signal<GitNews> news, std::string folder,
                                state::ProjectConfig config, std::vector<std::string> files,
                                std::string message) {
    if (!config.commit_changes.value_or(true))
        co_return;
    const std::optional<std::string> top = api::find_work_tree(folder);
    if (!top)
        co_return;
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        const std::filesystem::path from_top =
            std::filesystem::absolute(file).lexically_relative(*top);
        if (!from_top.empty() && *from_top.begin() != "..")
            paths.push_back(from_top.string());
    }
    auto committing = commit_and_push(news, *top, std::move(paths), std::move(message), false);
    co_await std::move(committing);
}

bool push_undecided(std::string_view folder, const state::ProjectConfig& config) {
    return !config.push_after_publishing && config.commit_changes.value_or(true) &&
           api::find_work_tree(folder).has_value();
}

void ask_push(const SharedState& app) {
    // A commit git refused leaves nothing to push.
    if (!app.git.peek().error.empty())
        return;
    GitNews news = app.git.peek();
    news.ask_push = true;
    app.git.set(std::move(news));
}

namespace {

void answer_push(const SharedState& app, const ui::TaskOwner& work, bool push,
                 std::optional<bool> for_good) {
    GitNews news = app.git.peek();
    news.ask_push = false;
    app.git.set(std::move(news));
    const std::string folder = app.config.peek().project_path.value_or("");
    if (for_good) {
        state::ProjectConfig next = app.project.peek();
        next.push_after_publishing = *for_good;
        if (auto written = state::write_project_file(folder, next); !written) {
            tell(app, "Not saved: " + written.error().message);
            return;
        }
        app.project.set(std::move(next));
    }
    if (!push)
        return;
    work.spawn([app, folder]() -> ui::Task<void> {
        auto pushing = api::git_push(folder);
        auto pushed = co_await std::move(pushing);
        tell(app, pushed ? "" : pushed.error().message);
    });
}

} // namespace

ui::Node push_question(const SharedState& app, ui::TaskOwner work) {
    if (!app.git.get().ask_push)
        return ui::none();
    auto button = [&](std::string text, std::string title, bool push, std::optional<bool> good) {
        return el("button",
                  {cls(push ? "btn-micro btn-publish" : "btn-micro"),
                   attr("title", std::move(title)),
                   ui::on_click([=] { answer_push(app, work, push, good); })},
                  std::move(text));
    };
    return el("div", {cls("list-status-line push-question"), attr("role", "status")},
              el("span", {cls("confirm-text")}, "Push after publishing?"),
              button("Push", "Push this time", true, std::nullopt),
              button("Always", "Push now and after every Publish", true, true),
              button("Not now", "Keep the commit here this time", false, std::nullopt),
              button("Never", "Never push after publishing", false, false));
}

ui::Node GitBar(ui::Scope& s, SharedState app) {
    auto state = s.use_signal(BarState{});
    auto& reader = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    const std::string folder = app.config.get().project_path.value_or("");
    const GitNews& news = app.git.get();
    // Read again after every change of the lists (each operation and reload ends with one) and
    // after each commit, push or sync.
    s.use_effect([&reader, state, folder, posts = app.posts, git = app.git] {
        (void)posts.get();
        (void)git.get();
        if (!api::find_work_tree(folder)) {
            state.set(BarState{});
            return;
        }
        reader.start([state, folder]() -> ui::Task<void> {
            auto reading = api::git_status(folder);
            auto status = co_await std::move(reading);
            BarState next = state.peek();
            next.line = status ? api::describe_git_status(*status)
                               : api::first_line(status.error().message);
            state.set(std::move(next));
        });
    });
    const BarState& shown = state.get();
    if (shown.line.empty())
        return ui::none();
    auto sync = [state, folder, app, owner = s.task_owner()] {
        BarState next = state.peek();
        next.syncing = true;
        state.set(next);
        owner.spawn([state, folder, app]() -> ui::Task<void> {
            auto syncing = api::git_sync(folder);
            auto synced = co_await std::move(syncing);
            BarState done = state.peek();
            done.syncing = false;
            done.said = synced ? *synced : "";
            state.set(std::move(done));
            tell(app, synced ? "" : synced.error().message);
        });
    };
    return el("div", {cls("git-bar"), attr("role", "status")},
              el("span", {cls("git-state"), attr("title", shown.line)}, shown.line),
              el("button",
                 {cls("btn-micro btn-sync"), attr("title", "Fetch, fast-forward, then push"),
                  ui::when(shown.syncing, attr("disabled", "")), ui::on_click(sync)},
                 shown.syncing ? "Syncing\u2026" : "Sync"),
              news.error.empty()
                  ? (shown.said.empty() ? ui::none() : el("span", {cls("git-said")}, shown.said))
                  : el("span", {cls("git-error"), attr("title", news.error)},
                       api::first_line(news.error)));
}

} // namespace quill::screens
