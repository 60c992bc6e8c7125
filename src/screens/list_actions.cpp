#include "screens/list_actions.hpp"

#include "api/blog_queue.hpp"
#include "api/linkedin_queue.hpp"
#include "api/schedule.hpp"
#include "api/site_posts.hpp"
#include "screens/git_bar.hpp"
#include "screens/list_family.hpp"
#include "screens/posts_reload.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

namespace quill::screens {

using state::DraftKey;
using state::Section;

namespace {

// How long "Moved to the trash." offers its Undo.
constexpr auto UNDO_TIME = std::chrono::seconds(8);

constexpr std::string_view UNPUBLISHED_PREFIX = "Unpublished: ";

// "Published: <title>", and what went wrong with the site script after it.
std::string moved_text(std::string_view done_prefix, std::string_view title,
                       const Result<void>& script) {
    std::string text(done_prefix);
    text += title;
    if (!script)
        text += " \u2014 the site script failed: " + script.error().message;
    return text;
}

// The queued name of a published post once moved back.
std::string queued_name(const state::ProjectConfig& config, const DraftKey& key) {
    if (config.kind().posts == state::PostFiles::ContentTree)
        return api::site_unpublished_file(config, key.lang, key.file_name);
    return key.file_name;
}

// The name the lists give the post at `relative` (a path in the project).
std::string list_name(const state::ProjectConfig& config, const std::string& relative) {
    if (config.kind().posts == state::PostFiles::ContentTree)
        return relative;
    return std::filesystem::path(relative).filename().string();
}

} // namespace

// The token is the steady clock's tick count, which does not go back when the system time is
// changed, so a later request for the same target counts as new.
FocusRequest focus_on(std::string target) {
    return {std::move(target),
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())};
}

// A queued post gives "row-q:fr/launch.md" and a published one "row-p:fr/launch.md", so two posts
// of one name stay apart. The list layout looks up row heights by the same key.
std::string row_key(const DraftKey& key) {
    std::string out = key.section == Section::Queue ? "row-q:" : "row-p:";
    out += key.lang;
    out += '/';
    out += key.file_name;
    return out;
}

std::string ListActions::folder() const {
    return app.config.peek().project_path.value_or("");
}

// A key that names no post leaves the selection alone. A blog post goes through open_post because
// the editor's model is involved; a LinkedIn post only sets the selection.
void ListActions::select(const DraftKey& key) const {
    const state::ProjectPosts& posts = app.posts.peek();
    if (mode == ContentMode::Blog) {
        if (const state::Post* post = find_post(posts, key))
            open_post(model, app.selected_post, *post, key);
        return;
    }
    const auto& list = state::linkedin_list(posts, key.lang, key.section);
    auto it = std::ranges::find(list, key.file_name, &state::LinkedInPost::file_name);
    if (it != list.end())
        app.selected_linkedin_post.set(*it);
}

void ListActions::go(const DraftKey& key) const {
    select(key);
    focus.set(focus_on(row_key(key)));
}

bool ListActions::conflicts(const DraftKey& key) const {
    return list_family(mode)
        .find_row(app.posts.peek(), key.lang, Section::Published, key.file_name)
        .has_value();
}

void ListActions::reload_and_focus(const state::ProjectConfig& config, std::string_view file_name,
                                   const std::optional<DraftKey>& next) const {
    // The rows come first: after an undo, the row to focus is in the list only once its file has
    // been read again.
    reload_post(app.posts, folder(), config,
                mode == ContentMode::Blog ? state::Family::Blog : state::Family::LinkedIn,
                file_name);
    focus.set(focus_on(next ? row_key(*next) : std::string(SEARCH_TARGET)));
}

