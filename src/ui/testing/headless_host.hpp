#pragma once

// A host without a display: an in-memory DOM that applies the same edits as the page, for tests.
// Tests find elements with a small selector language (tag, *, .class, #id, [attr], [attr=value],
// compounds such as button.tab.active, the descendant combinator " " and the child combinator
// ">"), click and type into them, and read their text, HTML, attributes and properties.
// evaluate_json and pick_folder answer from queues the test fills; a call waits until an answer
// is there, so a test can also cancel a task at that wait.
//
// Like the page, it applies a field's SetValue once per version, reports the version it holds
// with each change, and reports large fields' changes as splices. Batches are applied and
// acknowledged at once, unless deferred: then they wait until the test applies them, so a test
// can type while a batch is "in flight" and see the races a real page has.

#include "ui/file_scheme.hpp"
#include "ui/host.hpp"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::ui {

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

class HeadlessHost final : public Host {
  public:
    HeadlessHost();
    ~HeadlessHost() override;

    // --- Host
    void apply(const std::vector<Edit>& edits) override;
    void restart_page() override;
    Task<Result<nlohmann::json>> evaluate_json(std::string function_body,
                                               nlohmann::json arguments) override;
    Task<std::optional<std::string>> pick_folder(std::string title,
                                                 std::string start_folder = {}) override;
    void close_window() override { ++windows_closed_; }
    // Records the address; fails with `open_failure` when a test set one.
    Result<void> open_uri(const std::string& uri) override {
        opened_uris.push_back(uri);
        if (open_failure)
            return unexpected(Error{*open_failure});
        return {};
    }
    std::vector<std::string> opened_uris;
    std::optional<std::string> open_failure;

    // --- The window. The user's close button: closes the window unless the close guard keeps it
    // open; returns whether it closed.
    bool request_close() {
        if (!may_close())
            return false;
        close_window();
        return true;
    }
    std::size_t windows_closed() const noexcept { return windows_closed_; }

    // --- The page's pace.
    // Deferred: batches wait in a queue until apply_pending().
    void set_deferred(bool deferred) noexcept { deferred_ = deferred; }
    std::size_t pending_batches() const noexcept { return pending_.size(); }
    // Applies and acknowledges the oldest waiting batch; false when there is none.
    bool apply_pending();
    // The next batch fails (nothing of it is applied), as a page that threw would.
    void fail_next_batch() noexcept { fail_next_ = true; }
    // The page is lost, as when the web process crashes: the document is emptied and, on the
    // next main-loop turn, the runtime hears that the page was re-created.
    void crash_page();
    std::size_t restart_count() const noexcept { return restart_count_; }

    // --- Scripted answers, consumed in order.
    void answer_evaluate(Result<nlohmann::json> answer);
    void answer_pick_folder(std::optional<std::string> folder);

    // What the page would get for an address of the file scheme (an <img src>), as the web view
    // host answers it.
    std::optional<ServedFile> request_file(std::string_view uri) const {
        return answer_file_request(file_source(), uri);
    }

    struct Evaluation {
        std::string function_body;
        nlohmann::json arguments;
        bool operator==(const Evaluation&) const = default;
    };
    // Every evaluate_json call so far, answered or not.
    const std::vector<Evaluation>& evaluations() const noexcept { return evaluations_; }
    // The titles of every pick_folder call so far.
    const std::vector<std::string>& folder_requests() const noexcept { return folder_requests_; }
    // The folder each of them was to start in.
    const std::vector<std::string>& folder_starts() const noexcept { return folder_starts_; }
    // Calls waiting for an answer right now.
    std::size_t pending_evaluations() const noexcept;
    std::size_t pending_folder_requests() const noexcept;

    // --- The document. Node BODY_NODE is <body>.
    std::vector<NodeId> query_all(std::string_view selector) const;
    // The first match in document order.
    std::optional<NodeId> query(std::string_view selector) const;
    // The elements matching `selector` whose text is exactly `text`.
    std::vector<NodeId> query_text(std::string_view selector, std::string_view text) const;

