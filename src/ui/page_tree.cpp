/*
 * Keeps a record for each page node in a map, linked by id into doubly linked sibling lists under
 * their parents, with 0 meaning no node. A node starts out detached from add, insert links or
 * moves it, and remove drops it with its subtree. The latter two go through detach, which closes
 * the gap between the old neighbours first.
 */
#include "ui/page_tree.hpp"

#include "base/check.hpp"
#include "ui/scope.hpp"

namespace quill::ui {

// Defined here because the header only declares Scope, and destroying the unique_ptr to it needs
// the complete type.
MountedNode::MountedNode() = default;
MountedNode::MountedNode(MountedNode&&) noexcept = default;
MountedNode& MountedNode::operator=(MountedNode&&) noexcept = default;
MountedNode::~MountedNode() = default;

PageTree::PageTree() {
    // The body is the root: attached from the start, with no parent record.
    nodes_[BODY_NODE].attached = true;
}

NodeId PageTree::add() {
    // Ids count upwards and are not reused after remove, so a late event for a removed node finds
    // no record.
    const NodeId id = next_id_++;
    nodes_.try_emplace(id);
    return id;
}

PageNode* PageTree::find(NodeId id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

const PageNode* PageTree::find(NodeId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

PageNode& PageTree::at(NodeId id) {
    PageNode* node = find(id);
    QUILL_CHECK(node, "the runtime lost track of a page node");
    return *node;
}

void PageTree::detach(NodeId id) {
    PageNode& node = at(id);
    if (!node.attached)
        return;
    PageNode& parent = at(node.parent);
    if (node.prev != 0)
        at(node.prev).next = node.next;
    else
        parent.first_child = node.next;
    if (node.next != 0)
        at(node.next).prev = node.prev;
    else
        parent.last_child = node.prev;
    node.parent = node.prev = node.next = 0;
    node.attached = false;
}

void PageTree::insert(NodeId parent_id, NodeId id, std::optional<NodeId> before) {
    // Unlinking comes before reading next.prev. Moving 2 before 3 in the list 2, 3 would otherwise
    // find 2 as its own predecessor.
    detach(id);
    PageNode& parent = at(parent_id);
    PageNode& node = at(id);
    node.parent = parent_id;
    node.attached = true;
    if (before) {
        PageNode& next = at(*before);
        QUILL_CHECK(next.attached && next.parent == parent_id,
                    "a node was inserted before one that is not its sibling");
        node.next = *before;
        node.prev = next.prev;
        if (next.prev != 0)
            at(next.prev).next = id;
        else
            parent.first_child = id;
        next.prev = id;
    } else {
        node.prev = parent.last_child;
        node.next = 0;
        if (parent.last_child != 0)
            at(parent.last_child).next = id;
        else
            parent.first_child = id;
        parent.last_child = id;
    }
}

void PageTree::remove(NodeId id) {
    detach(id);
    // The page forgets the whole subtree; so do we.
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        const NodeId at_id = stack.back();
        stack.pop_back();
        auto it = nodes_.find(at_id);
        if (it == nodes_.end())
            continue;
        // Children are collected before the erase, while their records still hold the `next`
        // links.
        for (NodeId child = it->second.first_child; child != 0; child = at(child).next)
            stack.push_back(child);
        nodes_.erase(it);
    }
}

} // namespace quill::ui
