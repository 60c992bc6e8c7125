#include "screens/editor_model.hpp"

#include "api/linkedin_queue.hpp"
#include "api/post_edit.hpp"

#include <algorithm>
#include <ctime>

namespace quill::screens {

using state::DraftKey;
using state::Post;
using state::ProjectPosts;
using state::Section;

namespace {

// How long typing must pause before the drafts go to disk.
constexpr guint MIRROR_DELAY_MS = 1000;

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

Draft new_draft(std::string text, std::string base, std::int64_t taken_at) {
    Draft draft;
    draft.text = std::move(text);
    draft.base = std::move(base);
    draft.taken_at = taken_at;
    return draft;
}

// `drafts` with the open post's entry, if it has one, holding the editor's text.
Drafts with_open_text(Drafts drafts, const std::optional<DraftKey>& open, const std::string& text) {
    // An open post without an entry has no unsaved changes, so none is added for it.
    if (open) {
        if (auto it = drafts.find(*open); it != drafts.end())
            it->second.text = text;
    }
    return drafts;
}

} // namespace

EditorModel make_editor_model() {
    ui::Signal<std::optional<DraftKey>> key(std::nullopt);
    ui::Signal<std::string> text(std::string{});
    ui::Signal<std::string> base(std::string{});
    ui::Signal<Drafts> drafts(Drafts{});
    ui::Signal<std::vector<state::StoredDraft>> orphans(std::vector<state::StoredDraft>{});
    auto mirror = std::make_shared<DraftMirror>(key, text, drafts);
    ui::Signal<Proposal> proposal(Proposal{});
    return EditorModel{key, text, base, drafts, orphans, std::move(mirror), proposal};
}

std::string doc_key(const DraftKey& key) {
    return key.lang + "/" + std::string(state::section_name(key.section)) + "/" + key.file_name;
}

std::optional<DraftKey> parse_doc_key(std::string_view doc) {
    const std::size_t first = doc.find('/');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = doc.find('/', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // For "fr/S/a.md" the slashes are at 2 and 4, so the section is 1 character from position 3.
    // Further slashes stay in the file name.
    const auto section = state::section_from_name(doc.substr(first + 1, second - first - 1));
    if (!section)
        return std::nullopt;
    return DraftKey{std::string(doc.substr(0, first)), *section,
                    std::string(doc.substr(second + 1))};
}

const Post* find_post(const ProjectPosts& posts, const DraftKey& key) {
    if (key.family != state::Family::Blog)
        return nullptr;
    const auto& list = state::blog_list(posts, key.lang, key.section);
    auto it = std::ranges::find(list, key.file_name, &Post::file_name);
    return it == list.end() ? nullptr : &*it;
}

const state::LinkedInPost* find_linkedin_post(const ProjectPosts& posts, const DraftKey& key) {
    if (key.family != state::Family::LinkedIn)
        return nullptr;
    const auto& list = state::linkedin_list(posts, key.lang, key.section);
    auto it = std::ranges::find(list, key.file_name, &state::LinkedInPost::file_name);
    return it == list.end() ? nullptr : &*it;
}

DraftKey linkedin_draft_key(const state::LinkedInPost& post) {
    return DraftKey{post.lang, Section::Queue, post.file_name, state::Family::LinkedIn};
}

void record_linkedin_edit(const EditorModel& model, const DraftKey& key, const std::string& text,
                          const std::string& opened_body) {
    const bool kept = model.drafts.peek().contains(key);
    if (text == opened_body) {
        if (kept)
            model.drafts.update([&](Drafts& all) { all.erase(key); });
    } else {
        model.drafts.update([&](Drafts& all) {
            Draft& draft = all[key];
            draft.text = text;
            draft.base = opened_body;
            draft.taken_at = now_seconds();
        });
    }
    model.mirror->touch();
}

void drop_draft(const EditorModel& model, const DraftKey& key) {
    if (model.drafts.peek().contains(key))
        model.drafts.update([&](Drafts& all) { all.erase(key); });
    model.mirror->write_now();
}

Drafts current_drafts(const EditorModel& model) {
    return with_open_text(model.drafts.peek(), model.key.peek(), model.text.peek());
}

void stash_open_post(const EditorModel& model) {
    // A clean post needs no draft: `record_edit` has already erased its entry when the last change
    // was undone.
    const auto& key = model.key.peek();
    if (!key || model.text.peek() == model.base.peek())
        return;
    model.drafts.update([&](Drafts& drafts) {
        Draft& draft = drafts[*key];
        // The time moves only with the text, so a restored draft that is merely opened and closed
        // keeps its original time.
        if (draft.text != model.text.peek())
            draft.taken_at = now_seconds();
        draft.text = model.text.peek();
        draft.base = model.base.peek();
    });
}

void open_post(const EditorModel& model, ui::Signal<std::optional<Post>> selected_post,
               const Post& post, const DraftKey& key) {
    // Must come first, since text and base are overwritten below. It also means that reopening the
    // same post finds its typed text in the map.
    stash_open_post(model);
    const Drafts& drafts = model.drafts.peek();
    if (auto it = drafts.find(key); it != drafts.end()) {
        model.text.set(it->second.text);
        model.base.set(it->second.base);
    } else {
        model.text.set(post.content);
        model.base.set(post.content);
    }
    // Set before the selection: the centre panel's effect runs on the selection and reads this
    // key.
    model.key.set(key);
    selected_post.set(post);
}

void close_post(const EditorModel& model) {
    // The stash needs the key, text and base that the next lines clear.
    stash_open_post(model);
    model.key.set(std::nullopt);
    model.text.set(std::string{});
    model.base.set(std::string{});
}

void record_edit(const EditorModel& model, const ui::Event& event, const ProjectPosts& posts) {
    const auto& open = model.key.peek();
    // A stale event comes from a document the editor no longer shows. Its edits go to the draft of
    // the post they were typed in, not to the open one.
    if (event.stale) {
        if (!event.editor)
            return;
        auto typed_in = parse_doc_key(event.editor->doc);
        // Typed in the open post itself, then replaced by the program: the program's text stands.
        if (!typed_in || (open && *typed_in == *open))
            return;
        const Drafts& drafts = model.drafts.peek();
        auto it = drafts.find(*typed_in);
        const Post* post = find_post(posts, *typed_in);
        if (it == drafts.end() && !post)
            return;
        // The edits are applied to a copy, so splices that do not fit leave the stored draft
        // untouched. The time of 0 is replaced below.
        Draft draft = it != drafts.end() ? it->second : new_draft(post->content, post->content, 0);
        if (!ui::apply_utf16_splices(draft.text, event.editor->splices, event.editor->length))
            return;
        draft.taken_at = now_seconds();
        model.drafts.update([&](Drafts& all) {
            if (draft.text == draft.base)
                all.erase(*typed_in);
            else
                all[*typed_in] = draft;
        });
        model.mirror->touch();
        return;
    }
    if (!open)
        return;
    model.text.set(event.value);
    // With base "ab", typing "abc" adds an entry and "abcd" leaves it as it is; going back to "ab"
    // erases it. `with_open_text` supplies "abcd" when the drafts are collected in between.
    const bool dirty = model.text.peek() != model.base.peek();
    const bool listed = model.drafts.peek().contains(*open);
    // The marker follows the first change and the undo of the last; the text itself catches up
    // when the draft is next needed.
    if (dirty && !listed) {
        model.drafts.update([&](Drafts& all) {
            all[*open] = new_draft(model.text.peek(), model.base.peek(), now_seconds());
        });
    } else if (!dirty && listed) {
        model.drafts.update([&](Drafts& all) { all.erase(*open); });
    }
    model.mirror->touch();
}

void propose_text(const EditorModel& model, std::string text) {
    model.proposal.set(Proposal{model.key.peek(), std::move(text)});
}

Result<std::string> save_post_draft(const EditorModel& model, std::string_view project_folder,
                                    const DraftKey& key, const state::ProjectConfig& config) {
    const bool is_open = model.key.peek() == key;
    const Drafts& drafts = model.drafts.peek();
    auto draft = drafts.find(key);
    if (draft != drafts.end() && draft->second.conflict)
        return fail(key.file_name +
                    " changed on disk after these unsaved changes were made: keep your changes or "
                    "use the file first.");
    std::string text;
    std::string base;
    if (is_open) {
        text = model.text.peek();
        base = model.base.peek();
    } else {
        if (draft == drafts.end())
            return std::string();
        text = draft->second.text;
        base = draft->second.base;
    }
    std::string written;
    if (key.family == state::Family::LinkedIn)
        written = TRY(api::save_linkedin_edit(project_folder, key.lang, key.file_name, text, base));
    else
        // A published post is saved as a queued copy of its language: the published file stays.
        written =
            TRY(api::save_post_edit(project_folder, key.lang, key.file_name, text, base, config));
    if (is_open)
        model.base.set(text);
    if (model.drafts.peek().contains(key))
        model.drafts.update([&](Drafts& all) { all.erase(key); });
    model.mirror->write_now();
    return written;
}

// The text goes back to its base as well, or the next stash would turn the discarded text into a
// draft again.
void discard_drafts(const EditorModel& model) {
    if (model.key.peek())
        model.text.set(model.base.peek());
    model.drafts.set(Drafts{});
    model.mirror->write_now();
}

void keep_draft_over_file(const EditorModel& model, const DraftKey& key,
                          const std::string& file_text) {
    model.drafts.update([&](Drafts& all) {
        auto it = all.find(key);
        if (it == all.end())
            return;
        // From here on the draft counts as a change to the file as it now is, so saving is no
        // longer refused.
        it->second.base = file_text;
        it->second.conflict = false;
        it->second.conflict_digest.clear();
    });
    if (model.key.peek() == key)
        model.base.set(file_text);
    // The choice outlives the run: a later start must not ask again.
    model.mirror->forget_written(key);
    model.mirror->write_now();
}

void take_file_over_draft(const EditorModel& model, const DraftKey& key,
                          const std::string& file_text) {
    model.drafts.update([&](Drafts& all) { all.erase(key); });
    // If the post is open, text and base both take the file's content; otherwise the old text
    // would be stashed again on leaving it.
    if (model.key.peek() == key) {
        model.base.set(file_text);
        model.text.set(file_text);
    }
    model.mirror->write_now();
}

void restore_drafts(const EditorModel& model, const std::string& project_folder,
                    const ProjectPosts& posts) {
    Drafts drafts;
    std::vector<state::StoredDraft> orphans;
    std::vector<state::DraftKey> unchanged;
    for (auto& stored : state::load_drafts(project_folder)) {
        // A LinkedIn draft is of the post's body, the part its edit view changes.
        const std::string* file_text = nullptr;
        if (const Post* post = find_post(posts, stored.key))
            file_text = &post->content;
        else if (const state::LinkedInPost* linkedin = find_linkedin_post(posts, stored.key))
            file_text = &linkedin->body;
        if (!file_text) {
            orphans.push_back(std::move(stored));
            continue;
        }
        const std::string& content = *file_text;
        if (stored.text == content) {
            // Saved after all (or typed back to the file's text): nothing to offer.
            unchanged.push_back(stored.key);
            continue;
        }
        const bool changed_on_disk = state::text_digest(content) != stored.base_digest;
        model.mirror->mark_written(stored.key, stored.text);
        Draft draft = new_draft(std::move(stored.text), content, stored.taken_at);
        draft.restored = true;
        draft.conflict = changed_on_disk;
        // Kept on disk as it was, so that a crash before the user answers asks again.
        if (changed_on_disk)
            draft.conflict_digest = std::move(stored.base_digest);
        drafts[stored.key] = std::move(draft);
    }
    for (const auto& key : unchanged)
        (void)state::remove_draft(project_folder, key);
    model.drafts.set(std::move(drafts));
    model.orphans.set(std::move(orphans));
}

std::string local_time_text(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char out[32];
    // A four-digit year gives 16 characters, which fit the buffer with room to spare.
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local);
    return out;
}

DraftMirror::DraftMirror(ui::Signal<std::optional<DraftKey>> key, ui::Signal<std::string> text,
                         ui::Signal<Drafts> drafts)
    : key_(std::move(key)), text_(std::move(text)), drafts_(std::move(drafts)) {}

// The write also removes a pending timer, which holds a raw pointer to this object.
DraftMirror::~DraftMirror() {
    // The app is closing: what was typed in the last second goes to disk too.
    write_now();
}

void DraftMirror::set_project(std::string folder) {
    if (folder == folder_)
        return;
    // Pending drafts must reach the old folder before it is replaced. The caller then has to
    // replace the drafts before the next write, or the old project's would land in the new folder.
    write_now();
    folder_ = std::move(folder);
    written_.clear();
}

void DraftMirror::touch() {
    // Restarts the pause, so keystrokes at 0, 400 and 900 ms lead to one write at about 1900 ms.
    if (timer_ != 0)
        g_source_remove(timer_);
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, MIRROR_DELAY_MS, &DraftMirror::on_timer, this,
                                nullptr);
}

