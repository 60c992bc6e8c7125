// Rendering and diffing: `create` mounts a description; `patch` makes the mounted `old` look like
// the description `next` and leaves the mounted state in `next` (the caller keeps `next`).
// Every mounted node owns at least one page node (an empty group stands in as an empty text), so
// a node can always be replaced in place: the new nodes go before the old node's first one.

#include "base/check.hpp"
#include "ui/runtime.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quill::ui {

namespace {

// Markup this long changes by splices (see SpliceInnerHtml); shorter markup goes whole.
constexpr std::size_t HTML_SPLICE_THRESHOLD = 2048;

constexpr const char* SIBLINGS_RULE = "siblings are either all keyed or all unkeyed";

// The first node decides for the whole list, which is only sound where keyed_consistently has
// checked it. An empty list counts as unkeyed.
bool is_keyed(const std::vector<Node>& nodes) {
    return !nodes.empty() && nodes.front().key().has_value();
}

bool keyed_consistently(const std::vector<Node>& nodes) {
    const bool keyed = is_keyed(nodes);
    return std::ranges::all_of(nodes, [&](const Node& n) { return n.key().has_value() == keyed; });
}

// Positions in `seq` (entries < 0 ignored) of a longest strictly increasing subsequence.
std::vector<bool> longest_increasing(const std::vector<long>& seq) {
    // tails[k] ends the best run of length k + 1 found so far, the one with the smallest last
    // value. The values at those indexes therefore rise, which the binary search below relies on.
    // For {2, 0, 1, 3} tails becomes {0}, {1}, {1, 2}, {1, 2, 3}, and walking back from index 3
    // marks positions 1, 2 and 3.
    std::vector<std::size_t> tails;         // index into seq of the tail of each length
    std::vector<long> prev(seq.size(), -1); // predecessor index in the best chain
    for (std::size_t i = 0; i < seq.size(); ++i) {
        if (seq[i] < 0)
            continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                   [&](std::size_t t, long v) { return seq[t] < v; });
        // The entry to the left ends the longest run that seq[i] can extend. With nothing to the
        // left, prev stays -1 and seq[i] starts a run.
        if (it != tails.begin())
            prev[i] = static_cast<long>(*(it - 1));
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<bool> in(seq.size(), false);
    // Only the last tail is sure to end a run of full length; the rest is found through prev,
    // since other tails may belong to different runs. If every entry was negative, the walk does
    // not start and no position is marked.
    long i = tails.empty() ? -1 : static_cast<long>(tails.back());
    while (i >= 0) {
        in[static_cast<std::size_t>(i)] = true;
        i = prev[static_cast<std::size_t>(i)];
    }
    return in;
}

} // namespace

// Shared by the first render, which mounts the output before `before`, and later ones, which patch
// the old output where it stands and ignore `before`.
void Runtime::render_scope(Scope& scope, NodeId parent, std::optional<NodeId> before) {
    // Both marks are cleared before the component runs, so a signal write during the render can
    // mark the scope dirty again rather than being lost.
    dirty_.erase(&scope);
    scope.dirty_ = false;
    scope.parent_ = parent;
    // The counter restarts with the first render in a new flush, so it counts renders within one
    // flush only.
    if (scope.flush_serial_ != flush_serial_) {
        scope.flush_serial_ = flush_serial_;
        scope.renders_in_flush_ = 0;
    }
    ++scope.renders_in_flush_;
    ++render_count_;

    Node next;
    {
        // The block ends tracking before the output is mounted, so signals read while child
        // components render do not subscribe this scope.
        detail::Tracking tracking(&scope);
        scope.cursor_ = 0;
        next = scope.component_->render(scope);
    }
    QUILL_CHECK(!scope.rendered_ || scope.cursor_ == scope.hooks_.size(),
                "a render called fewer hooks than the first one: hooks go by call order");
    // Read before the flag is set, because the branch below must still know whether there is an
    // old output to patch.
    const bool first = !scope.rendered_;
    scope.rendered_ = true;
    if (first) {
        scope.output_ = std::move(next);
        // Depth counts components, not elements: only this step and the patch below add one, while
        // elements and fragments pass their depth on unchanged.
        create(scope.output_, parent, before, scope.depth_ + 1);
    } else {
        patch(scope.output_, next, parent, scope.depth_ + 1);
        scope.output_ = std::move(next);
    }
}

