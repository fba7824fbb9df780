#pragma once

// The node references that problem contents hold (node embeds in stems and, in older content,
// in final answers), kept in step with the contents as nodes enter the history.

#include "shared/authoring/history/history.h"

#include <QHash>
#include <QString>

namespace authoring {

class ProblemNodeRefService {
public:
    // The references not owned by the node's problems, then those extracted from the node.
    NodeRefList updateNodeRefs(const NodeRefList &current, const protocol::ServerNode &node) const;
    // Every reference of the node's problems, problem by problem (stem, then legacy answer);
    // each gets a new id.
    QList<NodeRefPtr> extractNodeRefsFromNode(const protocol::ServerNode &node) const;
    // The live (not dirty) references of the parent's problems to the child.
    QList<NodeRefPtr> getRefsFromParentToChild(const protocol::ServerNode &child,
                                               const protocol::ServerNode *parent,
                                               const NodeRefList &current) const;
    // Owners renamed after a sync: temporary id text → server id first, then old → new id.
    NodeRefList applyRefParentIdMappings(const NodeRefList &refs,
                                         const QHash<QString, QUuid> &problemMappings,
                                         const QHash<QUuid, QUuid> &versionMappings) const;
};

}  // namespace authoring
