#include "screens/git_bar.hpp"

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

void tell(const SharedState& app, std::string error) {
    GitNews news = app.git.peek();
    ++news.version;
    news.error = std::move(error);
    app.git.set(std::move(news));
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
    if (!before)
        co_return;
    auto taking = api::git_snapshot(before->top);
    auto after = co_await std::move(taking);
    if (!after) {
        tell(app, after.error().message);
        co_return;
    }
    auto committing =
        api::commit_paths(before->top, api::changed_between(*before, *after), std::move(message));
    auto committed = co_await std::move(committing);
    if (!committed) {
        tell(app, committed.error().message);
        co_return;
    }
    if (push) {
        auto pushing = api::git_push(before->top);
        auto pushed = co_await std::move(pushing);
        if (!pushed) {
            tell(app, pushed.error().message);
            co_return;
        }
    }
    tell(app, "");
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
