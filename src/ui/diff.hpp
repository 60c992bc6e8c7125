#pragma once

// Rendering and diffing: `create` mounts a description; `patch` makes a mounted node look like
// the next description, in place. Both write the page edits this takes to an EditSink and keep
// the page tree in step. Component nodes go to the owner of their instances (the runtime); a
// diff without one mounts elements, texts and groups only.

#include "ui/edits.hpp"
#include "ui/node.hpp"
#include "ui/page_tree.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::ui {

// What the diff asks of whoever owns component instances.
class ComponentMounter {
  public:
    virtual ~ComponentMounter() = default;
    // Makes the instance of the component `node.drawn` describes and renders it into `parent`
    // before `before` (last when none).
    virtual void mount_component(MountedNode& node, NodeId parent, std::optional<NodeId> before,
                                 std::uint32_t depth) = 0;
    // Hands the mounted component `node` the next description's properties; renders it again when
    // they differ or it is dirty. May point `next.component` at the properties it keeps.
    virtual void update_component(MountedNode& node, Node::Parts& next, NodeId parent) = 0;
    // What the mounted component `node` drew.
    virtual const MountedNode& drawn_by(const MountedNode& node) const = 0;
};

class Diff {
  public:
    Diff(PageTree& page, EditSink& sink, ComponentMounter* components = nullptr)
        : page_(page), sink_(sink), components_(components) {}

    // Mounts `node` into `parent` before `before` (last when none). `depth`: that of the
    // component instances made for it.
    MountedNode create(Node node, NodeId parent, std::optional<NodeId> before,
                       std::uint32_t depth = 0);
    // Makes the mounted `old` (whose page nodes are in `parent`) look like `next`.
    void patch(MountedNode& old, Node next, NodeId parent, std::uint32_t depth = 0);
    // Takes `node`'s page nodes out of the page and ends the component instances below it now.
    void remove(MountedNode& node);
    // Emits the whole mounted tree again, under the same ids, for a fresh page.
    void recreate(const MountedNode& node, NodeId parent);
    // Writes a field's value with a new version.
    void write_value(NodeId id, PageNode& record, const std::string& value);

    EditSink& sink() const noexcept { return sink_; }

  private:
    MountedNode create(Node::Parts node, NodeId parent, std::optional<NodeId> before,
                       std::uint32_t depth);
    MountedNode create_element(Node::Parts node, NodeId parent, std::optional<NodeId> before,
                               std::uint32_t depth);
    void patch(MountedNode& old, Node::Parts next, NodeId parent, std::uint32_t depth);
    void patch_element(MountedNode& old, Node::Parts& next, std::uint32_t depth);
    void patch_children(std::vector<MountedNode>& old, std::vector<Node>& next, NodeId parent,
                        std::optional<NodeId> before, std::uint32_t depth);
    void patch_keyed(std::vector<MountedNode>& old, std::vector<Node>& next, NodeId parent,
                     std::optional<NodeId> before, std::uint32_t depth);
    void replace(MountedNode& old, Node::Parts next, NodeId parent, std::uint32_t depth);
    void move_before(const MountedNode& node, NodeId parent, std::optional<NodeId> before);
    void take_listeners(NodeId id, PageNode& record, std::vector<Listener>& listeners);
    const MountedNode& drawn_by(const MountedNode& component) const;
    std::optional<NodeId> first_page_node(const MountedNode& node) const;
    std::optional<NodeId> last_page_node(const MountedNode& node) const;
    // The page node right after `node`'s nodes, if any.
    std::optional<NodeId> after(const MountedNode& node) const;
    void collect_page_nodes(const MountedNode& node, std::vector<NodeId>& out) const;

    void emit_insert(NodeId parent, NodeId node, std::optional<NodeId> before);
    void emit_remove(NodeId node);

    PageTree& page_;
    EditSink& sink_;
    ComponentMounter* components_;
    std::uint64_t value_serial_ = 0;
};

} // namespace quill::ui
