#pragma once

// The post open in the editor and the unsaved texts ("drafts") of every post, shared by the list
// (its markers), the blog panel (the editor), the preview (the text), the LinkedIn edit view and
// App (the close question).
// The open post's live text is `text`; its entry in `drafts` exists while it differs from the file
// and is brought up to date when another post opens, on the mirror's timer and on close, so that
// a keystroke writes one signal, not the whole map.

#include "base/result.hpp"
#include "state/draft_store.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "ui/ui.hpp"

#include <cstdint>
#include <glib.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

struct Draft {
    std::string text;
    // The file's text the draft was made from: a save replaces the file only while it still holds
    // this, so a change made meanwhile by another program is never overwritten unseen.
    std::string base;
    std::int64_t taken_at = 0;
    // Brought back from an earlier run that ended without saving it.
    bool restored = false;
    // ...and the file changed on disk since: the user chooses the draft or the file; until then it
    // is not saved, and its record on disk keeps the digest of the file it was made from.
    bool conflict = false;
    std::string conflict_digest;
    bool operator==(const Draft&) const = default;
};

using Drafts = std::map<state::DraftKey, Draft>;

class DraftMirror;

// A whole text the program proposes for a post in the editor (a translation's update): the
// editor applies it as one edit of its own, which one undo takes back, and reports it as typed.
struct Proposal {
    std::optional<state::DraftKey> doc;
    std::string text;
    bool operator==(const Proposal&) const = default;
};

struct EditorModel {
    // The list entry (language tab, section, file name) of the post in the editor.
    ui::Signal<std::optional<state::DraftKey>> key;
    ui::Signal<std::string> text;
    // The file's text the editor started from (or last saved).
    ui::Signal<std::string> base;
    ui::Signal<Drafts> drafts;
    // Drafts of posts that no longer exist, offered once.
    ui::Signal<std::vector<state::StoredDraft>> orphans;
    std::shared_ptr<DraftMirror> mirror;
    ui::Signal<Proposal> proposal;
    bool operator==(const EditorModel&) const = default;
};

EditorModel make_editor_model();

// The editor's name for a post ("en/queue/my-post.md"): the `data-doc` of the editor element, which
// comes back with every change the page reports.
std::string doc_key(const state::DraftKey& key);
std::optional<state::DraftKey> parse_doc_key(std::string_view doc);

// The drafts with the open post's entry brought up to date.
Drafts current_drafts(const EditorModel& model);
// Keeps the open post's unsaved text as its draft (before another post opens).
void stash_open_post(const EditorModel& model);
// Opens `post` (found under `key` in the lists) in the editor: its draft if it has one, else its
// file text.
void open_post(const EditorModel& model, ui::Signal<std::optional<state::Post>> selected_post,
               const state::Post& post, const state::DraftKey& key);
// The editor holds nothing (the new-post form).
void close_post(const EditorModel& model);

// A change the editor reported. A stale one (typed just before another post opened) goes to the
// draft of the post it was typed in; `posts` gives that post's file text when it had no draft.
void record_edit(const EditorModel& model, const ui::Event& event,
                 const state::ProjectPosts& posts);

// Proposes `text` for the open post: the editor puts it in place as one undoable edit.
void propose_text(const EditorModel& model, std::string text);

// Saves a draft (or the open post) through the same rule as "Save changes": the queue directory
// of the list's language (a LinkedIn draft: its queued post's body), replacing the file only while
// it holds the draft's base. On success the draft is gone (from memory and disk). The path
// written; empty when there was nothing to save.
Result<std::string> save_post_draft(const EditorModel& model, std::string_view project_folder,
                                    const state::DraftKey& key, const state::ProjectConfig& config);
// Forgets every draft, on disk too.
void discard_drafts(const EditorModel& model);

// The draft is kept: the file that changed on disk is what it now replaces.
void keep_draft_over_file(const EditorModel& model, const state::DraftKey& key,
                          const std::string& file_text);
// The file wins: the draft is dropped and the editor shows `file_text`.
void take_file_over_draft(const EditorModel& model, const state::DraftKey& key,
                          const std::string& file_text);

// The drafts an earlier run of `project_folder` left on disk, back in the model: on their posts,
// or, for posts that no longer exist, among the orphans. Replaces whatever the model held.
void restore_drafts(const EditorModel& model, const std::string& project_folder,
                    const state::ProjectPosts& posts);

// The post of `posts` that `key` names, if it is still there.
const state::Post* find_post(const state::ProjectPosts& posts, const state::DraftKey& key);
const state::LinkedInPost* find_linkedin_post(const state::ProjectPosts& posts,
                                              const state::DraftKey& key);

// A queued LinkedIn post's edit view keeps its unsaved text among the drafts, under this key: its
// body as typed, over the body the edit started from.
state::DraftKey linkedin_draft_key(const state::LinkedInPost& post);
void record_linkedin_edit(const EditorModel& model, const state::DraftKey& key,
                          const std::string& text, const std::string& opened_body);
// The draft is done with (saved, or its edit cancelled): gone from memory and disk.
void drop_draft(const EditorModel& model, const state::DraftKey& key);

// "2026-12-16 14:32", local time.
std::string local_time_text(std::int64_t seconds);

// Mirrors the drafts under the user's state directory, about a second after typing stops and
// when it goes away, so that they survive a crash of the app.
class DraftMirror {
  public:
    DraftMirror(ui::Signal<std::optional<state::DraftKey>> key, ui::Signal<std::string> text,
                ui::Signal<Drafts> drafts);
    ~DraftMirror();
    DraftMirror(const DraftMirror&) = delete;
    DraftMirror& operator=(const DraftMirror&) = delete;

    // The project whose drafts these are; writes what is pending for the previous one first.
    void set_project(std::string folder);
    const std::string& project() const noexcept { return folder_; }
    // Something changed: write in a second, unless more changes come first.
    void touch();
    // Writes every draft that changed since the last write and removes those that are gone.
    void write_now();
    // These drafts are on disk already (restored ones).
    void mark_written(const state::DraftKey& key, std::string_view text);
    // The record on disk is out of date though its text is not (its base changed): the next
    // write replaces it.
    void forget_written(const state::DraftKey& key) { written_.erase(key); }

  private:
    static gboolean on_timer(gpointer self);

    ui::Signal<std::optional<state::DraftKey>> key_;
    ui::Signal<std::string> text_;
    ui::Signal<Drafts> drafts_;
    std::string folder_;
    // What is on disk: the digest of each draft's text.
    std::map<state::DraftKey, std::string> written_;
    guint timer_ = 0;
};

} // namespace quill::screens
