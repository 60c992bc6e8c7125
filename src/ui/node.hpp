#pragma once

// Virtual nodes and the builder that components draw with:
//
//   el("div", {cls("panel"), on_click([=] { open.set(true); })},
//      el("span", {cls("title")}, "Inkharbor"),
//      rows,                                   // std::vector<Node>: a group of siblings
//      show ? component(SettingsModal, config, show_settings) : none())
//
// The first braced list holds the element's properties (attributes, listeners, value, ...); every
// further argument is a child: a Node, a text (const char*, std::string, std::string_view), a
// std::vector<Node> (kept as one group, so the children after it keep their places when it grows;
// key its rows with `.key(...)` when they can reorder) or a std::optional<Node>.

#include "ui/edits.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quill::ui {

class Scope;
class Node;

// An event as handlers see it while it bubbles from the page's target up the C++ tree.
struct Event {
    NodeId node = 0;   // the node the page reported
    std::string type;  // "click", "input", "keydown", ...
    std::string value; // the field's whole text for input and change events; empty otherwise
    std::string key;   // KeyboardEvent.key for key events ("Escape", "a", "Enter", ...)
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    std::optional<bool> checked; // checkboxes and radios
    std::string href;            // a click inside a link: its href attribute as written
    // A source editor's input: what changed (`value` then holds the whole new text). `stale`: the
    // change was made on a text the program has replaced since (another document, typically), so
    // `value` is empty and only the handler can tell where the change belongs.
    std::optional<EditorChange> editor;
    bool stale = false;
    // A windowed container's "viewport" event: where its view is, what it measured.
    std::optional<ViewportReport> viewport;
    // A source editor's "ask" or "askdrop" event: the range asked about.
    std::optional<SelectionReport> selection;
    // A pane divider's "panesize" event: the pane's new width in CSS pixels.
    std::optional<std::uint64_t> size;
    bool propagation_stopped = false;

    // Handlers of the nodes above this one do not see the event.
    void stop_propagation() noexcept { propagation_stopped = true; }
};

using Handler = std::function<void(Event&)>;

struct Attribute {
    std::string name;
    std::string value;
    bool operator==(const Attribute&) const = default;
};

struct Listener {
    std::string type;
    Handler handler;
    ListenOptions options{};
};

namespace detail {

struct ValueProp {
    std::string value;
};
struct DisabledProp {
    bool disabled;
};
struct InnerHtmlProp {
    std::string html;
};
struct NoProp {};

// A component as a node holds it: the render function and a copy of the properties.
class ComponentBase {
  public:
    virtual ~ComponentBase() = default;
    // Same render function and equal properties.
    virtual bool same_function(const ComponentBase& other) const noexcept = 0;
    virtual bool same_props(const ComponentBase& other) const = 0;
    virtual Node render(Scope& scope) const = 0;
};

template <typename... P>
class Component final : public ComponentBase {
  public:
    using Fn = Node (*)(Scope&, P...);
    template <typename... A>
    explicit Component(Fn fn, A&&... args) : fn_(fn), props_(std::forward<A>(args)...) {}

    bool same_function(const ComponentBase& other) const noexcept override {
        auto* o = dynamic_cast<const Component*>(&other);
        return o && o->fn_ == fn_;
    }
    bool same_props(const ComponentBase& other) const override {
        return static_cast<const Component&>(other).props_ == props_;
    }
    Node render(Scope& scope) const override;

  private:
    Fn fn_;
    std::tuple<std::remove_cvref_t<P>...> props_;
};

} // namespace detail

// One entry of an element's property list.
class Prop {
  public:
    using Data = std::variant<detail::NoProp, Attribute, Listener, detail::ValueProp,
                              detail::DisabledProp, detail::InnerHtmlProp>;
    Prop(Data data) : data_(std::move(data)) {}
    const Data& data() const noexcept { return data_; }
    Data& data() noexcept { return data_; }

  private:
    Data data_;
};

// An attribute, e.g. attr("placeholder", "Title"), attr("rows", "4").
Prop attr(std::string name, std::string value);
// The class attribute.
Prop cls(std::string classes);
// A listener for a page event type. The options say whether the page prevents the browser's
// default action and, for key events, which keys it reports at all (typing other keys then
// costs no message):
//   on("keydown", close, {.prevent_default = true, .keys = {"Escape"}})
Prop on(std::string type, Handler handler, ListenOptions options = {});
Prop on_click(std::function<void()> handler);
// Input and change events hand over the element's value as the page reported it.
Prop on_input(std::function<void(const std::string&)> handler);
Prop on_change(std::function<void(const std::string&)> handler);
// The `value` property of an input, textarea or select. It is sent to the page only when it
// differs from what the page holds (which the page reports with every input event), so typing
// never moves the caret.
Prop value(std::string v);
// The `disabled` property.
Prop disabled(bool is_disabled);
// Markup parsed by the page as the element's content (rendered Markdown). The element gets no
// other children.
Prop inner_html(std::string html);
// `p` when `condition` holds, nothing otherwise.
Prop when(bool condition, Prop p);

