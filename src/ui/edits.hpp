#pragma once

// The edit list: the one contract between the C++ tree and the page. Nodes are numbered; the page
// keeps `nodes[id]`. Node 0 is the page's <body>, the container every root is mounted into.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quill::ui {

using NodeId = std::uint32_t;

// The page's <body>: it exists before any edit and is never created or removed.
inline constexpr NodeId BODY_NODE = 0;

struct CreateElement {
    NodeId node;
    std::string tag;
    bool operator==(const CreateElement&) const = default;
};

struct CreateText {
    NodeId node;
    std::string text;
    bool operator==(const CreateText&) const = default;
};

struct SetAttribute {
    NodeId node;
    std::string name;
    std::string value;
    bool operator==(const SetAttribute&) const = default;
};

struct RemoveAttribute {
    NodeId node;
    std::string name;
    bool operator==(const RemoveAttribute&) const = default;
};

// Replaces the data of a text node.
struct SetText {
    NodeId node;
    std::string text;
    bool operator==(const SetText&) const = default;
};

// The `value` property of an input, textarea or select (not the attribute). Every value the
// program writes has a new, larger `version`; the page applies a version once (a re-send of the
// version it holds changes nothing) and reports the version it holds with each input event.
struct SetValue {
    NodeId node;
    std::string value;
    std::uint64_t version = 0;
    bool operator==(const SetValue&) const = default;
};

// The `disabled` property.
struct SetDisabled {
    NodeId node;
    bool disabled;
    bool operator==(const SetDisabled&) const = default;
};

// Puts `node` into `parent` before `before`, or last when there is none. Inserting a node that is
// already in the page moves it.
struct Insert {
    NodeId parent;
    NodeId node;
    std::optional<NodeId> before;
    bool operator==(const Insert&) const = default;
};

// Detaches `node`; the page forgets it and every node below it.
struct Remove {
    NodeId node;
    bool operator==(const Remove&) const = default;
};

// Replaces the children of an element with parsed HTML (rendered Markdown). The only edit that
// parses markup; the nodes it makes have no ids.
struct SetInnerHtml {
    NodeId node;
    std::string html;
    bool operator==(const SetInnerHtml&) const = default;
};

// How the page handles an event before reporting it. The page cannot wait for C++, so whether
// the browser's default action happens is decided here, when the listener is set up.
struct ListenOptions {
    // Calls preventDefault() on the events it reports.
    bool prevent_default = false;
    // Key events only: report (and prevent) just these keys; empty: all. An entry is a
    // `KeyboardEvent.key` name, alone ("Escape": whatever modifiers are down) or after the
    // modifiers it needs ("Ctrl+,", "Ctrl+Shift+z"; see `key_matches` in host.hpp).
    std::vector<std::string> keys{};
    // Hear the event wherever it happens in the page, focus or no focus, before any element
    // does: a shortcut. It is reported as this node's.
    bool page_wide = false;
    bool operator==(const ListenOptions&) const = default;
};

// Changes the markup set by SetInnerHtml: `remove` UTF-16 code units at code unit `at` of the
// markup the page holds give way to `insert`, and the page replaces only the top-level nodes
// that came out different. A keystroke in a long post then costs a short message and the layout
// of one paragraph, not the whole preview.
struct SpliceInnerHtml {
    NodeId node;
    std::size_t at = 0;
    std::size_t remove = 0;
    std::string insert;
    bool operator==(const SpliceInnerHtml&) const = default;
};

// From now on the page reports events of `type` on `node` (see PageEvent in host.hpp).
struct Listen {
    NodeId node;
    std::string type;
    ListenOptions options{};
    bool operator==(const Listen&) const = default;
};

using Edit =
    std::variant<CreateElement, CreateText, SetAttribute, RemoveAttribute, SetText, SetValue,
                 SetDisabled, Insert, Remove, SetInnerHtml, SpliceInnerHtml, Listen>;

// Where the diff writes the edits it makes, in order.
class EditSink {
  public:
    virtual ~EditSink() = default;
    virtual void emit(Edit edit) = 0;
};

