#pragma once

// What the node's content editing needs of the mind-map editor that opened it: whether problems
// may be added, removed and moved, the flow removal that goes with a removed problem, the map's
// current solution flows and the server id that a synchronisation gave a temporary problem id.
// The mind-map editor overrides the provider; without one, a node stands alone: problems may be
// edited and the map has no flows and no ids to give.

#include "lib/state/state.h"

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
};

using MindmapEditingSeamPtr = std::shared_ptr<const MindmapEditingSeam>;

extern const state::Provider<MindmapEditingSeamPtr> mindmapEditingSeamProvider;

}  // namespace node_editing
