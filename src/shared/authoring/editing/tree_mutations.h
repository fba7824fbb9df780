#pragma once

// The mind map's edits as functions from the editing state to one history step: what the
// step changes (none when nothing is to be recorded) and the links it refused. They compute
// through the tree and reference services and touch nothing else; `EditMindmapNotifier` records
// their steps and shows their refusals.

#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/history/history.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace mindmap {
struct NodeRelation;
}

namespace authoring {

struct MutationResult {
    std::optional<HistoryPatch> patch;
    // The texts of refused links, in the order met; a refusal does not stop the rest.
    QList<QString> refusals;
};

// The node with the live node's children: an editor's copy never overwrites the structure.
ConstNodePtr mergeWithLiveChildren(const EditMindmapState &state, ConstNodePtr node);

// Why linking `node` under `parent` (none: as a root) would break the tree, none when it may.
std::optional<QString> linkRefusal(const EditMindmapState &state,
                                   const protocol::ServerNode *parent,
                                   const protocol::ServerNode &node);

// Positions are 1-based unless said otherwise.
MutationResult addRootNode(const EditMindmapState &state, ConstNodePtr node, int position);
MutationResult addChildNode(const EditMindmapState &state, int position, ConstNodePtr child,
                            ConstNodePtr parent);
MutationResult addParentNode(const EditMindmapState &state, ConstNodePtr newParent,
                             ConstNodePtr child, const mindmap::NodeRelation &relation);
// Checked by `linkRefusal` first.
MutationResult linkNode(const EditMindmapState &state, ConstNodePtr parent, ConstNodePtr node,
                        int position);
MutationResult commitNodeTransaction(const EditMindmapState &state, ConstNodePtr node,
                                     const QList<node_editing::ChildLinkInfo> &childLinks,
                                     const QList<FlowPtr> &flowDrafts);
// The position is 0-based.
MutationResult moveInSiblings(const EditMindmapState &state, int position, const QUuid &nodeId,
                              ConstNodePtr parent);
MutationResult registerDetachedNode(const EditMindmapState &state, ConstNodePtr node,
                                    const std::optional<QList<FlowPtr>> &flows);
MutationResult editNodeContent(const EditMindmapState &state, ConstNodePtr node);
MutationResult restoreBranch(const EditMindmapState &state,
                             const QList<ConstNodePtr> &snapshotNodes,
                             const RootOrder &snapshotRootOrder, ConstNodePtr node);
// Flows without a scope reference are left out; no step when nothing changes.
MutationResult upsertNodeSolutionFlows(const EditMindmapState &state, const QList<FlowPtr> &flows,
                                       const QUuid &nodeId);
MutationResult removeProblemSolutionFlow(const EditMindmapState &state, const QUuid &nodeId,
                                         const QString &scopeRefId);

}  // namespace authoring
