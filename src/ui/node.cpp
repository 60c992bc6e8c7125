/*
 * Turns an element's property list and children into the plain data of Node::Parts. The property
 * functions each wrap one alternative of the Prop variant, and NodeBuilder::element sorts those
 * alternatives into the fields of the parts. Children come afterwards through add_child, whose
 * check relies on the properties being in place already. Nothing here touches the page; the
 * runtime mounts the finished description.
 */
#include "ui/node.hpp"

#include "base/check.hpp"

namespace quill::ui {

Prop attr(std::string name, std::string value) {
    return Prop(Attribute{std::move(name), std::move(value)});
}

Prop cls(std::string classes) {
    return attr("class", std::move(classes));
}

Prop on(std::string type, Handler handler, ListenOptions options) {
    return Prop(Listener{std::move(type), std::move(handler), std::move(options)});
}

Prop on_click(std::function<void()> handler) {
    // The event is dropped, so a handler that must stop propagation or read modifier keys needs
    // `on` instead.
    return on("click", [handler = std::move(handler)](Event&) { handler(); });
}

Prop on_input(std::function<void(const std::string&)> handler) {
    return on("input", [handler = std::move(handler)](Event& e) { handler(e.value); });
}

Prop on_change(std::function<void(const std::string&)> handler) {
    return on("change", [handler = std::move(handler)](Event& e) { handler(e.value); });
}

Prop value(std::string v) {
    return Prop(detail::ValueProp{std::move(v)});
}

Prop disabled(bool is_disabled) {
    return Prop(detail::DisabledProp{is_disabled});
}

Prop inner_html(std::string html) {
    return Prop(detail::InnerHtmlProp{std::move(html)});
}

Prop when(bool condition, Prop p) {
    // NoProp matches no branch of the visitor in NodeBuilder::element, so it leaves no trace
    // there. `p` is built by the caller even when the condition is false.
    return condition ? std::move(p) : Prop(detail::NoProp{});
}

Node& Node::key(std::string k) & {
    parts_.key = std::move(k);
    return *this;
}

Node&& Node::key(std::string k) && {
    // The rvalue overload keeps a temporary an rvalue, so `rows.push_back(el("li").key("a"))`
    // moves the node instead of copying its subtree.
    parts_.key = std::move(k);
    return std::move(*this);
}

Node NodeBuilder::element(std::string tag, std::vector<Prop> props) {
    Node n;
    n.parts_.kind = NodeKind::Element;
    n.parts_.name = std::move(tag);
    for (auto& prop : props) {
        std::visit(
            [&](auto&& p) {
                using T = std::remove_cvref_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Attribute>) {
                    // Names stay unique: a repeated attribute overwrites the earlier value in its
                    // old position. cls("a") followed by cls("b") gives class "b", not "a b".
                    for (auto& a : n.parts_.attributes)
                        if (a.name == p.name) {
                            a.value = std::move(p.value);
                            return;
                        }
                    n.parts_.attributes.push_back(std::move(p));
                } else if constexpr (std::is_same_v<T, Listener>) {
                    // Listeners accumulate, unlike attributes: two on_click properties both stay,
                    // in list order.
                    n.parts_.listeners.push_back(std::move(p));
                } else if constexpr (std::is_same_v<T, detail::ValueProp>) {
                    n.parts_.value = std::move(p.value);
                } else if constexpr (std::is_same_v<T, detail::DisabledProp>) {
                    n.parts_.disabled = p.disabled;
                } else if constexpr (std::is_same_v<T, detail::InnerHtmlProp>) {
                    n.parts_.inner_html = std::move(p.html);
                }
            },
            std::move(prop.data()));
    }
    return n;
}

Node NodeBuilder::text(std::string data) {
    Node n;
    n.parts_.kind = NodeKind::Text;
    n.parts_.name = std::move(data);
    return n;
}

Node NodeBuilder::group(std::vector<Node> children) {
    Node n;
    // The kind stays at its default, Fragment, so an empty vector gives the same node as none().
    n.parts_.children = std::move(children);
    return n;
}

Node NodeBuilder::component(std::shared_ptr<const detail::ComponentBase> c) {
    Node n;
    n.parts_.kind = NodeKind::Component;
    n.parts_.component = std::move(c);
    return n;
}

void NodeBuilder::add_child(Node& parent, Node child) {
    QUILL_CHECK(parent.parts_.kind == NodeKind::Element || parent.parts_.kind == NodeKind::Fragment,
                "only elements and groups have children");
    // Tests whether the property was given, not its text: inner_html("") bars children too.
    QUILL_CHECK(!parent.parts_.inner_html, "an element with inner_html has no other children");
    parent.parts_.children.push_back(std::move(child));
}

} // namespace quill::ui
