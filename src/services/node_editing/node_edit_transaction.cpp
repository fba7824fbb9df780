/*
 * Holds an editor's pending links and flow drafts and changes them in place, so all who share the
 * transaction work on the same lists. Removal and replacement act on the first link with the
 * child's id, while adding and merging may leave several links for one child. A sync rewrites both
 * lists to the ids it assigned, and collectWaitingChildren reads the linked children out by id.
 */
#include "services/node_editing/node_edit_transaction.h"

#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/synced_ids.h"

namespace node_editing {

QString ChildLinkInfo::toString() const {
    return QStringLiteral("ChildLinkInfo(parent: %1, child: %2, index: %3)")
        .arg(parent ? parent->title : QString(), child ? child->title : QString())
        .arg(index);
}

NodeEditTransaction::NodeEditTransaction(QList<ConstNodePtr> initialChildren,
                                         std::shared_ptr<NodeEditTransaction> parentTransaction)
    : parentTransaction_(std::move(parentTransaction))
    , initialChildren_(std::move(initialChildren)) {}

void NodeEditTransaction::addChildLink(ConstNodePtr parent, ConstNodePtr child, int index) {
    childLinks_.append(ChildLinkInfo{std::move(parent), std::move(child), index});
}

bool NodeEditTransaction::removeChildLink(const QUuid &childId) {
    for (qsizetype i = 0; i < childLinks_.size(); ++i) {
        if (childLinks_[i].child && childLinks_[i].child->id == childId) {
            childLinks_.removeAt(i);
            return true;
        }
    }
    return false;
}

void NodeEditTransaction::updateChild(const protocol::ServerNode &previous, ConstNodePtr updated) {
    for (auto &link : childLinks_) {
        // The match is on the previous id, so the updated child may carry a different one.
        if (link.child && link.child->id == previous.id) {
            link = ChildLinkInfo{link.parent, std::move(updated), link.index};
            // Stopping at the first match is required: updated has been moved from, and a second
            // matching link would receive a null child.
            return;
        }
    }
}

void NodeEditTransaction::mergeChildTransaction(const NodeEditTransaction &child) {
    // Copy first: a transaction merged into itself must not read what it is appending.
    const auto links = child.childLinks_;
    const auto drafts = child.solutionFlowDrafts_;
    // The links are not checked for repeats, and the child transaction keeps its own links and
    // drafts after the merge.
    childLinks_.append(links);
    if (!drafts.isEmpty())
        solutionFlowDrafts_ = upsertSolutionFlowsByScope(solutionFlowDrafts_, drafts);
}

void NodeEditTransaction::setSolutionFlowDrafts(SolutionFlowList drafts) {
    solutionFlowDrafts_ = std::move(drafts);
}

void NodeEditTransaction::clearCommittedOperations() {
    // Once both lists are empty, hasOperations answers false until something is added again.
    childLinks_.clear();
    solutionFlowDrafts_.clear();
}

void NodeEditTransaction::followSync(const SyncedIds &ids) {
    if (ids.isEmpty())
        return;
    if (!solutionFlowDrafts_.isEmpty())
        solutionFlowDrafts_ = renameProblemFlowScopes(solutionFlowDrafts_, ids.scopeRenames());
    for (auto &link : childLinks_) {
        // Linked nodes are const and may be shared, so a changed node comes as a new object and
        // other holders keep the old one. A node the sync does not touch keeps its pointer, and a
        // null one stays null.
        const auto synced = [&](const ConstNodePtr &node) -> ConstNodePtr {
            if (!node)
                return node;
            auto changed = syncedNode(*node, ids);
            return changed ? ConstNodePtr(std::move(changed)) : node;
        };
        link = ChildLinkInfo{synced(link.parent), synced(link.child), link.index};
    }
}

void collectWaitingChildren(const NodeEditTransaction *transaction, WaitingNodes &into) {
    if (!transaction)
        return;
    // The first link also wins within one transaction, the same link that updateChild replaces.
    for (const ChildLinkInfo &link : transaction->childLinks())
        if (link.child && !into.contains(link.child->id))
            into.insert(link.child->id, link.child);
}

}  // namespace node_editing
