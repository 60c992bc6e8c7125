#pragma once

// The run of a generation that both panels share: the key check at the click, the streamed
// request with its status texts, the save, Stop, "Queue anyway" and "Discard". A panel says what
// its own run does in a GenerationJob.

#include "api/llm_client.hpp"
#include "base/result.hpp"
#include "screens/generation_run.hpp"
#include "screens/git_bar.hpp"
#include "screens/screen_parts.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quill::screens {

// What a panel's generation asks and keeps, fixed at the click from the settings and the form.
struct GenerationJob {
    // The language of the text, as the preview shows it.
    std::string lang;
    // The lists the queued file shows in.
    state::Family family = state::Family::Blog;
    // Asks the model; the text so far goes to the sink as it arrives.
    std::function<ui::Task<Result<api::LlmReply>>(api::TextSink)> request;
    // Queues a text (the complete reply, or an interrupted one on "Queue anyway"); the queued
    // file's path.
    std::function<Result<std::string>(const std::string& text)> save;
    // More work once the run itself has queued the text (the blog's teasers), from the queued
    // file's path; its result is the status line. Without it: "Saved: name".
    std::function<ui::Task<std::string>(const std::string& path)> after_save;
    // The status line when Stop comes during `after_save`, from the queued file's path.
    std::function<std::string(const std::string& path)> stopped_after_save;
    // The commit of what was queued (the post and its teasers); none when empty.
    std::string commit_message{};
};

// What a panel shares with its generation: the settings it starts from, the lists reloaded once a
// text is queued, its status line, and the signals the preview reads.
struct GenerationPanel {
    ui::Signal<state::AppConfig> config;
    ui::Signal<state::ProjectPosts> posts;
    ui::Signal<std::string> status;
    GenerationSignals gen;
    // Where the commit of a queued text goes, when the panel's job asks for one.
    std::optional<GitCommits> git{};
};

// The file name of a path.
[[nodiscard]] std::string file_name_of(std::string_view path);
// "Saved: my-post.md" for the queued file at `path`.
[[nodiscard]] std::string saved_status(std::string_view path);

// The actions of the panel's buttons (phase and whether it can generate left to the form). A hook:
// call it on every render of the panel. `make_job` describes a run from the settings at a click
// that starts one; removing the panel cancels its run.
[[nodiscard]] GenerationButtons
use_generation(ui::Scope& scope, GenerationPanel panel,
               std::function<GenerationJob(const GenerationStart&)> make_job);

} // namespace quill::screens
