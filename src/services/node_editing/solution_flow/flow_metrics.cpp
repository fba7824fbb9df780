/*
 * Builds one graph from a flow's segments and edges, then reads edge types and title tags off its
 * degrees. The degree and edge-list maps share ownership of that graph, so a metrics value
 * outlives the lists it was built from and copies of it do not duplicate the graph.
 */
#include "services/node_editing/solution_flow/flow_metrics.h"

#include "protocol/features/spectrum/development/development.h"

#include <QStringList>

namespace node_editing {

FlowGraphMetrics buildGraphMetrics(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges) {
    auto graph = std::make_shared<const FlowGraph>(buildFlowGraph(segments, edges));
    FlowGraphMetrics metrics;
    metrics.edges = graph->edges;
    metrics.inDegree = SegmentValueMap<int>(graph, &FlowGraph::inDegree);
    metrics.outDegree = SegmentValueMap<int>(graph, &FlowGraph::outDegree);
    metrics.outgoing = SegmentValueMap<QList<EdgePtr>>(graph, &FlowGraph::outgoing);
    metrics.incoming = SegmentValueMap<QList<EdgePtr>>(graph, &FlowGraph::incoming);
    return metrics;
}

protocol::SolutionSegmentEdgeType resolveEdgeType(const protocol::SolutionSegmentEdge &edge,
                                                  const FlowGraphMetrics &metrics) {
    // The target is tested first, so merge wins when both tests hold: with A to B, A to C and B to
    // C, the edge A to C is a merge although A also has two outgoing edges, and A to B is a
    // branch.
    if (metrics.inDegree.value(edge.toSegmentId) > 1)
        return protocol::SolutionSegmentEdgeType::merge;
    if (metrics.outDegree.value(edge.fromSegmentId) > 1)
        return protocol::SolutionSegmentEdgeType::branch;
    return protocol::SolutionSegmentEdgeType::next;
}

QString displayTitleForSegment(const QString &baseTitle, const FlowGraphMetrics &metrics,
                               const protocol::SolutionSegment &segment) {
    const int in = metrics.inDegree.value(segment.id);
    const int out = metrics.outDegree.value(segment.id);
    QStringList tags;
    // A segment with no valid edges gets both this tag and the next.
    if (in == 0)
        tags.append(QStringLiteral("初始环节"));
    if (out == 0)
        tags.append(QStringLiteral("最终结论"));
    if (out > 1)
        tags.append(QStringLiteral("包含分支"));
    if (in > 1)
        tags.append(QStringLiteral("包含合流"));
    if (tags.isEmpty())
        return baseTitle;
    return baseTitle + QStringLiteral(" [") + tags.join(QStringLiteral(" / ")) + QLatin1Char(']');
}

}  // namespace node_editing