// Emits the element's edits in an order that matters: attributes, children, markup, value,
// listeners, and last the insert that makes it visible in its parent.
void Runtime::create_element(Node& node, NodeId parent, std::optional<NodeId> before,
                             std::uint32_t depth) {
    const NodeId id = node.id_ = page_.add();
    edits_.push_back(CreateElement{id, node.name_});
    for (const auto& a : node.attributes_)
        edits_.push_back(SetAttribute{id, a.name, a.value});
    if (node.disabled_.value_or(false))
        edits_.push_back(SetDisabled{id, true});
    QUILL_CHECK(keyed_consistently(node.children_), SIBLINGS_RULE);
    // Children first, so that the element goes into the page whole (and a select has its
    // options before its value is set).
    for (auto& child : node.children_)
        create(child, id, std::nullopt, depth);
    if (node.inner_html_)
        edits_.push_back(SetInnerHtml{id, *node.inner_html_});
    // Looked up after the children are created, so the reference is not held across the records
    // their creation adds to page_.
    PageNode& record = page_.at(id);
    if (node.value_ && !node.value_->empty())
        write_value(id, record, *node.value_);
    take_listeners(id, record, node.listeners_);
    emit_insert(parent, id, before);
}

// Records the text as what the page holds before the page has applied it, so later patches compare
// against this value. The rising version is stored and sent along, which ties the field's state to
// this particular write.
void Runtime::write_value(NodeId id, PageNode& record, const std::string& value) {
    record.page_value = value;
    record.value_version = ++value_serial_;
    edits_.push_back(SetValue{id, value, record.value_version});
}

// Moves the handlers out of the description into the page record, so the mounted node's own list
// ends up empty. A listener edit goes out only for a new type or changed options; replacing just
// the handler costs no edit. Types no longer used stay in `listened`, but have no handler in the
// new list.
void Runtime::take_listeners(NodeId id, PageNode& record, std::vector<Listener>& listeners) {
    for (const auto& listener : listeners) {
        auto was = std::ranges::find(record.listened, listener.type, &Listen::type);
        if (was == record.listened.end()) {
            record.listened.push_back(Listen{id, listener.type, listener.options});
            edits_.push_back(record.listened.back());
        } else if (was->options != listener.options) {
            // The page replaces its listener for the type.
            was->options = listener.options;
            edits_.push_back(*was);
        }
    }
    record.listeners = std::move(listeners);
    listeners.clear();
}

void Runtime::create(Node& node, NodeId parent, std::optional<NodeId> before, std::uint32_t depth) {
    switch (node.kind_) {
    case NodeKind::Text: {
        node.id_ = page_.add();
        edits_.push_back(CreateText{node.id_, node.name_});
        emit_insert(parent, node.id_, before);
        return;
    }
    case NodeKind::Element:
        create_element(node, parent, before, depth);
        return;
    case NodeKind::Component: {
        node.scope_.reset(new Scope(*this, node.component_, depth, parent));
        // A component has no page element of its own: its output goes straight into the same
        // parent, before the same anchor.
        render_scope(*node.scope_, parent, before);
        return;
    }
    case NodeKind::Fragment: {
        if (node.children_.empty()) {
            node.id_ = page_.add();
            edits_.push_back(CreateText{node.id_, ""});
            emit_insert(parent, node.id_, before);
            return;
        }
        QUILL_CHECK(keyed_consistently(node.children_), SIBLINGS_RULE);
        // Every child goes before the same anchor, so creating them front to back leaves them in
        // order.
        for (auto& child : node.children_)
            create(child, parent, before, depth);
        return;
    }
    }
}

namespace {

// Two unkeyed nodes compare equal here, as both keys are empty. Names count for elements only,
// where they are the tag; a text's name is its content, which patch can change in place.
bool same_shape(const Node& a, const Node& b) {
    if (a.kind() != b.kind() || a.key() != b.key())
        return false;
    return a.kind() != NodeKind::Element || a.name() == b.name();
}

} // namespace

