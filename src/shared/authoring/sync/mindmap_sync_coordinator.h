#pragma once

// One synchronisation of the open spectrum: checks that the server still holds the version the
// editor started from, sends the current history entry as one edit snapshot, classifies the
// reply and, on success, applies it (problem and version ids, pending media, paste board) and
// hands back what the history restarts from. Made afresh for each sync; keeps no state.

#include "services/node_editing/synced_ids.h"
#include "shared/authoring/model/edit_mindmap_state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace protocol {
class Client;
struct EditSpectrumSnapshot;
struct SyncResult;
struct ProblemContent;
struct ProblemContentNodeRef;
struct SolutionFlow;
}  // namespace protocol

namespace state {
class Ref;
}

namespace authoring {

struct MindmapSyncOutcome {
    QList<std::shared_ptr<protocol::ServerNode>> nodes;
    RootOrder rootOrder;
    QList<QUuid> removedNodeIds;
    bool rootOrderAuthoritative = false;
    QList<std::shared_ptr<protocol::ProblemContentNodeRef>> problemContentNodeRefs;
    QList<std::shared_ptr<protocol::SolutionFlow>> solutionFlows;
    ViolationMarkers violationMarkers;
    std::int64_t spectrumVersion = 0;
    // The ids the reply gave, for the copies of the nodes outside the map (open editors).
    node_editing::SyncedIds syncedIds;
    // Why texts the sync had to send again did not go (they wait for the next sync): the server
    // then holds less than the map, and the map is not synced.
    std::exception_ptr unsentAgain;
};

// The snapshot and what the reply is applied with, from one state.
struct SyncSnapshotPlan {
    std::shared_ptr<protocol::EditSpectrumSnapshot> snapshot;
    // Nodes whose section media may upload after this sync; not sent.
    QSet<QUuid> releasedNodeIds;
};

namespace detail {
// The contents a sync sends: the new or changed ones of the nodes that are not sections, each
// once by its id or temporary id; one with neither is not sent.
QList<std::shared_ptr<protocol::ProblemContent>>
collectDirtyProblemContents(const QList<std::shared_ptr<protocol::ServerNode>> &nodes);
}  // namespace detail

class MindmapSyncCoordinator {
public:
    // Reads the loaded edit spectrum, the session id, the paste board, the pending media and the
    // client through the reference; it must outlive the sync.
    explicit MindmapSyncCoordinator(state::Ref &ref);

    QCoro::Task<MindmapSyncOutcome> sync(EditMindmapState state);

    // The snapshot of the state in wire order; throws state::StateError without a loaded edit
    // spectrum or its id.
    SyncSnapshotPlan buildSnapshot(const EditMindmapState &state) const;

private:
    struct ReplyMaps;
    struct SyncedCopy;

    // Applies one successful reply to the copy of the map the sync hands back.
    static void _applyReply(SyncedCopy &copy, const protocol::SyncResult &reply,
                            const ReplyMaps &maps);
    // Takes into the map, as texts that lag, those it holds none for that show a flow the last
    // reply renamed.
    static QCoro::Task<void> _takeLaggingTextsApart(protocol::Client &client,
                                                    std::optional<std::int64_t> spectrumId,
                                                    SyncedCopy &copy);
    // Sends again, in further syncs, the texts the replies left behind on the server.
    static QCoro::Task<void> _sendLaggingTextsAgain(protocol::Client &client,
                                                    const protocol::EditSpectrumSnapshot &first,
                                                    const RootOrder &rootOrder,
                                                    std::optional<std::int64_t> spectrumId,
                                                    SyncedCopy &copy);
    static void _applyProblemMappings(QList<std::shared_ptr<protocol::ServerNode>> &nodes,
                                      const QHash<QString, QUuid> &problemMap);
    static void _applyVersionMappings(QList<std::shared_ptr<protocol::ServerNode>> &nodes,
                                      const QHash<QUuid, QUuid> &versionMap);

    state::Ref &ref_;
};

}  // namespace authoring