void ListActions::run(DraftKey key, std::string title, api::ExistingPost existing,
                      std::optional<DraftKey> next) const {
    confirming.set(std::nullopt);
    undo_timer->cancel();
    work.spawn([self = *this, key = std::move(key), title = std::move(title), existing,
                next = std::move(next)]() -> ui::Task<void> {
        const ListFamily& family = list_family(self.mode);
        const std::string folder = self.folder();
        Result<void> done;
        const state::ProjectConfig config = state::ProjectConfig::load(folder);
        std::optional<api::GitSnapshot> before;
        if (self.mode == ContentMode::Blog) {
            self.notice.set({"Publishing " + key.file_name + "\u2026"});
            auto snapshot = git_before(folder, config);
            before = co_await std::move(snapshot);
            auto published =
                co_await api::publish_post(folder, key.lang, key.file_name, config, existing);
            if (!published) {
                self.notice.set({std::string(family.error_prefix) + published.error().message});
                co_return;
            }
            self.offer_moved(title, family.done_prefix, std::move(published->publication),
                             published->script, key);
            self.reload_and_focus(config, key.file_name, next);
            const bool ask = push_undecided(folder, config);
            // The site data the script wrote is committed with the post.
            auto committing = git_after(self.app, std::move(before), "Publish: " + title,
                                        config.push_after_publishing.value_or(false));
            co_await std::move(committing);
            if (ask)
                ask_push(self.app);
            co_return;
        } else {
            done = api::publish_linkedin_post(folder, key.lang, key.file_name, config, existing);
        }
        if (!done) {
            self.notice.set({std::string(family.error_prefix) + done.error().message});
            co_return;
        }
        auto committing = git_after(self.app, std::move(before), "Publish: " + title,
                                    config.push_after_publishing.value_or(false));
        co_await std::move(committing);
        self.notice.set({std::string(family.done_prefix) + title});
        self.reload_and_focus(config, key.file_name, next);
    });
}

void ListActions::remove(const DraftKey& key, std::optional<DraftKey> next) const {
    confirming.set(std::nullopt);
    const std::string folder = this->folder();
    const state::ProjectConfig config = state::ProjectConfig::load(folder);
    const std::string title = row_title(key);
    auto removed = mode == ContentMode::Blog
                       ? api::delete_queued(folder, key.lang, key.file_name, config)
                       : api::delete_linkedin_queued(folder, key.lang, key.file_name);
    if (!removed) {
        notice.set({"Delete error: " + removed.error().message});
        return;
    }
    commit_removal(*removed, "Delete: " + title);
    const Notice offered{"Moved to the trash.", std::move(*removed), key};
    notice.set(offered);
    reload_and_focus(config, key.file_name, next);
    undo_timer->start([notice = notice, offered]() -> ui::Task<void> {
        co_await ui::sleep_for(UNDO_TIME);
        if (notice.peek() == offered)
            notice.set({});
    });
}

void ListActions::begin_schedule(const DraftKey& key, const std::string& scheduled) const {
    confirming.set(std::nullopt);
    if (scheduled.empty()) {
        const std::time_t tomorrow = std::time(nullptr) + 24 * 60 * 60;
        std::tm local{};
        localtime_r(&tomorrow, &local);
        std::array<char, 32> day{};
        std::strftime(day.data(), day.size(), "%Y-%m-%dT09:00", &local);
        schedule_at.set(day.data());
    } else {
        schedule_at.set(scheduled);
    }
    scheduling.set(key);
}

void ListActions::schedule(const DraftKey& key, std::optional<std::string> at) const {
    const std::string folder = this->folder();
    const state::ProjectConfig config = state::ProjectConfig::load(folder);
    const auto& queue = state::blog_list(app.posts.peek(), key.lang, state::Section::Queue);
    const auto post = std::ranges::find(queue, key.file_name, &state::Post::file_name);
    if (post == queue.end())
        return;
    auto kept = api::schedule_post(folder, key.lang, key.file_name, post->content, at, config);
    if (!kept) {
        notice.set({"Schedule error: " + kept.error().message});
        return;
    }
    commit_files({config.post_path(folder, key.lang, true, key.file_name).string()},
                 "Schedule: " + post->title);
    scheduling.set(std::nullopt);
    notice.set({at ? "Scheduled: " + post->title + " \u2014 " + schedule_text(*at)
                   : "No longer scheduled: " + post->title});
    reload_and_focus(config, key.file_name, key);
}

void ListActions::offer_moved(std::string title, std::string_view done_prefix,
                              api::Publication moved, const Result<void>& script,
                              DraftKey back) const {
    Notice offered{moved_text(done_prefix, title, script), std::nullopt, std::move(back),
                   std::make_shared<const api::Publication>(std::move(moved))};
    if (!script)
        offered.rerun_head = std::string(done_prefix) + title;
    notice.set(offered);
    // Once Undo has gone, what the line says stays. A task of `work`, not of the list's timer: it
    // is offered from a task that may outlive the list.
    work.spawn([notice = notice, offered]() -> ui::Task<void> {
        co_await ui::sleep_for(UNDO_TIME);
        if (notice.peek() == offered)
            notice.set({offered.text, std::nullopt, std::nullopt, nullptr, offered.rerun_head});
    });
}

