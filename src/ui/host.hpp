#pragma once

// What a host does for the runtime: apply edit batches to the page (one at a time, acknowledged),
// evaluate JavaScript with a JSON answer, show the folder picker, hand every message the page
// posts to the runtime, and bring the page back when it was lost.
// Two hosts implement it: WebViewHost (WebKitGTK) and HeadlessHost (tests).

#include "base/result.hpp"
#include "ui/edits.hpp"
#include "ui/task.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ui {

// The one envelope the page posts (a JSON text, through the script message handler "quill"):
//   {"node": <id>, "type": "<event type>", ...}
// `node` is the innermost node listening for `type` on the event's path. Input and change events
// of fields carry the field's `version` (the last SetValue the page applied, 0 for none) and
// either its whole `value` or a `splice` [at, remove, insert] with the new `length` in bytes.
// Key events carry `key` and the modifiers that were down; checkboxes and radios `checked`; a
// click inside a link `href` (the attribute as written); an event that does not bubble
// `"bubbles": false`. A source editor's input event carries `version` and
// `"editor": {"doc": key, "splices": [[at, remove, insert]...], "length": n}` instead of a value.
// A source editor's "ask" event (Ctrl+J, or its "Ask…" button) and its "askdrop"
// event (the text of an asked range was edited) carry `"selection": {"doc", "id", "from", "to",
// "text"}`: the range in UTF-16 units of the file text, which the editor keeps following.
// A windowed container's "viewport" event carries `"viewport": {"top", "height", "sizes":
// [[key, height]...]}`.
struct PageEvent {
    NodeId node = 0;
    std::string type;
    std::optional<std::string> value{};
    std::optional<std::uint64_t> version{};
    std::optional<Splice> splice{};
    std::optional<std::size_t> length{};
    std::optional<EditorChange> editor{};
    std::optional<std::string> key{};
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    std::optional<bool> checked{};
    std::optional<std::string> href{};
    std::optional<ViewportReport> viewport{};
    std::optional<SelectionReport> selection{};
    // A pane divider's "panesize" event: the pane's width in CSS pixels after the drag.
    std::optional<std::uint64_t> size{};
    bool bubbles = true;

    bool operator==(const PageEvent&) const = default;
};

// Whether a key event matches an entry of a listener's key filter. An entry without a "+" is a
// bare `KeyboardEvent.key` name and matches whatever modifiers are down. Otherwise the modifiers
// it names (Ctrl, Shift, Alt, Meta, each followed by "+") must be down and Ctrl, Alt and Meta not
// named must be up; Shift not named is ignored, since it is what types "?" or "+". A single
// letter matches in either case ("Ctrl+r" is also what Ctrl+Shift+R types).
[[nodiscard]] bool key_matches(std::string_view entry, const PageEvent& event);

// Reads an envelope; the error describes what is wrong with it.
[[nodiscard]] Result<PageEvent> parse_page_event(std::string_view message);
[[nodiscard]] std::string page_event_to_json(const PageEvent& event);

// Whether an event of this type bubbles in a browser (focus, blur, mouseenter... do not).
[[nodiscard]] bool event_type_bubbles(std::string_view type);

// What the host tells the runtime.
class HostClient {
  public:
    virtual ~HostClient() = default;
    // A message the page posted.
    virtual void page_message(std::string_view message) = 0;
    // The batch handed to `apply` has been applied (`ok`) or failed.
    virtual void batch_applied(bool ok) = 0;
    // The page was loaded afresh (after `restart_page` or a crash of the web process): it holds
    // nothing of ours any more.
    virtual void page_restarted() = 0;
};

// A file the page asked for through the app's read-only file scheme (preview images).
struct ServedFile {
    std::string bytes;
    std::string mime;

    bool operator==(const ServedFile&) const = default;
};

// Answers `quill-file://preview/image?doc=<D>&src=<S>` requests: D names the post the page shows
// (the app's own name for it), S the image address as the post wrote it (both percent-decoded
// before the call); none refuses.
using FileSource =
    std::function<std::optional<ServedFile>(std::string_view doc, std::string_view src)>;

class Host {
  public:
    virtual ~Host() = default;

    // Applies one flush's edits in order, then calls the client's batch_applied. The runtime
    // hands over the next batch only after that, so there is at most one in flight. A batch given
    // before the page is ready waits for it, never dropped.
    virtual void apply(const std::vector<Edit>& edits) = 0;

    // Loads the page afresh (a batch failed); the client hears page_restarted when it is ready.
    // Answers of batches in flight meanwhile are dropped.
    virtual void restart_page() = 0;

    // Runs `function_body` as the body of a function in the page and answers with its return value
    // as JSON (null for undefined). Each member of `arguments` (a JSON object) is a variable of
    // that name in the body, so texts reach the page without being spliced into code:
    //   evaluate_json("return window.matchMedia('(prefers-color-scheme: light)').matches;")
    //   evaluate_json("await navigator.clipboard.writeText(text);", {{"text", t}})
    // Cancelling the awaiting task drops the answer.
    virtual Task<Result<nlohmann::json>>
    evaluate_json(std::string function_body,
                  nlohmann::json arguments = nlohmann::json::object()) = 0;

    // The desktop's folder picker, showing `start_folder` first (the toolkit's choice when
    // empty); none when the user cancels it.
    virtual Task<std::optional<std::string>> pick_folder(std::string title,
                                                         std::string start_folder) = 0;

    // The runtime registers itself here (nullptr: nobody).
    void set_client(HostClient* client) noexcept { client_ = client; }

    // Asked when the user closes the window: false keeps it open (the guard then asks the user
    // and calls close_window with the answer). Without a guard the window closes.
    void set_close_guard(std::function<bool()> guard) { close_guard_ = std::move(guard); }
    // Closes the window for good, without asking the guard.
    virtual void close_window() = 0;
    // Closes the window as its close button does: the guard is asked first.
    void request_close() {
        if (may_close())
            close_window();
    }

    // Opens an address in the desktop's browser (or the application for its scheme); the error
    // says why it could not.
    virtual Result<void> open_uri(const std::string& uri) = 0;

    // Where the page's file requests are answered (empty: every request is refused).
    void set_file_source(FileSource source) { file_source_ = std::move(source); }

  protected:
    // Whether a close the user asked for may go ahead.
    bool may_close() const { return !close_guard_ || close_guard_(); }
    // Hands a page message to the runtime (logged at debug level when none is mounted).
    void deliver(std::string_view message) const;
    void acknowledge(bool ok) const;
    void restarted() const;
    const FileSource& file_source() const { return file_source_; }

  private:
    HostClient* client_ = nullptr;
    std::function<bool()> close_guard_;
    FileSource file_source_;
};

// Whether `uri` may be handed to the desktop: web and mail addresses only. Any other scheme
// (javascript:, file:, data:, a custom one) would start whatever application claims it.
[[nodiscard]] bool opens_in_browser(std::string_view uri);

} // namespace quill::ui