void Runtime::patch(Node& old, Node& next, NodeId parent, std::uint32_t depth) {
    // The component test runs only once same_shape has established that both kinds match, so
    // next.component_ is there to compare with.
    if (!same_shape(old, next) ||
        (old.kind_ == NodeKind::Component && !old.component_->same_function(*next.component_))) {
        replace(old, next, parent, depth);
        return;
    }
    switch (old.kind_) {
    case NodeKind::Text:
        next.id_ = old.id_;
        if (old.name_ != next.name_)
            edits_.push_back(SetText{next.id_, next.name_});
        return;
    case NodeKind::Element:
        next.id_ = old.id_;
        patch_element(old, next, depth);
        return;
    case NodeKind::Component: {
        // The scope moves over with its hooks, tasks and last output, so the component keeps its
        // state. From here on `old` no longer leads to any page nodes.
        next.scope_ = std::move(old.scope_);
        Scope& scope = *next.scope_;
        scope.parent_ = parent;
        // Equal props alone are not enough to skip the render: a dirty scope has read a signal
        // that changed since. On a skip, next takes the props object the scope already holds.
        if (!scope.dirty_ && scope.component_->same_props(*next.component_)) {
            next.component_ = scope.component_;
            return;
        }
        scope.component_ = next.component_;
        // No anchor is needed, because a mounted scope has rendered before and is patched in
        // place.
        render_scope(scope, parent, std::nullopt);
        return;
    }
    case NodeKind::Fragment: {
        if (old.children_.empty() && next.children_.empty()) {
            next.id_ = old.id_;
            return;
        }
        QUILL_CHECK(keyed_consistently(next.children_), SIBLINGS_RULE);
        if (old.children_.empty()) {
            // The placeholder text marks the fragment's position, so it is removed only after the
            // new children stand before it.
            for (auto& child : next.children_)
                create(child, parent, old.id_, depth);
            emit_remove(old.id_);
            return;
        }
        if (next.children_.empty()) {
            // The reverse case: the placeholder goes in before the first old node while that node
            // can still serve as the anchor.
            next.id_ = page_.add();
            edits_.push_back(CreateText{next.id_, ""});
            emit_insert(parent, next.id_, first_page_node(old));
            for (auto& child : old.children_)
                remove(child);
            return;
        }
        // A fragment shares its parent with other nodes, so added children need the node that
        // follows it as their anchor. With fragment [a, b] followed by c, a third child goes
        // before c; without the anchor it would land after c. The anchor is found before any child
        // is patched, while `old` is still whole.
        patch_children(old.children_, next.children_, parent, after(old), depth);
        return;
    }
    }
}

// The new nodes must be created first, since the old node's first page node is their anchor and
// remove resets `old`.
void Runtime::replace(Node& old, Node& next, NodeId parent, std::uint32_t depth) {
    create(next, parent, first_page_node(old), depth);
    remove(old);
}

void Runtime::patch_element(Node& old, Node& next, std::uint32_t depth) {
    const NodeId id = next.id_;
    // The first loop sends attributes that are new or changed, the second drops those that are
    // gone. From {a=1, b=2} to {a=1, c=3} this sets c and removes b, and leaves a alone.
    for (const auto& a : next.attributes_) {
        auto was = std::ranges::find(old.attributes_, a.name, &Attribute::name);
        if (was == old.attributes_.end() || was->value != a.value)
            edits_.push_back(SetAttribute{id, a.name, a.value});
    }
    for (const auto& a : old.attributes_)
        if (std::ranges::find(next.attributes_, a.name, &Attribute::name) == next.attributes_.end())
            edits_.push_back(RemoveAttribute{id, a.name});
    // An unset flag counts as false, so going from unset to false sends nothing.
    if (old.disabled_.value_or(false) != next.disabled_.value_or(false))
        edits_.push_back(SetDisabled{id, next.disabled_.value_or(false)});

    if (next.inner_html_) {
        // Removing the children one by one also ends their scopes and takes their nodes out of
        // page_, which overwriting the markup in the page would not do.
        for (auto& child : old.children_)
            remove(child);
        if (old.inner_html_ != next.inner_html_) {
            // The old markup's length decides: 3000 characters becoming 10 is sent as a splice,
            // while 1000 becoming 5000 is sent whole.
            if (old.inner_html_ && old.inner_html_->size() >= HTML_SPLICE_THRESHOLD)
                edits_.push_back(html_splice(id, *old.inner_html_, *next.inner_html_));
            else
                edits_.push_back(SetInnerHtml{id, *next.inner_html_});
        }
    } else {
        // The markup is cleared before the children are created, as clearing it afterwards would
        // wipe them out.
        if (old.inner_html_)
            edits_.push_back(SetInnerHtml{id, ""});
        QUILL_CHECK(keyed_consistently(next.children_), SIBLINGS_RULE);
        patch_children(old.children_, next.children_, id, std::nullopt, depth);
    }

    // The comparison uses the text the page holds, not the previous description. If the program
    // last gave "ab" and the user typed "abc", describing "ab" again writes it back, while
    // describing "abc" sends nothing. A description without a value leaves the field alone.
    PageNode& record = page_.at(id);
    // The page reports every change of a field, so this only differs when the program wants
    // another text than the user's.
    if (next.value_ && *next.value_ != record.page_value)
        write_value(id, record, *next.value_);
    take_listeners(id, record, next.listeners_);
}

