#pragma once

// Whether an open node editor holds something the mind map does not: the two nodes are compared
// in a normalised form (titles, Delta fields, final answers, tag order, media addresses and
// server ids do not count), and a difference can still be excused by two rules: fields an old
// editor never touched but that changed elsewhere (stale session), and problem contents the
// mind map has not loaded while the editor has (hydration gap). Stateless.

#include "protocol/values/json_fwd.h"
#include "shared/authoring/versions/snapshot_delta_normalizer.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
struct ServerNode;
struct ProblemContent;
}  // namespace protocol

namespace authoring {

class SnapshotComparisonService {
public:
    // The JSON texts of the two normalised nodes are equal.
    bool isSameNodeSnapshot(const protocol::ServerNode &a, const protocol::ServerNode &b) const;
    // The path of the first difference of the normalised nodes' JSON, from "root"; "unknown"
    // when their trees show none.
    QString firstNormalizedMismatchPath(const protocol::ServerNode &a,
                                        const protocol::ServerNode &b) const;
    // Maps by their keys sorted ascending (path.key), lists by length (path.length) then by
    // index (path[i]); anything else by equality. None when the values are equal.
    static std::optional<QString> findJsonDiffPath(const protocol::Json &a, const protocol::Json &b,
                                                   const QString &path);

    // A title, tag or problem-name difference of an editor the author has not typed in.
    bool shouldIgnoreStaleSessionFieldMismatch(const QString &path,
                                               const QSet<QUuid> &userEditedNodeIds,
                                               const QUuid &nodeId) const;
    // A content difference that comes only from problems the live node has not loaded, or from
    // the blank problem an editor gives a problem node that holds none.
    bool shouldIgnoreHydrationGapMismatch(const protocol::ServerNode &editorNode,
                                          const protocol::ServerNode &liveNode, const QString &path,
                                          const QSet<QUuid> &userEditedNodeIds,
                                          const QUuid &nodeId) const;

    // The form the comparison sees: a deep copy, the source is not changed.
    std::shared_ptr<protocol::ServerNode>
    normalizedNodeForSnapshotCompare(const protocol::ServerNode &node) const;
    std::shared_ptr<protocol::ProblemContent>
    normalizedProblemContentForSnapshotCompare(const protocol::ProblemContent &content) const;

private:
    bool holdsOnlyTheEditorsBlankProblem(const protocol::ServerNode &editorNode,
                                         const protocol::ServerNode &liveNode) const;

    SnapshotDeltaNormalizer normalizer_;
};

}  // namespace authoring
