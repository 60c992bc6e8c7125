#include "ui/runtime.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>

namespace quill::ui {

namespace {

// A component that keeps dirtying itself (it writes what it reads while rendering) would spin
// the flush forever; past this many renders in one flush it waits for the next one.
constexpr std::uint32_t MAX_RENDERS_PER_FLUSH = 100;
// Effects that keep waking each other: same idea.
constexpr int MAX_EFFECT_ROUNDS = 100;
// How much of an unreadable message goes into the debug log.
constexpr std::size_t LOGGED_MESSAGE_LIMIT = 200;

bool is_keyed(const std::vector<Node>& nodes) {
    return !nodes.empty() && nodes.front().key().has_value();
}

[[maybe_unused]] bool keyed_consistently(const std::vector<Node>& nodes) {
    const bool keyed = is_keyed(nodes);
    return std::ranges::all_of(nodes, [&](const Node& n) { return n.key().has_value() == keyed; });
}

// Positions in `seq` (entries < 0 ignored) of a longest strictly increasing subsequence.
std::vector<bool> longest_increasing(const std::vector<long>& seq) {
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

bool Runtime::ByDepth::operator()(const Scope* a, const Scope* b) const noexcept {
    return a->depth_ != b->depth_ ? a->depth_ < b->depth_ : a->serial_ < b->serial_;
}

bool Runtime::EffectOrder::operator()(const detail::Effect* a,
                                      const detail::Effect* b) const noexcept {
    const Scope& sa = a->owner();
    const Scope& sb = b->owner();
    if (sa.depth_ != sb.depth_)
        return sa.depth_ < sb.depth_;
    return a->serial < b->serial;
}

Runtime::Runtime(Host& host) : host_(host) {
    page_[BODY_NODE].attached = true;
    host_.set_message_handler([this](std::string_view message) { handle_message(message); });
}

Runtime::~Runtime() {
    host_.set_message_handler(nullptr);
    if (idle_source_ != 0)
        g_source_remove(std::exchange(idle_source_, 0));
    scripts_.clear();
    // Scopes unregister themselves from the runtime as they go, so tear the tree down while
    // everything else is still here.
    flushing_ = true;
    root_ = Node();
}

void Runtime::mount(Node root) {
    assert(root_.kind() == NodeKind::Fragment && root_.children().empty() && root_.id_ == 0 &&
           "mounted twice");
    flushing_ = true;
    root_ = std::move(root);
    create(root_, BODY_NODE, std::nullopt, 0);
    flushing_ = false;
    flush();
}

void Runtime::schedule() {
    if (idle_source_ == 0 && !flushing_)
        idle_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Runtime::on_idle, this, nullptr);
}

gboolean Runtime::on_idle(gpointer self) {
    auto* runtime = static_cast<Runtime*>(self);
    runtime->idle_source_ = 0;
    runtime->flush();
    return G_SOURCE_REMOVE;
}

void Runtime::mark_dirty(Scope& scope) {
    if (scope.dirty_)
        return;
    scope.dirty_ = true;
    dirty_.insert(&scope);
    schedule();
}

void Runtime::forget_scope(Scope& scope) {
    dirty_.erase(&scope);
}

void Runtime::schedule_effect(detail::Effect& effect) {
    due_effects_.insert(&effect);
    schedule();
}

void Runtime::forget_effect(detail::Effect& effect) {
    due_effects_.erase(&effect);
}

void Runtime::flush() {
    if (flushing_)
        return;
    if (idle_source_ != 0)
        g_source_remove(std::exchange(idle_source_, 0));
    flushing_ = true;
    ++flush_serial_;
    for (int round = 0;; ++round) {
        bool stuck = false;
        while (!dirty_.empty()) {
            Scope* scope = *dirty_.begin();
            if (scope->flush_serial_ == flush_serial_ &&
                scope->renders_in_flush_ >= MAX_RENDERS_PER_FLUSH) {
                stuck = true;
                break;
            }
            render_scope(*scope, scope->parent_, std::nullopt);
        }
        if (stuck) {
            g_warning("ui: a component keeps changing what it reads while rendering; "
                      "its next render waits for the next flush");
            break;
        }
        if (due_effects_.empty())
            break;
        if (round == MAX_EFFECT_ROUNDS) {
            g_warning("ui: effects keep waking each other; the rest waits for the next flush");
            break;
        }
        // Running an effect only writes signals, so none of these goes away meanwhile.
        std::vector<detail::Effect*> due(due_effects_.begin(), due_effects_.end());
        due_effects_.clear();
        for (auto* effect : due)
            effect->run();
    }
    flushing_ = false;
    if (!dirty_.empty() || !due_effects_.empty())
        schedule();
    if (!edits_.empty()) {
        std::vector<Edit> batch;
        batch.swap(edits_);
        host_.apply(batch);
    }
}

void Runtime::handle_message(std::string_view message) {
    auto event = parse_page_event(message);
    if (!event) {
        g_debug("ui: ignoring page message (%s): %.*s", event.error().message.c_str(),
                static_cast<int>(std::min(message.size(), LOGGED_MESSAGE_LIMIT)), message.data());
        return;
    }
    dispatch(*event);
}

void Runtime::dispatch(const PageEvent& page_event) {
    auto target = page_.find(page_event.node);
    if (target == page_.end() || !target->second.attached) {
        // The node went away after the page sent the event.
        g_debug("ui: %s event for node %u, which is gone", page_event.type.c_str(),
                page_event.node);
        return;
    }
    if (page_event.value)
        target->second.page_value = *page_event.value;

    Event event{page_event.node, page_event.type, page_event.value.value_or(std::string()), false};
    std::vector<Handler> handlers;
    for (NodeId at = page_event.node;;) {
        auto found = page_.find(at);
        if (found == page_.end())
            break;
        handlers.clear();
        for (const auto& listener : found->second.listeners)
            if (listener.type == event.type)
                handlers.push_back(listener.handler);
        const NodeId parent = found->second.parent;
        // Handlers write signals; nothing re-renders (or goes away) until the flush below.
        for (auto& handler : handlers)
            handler(event);
        if (event.propagation_stopped || at == BODY_NODE)
            break;
        at = parent;
    }
    flush();
}

void Runtime::run_script(std::string function_body, nlohmann::json arguments) {
    std::erase_if(scripts_, [](const RunningTask& t) { return t.done(); });
    auto fire = [](Host& host, std::string body, nlohmann::json args) -> Task<void> {
        (void)co_await host.evaluate_json(std::move(body), std::move(args));
    };
    detail::Tracking untracked(nullptr);
    scripts_.push_back(start(fire(host_, std::move(function_body), std::move(arguments))));
}

// ---------------------------------------------------------------------------------------------
// Rendering and diffing. `create` mounts a description; `patch` makes the mounted `old` look like
// the description `next` and leaves the mounted state in `next` (the caller keeps `next`).
// Every mounted node owns at least one page node (an empty group stands in as an empty text), so
// a node can always be replaced in place: the new nodes go before the old node's first one.

void Runtime::render_scope(Scope& scope, NodeId parent, std::optional<NodeId> before) {
    dirty_.erase(&scope);
    scope.dirty_ = false;
    scope.parent_ = parent;
    if (scope.flush_serial_ != flush_serial_) {
        scope.flush_serial_ = flush_serial_;
        scope.renders_in_flush_ = 0;
    }
    ++scope.renders_in_flush_;
    ++render_count_;

    Node next;
    {
        detail::Tracking tracking(&scope);
        scope.cursor_ = 0;
        next = scope.component_->render(scope);
    }
    assert((!scope.rendered_ || scope.cursor_ == scope.hooks_.size()) &&
           "a render called fewer hooks than the first one: hooks go by call order");
    const bool first = !scope.rendered_;
    scope.rendered_ = true;
    if (first) {
        scope.output_ = std::move(next);
        create(scope.output_, parent, before, scope.depth_ + 1);
    } else {
        patch(scope.output_, next, parent, scope.depth_ + 1);
        scope.output_ = std::move(next);
    }
}

NodeId Runtime::new_node() {
    const NodeId id = next_id_++;
    page_.try_emplace(id);
    return id;
}

void Runtime::create(Node& node, NodeId parent, std::optional<NodeId> before, std::uint32_t depth) {
    switch (node.kind_) {
    case NodeKind::Text: {
        node.id_ = new_node();
        edits_.push_back(CreateText{node.id_, node.name_});
        emit_insert(parent, node.id_, before);
        return;
    }
    case NodeKind::Element: {
        const NodeId id = node.id_ = new_node();
        edits_.push_back(CreateElement{id, node.name_});
        for (const auto& a : node.attributes_)
            edits_.push_back(SetAttribute{id, a.name, a.value});
        if (node.disabled_.value_or(false))
            edits_.push_back(SetDisabled{id, true});
        assert(keyed_consistently(node.children_) &&
               "siblings are either all keyed or all unkeyed");
        // Children first, so that the element goes into the page whole (and a select has its
        // options before its value is set).
        for (auto& child : node.children_)
            create(child, id, std::nullopt, depth);
        if (node.inner_html_)
            edits_.push_back(SetInnerHtml{id, *node.inner_html_});
        PageNode& record = page_[id];
        if (node.value_) {
            if (!node.value_->empty())
                edits_.push_back(SetValue{id, *node.value_});
            record.page_value = *node.value_;
        }
        for (const auto& listener : node.listeners_)
            if (std::ranges::find(record.listened, listener.type) == record.listened.end()) {
                record.listened.push_back(listener.type);
                edits_.push_back(Listen{id, listener.type});
            }
        record.listeners = std::move(node.listeners_);
        node.listeners_.clear();
        emit_insert(parent, id, before);
        return;
    }
    case NodeKind::Component: {
        node.scope_.reset(new Scope(*this, node.component_, depth, parent));
        render_scope(*node.scope_, parent, before);
        return;
    }
    case NodeKind::Fragment: {
        if (node.children_.empty()) {
            node.id_ = new_node();
            edits_.push_back(CreateText{node.id_, ""});
            emit_insert(parent, node.id_, before);
            return;
        }
        assert(keyed_consistently(node.children_) &&
               "siblings are either all keyed or all unkeyed");
        for (auto& child : node.children_)
            create(child, parent, before, depth);
        return;
    }
    }
}

namespace {

bool same_shape(const Node& a, const Node& b) {
    if (a.kind() != b.kind() || a.key() != b.key())
        return false;
    return a.kind() != NodeKind::Element || a.name() == b.name();
}

} // namespace

void Runtime::patch(Node& old, Node& next, NodeId parent, std::uint32_t depth) {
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
        next.scope_ = std::move(old.scope_);
        Scope& scope = *next.scope_;
        scope.parent_ = parent;
        if (!scope.dirty_ && scope.component_->same_props(*next.component_)) {
            next.component_ = scope.component_;
            return;
        }
        scope.component_ = next.component_;
        render_scope(scope, parent, std::nullopt);
        return;
    }
    case NodeKind::Fragment: {
        if (old.children_.empty() && next.children_.empty()) {
            next.id_ = old.id_;
            return;
        }
        assert(keyed_consistently(next.children_) &&
               "siblings are either all keyed or all unkeyed");
        if (old.children_.empty()) {
            for (auto& child : next.children_)
                create(child, parent, old.id_, depth);
            emit_remove(old.id_);
            return;
        }
        if (next.children_.empty()) {
            next.id_ = new_node();
            edits_.push_back(CreateText{next.id_, ""});
            emit_insert(parent, next.id_, first_page_node(old));
            for (auto& child : old.children_)
                remove(child);
            return;
        }
        patch_children(old.children_, next.children_, parent, after(old), depth);
        return;
    }
    }
}