void Runtime::patch_children(std::vector<Node>& old, std::vector<Node>& next, NodeId parent,
                             std::optional<NodeId> before, std::uint32_t depth) {
    // If either list is empty, the positional path below handles it and simply creates or removes
    // everything. When keyed children meet unkeyed ones, their keys differ, so each pair is
    // replaced.
    if (is_keyed(next) && is_keyed(old)) {
        patch_keyed(old, next, parent, before, depth);
        return;
    }
    const std::size_t common = std::min(old.size(), next.size());
    for (std::size_t i = 0; i < common; ++i)
        patch(old[i], next[i], parent, depth);
    for (std::size_t i = common; i < next.size(); ++i)
        create(next[i], parent, before, depth);
    for (std::size_t i = common; i < old.size(); ++i)
        remove(old[i]);
}

// Matches children by key so that they keep their page nodes and state when the order changes.
// From a b c d to c a x b, source is {2, 0, -1, 1} and d is removed. a and b stay; walking from
// the end, x is created before b and c moves before a.
void Runtime::patch_keyed(std::vector<Node>& old, std::vector<Node>& next, NodeId parent,
                          std::optional<NodeId> before, std::uint32_t depth) {
    // Same keys in the same order (the usual case): patch in place.
    const bool same_order = old.size() == next.size() &&
                            std::ranges::equal(old, next, [](const Node& a, const Node& b) {
                                return a.key() == b.key();
                            });
    if (same_order) {
        for (std::size_t i = 0; i < old.size(); ++i)
            patch(old[i], next[i], parent, depth);
        return;
    }

    // The map's keys are views, so all lookups finish before the removals below reset nodes in
    // `old`.
    std::unordered_map<std::string_view, std::size_t> old_at;
    old_at.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        const bool fresh = old_at.emplace(*old[i].key(), i).second;
        QUILL_CHECK(fresh, "two siblings have the same key");
    }
    // For each new child, the old child it continues (-1: none).
    std::vector<long> source(next.size(), -1);
    std::vector<bool> kept(old.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i) {
        auto it = old_at.find(*next[i].key());
        // An old child is continued at most once: a second new child with the same key keeps -1
        // and is created afresh.
        if (it == old_at.end() || kept[it->second])
            continue;
        const Node& was = old[it->second];
        // A matching key is not enough. If the tag or component function changed, the old child
        // stays unkept and is removed, and the new one is created.
        if (!same_shape(was, next[i]) || (was.kind() == NodeKind::Component &&
                                          !was.component_->same_function(*next[i].component_)))
            continue;
        source[i] = static_cast<long>(it->second);
        kept[it->second] = true;
    }
    for (std::size_t j = 0; j < old.size(); ++j)
        if (!kept[j])
            remove(old[j]);
    // Patching comes before any move because it hands ids and scopes over to `next`, and the walk
    // below finds page nodes through `next`.
    for (std::size_t i = 0; i < next.size(); ++i)
        if (source[i] >= 0)
            patch(old[static_cast<std::size_t>(source[i])], next[i], parent, depth);

    // Children on a longest increasing run of old positions stay; the others move. Walking from
    // the end, everything right of the current child is already in its final place.
    const std::vector<bool> stays = longest_increasing(source);
    std::optional<NodeId> anchor = before;
    // The test reads i before decrementing it, so the body sees size - 1 down to 0 and an empty
    // list never enters the loop.
    for (std::size_t i = next.size(); i-- > 0;) {
        if (source[i] < 0)
            create(next[i], parent, anchor, depth);
        else if (!stays[i])
            move_before(next[i], parent, anchor);
        anchor = first_page_node(next[i]);
    }
}

// Removes only the topmost page nodes, as an element takes its subtree along. Their ids are
// collected first, because resetting the node destroys the scopes that lead to them.
void Runtime::remove(Node& node) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_remove(id);
    // Scopes go now: their tasks are cancelled and their effects will not run.
    node = Node();
}

// Inserting a node that is already in the page moves it, so no node is created again. Several
// nodes keep their order, since each goes directly before the same anchor: p and then q before r
// gives p q r. The anchor must not be one of the nodes being moved.
void Runtime::move_before(Node& node, NodeId parent, std::optional<NodeId> before) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_insert(parent, id, before);
}

