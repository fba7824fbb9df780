#pragma once

// What one sync assigned: a server id for each temporary problem id it sent, a new version for
// each stored content whose text it took, and so the problem scopes those ids replaced. The map's
// nodes take them within the sync; an editor open across it takes them through its session
// (NodeEditSessionStack::followSync), or its next commit would bring the replaced ids back.
// Each helper rewrites as the sync rewrites the map: the problem ids first, then the versions,
// then the flow blocks of the texts; problems of a section node keep their ids.

#include "services/node_editing/solution_flow_scope.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>

namespace protocol {
struct Problem;
struct ProblemContent;
struct ServerNode;
}  // namespace protocol

namespace node_editing {

struct SyncedIds {
    // Temporary id → the content id the server gave.
    QHash<QString, QUuid> problemIds;
    // Stored content id → the id of its new version.
    QHash<QUuid, QUuid> versionIds;

    bool isEmpty() const { return problemIds.isEmpty() && versionIds.isEmpty(); }
    // Each scope reference the sync replaced, with the one that now stands for it.
    ProblemScopeRenames scopeRenames() const;
};

// A copy of the problem with the ids the sync gave it and the blocks of its texts renamed; none
// when the sync changed nothing of it.
std::shared_ptr<protocol::Problem> syncedProblem(const protocol::Problem &problem,
                                                 const SyncedIds &ids);

// A copy of a content as an editor holds it, by its own ids: the server id for its temporary id,
// its new version, the blocks of its texts renamed; none when nothing changed.
std::shared_ptr<protocol::ProblemContent> syncedContent(const protocol::ProblemContent &content,
                                                        const SyncedIds &ids);

// Renames the problem flow blocks of the content's statement and answer; whether any changed.
bool renameFlowBlocksOf(protocol::ProblemContent &content, const ProblemScopeRenames &renames);
bool renameFlowBlocksOf(protocol::ProblemContent &content, const FlowBlockScopeRename &rename);

// A copy of the node with its problems synced and the blocks of its section body renamed; none
// when nothing changed.
std::shared_ptr<protocol::ServerNode> syncedNode(const protocol::ServerNode &node,
                                                 const SyncedIds &ids);

}  // namespace node_editing
