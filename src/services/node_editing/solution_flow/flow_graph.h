#pragma once

// The graph services every solution-flow feature runs before it shows, orders, numbers or checks
// a flow: the indexed graph, the removal of merge segments that carry no content of their own,
// the reading order and the segments' titles. Flows come from the server and from other
// authors, so nothing here trusts their shape: unknown edge ends, repeated edges, self-loops and
// cycles are all answered, and every walk keeps its own stack or queue, never the call stack.
// All functions are pure: they never change the flow they are given.

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace protocol {
struct SolutionFlow;
struct SolutionSegment;
struct SolutionSegmentEdge;
}  // namespace protocol

namespace node_editing {

using SegmentPtr = std::shared_ptr<protocol::SolutionSegment>;
using EdgePtr = std::shared_ptr<protocol::SolutionSegmentEdge>;
using ConstFlowPtr = std::shared_ptr<const protocol::SolutionFlow>;

// The usable edges of a flow, indexed: both ends are segments, one edge per (source, target),
// the first one winning whatever its type; self-loops stay. The per-node values are held in
// `nodeIds` order.
struct FlowGraph {
    // Every segment id once, in segment order.
    QList<QUuid> nodeIds;
    QList<EdgePtr> edges;
    std::vector<int> inDegree;
    std::vector<int> outDegree;
    std::vector<QList<EdgePtr>> outgoing;
    std::vector<QList<EdgePtr>> incoming;

    // The id's place in `nodeIds`, or -1.
    int indexOf(const QUuid &id) const { return index_.value(id, -1); }
    bool contains(const QUuid &id) const { return index_.contains(id); }
    int inDegreeOf(const QUuid &id) const;
    int outDegreeOf(const QUuid &id) const;
    // Empty for an id that is no segment.
    const QList<EdgePtr> &outgoingOf(const QUuid &id) const;
    const QList<EdgePtr> &incomingOf(const QUuid &id) const;

private:
    friend FlowGraph buildFlowGraph(const QList<SegmentPtr> &, const QList<EdgePtr> &);
    QHash<QUuid, int> index_;
};

FlowGraph buildFlowGraph(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges);

// A merge segment with no claim, no introduced proposition and no content in its four rich-text
// fields: it only joins branches, and every view draws the flow without it.
bool isTopologyOnlyMergeSegment(const protocol::SolutionSegment &segment);

// The flow without its topology-only merge segments, each one's nearest kept segments upstream
// joined to its nearest kept ones downstream by `next` edges; the summaries of steps that lose
// all their segments move downstream when they can, else they are dropped. The very flow given
// comes back when nothing is removed.
ConstFlowPtr collapseTopologyOnlyMergeSegments(const ConstFlowPtr &flow);
// The same for a flow edited from `collapsed`, a flow the collapse gave: the records it kept in
// the same places are known to be no topology-only ones and are not read again.
ConstFlowPtr collapseTopologyOnlyMergeSegments(const ConstFlowPtr &flow,
                                               const protocol::SolutionFlow &collapsed);

// Whether the two flows agree on all that the collapse, the graph, the titles and the
// structural and step-summary checks read: scope kind, segment ids in order with their types,
// stored step keys and whether each is topology-only, the same edge records, and the summaries'
// step keys. An edit of a segment's content keeps it unless the segment becomes topology-only.
bool sameFlowStructure(const protocol::SolutionFlow &a, const protocol::SolutionFlow &b);

// The collapsed segments in reading order: by longest-path depth from the roots, then by their
// place in the list; segments that no root reaches come last, one level each.
QList<SegmentPtr> topologicalSortSegments(const ConstFlowPtr &flow);

// The display title of every segment of the collapsed flow: "第<n>步", "第<n>步 (分支<i>)" for
// parallel segments of one step, "补充叙述" for narrative ones and "题干命题解析" for the
// stem-analysis head.
QHash<QUuid, QString> buildSolutionSegmentTitles(const ConstFlowPtr &flow);

namespace detail {
// The logical segments of an already collapsed flow grouped into steps, in step order.
QList<QList<SegmentPtr>> buildOrderedLogicalStepGroups(const protocol::SolutionFlow &flow);
}  // namespace detail

}  // namespace node_editing
