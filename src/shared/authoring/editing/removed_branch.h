#pragma once

// The recycle bin as the author sees it: its nodes grouped into branches. A bin node that
// stands among another bin node's children belongs to that node's branch.

#include <QList>

#include <memory>

namespace protocol {
struct ServerNode;
}

namespace authoring {

class EditMindmapState;

struct RemovedBranch {
    std::shared_ptr<const protocol::ServerNode> root;
    // Preorder, root first.
    QList<std::shared_ptr<const protocol::ServerNode>> nodes;
};

// `nodes` in bin order. Each bin node no other bin node lists as a child starts a branch (its
// bin descendants in depth-first preorder, each once); bin nodes left over (a cycle of bin nodes)
// become branches of their own, in bin order.
QList<RemovedBranch>
buildRemovedBranches(const QList<std::shared_ptr<const protocol::ServerNode>> &nodes);

// The branches of the state's recycle bin; empty when no id of the bin names a node.
QList<RemovedBranch> recycleBranches(const EditMindmapState &state);

}  // namespace authoring