gboolean DraftMirror::on_timer(gpointer self) {
    auto* mirror = static_cast<DraftMirror*>(self);
    // Cleared first, because `write_now` would otherwise remove the source that is running now and
    // that ends itself by the return value.
    mirror->timer_ = 0;
    mirror->write_now();
    return G_SOURCE_REMOVE;
}

void DraftMirror::mark_written(const DraftKey& key, std::string_view text) {
    written_[key] = state::text_digest(text);
}

void DraftMirror::write_now() {
    // This write makes a waiting one needless. It comes before the folder check so that the timer
    // goes even with no project open.
    if (timer_ != 0)
        g_source_remove(std::exchange(timer_, 0));
    if (folder_.empty())
        return;
    const Drafts drafts = with_open_text(drafts_.peek(), key_.peek(), text_.peek());
    for (const auto& [key, draft] : drafts) {
        std::string digest = state::text_digest(draft.text);
        auto it = written_.find(key);
        // The digest covers the text alone, so a new base is not noticed here; that is why
        // `keep_draft_over_file` calls `forget_written` first.
        if (it != written_.end() && it->second == digest)
            continue;
        // A time of 0 means none was recorded, so the moment of writing stands in.
        const std::int64_t taken = draft.taken_at != 0 ? draft.taken_at : now_seconds();
        // A draft that cannot be written stays in memory; the next change tries again.
        std::string base_digest =
            draft.conflict ? draft.conflict_digest : state::text_digest(draft.base);
        if (state::save_draft(folder_,
                              state::StoredDraft{key, draft.text, std::move(base_digest), taken}))
            written_[key] = std::move(digest);
    }
    // Removes stored copies whose draft was saved, discarded or undone. Only keys in `written_`
    // are considered, so orphans stay on disk until they are dismissed.
    for (auto it = written_.begin(); it != written_.end();) {
        if (drafts.contains(it->first)) {
            ++it;
            continue;
        }
        (void)state::remove_draft(folder_, it->first);
        it = written_.erase(it);
    }
}

} // namespace quill::screens
