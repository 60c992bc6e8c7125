#pragma once

// The edit list: the one contract between the C++ tree and the page. Nodes are numbered; the page
// keeps `nodes[id]`. Node 0 is the page's <body>, the container every root is mounted into.

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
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

// The `value` property of an input, textarea or select (not the attribute).
struct SetValue {
    NodeId node;
    std::string value;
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

// From now on the page reports events of `type` on `node` (see PageEvent in host.hpp).
struct Listen {
    NodeId node;
    std::string type;
    bool operator==(const Listen&) const = default;
};

using Edit = std::variant<CreateElement, CreateText, SetAttribute, RemoveAttribute, SetText,
                          SetValue, SetDisabled, Insert, Remove, SetInnerHtml, Listen>;

// Wire format: an array with one array per edit, its first item the operation name:
//   ["element", id, tag]            ["text", id, text]
//   ["set_attribute", id, name, v]  ["remove_attribute", id, name]
//   ["set_text", id, text]          ["set_value", id, value]      ["set_disabled", id, bool]
//   ["insert", parent, id, before-or-null]                        ["remove", id]
//   ["set_inner_html", id, html]    ["listen", id, type]
[[nodiscard]] nlohmann::json edits_to_json(const std::vector<Edit>& edits);

// Where a flush's edits go: the hosts.
class EditSink {
  public:
    virtual ~EditSink() = default;
    virtual void apply(const std::vector<Edit>& edits) = 0;
};

// Readable failure messages in tests.
std::ostream& operator<<(std::ostream& out, const Edit& edit);
void PrintTo(const Edit& edit, std::ostream* out);

} // namespace quill::ui