    bool exists(NodeId node) const;
    std::string tag(NodeId node) const;
    // textContent (raw HTML set with set_inner_html counts as its markup stripped of tags).
    std::string text(NodeId node) const;
    std::string outer_html(NodeId node) const;
    std::string inner_html(NodeId node) const;
    std::optional<std::string> attribute(NodeId node, std::string_view name) const;
    bool has_class(NodeId node, std::string_view cls) const;
    std::string value(NodeId node) const;
    bool disabled(NodeId node) const;
    std::vector<NodeId> children(NodeId node) const;
    std::optional<NodeId> parent(NodeId node) const;
    // The event types the page reports for `node`.
    std::vector<std::string> listened(NodeId node) const;

    // --- Acting like a user. Each posts the envelope the page would post, to the runtime, and
    // fails when there is no such element (or it is disabled, for a click).
    Result<void> click(std::string_view selector);
    Result<void> click(NodeId node);
    // Sets the field's value and sends an input event with it.
    Result<void> type(std::string_view selector, std::string_view text);
    Result<void> type(NodeId node, std::string_view text);
    // Sets the value and sends a change event (select elements).
    Result<void> change(NodeId node, std::string_view value);
    // Ticks or unticks a checkbox or radio and sends a change event with its checked state.
    Result<void> set_checked(NodeId node, bool checked);
    // A key event of `type` ("keydown", ...) with KeyboardEvent.key `key` and modifiers.
    Result<void> press_key(NodeId node, std::string_view type, std::string_view key,
                           KeyModifiers modifiers = {});
    // A click on a link with this href inside `node` (say, in its inner HTML).
    Result<void> click_link(NodeId node, std::string_view href);
    // Any event: posted for the innermost node on the path that listens for `type` (only the
    // node itself for events that do not bubble), if any. Returns whether a message was posted.
    bool fire(NodeId node, std::string_view type);
    bool fire(NodeId node, PageEvent event);
    // Whether the listener that reported the last event prevented the default action.
    bool last_default_prevented() const noexcept { return last_prevented_; }
    // The caret of a field (byte offsets), kept as the page keeps it when its value is set.
    void focus(NodeId node, std::size_t selection_start, std::size_t selection_end);
    std::pair<std::size_t, std::size_t> selection(NodeId node) const;
    // Posts an arbitrary message, as a page could.
    void post_raw(std::string_view message) { deliver(message); }

    // --- Bookkeeping for tests.
    std::size_t apply_count() const noexcept { return apply_count_; }
    // Bytes of field text posted by change events so far (values and splice inserts).
    std::size_t field_bytes_posted() const noexcept { return field_bytes_posted_; }
    const std::vector<Edit>& last_batch() const noexcept { return last_batch_; }
    std::size_t node_count() const noexcept { return nodes_.size(); }

  private:
    struct DomNode;
    struct Waiter;
    DomNode* find(NodeId id);
    const DomNode* find(NodeId id) const;
    void forget(NodeId id);
    void detach(DomNode& node);
    Result<NodeId> one(std::string_view selector) const;
    void wake_waiters();
    void apply_now(const std::vector<Edit>& edits);
    void post_field_change(DomNode& node, std::string_view type);
    static gboolean on_restart(gpointer self);

    std::unordered_map<NodeId, std::unique_ptr<DomNode>> nodes_;
    std::size_t apply_count_ = 0;
    std::vector<Edit> last_batch_;

    std::vector<Evaluation> evaluations_;
    std::vector<std::string> folder_requests_;
    std::vector<std::string> folder_starts_;
    std::deque<Result<nlohmann::json>> evaluate_answers_;
    std::deque<std::optional<std::string>> folder_answers_;
    std::vector<Waiter*> waiters_;

    bool deferred_ = false;
    bool fail_next_ = false;
    std::deque<std::vector<Edit>> pending_;
    std::size_t restart_count_ = 0;
    guint restart_source_ = 0;
    bool last_prevented_ = false;
    NodeId focused_ = 0;
    std::size_t field_bytes_posted_ = 0;
    std::size_t windows_closed_ = 0;
};

} // namespace quill::ui
