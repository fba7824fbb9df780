#pragma once

// The findings of one mind-map node: moderation markers, tag warnings, broken node references in
// its problems, and missing or faulty solution flows. A pure function of the node and three
// lists of the session, so that chips, the node editor, publishing and the AI draft count judge
// a node alike.

#include "shared/authoring/node_validation_hook.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace authoring {

// The key of a problem's content: its content id, else its content's temporary id trimmed and
// lower-cased when that reads as a UUID; none otherwise (a temporary id of another form never
// throws, it simply has no key).
std::optional<QUuid> problemContentKey(const protocol::Problem &problem);

NodeValidationStatus validateNodeWithContext(const protocol::ServerNode &node,
                                             const QList<NodeRefPtr> &problemContentNodeRefs,
                                             const QList<FlowPtr> &solutionFlows,
                                             const ViolationMarkers &violationMarkers);

// The session's lists indexed once: flows by scope, dirty references by the problem that holds
// them, markers by node and by problem content. Validating through it gives what
// validateNodeWithContext gives over the same lists.
class NodeValidationContext {
public:
    NodeValidationContext(const QList<NodeRefPtr> &problemContentNodeRefs,
                          const QList<FlowPtr> &solutionFlows,
                          const ViolationMarkers &violationMarkers);
    NodeValidationContext(const NodeRefList &problemContentNodeRefs, const FlowList &solutionFlows,
                          const ViolationMarkers &violationMarkers);

    NodeValidationStatus validate(const protocol::ServerNode &node) const;

    // Whether a node validates the same under both: the same dirty-reference holders, the same
    // flow records and the same marker records.
    bool sameFindingsAs(const NodeValidationContext &other) const;

private:
    template <class Refs, class Flows>
    void indexAll(const Refs &refs, const Flows &flows, const ViolationMarkers &markers);
    void indexFlows(const FlowPtr &flow);
    void indexMarkers(const ViolationMarkers &markers);
    FlowPtr flowOf(protocol::SolutionFlowScopeKind kind, const QString &scopeRefId) const;

    // Holders (refParentId) of at least one dirty reference.
    QSet<QUuid> dirtyRefParents_;
    QList<FlowPtr> flows_;
    QHash<QString, FlowPtr> flowsByScope_;
    ViolationMarkers markers_;
    // Marker positions, in marker order.
    QHash<QUuid, QList<int>> markersByNode_;
    QHash<QUuid, QList<int>> markersByContent_;
};

// Node validation against an editing state's current lists.
struct NodeValidationExtension {
    static NodeValidationStatus validateNode(const EditMindmapState &state,
                                             const protocol::ServerNode &node);
};

// Chip findings per node record: the context is built once per state and the result of a node
// is kept while its record and the findings' inputs stay the same, so a title edit revalidates
// one node.
class NodeValidationMemo {
public:
    // Takes the state's lists; forgets every result when the findings could differ, and then
    // says so.
    bool update(const EditMindmapState &state);
    const NodeValidationStatus &validate(const ConstNodePtr &node);
    // How many validations ran since the memo was made.
    int validations() const { return validations_; }

private:
    struct Entry {
        ConstNodePtr record;
        NodeValidationStatus status;
    };

    NodeRefList refs_;
    FlowList flows_;
    ViolationMarkers markers_;
    std::optional<NodeValidationContext> context_;
    QHash<const protocol::ServerNode *, Entry> results_;
    int validations_ = 0;
};

}  // namespace authoring
