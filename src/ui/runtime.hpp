#pragma once

// The runtime mounts a root component on a host, re-renders dirty components in one flush per
// main-loop turn (one host.apply per flush) and dispatches the page's events.

#include "ui/host.hpp"
#include "ui/node.hpp"
#include "ui/scope.hpp"

#include <cstdint>
#include <functional>
#include <glib.h>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::ui {

class Runtime {
  public:
    // Registers itself as the host's message handler.
    explicit Runtime(Host& host);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Renders `root` (usually `component(App)`) into the page's <body> and applies the edits.
    void mount(Node root);

    // A message the page posted: an event envelope (see PageEvent). Anything else is logged at
    // debug level and ignored.
    void handle_message(std::string_view message);

    // Bubbles the event from its node up to the root through the handlers of the C++ tree (a
    // handler may stop it), then flushes.
    void dispatch(const PageEvent& event);

    // Renders every dirty component, runs the due effects (repeating while they dirty more), and
    // applies the edits in one batch. Runs by itself on an idle callback after a signal write.
    void flush();
    bool flush_pending() const noexcept { return idle_source_ != 0; }

    // Evaluates a statement in the page without waiting for its answer (owned by the runtime).
    void run_script(std::string function_body, nlohmann::json arguments = nlohmann::json::object());

    Host& host() const noexcept { return host_; }

    // Number of component renders so far (tests and benchmarks).
    std::uint64_t render_count() const noexcept { return render_count_; }

  private:
    friend class Scope;
    friend class detail::Effect;

    // What the runtime knows about a page node: its place (so an event can bubble and a group can
    // find the node after it), its handlers, and the value the page holds.
    struct PageNode {
        NodeId parent = 0;
        NodeId prev = 0;
        NodeId next = 0;
        NodeId first_child = 0;
        NodeId last_child = 0;
        bool attached = false;
        bool has_value_prop = false;
        std::string page_value;
        std::vector<Listener> listeners;
        std::vector<std::string> listened; // types the page already reports
    };

    struct ByDepth {
        bool operator()(const Scope* a, const Scope* b) const noexcept;
    };
    struct EffectOrder {
        bool operator()(const detail::Effect* a, const detail::Effect* b) const noexcept;
    };

    void schedule();
    static gboolean on_idle(gpointer self);
    void mark_dirty(Scope& scope);
    void forget_scope(Scope& scope);
    void schedule_effect(detail::Effect& effect);
    void forget_effect(detail::Effect& effect);

    // Tree work, all writing into `edits_`.
    void render_scope(Scope& scope, NodeId parent, std::optional<NodeId> before);
    void create(Node& node, NodeId parent, std::optional<NodeId> before, std::uint32_t depth);
    void patch(Node& old, Node& next, NodeId parent, std::uint32_t depth);
    void patch_element(Node& old, Node& next, std::uint32_t depth);
    void patch_children(std::vector<Node>& old, std::vector<Node>& next, NodeId parent,
                        std::optional<NodeId> before, std::uint32_t depth);
    void patch_keyed(std::vector<Node>& old, std::vector<Node>& next, NodeId parent,
                     std::optional<NodeId> before, std::uint32_t depth);
    void replace(Node& old, Node& next, NodeId parent, std::uint32_t depth);
    void remove(Node& node);
    void move_before(Node& node, NodeId parent, std::optional<NodeId> before);
    std::optional<NodeId> first_page_node(const Node& node) const;
    std::optional<NodeId> last_page_node(const Node& node) const;
    // The page node right after `node`'s nodes, if any.
    std::optional<NodeId> after(const Node& node) const;
    void collect_page_nodes(const Node& node, std::vector<NodeId>& out) const;

    NodeId new_node();
    void emit_insert(NodeId parent, NodeId node, std::optional<NodeId> before);
    void emit_remove(NodeId node);
    void detach(NodeId node);

    Host& host_;
    Node root_;
    std::unordered_map<NodeId, PageNode> page_;
    NodeId next_id_ = BODY_NODE + 1;
    std::vector<Edit> edits_;
    std::set<Scope*, ByDepth> dirty_;
    std::set<detail::Effect*, EffectOrder> due_effects_;
    guint idle_source_ = 0;
    bool flushing_ = false;
    std::uint64_t serial_ = 0;
    std::uint64_t flush_serial_ = 0;
    std::uint64_t render_count_ = 0;
    std::vector<RunningTask> scripts_;
};

} // namespace quill::ui
