#pragma once

// What a node editor collects before the node is saved: child attachments (nodes created,
// picked or edited under the node) and solution-flow drafts. One transaction is shared by the
// editor that made it, its session and the child editors opened from it, and changed in place;
// the getters hand out copies, so a caller sees later changes only by reading again.

#include "services/node_editing/solution_flow_scope.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>

namespace protocol {
struct ServerNode;
}

namespace node_editing {

struct SyncedIds;

using ConstNodePtr = std::shared_ptr<const protocol::ServerNode>;
// Nodes added as children in an editor's transaction, by id: not on the map until their parent
// is confirmed.
using WaitingNodes = QHash<QUuid, ConstNodePtr>;

// One pending attachment: `child` goes under `parent` at the 1-based position `index`.
struct ChildLinkInfo {
    ConstNodePtr parent;
    ConstNodePtr child;
    int index = 0;

    // "ChildLinkInfo(parent: <title>, child: <title>, index: <index>)", titles as stored.
    QString toString() const;
};

class NodeEditTransaction {
public:
    explicit NodeEditTransaction(QList<ConstNodePtr> initialChildren = {},
                                 std::shared_ptr<NodeEditTransaction> parentTransaction = nullptr);

    // Copies taken now.
    QList<ChildLinkInfo> childLinks() const { return childLinks_; }
    SolutionFlowList solutionFlowDrafts() const { return solutionFlowDrafts_; }
    const std::shared_ptr<NodeEditTransaction> &parentTransaction() const {
        return parentTransaction_;
    }
    const QList<ConstNodePtr> &initialChildren() const { return initialChildren_; }

    bool hasOperations() const { return !childLinks_.isEmpty() || !solutionFlowDrafts_.isEmpty(); }

    // Appended as given: nothing is checked, the same child may be linked twice.
    void addChildLink(ConstNodePtr parent, ConstNodePtr child, int index);
    // Removes the first link of that child; false when there is none.
    bool removeChildLink(const QUuid &childId);
    // The first link of the previous child's id gets the new child, same parent, index and place.
    void updateChild(const protocol::ServerNode &previous, ConstNodePtr updated);
    // Appends the child's links as they are; its drafts are upserted by scope into these.
    void mergeChildTransaction(const NodeEditTransaction &child);
    void setSolutionFlowDrafts(SolutionFlowList drafts);
    // Empties the links and the drafts; the parent transaction and initial children stay.
    void clearCommittedOperations();
    // What a sync assigned reaches what this will commit: the drafts move to the scopes it
    // renamed, and the linked nodes take the ids it gave.
    void followSync(const SyncedIds &ids);

private:
    QList<ChildLinkInfo> childLinks_;
    std::shared_ptr<NodeEditTransaction> parentTransaction_;
    QList<ConstNodePtr> initialChildren_;
    SolutionFlowList solutionFlowDrafts_;
};

// The transaction's waiting children, added to `into` where it holds none of the same id.
void collectWaitingChildren(const NodeEditTransaction *transaction, WaitingNodes &into);

}  // namespace node_editing