bool ListActions::queue_conflicts(const DraftKey& key) const {
    const state::ProjectConfig& config = app.project.peek();
    const std::string queued = queued_name(config, key);
    if (queued == key.file_name && config.kind().posts == state::PostFiles::ContentTree)
        return false;
    return list_family(mode)
        .find_row(app.posts.peek(), key.lang, Section::Queue, queued)
        .has_value();
}

void ListActions::unpublish(DraftKey key, std::string title, api::ExistingPost existing,
                            std::optional<DraftKey> next) const {
    confirming.set(std::nullopt);
    undo_timer->cancel();
    work.spawn([self = *this, key = std::move(key), title = std::move(title), existing,
                next = std::move(next)]() -> ui::Task<void> {
        const std::string folder = self.folder();
        const state::ProjectConfig config = state::ProjectConfig::load(folder);
        self.notice.set({"Unpublishing " + key.file_name + "\u2026"});
        auto snapshot = git_before(folder, config);
        std::optional<api::GitSnapshot> before = co_await std::move(snapshot);
        auto moved =
            co_await api::unpublish_post(folder, key.lang, key.file_name, config, existing);
        if (!moved) {
            self.notice.set({"Unpublish error: " + moved.error().message});
            co_return;
        }
        const std::string queued = list_name(config, moved->publication.moved.destination);
        self.offer_moved(title, UNPUBLISHED_PREFIX, std::move(moved->publication), moved->script,
                         key);
        self.reload_and_focus(config, queued, next);
        auto committing = git_after(self.app, std::move(before), "Unpublish: " + title,
                                    config.push_after_publishing.value_or(false));
        co_await std::move(committing);
    });
}

void ListActions::run_script_again(const Notice& offered) const {
    undo_timer->cancel();
    work.spawn([self = *this, head = offered.rerun_head]() -> ui::Task<void> {
        const std::string folder = self.folder();
        self.notice.set({head + " \u2014 running the site script again\u2026"});
        const Result<void> script =
            co_await api::run_data_script(folder, state::ProjectConfig::load(folder));
        Notice said{moved_text(head, "", script)};
        if (!script)
            said.rerun_head = head;
        self.notice.set(std::move(said));
    });
}

void ListActions::undo(const Notice& offered) const {
    undo_timer->cancel();
    const std::string folder = this->folder();
    const state::ProjectConfig config = state::ProjectConfig::load(folder);
    if (offered.moved) {
        auto restored = api::undo_publication(folder, config, *offered.moved);
        if (!restored) {
            notice.set({"Undo error: " + restored.error().message});
            return;
        }
        notice.set({});
        // Both places are read again: the app's layout keeps the name, a generator's blog is
        // read whole.
        reload_and_focus(config, offered.removed.value().file_name, offered.removed);
        return;
    }
    auto restored = api::undo_removal(*offered.undo);
    if (!restored) {
        notice.set({"Undo error: " + restored.error().message});
        return;
    }
    notice.set({});
    // Undo is offered with the row it brings back.
    reload_and_focus(config, offered.removed.value().file_name, offered.removed);
    commit_removal(*offered.undo, "Undo delete: " + row_title(*offered.removed));
}

std::string ListActions::row_title(const DraftKey& key) const {
    if (mode == ContentMode::Blog) {
        const state::Post* post = find_post(app.posts.peek(), key);
        return post ? post->title : key.file_name;
    }
    const auto& list = state::linkedin_list(app.posts.peek(), key.lang, key.section);
    auto it = std::ranges::find(list, key.file_name, &state::LinkedInPost::file_name);
    return it == list.end() || it->topic.empty() ? key.file_name : it->topic;
}

void ListActions::commit_files(std::vector<std::string> files, std::string message) const {
    const std::string folder = this->folder();
    work.spawn(git_commit_files(app.git, folder, state::ProjectConfig::load(folder),
                                std::move(files), std::move(message)));
}

void ListActions::commit_removal(const api::Removal& removal, std::string message) const {
    std::vector<std::string> files;
    for (const api::TrashedFile& file : removal.files)
        files.push_back(file.original_path);
    commit_files(std::move(files), std::move(message));
}

} // namespace quill::screens
