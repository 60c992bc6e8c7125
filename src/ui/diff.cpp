// Every mounted node owns at least one page node (an empty group stands in as an empty text), so
// a node can always be replaced in place: the new nodes go before the old node's first one.

#include "ui/diff.hpp"

#include "base/check.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quill::ui {

namespace {

// Markup this long changes by splices (see SpliceInnerHtml); shorter markup goes whole.
constexpr std::size_t HTML_SPLICE_THRESHOLD = 2048;

constexpr std::string_view ISOLATED_ATTRIBUTE = "data-isolated";

constexpr const char* SIBLINGS_RULE = "siblings are either all keyed or all unkeyed";

const std::optional<std::string>& key_of(const Node& n) {
    return n.key();
}

const std::optional<std::string>& key_of(const MountedNode& n) {
    return n.drawn.key;
}

// Looks at the first node alone, so the answer speaks for the whole list only once
// keyed_consistently has passed. An empty list counts as unkeyed.
template <typename N>
bool is_keyed(const std::vector<N>& nodes) {
    return !nodes.empty() && key_of(nodes.front()).has_value();
}

bool keyed_consistently(const std::vector<Node>& nodes) {
    const bool keyed = is_keyed(nodes);
    return std::ranges::all_of(nodes, [&](const Node& n) { return n.key().has_value() == keyed; });
}

bool isolated(const Node::Parts& n) {
    return std::ranges::find(n.attributes, ISOLATED_ATTRIBUTE, &Attribute::name) !=
           n.attributes.end();
}

// Whether `next` continues the mounted `was` (same kind, key, tag and component function). The
// page gives an isolated element a shadow root, which it cannot take back and which draws
// instead of the element's own children: an element never changes its isolation in place.
bool continues(const MountedNode& was, const Node::Parts& next) {
    const Node::Parts& old = was.drawn;
    if (old.kind != next.kind || old.key != next.key)
        return false;
    if (old.kind == NodeKind::Element)
        return old.name == next.name && isolated(old) == isolated(next);
    if (old.kind == NodeKind::Component)
        return old.component->same_function(*next.component);
    return true;
}

// Positions in `seq` (entries < 0 ignored) of a longest strictly increasing subsequence.
std::vector<bool> longest_increasing(const std::vector<long>& seq) {
    // tails[k] is the position of the smallest value that ends an increasing run of length k + 1,
    // so the values at `tails` rise and can be binary searched. For {2, 0, 1, -1, 3}, tails goes
    // [0], [1], [1, 2], [1, 2, 4], and walking prev back from 4 marks positions 4, 2 and 1.
    // Position 0 is left out, and so is the -1.
    std::vector<std::size_t> tails;         // index into seq of the tail of each length
    std::vector<long> prev(seq.size(), -1); // predecessor index in the best chain
    for (std::size_t i = 0; i < seq.size(); ++i) {
        if (seq[i] < 0)
            continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                   [&](std::size_t t, long v) { return seq[t] < v; });
        if (it != tails.begin())
            prev[i] = static_cast<long>(*(it - 1));
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<bool> in(seq.size(), false);
    long i = tails.empty() ? -1 : static_cast<long>(tails.back());
    while (i >= 0) {
        in[static_cast<std::size_t>(i)] = true;
        i = prev[static_cast<std::size_t>(i)];
    }
    return in;
}

} // namespace

MountedNode Diff::create(Node node, NodeId parent, std::optional<NodeId> before,
                         std::uint32_t depth) {
    return create(std::move(node).release(), parent, before, depth);
}

void Diff::patch(MountedNode& old, Node next, NodeId parent, std::uint32_t depth) {
    patch(old, std::move(next).release(), parent, depth);
}