void Runtime::replace(Node& old, Node& next, NodeId parent, std::uint32_t depth) {
    create(next, parent, first_page_node(old), depth);
    remove(old);
}

void Runtime::patch_element(Node& old, Node& next, std::uint32_t depth) {
    const NodeId id = next.id_;
    for (const auto& a : next.attributes_) {
        auto was = std::ranges::find(old.attributes_, a.name, &Attribute::name);
        if (was == old.attributes_.end() || was->value != a.value)
            edits_.push_back(SetAttribute{id, a.name, a.value});
    }
    for (const auto& a : old.attributes_)
        if (std::ranges::find(next.attributes_, a.name, &Attribute::name) == next.attributes_.end())
            edits_.push_back(RemoveAttribute{id, a.name});
    if (old.disabled_.value_or(false) != next.disabled_.value_or(false))
        edits_.push_back(SetDisabled{id, next.disabled_.value_or(false)});

    if (next.inner_html_) {
        for (auto& child : old.children_)
            remove(child);
        if (old.inner_html_ != next.inner_html_)
            edits_.push_back(SetInnerHtml{id, *next.inner_html_});
    } else {
        if (old.inner_html_)
            edits_.push_back(SetInnerHtml{id, ""});
        assert(keyed_consistently(next.children_) &&
               "siblings are either all keyed or all unkeyed");
        patch_children(old.children_, next.children_, id, std::nullopt, depth);
    }

    PageNode& record = page_[id];
    // The page tells us its value with every input event, so this only differs when the program
    // wants another text than the user's.
    if (next.value_ && *next.value_ != record.page_value) {
        edits_.push_back(SetValue{id, *next.value_});
        record.page_value = *next.value_;
    }
    for (const auto& listener : next.listeners_)
        if (std::ranges::find(record.listened, listener.type) == record.listened.end()) {
            record.listened.push_back(listener.type);
            edits_.push_back(Listen{id, listener.type});
        }
    record.listeners = std::move(next.listeners_);
    next.listeners_.clear();
}

