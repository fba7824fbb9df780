#pragma once

// What the node's content editing needs of the mind-map editor that opened it: whether problems
// may be added, removed and moved, the flow removal that goes with a removed problem, the map's
// current solution flows, the server id that a synchronisation gave a temporary problem id, and
// the steps that write back a node edited from a node reference.
// The mind-map editor overrides the provider; without one, a node stands alone: problems may be
// edited and the map has no flows and no ids to give.

#include "lib/state/state.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionFlow;
}  // namespace protocol

namespace node_editing {

class MindmapEditingSeam {
public:
    virtual ~MindmapEditingSeam() = default;

    virtual bool allowProblemEditing() const = 0;
    // One history step of the mind map that drops the flow of a problem scope.
    virtual void removeProblemScopedSolutionFlow(const QUuid &nodeId,
                                                 const QString &scopeRef) const = 0;
    // The flows of the current history entry; empty while the map has no value.
    virtual QList<std::shared_ptr<const protocol::SolutionFlow>> currentSolutionFlows() const = 0;
    virtual std::optional<QUuid> mappedProblemId(const QString &tempId) const = 0;

    // The write-back of a node edited from a reference in rich text, one history step each.
    // Without a mind map they have nowhere to go and do nothing.
    virtual void editContent(ConstNodePtr node) const { (void)node; }
    virtual void applyChildLinks(const QList<ChildLinkInfo> &links) const { (void)links; }
    virtual void
    upsertSolutionFlowsForNode(const QList<std::shared_ptr<const protocol::SolutionFlow>> &flows,
                               const QUuid &nodeId) const {
        (void)flows;
        (void)nodeId;
    }
};

using MindmapEditingSeamPtr = std::shared_ptr<const MindmapEditingSeam>;

extern const state::Provider<MindmapEditingSeamPtr> mindmapEditingSeamProvider;

}  // namespace node_editing
