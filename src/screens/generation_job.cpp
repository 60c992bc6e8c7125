#include "screens/generation_job.hpp"

#include "screens/posts_reload.hpp"
#include "state/project_config.hpp"

#include <optional>
#include <utility>

namespace quill::screens {

namespace {

// A panel's run, kept in a hook; its task goes with the panel.
struct RunState {
    explicit RunState(ui::TaskOwner owner) : slot(std::move(owner)) {}
    ui::TaskSlot slot;
    GenerationStart start{{}, state::LlmProvider::Claude, {}};
    GenerationJob job;
    // Set while `job.after_save` runs: the text is queued already.
    std::optional<std::string> saved_path;
    // What the work tree held before the save, for the commit of what the run queued.
    std::optional<api::GitSnapshot> before;
};

// Commits what the run queued; without a snapshot from before ("Queue anyway"), the queued file.
void commit_run(RunState& run, const GenerationPanel& p, const std::string& path,
                const state::ProjectConfig& config) {
    auto before = std::exchange(run.before, std::nullopt);
    if (!p.git || run.job.commit_message.empty())
        return;
    if (before)
        p.git->work.spawn(git_after(p.git->news, std::move(before), run.job.commit_message, false));
    else
        p.git->work.spawn(git_commit_files(p.git->news, run.start.folder, config, {path},
                                           run.job.commit_message));
}

// A queued text: the reply stops arriving, its text stays on show, the lists show the file
// queued at `path`, and it is committed.
void finish(RunState& run, const GenerationPanel& p, const std::string& path, std::string status) {
    p.gen.end_view();
    p.gen.phase.set(RunPhase::Idle);
    p.status.set(std::move(status));
    const std::string& folder = run.start.folder;
    const state::ProjectConfig config = state::ProjectConfig::load(folder);
    reload_post(p.posts, folder, config, run.job.family, file_name_of(path));
    commit_run(run, p, path, config);
}

// A pointer, not a reference, into the hook: the task is cancelled before the hook goes away.
ui::Task<void> run_generation(RunState* run, GenerationPanel p) {
    p.gen.phase.set(RunPhase::Running);
    p.gen.view.set(StreamView{run->job.lang, {}, true, std::nullopt});
    p.status.set(waiting_status(run->start.provider));
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
    api::TextSink on_text = [p](const std::string& text) {
        p.gen.show_text(text);
        p.status.set(writing_status(text));
    };
    ui::Task<Result<api::LlmReply>> request = run->job.request(std::move(on_text));
    auto reply = co_await std::move(request);
    // On every failure the text received so far waits for "Queue anyway" or "Discard".
    if (!reply) {
        p.gen.interrupt(p.status, error_status(reply.error().message));
        co_return;
    }
    p.gen.show_text(reply->text);
    if (reply->end == api::ReplyEnd::LengthLimit) {
        p.gen.interrupt(p.status, length_limit_status(reply->text));
        co_return;
    }
    if (p.git && !run->job.commit_message.empty()) {
        auto taking = git_before(run->start.folder, state::ProjectConfig::load(run->start.folder));
        run->before = co_await std::move(taking);
    }
    auto path = run->job.save(reply->text);
    if (!path) {
        run->before.reset();
        p.gen.interrupt(p.status, save_error_status(path.error().message));
        co_return;
    }
    if (!run->job.after_save) {
        finish(*run, p, *path, saved_status(*path));
        co_return;
    }
    run->saved_path = *path;
    ui::Task<std::string> after = run->job.after_save(*path);
    std::string done = co_await std::move(after);
    run->saved_path.reset();
    finish(*run, p, *path, std::move(done));
}

} // namespace

std::string file_name_of(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string saved_status(std::string_view path) {
    std::string status = "Saved: ";
    status += file_name_of(path);
    return status;
}

GenerationButtons use_generation(ui::Scope& s, GenerationPanel p,
                                 std::function<GenerationJob(const GenerationStart&)> make_job) {
    RunState* run = &s.use_hook([&] { return RunState(s.task_owner()); });

    auto generate = [run, p, make_job = std::move(make_job)] {
        auto start =
            start_generation(p.config.peek(), p.gen.phase.peek() == RunPhase::Running, p.status);
        if (!start)
            return;
        run->job = make_job(*start);
        run->start = std::move(*start);
        run->saved_path.reset();
        run->before.reset();
        run->slot.start([run, p] { return run_generation(run, p); });
    };
    auto stop = [run, p] {
        run->slot.cancel();
        if (auto saved = std::exchange(run->saved_path, std::nullopt)) {
            finish(*run, p, *saved, run->job.stopped_after_save(*saved));
            return;
        }
        const auto& view = p.gen.view.peek();
        p.gen.interrupt(p.status, stopped_status(view ? view->text : std::string()));
    };
    auto queue_anyway = [run, p] {
        const auto& view = p.gen.view.peek();
        auto path = run->job.save(view ? view->text : std::string());
        if (!path) {
            p.status.set(save_error_status(path.error().message));
            return;
        }
        finish(*run, p, *path, saved_status(*path));
    };
    auto discard = [p] { p.gen.discard(p.status); };
    return GenerationButtons{.generate = std::move(generate),
                             .stop = std::move(stop),
                             .queue_anyway = std::move(queue_anyway),
                             .discard = std::move(discard)};
}

} // namespace quill::screens