MountedNode Diff::create_element(Node::Parts node, NodeId parent, std::optional<NodeId> before,
                                 std::uint32_t depth) {
    MountedNode mounted;
    const NodeId id = mounted.id = page_.add();
    sink_.emit(CreateElement{id, node.name});
    for (const auto& a : node.attributes)
        sink_.emit(SetAttribute{id, a.name, a.value});
    if (node.disabled.value_or(false))
        sink_.emit(SetDisabled{id, true});
    QUILL_CHECK(keyed_consistently(node.children), SIBLINGS_RULE);
    // Children first, so that the element goes into the page whole (and a select has its
    // options before its value is set).
    mounted.children.reserve(node.children.size());
    for (auto& child : node.children)
        mounted.children.push_back(create(std::move(child).release(), id, std::nullopt, depth));
    node.children.clear();
    if (node.inner_html)
        sink_.emit(SetInnerHtml{id, *node.inner_html});
    PageNode& record = page_.at(id);
    if (node.value && !node.value->empty())
        write_value(id, record, *node.value);
    take_listeners(id, record, node.listeners);
    emit_insert(parent, id, before);
    mounted.drawn = std::move(node);
    return mounted;
}

// The serial is shared by all fields this diff writes, so a later write carries a higher version
// than an earlier one, whichever field it went to. `value` may be record.page_value itself, as in
// recreate.
void Diff::write_value(NodeId id, PageNode& record, const std::string& value) {
    record.page_value = value;
    record.value_version = ++value_serial_;
    sink_.emit(SetValue{id, value, record.value_version});
}

// Sends a Listen only for a type that is new to this node or whose options changed. A type the
// description drops stays in record.listened and no edit is sent, so nothing needs sending either
// if it comes back with the same options.
void Diff::take_listeners(NodeId id, PageNode& record, std::vector<Listener>& listeners) {
    for (const auto& listener : listeners) {
        auto was = std::ranges::find(record.listened, listener.type, &Listen::type);
        if (was == record.listened.end()) {
            record.listened.push_back(Listen{id, listener.type, listener.options});
            sink_.emit(record.listened.back());
        } else if (was->options != listener.options) {
            // The page replaces its listener for the type.
            was->options = listener.options;
            sink_.emit(*was);
        }
    }
    record.listeners = std::move(listeners);
    listeners.clear();
}

MountedNode Diff::create(Node::Parts node, NodeId parent, std::optional<NodeId> before,
                         std::uint32_t depth) {
    switch (node.kind) {
    case NodeKind::Text: {
        MountedNode mounted;
        mounted.id = page_.add();
        sink_.emit(CreateText{mounted.id, node.name});
        emit_insert(parent, mounted.id, before);
        mounted.drawn = std::move(node);
        return mounted;
    }
    case NodeKind::Element:
        return create_element(std::move(node), parent, before, depth);
    case NodeKind::Component: {
        QUILL_CHECK(components_, "this diff mounts no components");
        MountedNode mounted;
        // The mounter reads the component from mounted.drawn, so this has to be set before the
        // call.
        mounted.drawn = std::move(node);
        components_->mount_component(mounted, parent, before, depth);
        return mounted;
    }
    case NodeKind::Fragment: {
        MountedNode mounted;
        // The empty text holds an empty group's place, and mounted.id names it. Otherwise the
        // children go straight into `parent`, each before the same `before`, which keeps their
        // order.
        if (node.children.empty()) {
            mounted.id = page_.add();
            sink_.emit(CreateText{mounted.id, ""});
            emit_insert(parent, mounted.id, before);
        } else {
            QUILL_CHECK(keyed_consistently(node.children), SIBLINGS_RULE);
            mounted.children.reserve(node.children.size());
            for (auto& child : node.children)
                mounted.children.push_back(
                    create(std::move(child).release(), parent, before, depth));
            node.children.clear();
        }
        mounted.drawn = std::move(node);
        return mounted;
    }
    }
    return MountedNode();
}