// A sink that keeps the edits: the runtime's next batch, or what a test reads.
class EditList final : public EditSink {
  public:
    void emit(Edit edit) override { edits_.push_back(std::move(edit)); }
    const std::vector<Edit>& edits() const noexcept { return edits_; }
    bool empty() const noexcept { return edits_.empty(); }
    void clear() noexcept { edits_.clear(); }
    // The edits so far; the list is empty afterwards.
    std::vector<Edit> take() noexcept { return std::exchange(edits_, {}); }

  private:
    std::vector<Edit> edits_;
};

// Wire format: a JSON array with one array per edit, its first item the operation name:
//   ["element", id, tag]            ["text", id, text]
//   ["set_attribute", id, name, v]  ["remove_attribute", id, name]
//   ["set_text", id, text]          ["set_value", id, value, version]  ["set_disabled", id, bool]
//   ["insert", parent, id, before-or-null]                        ["remove", id]
//   ["set_inner_html", id, html]    ["splice_inner_html", id, at, remove, insert]
//   ["listen", id, type, prevent-default, [keys...], page-wide]
// Written straight to text: a batch can carry a whole post, so no JSON tree is built on the way.
// Invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string edits_to_text(const std::vector<Edit>& edits);
// A change of a field's text, relative to the text the page last reported or applied: `remove`
// bytes at byte offset `at` give way to `insert`. Large fields report this instead of their
// whole value, so a keystroke in a long post costs a short message.
struct Splice {
    std::size_t at = 0;
    std::size_t remove = 0;
    std::string insert;
    bool operator==(const Splice&) const = default;
};

// What a source editor reports: its changes since its last report, each a splice in UTF-16 code
// units of the text as the page holds it (applied in order), the document they were made on (the
// editor's `data-doc` key), and the text's length in UTF-16 units afterwards. The editor counts in
// code units because that is what the page's strings are; only C++ knows the UTF-8 bytes.
struct EditorChange {
    std::string doc;
    std::vector<Splice> splices;
    std::size_t length = 0;
    bool operator==(const EditorChange&) const = default;
};

// A range of a source editor's text that the user asked about (Ctrl+J), in UTF-16 units of the
// file text; `id` names the ask, which the editor keeps following until it is answered or edited.
struct SelectionReport {
    std::string doc;
    std::uint64_t id = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    std::string text;
    bool operator==(const SelectionReport&) const = default;
};

// What a windowed scroll container (`data-window`) reports once per frame when it scrolls, resizes
// or one of its measured children (`data-size-key`) changes size: its scroll position and height,
// and the heights of the children that changed since its last report, by key, in CSS pixels.
struct ViewportReport {
    double top = 0;
    double height = 0;
    std::vector<std::pair<std::string, double>> sizes;
    bool operator==(const ViewportReport&) const = default;
};

// What differs between two UTF-8 texts: `next` is `old` with the `removed` bytes at `at` replaced
// by `next`'s bytes [at, at + inserted). The cuts fall between characters.
struct TextChange {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
};
[[nodiscard]] TextChange text_change(std::string_view old, std::string_view next);
// The SpliceInnerHtml that turns markup `old` into `next` (UTF-16 offsets, as the page counts).
[[nodiscard]] SpliceInnerHtml html_splice(NodeId node, std::string_view old, std::string_view next);
// Byte offset in UTF-8 `text` of UTF-16 code unit `units` (the end when past it).
[[nodiscard]] std::size_t utf16_to_byte_offset(std::string_view text, std::size_t units);
// Code units of UTF-8 `text` in UTF-16 (a four-byte character counts two).
[[nodiscard]] std::size_t utf16_length(std::string_view text);
// Applies splices counted in UTF-16 code units (`remove` units at unit `at` give way to `insert`,
// each on the text the previous one left) to UTF-8 `text`. All or nothing: false, with `text`
// unchanged, when one falls outside the text or inside a character (half a surrogate pair), or
// when the result's length in UTF-16 units is not `length`.
[[nodiscard]] bool apply_utf16_splices(std::string& text, const std::vector<Splice>& splices,
                                       std::size_t length);
void append_edit_text(std::string& out, const Edit& edit);
// `text` as a JSON string literal, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

// Readable failure messages in tests.
std::ostream& operator<<(std::ostream& out, const Edit& edit);
void PrintTo(const Edit& edit, std::ostream* out);

} // namespace quill::ui