enum class NodeKind : std::uint8_t { Element, Text, Component, Fragment };

class Node {
  public:
    // What a node describes, as plain data. The runtime takes a description apart to mount it
    // (see MountedNode in page_tree.hpp); a node holds nothing of what it became in the page.
    struct Parts {
        NodeKind kind = NodeKind::Fragment;
        std::string name; // tag of an element, data of a text node
        std::vector<Attribute> attributes;
        std::vector<Listener> listeners;
        std::optional<std::string> value;
        std::optional<bool> disabled;
        std::optional<std::string> inner_html;
        std::vector<Node> children;
        std::optional<std::string> key;
        std::shared_ptr<const detail::ComponentBase> component;
    };

    // An empty group (see `none`).
    Node() = default;

    // Identifies the node among its siblings across renders: siblings are all keyed or all not.
    Node& key(std::string k) &;
    Node&& key(std::string k) &&;

    NodeKind kind() const noexcept { return parts_.kind; }
    const std::optional<std::string>& key() const noexcept { return parts_.key; }
    // Tag of an element, data of a text node.
    const std::string& name() const noexcept { return parts_.name; }
    const std::vector<Node>& children() const noexcept { return parts_.children; }
    const Parts& parts() const noexcept { return parts_; }
    // The description taken apart, without copying its texts.
    Parts release() && noexcept { return std::move(parts_); }

  private:
    friend struct NodeBuilder;

    Parts parts_;
};

// Builds nodes; the free functions below are its public face.
struct NodeBuilder {
    static Node element(std::string tag, std::vector<Prop> props);
    static Node text(std::string data);
    static Node group(std::vector<Node> children);
    static Node component(std::shared_ptr<const detail::ComponentBase> c);
    static void add_child(Node& parent, Node child);
};

namespace detail {

template <typename C>
concept ChildArg = std::same_as<std::remove_cvref_t<C>, Node> ||
    std::same_as<std::remove_cvref_t<C>, std::vector<Node>> ||
    std::same_as<std::remove_cvref_t<C>, std::optional<Node>> ||
    std::convertible_to<C, std::string_view>;

template <typename C>
void add_child(Node& parent, C&& child) {
    using T = std::remove_cvref_t<C>;
    if constexpr (std::same_as<T, Node>)
        NodeBuilder::add_child(parent, std::forward<C>(child));
    else if constexpr (std::same_as<T, std::vector<Node>>)
        NodeBuilder::add_child(parent, NodeBuilder::group(std::forward<C>(child)));
    else if constexpr (std::same_as<T, std::optional<Node>>)
        NodeBuilder::add_child(parent, child ? std::forward<C>(child).value() : Node());
    else
        NodeBuilder::add_child(parent, NodeBuilder::text(std::string(std::string_view(child))));
}

} // namespace detail

template <detail::ChildArg... C>
Node el(std::string tag, std::initializer_list<Prop> props, C&&... children) {
    Node n = NodeBuilder::element(std::move(tag), std::vector<Prop>(props));
    (detail::add_child(n, std::forward<C>(children)), ...);
    return n;
}

template <detail::ChildArg... C>
Node el(std::string tag, C&&... children) {
    Node n = NodeBuilder::element(std::move(tag), {});
    (detail::add_child(n, std::forward<C>(children)), ...);
    return n;
}

// An element whose property list is built at run time.
template <detail::ChildArg... C>
Node el(std::string tag, std::vector<Prop> props, C&&... children) {
    Node n = NodeBuilder::element(std::move(tag), std::move(props));
    (detail::add_child(n, std::forward<C>(children)), ...);
    return n;
}

inline Node text(std::string data) {
    return NodeBuilder::text(std::move(data));
}

// Siblings without an element around them (a component may render several top-level nodes).
template <detail::ChildArg... C>
Node fragment(C&&... children) {
    Node n;
    (detail::add_child(n, std::forward<C>(children)), ...);
    return n;
}

// Nothing, where a child may or may not be drawn.
inline Node none() {
    return Node();
}

// A component node: `fn(scope, props...)` renders it. The properties are copied into the node
// and compared with `==` against the previous render's: when equal (and none of the signals the
// component read changed) the component is not rendered again. Signal handles compare by
// identity, so pass handles for shared state and plain values for what the row shows.
template <typename... P, typename... A>
requires(sizeof...(P) == sizeof...(A)) Node component(Node (*fn)(Scope&, P...), A&&... props) {
    return NodeBuilder::component(
        std::make_shared<const detail::Component<P...>>(fn, std::forward<A>(props)...));
}

template <typename... P>
Node detail::Component<P...>::render(Scope& scope) const {
    return std::apply([&](const auto&... p) { return fn_(scope, p...); }, props_);
}

} // namespace quill::ui