void Diff::patch(MountedNode& old, Node::Parts next, NodeId parent, std::uint32_t depth) {
    if (!continues(old, next)) {
        replace(old, std::move(next), parent, depth);
        return;
    }
    switch (next.kind) {
    case NodeKind::Text:
        if (old.drawn.name != next.name)
            sink_.emit(SetText{old.id, next.name});
        break;
    case NodeKind::Element:
        patch_element(old, next, depth);
        break;
    case NodeKind::Component:
        // components_ is not checked here: a mounted component comes from create, which checks it.
        // The call may alter next.component, so `next` is stored only afterwards.
        components_->update_component(old, next, parent);
        break;
    case NodeKind::Fragment: {
        if (old.children.empty() && next.children.empty())
            break;
        QUILL_CHECK(keyed_consistently(next.children), SIBLINGS_RULE);
        if (old.children.empty()) {
            // The placeholder text marks the group's place, so it goes only after the new children
            // are in before it. Id 0 then says that the group has no page node of its own.
            old.children.reserve(next.children.size());
            for (auto& child : next.children)
                old.children.push_back(create(std::move(child).release(), parent, old.id, depth));
            emit_remove(std::exchange(old.id, 0));
            break;
        }
        if (next.children.empty()) {
            // The reverse: the placeholder goes in before the old children leave, while their
            // first page node still marks the place.
            const NodeId id = page_.add();
            sink_.emit(CreateText{id, ""});
            emit_insert(parent, id, first_page_node(old));
            for (auto& child : old.children)
                remove(child);
            old.children.clear();
            old.id = id;
            break;
        }
        // New children of a group may not simply go last in `parent`, where siblings of the group
        // can follow. With a group of nodes 5 and 6 followed by 9, after(old) is 9, and a third
        // child is inserted before it.
        patch_children(old.children, next.children, parent, after(old), depth);
        break;
    }
    }
    next.children.clear();
    old.drawn = std::move(next);
}

// Mounts before removing, because the old node's first page node is what marks the place.
void Diff::replace(MountedNode& old, Node::Parts next, NodeId parent, std::uint32_t depth) {
    MountedNode fresh = create(std::move(next), parent, first_page_node(old), depth);
    remove(old);
    old = std::move(fresh);
}

void Diff::patch_element(MountedNode& old, Node::Parts& next, std::uint32_t depth) {
    const NodeId id = old.id;
    const Node::Parts& was = old.drawn;
    for (const auto& a : next.attributes) {
        auto it = std::ranges::find(was.attributes, a.name, &Attribute::name);
        if (it == was.attributes.end() || it->value != a.value)
            sink_.emit(SetAttribute{id, a.name, a.value});
    }
    for (const auto& a : was.attributes)
        if (std::ranges::find(next.attributes, a.name, &Attribute::name) == next.attributes.end())
            sink_.emit(RemoveAttribute{id, a.name});
    if (was.disabled.value_or(false) != next.disabled.value_or(false))
        sink_.emit(SetDisabled{id, next.disabled.value_or(false)});

    // The children are taken out through remove before the markup is set, so that their component
    // instances end and the page tree does not keep nodes that the markup overwrites.
    if (next.inner_html) {
        for (auto& child : old.children)
            remove(child);
        old.children.clear();
        if (was.inner_html != next.inner_html) {
            // Only the mounted markup's length decides: 5000 bytes replaced by 10 go as a splice,
            // 10 replaced by 5000 go whole.
            if (was.inner_html && was.inner_html->size() >= HTML_SPLICE_THRESHOLD)
                sink_.emit(html_splice(id, *was.inner_html, *next.inner_html));
            else
                sink_.emit(SetInnerHtml{id, *next.inner_html});
        }
    } else {
        // The nodes the markup made are unknown to the page tree, so they are cleared before
        // children are put in.
        if (was.inner_html)
            sink_.emit(SetInnerHtml{id, ""});
        QUILL_CHECK(keyed_consistently(next.children), SIBLINGS_RULE);
        patch_children(old.children, next.children, id, std::nullopt, depth);
    }

    PageNode& record = page_.at(id);
    // The page reports every change of a field, so this only differs when the program wants
    // another text than the user's.
    if (next.value && *next.value != record.page_value)
        write_value(id, record, *next.value);
    take_listeners(id, record, next.listeners);
}

// Keys are used only when both lists have them; otherwise children are matched by position. With
// three old and five new, the first three are patched and two are created before `before`. An
// empty `next` makes `common` 0, so all old children are removed, keyed or not.
void Diff::patch_children(std::vector<MountedNode>& old, std::vector<Node>& next, NodeId parent,
                          std::optional<NodeId> before, std::uint32_t depth) {
    if (is_keyed(next) && is_keyed(old)) {
        patch_keyed(old, next, parent, before, depth);
        return;
    }
    const std::size_t common = std::min(old.size(), next.size());
    // Taken before the next loop grows `old`, or the children it creates would be removed again.
    const std::size_t old_size = old.size();
    for (std::size_t i = 0; i < common; ++i)
        patch(old[i], std::move(next[i]).release(), parent, depth);
    for (std::size_t i = common; i < next.size(); ++i)
        old.push_back(create(std::move(next[i]).release(), parent, before, depth));
    for (std::size_t i = common; i < old_size; ++i)
        remove(old[i]);
    if (old_size > common)
        old.erase(old.begin() + static_cast<long>(common), old.end());
}

