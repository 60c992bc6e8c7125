#pragma once

// What a host does for the runtime: apply edit batches to the page, evaluate JavaScript with a
// JSON answer, show the folder picker, and hand every message the page posts to the runtime.
// Two hosts implement it: WebViewHost (WebKitGTK) and HeadlessHost (tests).

#include "base/result.hpp"
#include "ui/edits.hpp"
#include "ui/task.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ui {

// The one envelope the page posts (a JSON text, through the script message handler "quill"):
//   {"node": <id>, "type": "<event type>", "value": "<element value>"}
// `node` is the innermost node listening for `type` on the event's path; `value` is present for
// elements that have a value (input, textarea, select).
struct PageEvent {
    NodeId node = 0;
    std::string type;
    std::optional<std::string> value;

    bool operator==(const PageEvent&) const = default;
};

// Reads an envelope; the error describes what is wrong with it.
[[nodiscard]] Result<PageEvent> parse_page_event(std::string_view message);
[[nodiscard]] std::string page_event_to_json(const PageEvent& event);

class Host : public EditSink {
  public:
    // Applies one flush's edits, in order (one evaluate_javascript for the WebKit host). Edits sent
    // before the page is ready are queued by the host, never dropped.
    void apply(const std::vector<Edit>& edits) override = 0;

    // Runs `function_body` as the body of a function in the page and answers with its return value
    // as JSON (null for undefined). Each member of `arguments` (a JSON object) is a variable of
    // that name in the body, so texts reach the page without being spliced into code:
    //   evaluate_json("return window.matchMedia('(prefers-color-scheme: light)').matches;")
    //   evaluate_json("await navigator.clipboard.writeText(text);", {{"text", t}})
    // Cancelling the awaiting task drops the answer.
    virtual Task<Result<nlohmann::json>>
    evaluate_json(std::string function_body,
                  nlohmann::json arguments = nlohmann::json::object()) = 0;

    // The desktop's folder picker; none when the user cancels it.
    virtual Task<std::optional<std::string>> pick_folder(std::string title) = 0;

    // The runtime registers itself here; hosts pass every message the page posts to `deliver`.
    void set_message_handler(std::function<void(std::string_view)> handler) {
        message_handler_ = std::move(handler);
    }

  protected:
    // Hands a page message to the runtime (logged at debug level when none is mounted).
    void deliver(std::string_view message) const;

  private:
    std::function<void(std::string_view)> message_handler_;
};

} // namespace quill::ui
