#pragma once

// The runtime's picture of the page: where each numbered node sits (so an event can bubble and a
// group can find the node after it), its handlers, and what a field holds. Kept in step with the
// edits the runtime emits, so it is the page as it will be once they are applied. And the mounted
// tree: each description as it was drawn, with the page nodes and component instances it owns.

#include "ui/edits.hpp"
#include "ui/node.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quill::ui {

class Scope;

// A description as mounted: what the next render is compared with, and what it owns in the page.
// Every mounted node owns at least one page node (an empty group stands in as an empty text), so a
// node can always be replaced in place.
struct MountedNode {
    MountedNode();
    MountedNode(MountedNode&&) noexcept;
    MountedNode& operator=(MountedNode&&) noexcept;
    ~MountedNode();

    // The description as last drawn. Its children are mounted below, its listeners are in the
    // page tree.
    Node::Parts drawn;
    std::vector<MountedNode> children;
    // An element's or text's page node, or the empty text an empty group stands as.
    NodeId id = 0;
    // A component's instance, which holds what the component drew. Last, so that it goes first.
    std::unique_ptr<Scope> scope;
};

struct PageNode {
    NodeId parent = 0;
    NodeId prev = 0;
    NodeId next = 0;
    NodeId first_child = 0;
    NodeId last_child = 0;
    bool attached = false;
    // A field: the text the page holds as far as C++ knows (what it last wrote, plus every
    // change the page reported since), and the version of the last value C++ wrote.
    std::string page_value;
    std::uint64_t value_version = 0;
    std::vector<Listener> listeners;
    std::vector<Listen> listened; // what the page already reports
};

class PageTree {
  public:
    PageTree();

    // A new node, not yet in the page.
    NodeId add();
    PageNode* find(NodeId id);
    const PageNode* find(NodeId id) const;
    PageNode& at(NodeId id);

    // Puts `id` into `parent` before `before` (last when none), moving it if it was elsewhere.
    void insert(NodeId parent, NodeId id, std::optional<NodeId> before);
    // Detaches `id` and forgets it and everything below it.
    void remove(NodeId id);

    std::size_t size() const noexcept { return nodes_.size(); }

  private:
    void detach(NodeId id);

    std::unordered_map<NodeId, PageNode> nodes_;
    NodeId next_id_ = BODY_NODE + 1;
};

} // namespace quill::ui