// Moves as few children as it can. With old A B C D and next C A B X D, `source` is {2, 0, 1, -1,
// 3}, so A, B and D stay. From the end: D stays, X is created before D, B and A stay, and C moves
// before A. Both lists must be keyed throughout, as the keys are dereferenced without a check.
void Diff::patch_keyed(std::vector<MountedNode>& old, std::vector<Node>& next, NodeId parent,
                       std::optional<NodeId> before, std::uint32_t depth) {
    // Same keys in the same order (the usual case): patch in place.
    const bool same_order = old.size() == next.size() &&
                            std::ranges::equal(old, next, [](const MountedNode& a, const Node& b) {
                                return a.drawn.key == b.key();
                            });
    if (same_order) {
        for (std::size_t i = 0; i < old.size(); ++i)
            patch(old[i], std::move(next[i]).release(), parent, depth);
        return;
    }

    std::unordered_map<std::string_view, std::size_t> old_at;
    old_at.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        const bool fresh = old_at.emplace(*old[i].drawn.key, i).second;
        QUILL_CHECK(fresh, "two siblings have the same key");
    }
    // For each new child, the old child it continues (-1: none).
    std::vector<long> source(next.size(), -1);
    std::vector<bool> kept(old.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i) {
        auto it = old_at.find(*next[i].key());
        // A new child is mounted afresh when its key is unknown, was taken by an earlier new
        // child, or belongs to a node of another kind, tag or component function. An old child
        // that none continues is removed below.
        if (it == old_at.end() || kept[it->second] || !continues(old[it->second], next[i].parts()))
            continue;
        source[i] = static_cast<long>(it->second);
        kept[it->second] = true;
    }
    // The map's keys point into `old`.
    old_at.clear();
    // remove empties the slot but leaves it in `old`, so the positions in `source` stay right.
    for (std::size_t j = 0; j < old.size(); ++j)
        if (!kept[j])
            remove(old[j]);
    std::vector<MountedNode> now(next.size());
    for (std::size_t i = 0; i < next.size(); ++i)
        if (source[i] >= 0) {
            // Patched at its old place, before any move: a group finds the page node after it in
            // the page tree, which has to match the page at each step.
            MountedNode& was = old[static_cast<std::size_t>(source[i])];
            patch(was, std::move(next[i]).release(), parent, depth);
            now[i] = std::move(was);
        }

    // Children on a longest increasing run of old positions stay; the others move. Walking from
    // the end, everything right of the current child is already in its final place.
    const std::vector<bool> stays = longest_increasing(source);
    std::optional<NodeId> anchor = before;
    for (std::size_t i = next.size(); i-- > 0;) {
        if (source[i] < 0)
            now[i] = create(std::move(next[i]).release(), parent, anchor, depth);
        else if (!stays[i])
            move_before(now[i], parent, anchor);
        anchor = first_page_node(now[i]);
    }
    old = std::move(now);
}

// The ids are collected first, as the assignment below drops the tree they are read from.
// Collecting stops at elements, so what sits inside one gets no Remove of its own.
void Diff::remove(MountedNode& node) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_remove(id);
    // Scopes go now: their tasks are cancelled and their effects will not run.
    node = MountedNode();
}

// Inserting each top node before the same anchor keeps their order: 5 and 6 moved before 9 give 5
// 9, then 5 6 9. No Remove is sent, so an Insert has to move a node that is already placed.
void Diff::move_before(const MountedNode& node, NodeId parent, std::optional<NodeId> before) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_insert(parent, id, before);
}

const MountedNode& Diff::drawn_by(const MountedNode& component) const {
    QUILL_CHECK(components_, "this diff mounts no components");
    return components_->drawn_by(component);
}

