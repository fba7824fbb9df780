#pragma once

// The degrees and edge lists of a flow as the editor and the readers see them, the edge type that
// follows from them and the segment title with its topology tags. Everything is derived from the
// segments and edges as given; nothing here trusts or stores the edges' own types.

#include "services/node_editing/solution_flow/flow_graph.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace protocol {
enum class SolutionSegmentEdgeType;
}

namespace node_editing {

// A read-only map from segment id to one per-segment value of a built graph, its keys in segment
// order. An id that is no segment reads as the empty value (0, or no edges).
template <class T>
class SegmentValueMap {
public:
    SegmentValueMap() = default;
    SegmentValueMap(std::shared_ptr<const FlowGraph> graph, std::vector<T> FlowGraph::*values)
        : graph_(std::move(graph))
        , values_(values) {}

    const QList<QUuid> &keys() const { return graph_ ? graph_->nodeIds : emptyKeys(); }
    qsizetype size() const { return keys().size(); }
    bool contains(const QUuid &id) const { return graph_ && graph_->contains(id); }
    const T &value(const QUuid &id) const {
        const int at = graph_ ? graph_->indexOf(id) : -1;
        return at < 0 ? emptyValue() : ((*graph_).*values_)[std::size_t(at)];
    }
    const T &operator[](const QUuid &id) const { return value(id); }
    // Whether both read the same built graph, and so hold the same values.
    bool sharesGraphWith(const SegmentValueMap &other) const { return graph_ == other.graph_; }
    // The value of the key at `position` of keys().
    const T &valueAt(qsizetype position) const {
        return ((*graph_).*values_)[std::size_t(position)];
    }

private:
    static const QList<QUuid> &emptyKeys() {
        static const QList<QUuid> keys;
        return keys;
    }
    static const T &emptyValue() {
        static const T value{};
        return value;
    }
    std::shared_ptr<const FlowGraph> graph_;
    std::vector<T> FlowGraph::*values_ = nullptr;
};

struct FlowGraphMetrics {
    // Both ends segments of the flow, one per (source, target), in input order.
    QList<EdgePtr> edges;
    SegmentValueMap<int> inDegree;
    SegmentValueMap<int> outDegree;
    SegmentValueMap<QList<EdgePtr>> outgoing;
    SegmentValueMap<QList<EdgePtr>> incoming;
};

FlowGraphMetrics buildGraphMetrics(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges);

// Merge when the target has more than one valid incoming edge, else branch when the source has
// more than one outgoing, else next.
protocol::SolutionSegmentEdgeType resolveEdgeType(const protocol::SolutionSegmentEdge &edge,
                                                  const FlowGraphMetrics &metrics);

// `baseTitle` with the segment's topology tags in brackets: "初始环节", "最终结论", "包含分支",
// "包含合流", in that order, joined by " / ".
QString displayTitleForSegment(const QString &baseTitle, const FlowGraphMetrics &metrics,
                               const protocol::SolutionSegment &segment);

}  // namespace node_editing