void Runtime::patch_children(std::vector<Node>& old, std::vector<Node>& next, NodeId parent,
                             std::optional<NodeId> before, std::uint32_t depth) {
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

    std::unordered_map<std::string_view, std::size_t> old_at;
    old_at.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        [[maybe_unused]] bool fresh = old_at.emplace(*old[i].key(), i).second;
        assert(fresh && "sibling keys are unique");
    }
    // For each new child, the old child it continues (-1: none).
    std::vector<long> source(next.size(), -1);
    std::vector<bool> kept(old.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i) {
        auto it = old_at.find(*next[i].key());
        if (it == old_at.end() || kept[it->second])
            continue;
        const Node& was = old[it->second];
        if (!same_shape(was, next[i]) || (was.kind() == NodeKind::Component &&
                                          !was.component_->same_function(*next[i].component_)))
            continue;
        source[i] = static_cast<long>(it->second);
        kept[it->second] = true;
    }
    for (std::size_t j = 0; j < old.size(); ++j)
        if (!kept[j])
            remove(old[j]);
    for (std::size_t i = 0; i < next.size(); ++i)
        if (source[i] >= 0)
            patch(old[static_cast<std::size_t>(source[i])], next[i], parent, depth);

    // Children on a longest increasing run of old positions stay; the others move. Walking from
    // the end, everything right of the current child is already in its final place.
    const std::vector<bool> stays = longest_increasing(source);
    std::optional<NodeId> anchor = before;
    for (std::size_t i = next.size(); i-- > 0;) {
        if (source[i] < 0)
            create(next[i], parent, anchor, depth);
        else if (!stays[i])
            move_before(next[i], parent, anchor);
        anchor = first_page_node(next[i]);
    }
}