std::optional<NodeId> Diff::first_page_node(const MountedNode& node) const {
    switch (node.drawn.kind) {
    case NodeKind::Text:
    case NodeKind::Element:
        return node.id;
    case NodeKind::Component:
        return first_page_node(drawn_by(node));
    case NodeKind::Fragment:
        return node.children.empty() ? node.id : first_page_node(node.children.front());
    }
    return std::nullopt;
}

std::optional<NodeId> Diff::last_page_node(const MountedNode& node) const {
    switch (node.drawn.kind) {
    case NodeKind::Text:
    case NodeKind::Element:
        return node.id;
    case NodeKind::Component:
        return last_page_node(drawn_by(node));
    case NodeKind::Fragment:
        return node.children.empty() ? node.id : last_page_node(node.children.back());
    }
    return std::nullopt;
}

// Asks the page tree rather than the mounted tree, as the follower may belong to a sibling of some
// enclosing group or component. A `next` of 0 means that nothing follows.
std::optional<NodeId> Diff::after(const MountedNode& node) const {
    auto last = last_page_node(node);
    if (!last)
        return std::nullopt;
    const PageNode* record = page_.find(*last);
    if (!record || record->next == 0)
        return std::nullopt;
    return record->next;
}

void Diff::collect_page_nodes(const MountedNode& node, std::vector<NodeId>& out) const {
    switch (node.drawn.kind) {
    case NodeKind::Text:
    case NodeKind::Element:
        out.push_back(node.id);
        return;
    case NodeKind::Component:
        if (node.scope)
            collect_page_nodes(drawn_by(node), out);
        return;
    case NodeKind::Fragment:
        if (node.children.empty())
            out.push_back(node.id);
        for (const auto& child : node.children)
            collect_page_nodes(child, out);
        return;
    }
}

// Walks in page order, so appending each node with no `before` rebuilds that order. Emits straight
// to the sink instead of through emit_insert, because the page tree already holds these nodes
// under these ids. Elements follow create_element's order: children, markup, value, listeners,
// insert.
void Diff::recreate(const MountedNode& node, NodeId parent) {
    const Node::Parts& drawn = node.drawn;
    switch (drawn.kind) {
    case NodeKind::Text:
        sink_.emit(CreateText{node.id, drawn.name});
        sink_.emit(Insert{parent, node.id, std::nullopt});
        return;
    case NodeKind::Element: {
        const NodeId id = node.id;
        sink_.emit(CreateElement{id, drawn.name});
        for (const auto& a : drawn.attributes)
            sink_.emit(SetAttribute{id, a.name, a.value});
        if (drawn.disabled.value_or(false))
            sink_.emit(SetDisabled{id, true});
        for (const auto& child : node.children)
            recreate(child, id);
        if (drawn.inner_html)
            sink_.emit(SetInnerHtml{id, *drawn.inner_html});
        // A version other than 0 means that a value was written, so a field that has since been
        // emptied still gets its empty text, with a fresh version.
        PageNode& record = page_.at(id);
        // What the user typed last is what C++ holds: it comes back with the page.
        if (!record.page_value.empty() || record.value_version != 0)
            write_value(id, record, record.page_value);
        for (const auto& listen : record.listened)
            sink_.emit(listen);
        sink_.emit(Insert{parent, id, std::nullopt});
        return;
    }
    case NodeKind::Component:
        if (node.scope)
            recreate(drawn_by(node), parent);
        return;
    case NodeKind::Fragment:
        if (node.children.empty()) {
            sink_.emit(CreateText{node.id, ""});
            sink_.emit(Insert{parent, node.id, std::nullopt});
        }
        for (const auto& child : node.children)
            recreate(child, parent);
        return;
    }
}

// Edit and page tree change together here and in emit_remove; an Insert sent alone would leave
// after() reading old links.
void Diff::emit_insert(NodeId parent, NodeId id, std::optional<NodeId> before) {
    sink_.emit(Insert{parent, id, before});
    page_.insert(parent, id, before);
}

void Diff::emit_remove(NodeId id) {
    sink_.emit(Remove{id});
    page_.remove(id);
}

} // namespace quill::ui