// Follows the leading edge down through components and fragments, which have no page node of their
// own, and stops at the first text or element. The node must be mounted, as a component is
// followed through its scope.
std::optional<NodeId> Runtime::first_page_node(const Node& node) const {
    switch (node.kind_) {
    case NodeKind::Text:
    case NodeKind::Element:
        return node.id_;
    case NodeKind::Component:
        return first_page_node(node.scope_->output_);
    case NodeKind::Fragment:
        return node.children_.empty() ? node.id_ : first_page_node(node.children_.front());
    }
    return std::nullopt;
}

std::optional<NodeId> Runtime::last_page_node(const Node& node) const {
    switch (node.kind_) {
    case NodeKind::Text:
    case NodeKind::Element:
        return node.id_;
    case NodeKind::Component:
        return last_page_node(node.scope_->output_);
    case NodeKind::Fragment:
        return node.children_.empty() ? node.id_ : last_page_node(node.children_.back());
    }
    return std::nullopt;
}

// Asks page_ rather than the description, because the next page node may belong to a sibling of an
// enclosing fragment or component, which `node` cannot reach. A `next` of 0 means nothing follows
// in the parent.
std::optional<NodeId> Runtime::after(const Node& node) const {
    auto last = last_page_node(node);
    if (!last)
        return std::nullopt;
    const PageNode* record = page_.find(*last);
    if (!record || record->next == 0)
        return std::nullopt;
    return record->next;
}

// Collects in page order and does not descend into elements, so the ids are siblings under one
// parent. remove and move_before both rely on that order and level.
void Runtime::collect_page_nodes(const Node& node, std::vector<NodeId>& out) const {
    switch (node.kind_) {
    case NodeKind::Text:
    case NodeKind::Element:
        out.push_back(node.id_);
        return;
    case NodeKind::Component:
        // A component whose scope has been handed over to a newer description adds nothing.
        if (node.scope_)
            collect_page_nodes(node.scope_->output_, out);
        return;
    case NodeKind::Fragment:
        if (node.children_.empty())
            out.push_back(node.id_);
        for (const auto& child : node.children_)
            collect_page_nodes(child, out);
        return;
    }
}

// Describes the mounted tree to an empty page again without rendering any component. Ids stay the
// same and page_ already holds the links, so the inserts go straight to edits_ instead of through
// emit_insert. Each one appends, so visiting nodes in order restores their order.
void Runtime::recreate(const Node& node, NodeId parent) {
    switch (node.kind_) {
    case NodeKind::Text:
        edits_.push_back(CreateText{node.id_, node.name_});
        edits_.push_back(Insert{parent, node.id_, std::nullopt});
        return;
    case NodeKind::Element: {
        const NodeId id = node.id_;
        edits_.push_back(CreateElement{id, node.name_});
        for (const auto& a : node.attributes_)
            edits_.push_back(SetAttribute{id, a.name, a.value});
        if (node.disabled_.value_or(false))
            edits_.push_back(SetDisabled{id, true});
        // Children come before the value, so that a select has its options by the time its value
        // is set.
        for (const auto& child : node.children_)
            recreate(child, id);
        if (node.inner_html_)
            edits_.push_back(SetInnerHtml{id, *node.inner_html_});
        // The value comes from the record, since the description may be older than what the user
        // typed. An empty text is still sent if the program ever wrote the field, so the page
        // receives a current version too; a field that is empty and was never written is skipped.
        PageNode& record = page_.at(id);
        // What the user typed last is what C++ holds: it comes back with the page.
        if (!record.page_value.empty() || record.value_version != 0)
            write_value(id, record, record.page_value);
        // The record's list is used because take_listeners emptied the one in the node.
        for (const auto& listen : record.listened)
            edits_.push_back(listen);
        edits_.push_back(Insert{parent, id, std::nullopt});
        return;
    }
    case NodeKind::Component:
        if (node.scope_)
            recreate(node.scope_->output_, parent);
        return;
    case NodeKind::Fragment:
        if (node.children_.empty()) {
            edits_.push_back(CreateText{node.id_, ""});
            edits_.push_back(Insert{parent, node.id_, std::nullopt});
        }
        for (const auto& child : node.children_)
            recreate(child, parent);
        return;
    }
}

// Queues the edit and updates page_ together. `after` reads sibling links from page_ while later
// edits are still being worked out, so the two must not drift apart.
void Runtime::emit_insert(NodeId parent, NodeId id, std::optional<NodeId> before) {
    edits_.push_back(Insert{parent, id, before});
    page_.insert(parent, id, before);
}

void Runtime::emit_remove(NodeId id) {
    edits_.push_back(Remove{id});
    page_.remove(id);
}

} // namespace quill::ui