void Runtime::remove(Node& node) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_remove(id);
    // Scopes go now: their tasks are cancelled and their effects will not run.
    node = Node();
}

void Runtime::move_before(Node& node, NodeId parent, std::optional<NodeId> before) {
    std::vector<NodeId> top;
    collect_page_nodes(node, top);
    for (NodeId id : top)
        emit_insert(parent, id, before);
}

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

std::optional<NodeId> Runtime::after(const Node& node) const {
    auto last = last_page_node(node);
    if (!last)
        return std::nullopt;
    auto it = page_.find(*last);
    if (it == page_.end() || it->second.next == 0)
        return std::nullopt;
    return it->second.next;
}

void Runtime::collect_page_nodes(const Node& node, std::vector<NodeId>& out) const {
    switch (node.kind_) {
    case NodeKind::Text:
    case NodeKind::Element:
        out.push_back(node.id_);
        return;
    case NodeKind::Component:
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

// ---------------------------------------------------------------------------------------------
// The runtime's picture of the page tree, kept in step with the edits it emits.

void Runtime::detach(NodeId id) {
    PageNode& node = page_[id];
    if (!node.attached)
        return;
    PageNode& parent = page_[node.parent];
    if (node.prev != 0)
        page_[node.prev].next = node.next;
    else
        parent.first_child = node.next;
    if (node.next != 0)
        page_[node.next].prev = node.prev;
    else
        parent.last_child = node.prev;
    node.parent = node.prev = node.next = 0;
    node.attached = false;
}

void Runtime::emit_insert(NodeId parent_id, NodeId id, std::optional<NodeId> before) {
    detach(id);
    edits_.push_back(Insert{parent_id, id, before});
    PageNode& parent = page_[parent_id];
    PageNode& node = page_[id];
    node.parent = parent_id;
    node.attached = true;
    if (before) {
        PageNode& next = page_[*before];
        assert(next.attached && next.parent == parent_id && "insert before a sibling");
        node.next = *before;
        node.prev = next.prev;
        if (next.prev != 0)
            page_[next.prev].next = id;
        else
            parent.first_child = id;
        next.prev = id;
    } else {
        node.prev = parent.last_child;
        node.next = 0;
        if (parent.last_child != 0)
            page_[parent.last_child].next = id;
        else
            parent.first_child = id;
        parent.last_child = id;
    }
}

void Runtime::emit_remove(NodeId id) {
    edits_.push_back(Remove{id});
    detach(id);
    // The page forgets the whole subtree; so do we.
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        const NodeId at = stack.back();
        stack.pop_back();
        auto it = page_.find(at);
        if (it == page_.end())
            continue;
        for (NodeId child = it->second.first_child; child != 0;) {
            stack.push_back(child);
            child = page_[child].next;
        }
        page_.erase(it);
    }
}

} // namespace quill::ui
