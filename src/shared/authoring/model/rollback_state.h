#pragma once

// What the rollback view draws: the mode and layer switches, the server's previous snapshot, its
// account of the last synchronisation, and the two diff layers with their merge.

#include "shared/mindmap/model/mindmap_diff_status.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
struct SyncDiffSummary;
}  // namespace protocol

namespace authoring {

using NodeDiffMap = QHash<QUuid, mindmap::NodeDiffStatus>;

struct RollbackState {
    bool isActive = false;
    bool showLayer1 = true;
    bool showLayer2 = true;
    std::optional<QList<std::shared_ptr<protocol::ServerNode>>> previousNodes;
    std::optional<QList<QUuid>> previousRootOrder;
    std::shared_ptr<const protocol::SyncDiffSummary> syncDiff;
    // Layer 1 then layer 2 over it, each when shown; a node absent here is unchanged.
    NodeDiffMap nodeDiffMap;
    // Previous snapshot → synchronised version (the Bright statuses).
    NodeDiffMap layer1Diff;
    // Synchronised version → current edit (the Dark statuses).
    NodeDiffMap layer2Diff;

    RollbackState copyWith(std::optional<bool> isActive_ = {}, std::optional<bool> showLayer1_ = {},
                           std::optional<bool> showLayer2_ = {},
                           std::optional<NodeDiffMap> nodeDiffMap_ = {}) const {
        RollbackState next = *this;
        if (isActive_)
            next.isActive = *isActive_;
        if (showLayer1_)
            next.showLayer1 = *showLayer1_;
        if (showLayer2_)
            next.showLayer2 = *showLayer2_;
        if (nodeDiffMap_)
            next.nodeDiffMap = std::move(*nodeDiffMap_);
        return next;
    }

    // The status the mind map paints a node with.
    mindmap::NodeDiffStatus statusOf(const QUuid &nodeId) const {
        return nodeDiffMap.value(nodeId, mindmap::NodeDiffStatus::unchanged);
    }

    friend bool operator==(const RollbackState &, const RollbackState &) = default;
};

}  // namespace authoring
