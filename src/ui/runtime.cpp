#include "ui/runtime.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <string_view>

namespace quill::ui {

namespace {

// A component that keeps dirtying itself (it writes what it reads while rendering) would spin
// the flush forever; past this many renders in one flush it waits for the next one.
constexpr std::uint32_t MAX_RENDERS_PER_FLUSH = 100;
// Effects that keep waking each other: same idea.
constexpr int MAX_EFFECT_ROUNDS = 100;
// How much of an unreadable message goes into the debug log.
constexpr std::size_t LOGGED_MESSAGE_LIMIT = 200;

bool is_field_change(const PageEvent& event) {
    return event.value || event.splice || event.editor;
}

// Whether a byte offset falls inside a UTF-8 character: the page's offsets never do, so a splice
// that cuts one was made on another text.
bool inside_character(std::string_view text, std::size_t at) {
    return at < text.size() && is_utf8_continuation(text[at]);
}

} // namespace

bool Runtime::ByDepth::operator()(const Scope* a, const Scope* b) const noexcept {
    return a->depth() != b->depth() ? a->depth() < b->depth() : a->serial() < b->serial();
}

bool Runtime::EffectOrder::operator()(const detail::Effect* a,
                                      const detail::Effect* b) const noexcept {
    const Scope& sa = a->owner();
    const Scope& sb = b->owner();
    if (sa.depth() != sb.depth())
        return sa.depth() < sb.depth();
    return a->serial < b->serial;
}

Runtime::Runtime(Host& host) : host_(host) {
    host_.set_client(this);
}

Runtime::~Runtime() {
    host_.set_client(nullptr);
    if (idle_source_ != 0)
        g_source_remove(std::exchange(idle_source_, 0));
    scripts_.clear();
    // Scopes unregister themselves from the runtime as they go, so tear the tree down while
    // everything else is still here.
    flushing_ = true;
    root_ = MountedNode();
}

void Runtime::mount(Node root) {
    QUILL_CHECK(root_.drawn.kind == NodeKind::Fragment && root_.children.empty() && root_.id == 0,
                "a runtime mounts one root");
    flushing_ = true;
    root_ = diff_.create(std::move(root), BODY_NODE, std::nullopt, 0);
    flushing_ = false;
    flush();
}

bool Runtime::settled() const noexcept {
    return idle_source_ == 0 && !flush_after_ack_ && !in_flight_ && !restarting_ &&
           dirty_.empty() && due_effects_.empty() && edits_.empty();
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
    if (in_flight_ || restarting_) {
        // Rendered once the page has caught up, so what changed meanwhile goes out in one state.
        flush_after_ack_ = true;
        return;
    }
    flush_after_ack_ = false;
    flushing_ = true;
    ++flush_serial_;
    for (int round = 0;; ++round) {
        bool stuck = false;
        while (!dirty_.empty()) {
            Scope* scope = *dirty_.begin();
            if (scope->renders_in(flush_serial_) >= MAX_RENDERS_PER_FLUSH) {
                stuck = true;
                break;
            }
            render_scope(*scope, scope->parent(), std::nullopt);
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
    send();
}

void Runtime::send() {
    if (edits_.empty() || in_flight_ || restarting_)
        return;
    std::vector<Edit> batch = edits_.take();
    in_flight_ = true;
    ++batch_count_;
    // The host may acknowledge before it returns (the headless host does).
    host_.apply(batch);
}

void Runtime::batch_applied(bool ok) {
    if (!in_flight_)
        return;
    in_flight_ = false;
    if (!ok) {
        g_warning("ui: the page failed to apply a batch of edits; re-creating the page");
        restarting_ = true;
        host_.restart_page();
        return;
    }
    if (flush_after_ack_ || !edits_.empty())
        schedule();
}

void Runtime::page_restarted() {
    if (!restarting_)
        g_warning("ui: the page was lost; re-creating it from the program's state");
    restarting_ = false;
    in_flight_ = false;
    // Whatever was pending was written against the old page: the whole tree goes again instead,
    // after any render still due.
    edits_.clear();
    flushing_ = true;
    diff_.recreate(root_, BODY_NODE);
    flushing_ = false;
    for (const auto& [channel, script] : channels_)
        start_script(script);
    flush();
    send();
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

bool Runtime::take_field_change(PageNode& record, const PageEvent& event) {
    if (event.version.value_or(0) < record.value_version) {
        // Typed on top of a text the program has replaced since: the page gets (or already has)
        // the newer value, which wins. Sending it again with the same version is harmless: the
        // page applies a version once.
        edits_.emit(SetValue{event.node, record.page_value, record.value_version});
        return false;
    }
    if (event.value) {
        record.page_value = *event.value;
        return true;
    }
    if (event.editor) {
        if (apply_utf16_splices(record.page_value, event.editor->splices, event.editor->length))
            return true;
        g_warning("ui: an editor's change does not fit the text it was made on; resending it");
        diff_.write_value(event.node, record, record.page_value);
        return false;
    }
    const Splice& splice = *event.splice;
    std::string& text = record.page_value;
    if (splice.at > text.size() || splice.remove > text.size() - splice.at ||
        text.size() - splice.remove + splice.insert.size() != event.length ||
        inside_character(text, splice.at) || inside_character(text, splice.at + splice.remove)) {
        // The two sides disagree about the text; the program's copy goes to the page.
        g_warning("ui: a field's change does not fit the text it was made on; resending it");
        diff_.write_value(event.node, record, text);
        return false;
    }
    text.replace(splice.at, splice.remove, splice.insert);
    return true;
}

namespace {

bool hears(const Listener& listener, const PageEvent& event, NodeId at) {
    if (listener.options.page_wide && at != event.node)
        return false;
    if (!event.key || listener.options.keys.empty())
        return true;
    return std::ranges::any_of(listener.options.keys,
                               [&](const std::string& entry) { return key_matches(entry, event); });
}

} // namespace

void Runtime::dispatch(const PageEvent& page_event) {
    PageNode* target = page_.find(page_event.node);
    if (!target || !target->attached) {
        // The node went away after the page sent the event.
        g_debug("ui: %s event for node %u, which is gone", page_event.type.c_str(),
                page_event.node);
        return;
    }
    // An editor's change made on a text the program has since replaced still goes to the
    // handlers, marked stale: what was typed belongs to the document it was typed in.
    const bool stale_edit =
        page_event.editor && page_event.version.value_or(0) < target->value_version;
    if (is_field_change(page_event) && !stale_edit && !take_field_change(*target, page_event)) {
        flush();
        return;
    }

    Event event;
    event.node = page_event.node;
    event.type = page_event.type;
    if (is_field_change(page_event) && !stale_edit)
        event.value = target->page_value;
    event.editor = page_event.editor;
    event.stale = stale_edit;
    event.key = page_event.key.value_or(std::string());
    event.ctrl = page_event.ctrl;
    event.shift = page_event.shift;
    event.alt = page_event.alt;
    event.meta = page_event.meta;
    event.checked = page_event.checked;
    event.href = page_event.href.value_or(std::string());
    event.viewport = page_event.viewport;
    event.selection = page_event.selection;
    event.size = page_event.size;
    const bool bubbles = page_event.bubbles && event_type_bubbles(page_event.type);

    std::vector<Handler> handlers;
    for (NodeId at = page_event.node;;) {
        const PageNode* found = page_.find(at);
        if (!found)
            break;
        handlers.clear();
        // On the way up, a listener hears only the keys it asked for, and a shortcut (page-wide)
        // only what the page reported as its own: it never hears a key that bubbles from a field.
        for (const auto& listener : found->listeners)
            if (listener.type == event.type && hears(listener, page_event, at))
                handlers.push_back(listener.handler);
        const NodeId parent = found->parent;
        // Handlers write signals; nothing re-renders (or goes away) until the flush below.
        for (auto& handler : handlers)
            handler(event);
        if (event.propagation_stopped || at == BODY_NODE || !bubbles)
            break;
        at = parent;
    }
    flush();
}

void Runtime::render_scope(Scope& scope, NodeId parent, std::optional<NodeId> before) {
    dirty_.erase(&scope);
    ++render_count_;
    const bool first = scope.first_render();
    Node next = scope.render(parent, flush_serial_);
    if (first)
        scope.output() = diff_.create(std::move(next), parent, before, scope.depth() + 1);
    else
        diff_.patch(scope.output(), std::move(next), parent, scope.depth() + 1);
}

void Runtime::mount_component(MountedNode& node, NodeId parent, std::optional<NodeId> before,
                              std::uint32_t depth) {
    RenderScheduler& scheduler = *this; // a private base: convertible here only
    node.scope = std::make_unique<Scope>(*this, scheduler, node.drawn.component, depth, parent);
    render_scope(*node.scope, parent, before);
}

void Runtime::update_component(MountedNode& node, Node::Parts& next, NodeId parent) {
    Scope& scope = *node.scope;
    if (scope.take_props(next.component, parent))
        render_scope(scope, parent, std::nullopt);
}

const MountedNode& Runtime::drawn_by(const MountedNode& node) const {
    return node.scope->output();
}

void Runtime::run_script(std::string function_body, nlohmann::json arguments, std::string channel) {
    Script script{std::move(function_body), std::move(arguments)};
    start_script(script);
    if (!channel.empty())
        channels_.insert_or_assign(std::move(channel), std::move(script));
}

void Runtime::start_script(const Script& script) {
    std::erase_if(scripts_, [](const RunningTask& t) { return t.done(); });
    auto fire = [](Host& host, std::string body, nlohmann::json args) -> Task<void> {
        (void)co_await host.evaluate_json(std::move(body), std::move(args));
    };
    detail::Tracking untracked(nullptr);
    scripts_.push_back(start(fire(host_, script.body, script.arguments)));
}

} // namespace quill::ui
