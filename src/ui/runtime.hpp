#pragma once

// The runtime mounts a root component on a host, re-renders dirty components in one flush per
// main-loop turn and dispatches the page's events.
//
// Backpressure: at most one batch of edits is in flight to the page. While it is, writes only
// mark components dirty; when the host acknowledges the batch, one flush renders them, so a value
// that changed several times meanwhile (a preview re-rendered at every keystroke) goes to the
// page once, in its last state.

#include "ui/diff.hpp"
#include "ui/host.hpp"
#include "ui/node.hpp"
#include "ui/page_tree.hpp"
#include "ui/scope.hpp"

#include <cstdint>
#include <functional>
#include <glib.h>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ui {

class Runtime final : private HostClient, private ComponentMounter, private RenderScheduler {
  public:
    // Registers itself as the host's client.
    explicit Runtime(Host& host);
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Renders `root` (usually `component(App)`) into the page's <body> and applies the edits.
    void mount(Node root);

    // A message the page posted: an event envelope (see PageEvent). Anything else is logged at
    // debug level and ignored.
    void handle_message(std::string_view message);

    // Bubbles the event from its node up to the root through the handlers of the C++ tree (a
    // handler may stop it; events that do not bubble in a browser reach their node's handlers
    // only), then flushes.
    void dispatch(const PageEvent& event);

    // Renders every dirty component, runs the due effects (repeating while they dirty more), and
    // hands the edits to the host as one batch. Runs by itself on an idle callback after a signal
    // write; while a batch is in flight it waits for the acknowledgement.
    void flush();
    // A flush is scheduled or waits for the batch in flight.
    bool flush_pending() const noexcept { return idle_source_ != 0 || flush_after_ack_; }
    // Nothing to render and nothing in flight: the page shows what C++ holds.
    bool settled() const noexcept;

    // Evaluates a statement in the page without waiting for its answer (owned by the runtime).
    // With a `channel`, the last statement sent on it runs again after the page was re-created,
    // so page state that lives outside the C++ tree (the body's class) survives a restart.
    void run_script(std::string function_body, nlohmann::json arguments = nlohmann::json::object(),
                    std::string channel = {});

    Host& host() const noexcept { return host_; }

    // Number of component renders so far, and of batches handed to the host (tests, benchmarks).
    std::uint64_t render_count() const noexcept { return render_count_; }
    std::uint64_t batch_count() const noexcept { return batch_count_; }

  private:
    struct ByDepth {
        bool operator()(const Scope* a, const Scope* b) const noexcept;
    };
    struct EffectOrder {
        bool operator()(const detail::Effect* a, const detail::Effect* b) const noexcept;
    };
    struct Script {
        std::string body;
        nlohmann::json arguments;
    };

    // HostClient
    void page_message(std::string_view message) override { handle_message(message); }
    void batch_applied(bool ok) override;
    void page_restarted() override;

    // RenderScheduler
    void mark_dirty(Scope& scope) override;
    void forget_scope(Scope& scope) override;
    void schedule_effect(detail::Effect& effect) override;
    void forget_effect(detail::Effect& effect) override;
    std::uint64_t next_serial() noexcept override { return ++serial_; }

    void schedule();
    static gboolean on_idle(gpointer self);
    void send();
    void start_script(const Script& script);
    // Field events: brings the C++ copy of the field's text up to date; false for a stale event
    // (written on top of a value the program has since replaced).
    bool take_field_change(PageNode& record, const PageEvent& event);

    // ComponentMounter: component nodes of the tree the diff mounts.
    void mount_component(MountedNode& node, NodeId parent, std::optional<NodeId> before,
                         std::uint32_t depth) override;
    void update_component(MountedNode& node, Node::Parts& next, NodeId parent) override;
    const MountedNode& drawn_by(const MountedNode& node) const override;
    void render_scope(Scope& scope, NodeId parent, std::optional<NodeId> before);

    Host& host_;
    PageTree page_;
    EditList edits_; // the next batch
    Diff diff_{page_, edits_, this};
    MountedNode root_;
    std::set<Scope*, ByDepth> dirty_;
    std::set<detail::Effect*, EffectOrder> due_effects_;
    guint idle_source_ = 0;
    bool flushing_ = false;
    bool in_flight_ = false;
    bool flush_after_ack_ = false;
    bool restarting_ = false;
    std::uint64_t serial_ = 0;
    std::uint64_t flush_serial_ = 0;
    std::uint64_t render_count_ = 0;
    std::uint64_t batch_count_ = 0;
    std::vector<RunningTask> scripts_;
    std::map<std::string, Script> channels_;
};

} // namespace quill::ui
