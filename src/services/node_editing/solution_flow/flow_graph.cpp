#include "services/node_editing/solution_flow/flow_graph.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/stem_analysis.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace node_editing {

namespace {

using Json = nlohmann::json;
using EdgeKey = std::pair<QUuid, QUuid>;

const QList<EdgePtr> noEdges;

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

std::optional<Json> tryExtractDeltaOps(const QString &text) {
    const auto utf8 = text.toUtf8();
    auto json = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    if (json.is_array())
        return json;
    if (json.is_object()) {
        const auto ops = json.find("ops");
        if (ops != json.end() && ops->is_array())
            return std::move(*ops);
    }
    return std::nullopt;
}

bool areDeltaOpsSemanticallyEmpty(const Json &ops) {
    for (const auto &op : ops) {
        if (!op.is_object())
            return false;
        const auto insert = op.find("insert");
        if (insert == op.end() || insert->is_null())
            continue;  // a retain or a delete adds nothing
        if (!insert->is_string())
            return false;  // an embed is content
        auto text = QString::fromStdString(insert->get_ref<const std::string &>());
        text.remove(QLatin1Char('\n'));
        if (!text.trimmed().isEmpty())
            return false;
    }
    return true;
}

bool isDeltaContentEmpty(const std::optional<QString> &stored) {
    if (!stored)
        return true;
    const auto trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        return true;
    const auto ops = tryExtractDeltaOps(trimmed);
    // Text that is not a delta is someone's content.
    return ops && areDeltaOpsSemanticallyEmpty(*ops);
}

// Depths from the roots, longest path first, over the graph's usable edges; none for segments no
// taken segment points at (inside a cycle a segment still gets the depth pushed to it).
std::vector<std::optional<int>> computeLevels(const FlowGraph &graph) {
    const auto count = graph.nodeIds.size();
    std::vector<std::optional<int>> level(count);
    if (count == 0)
        return level;
    std::vector<int> remaining = graph.inDegree;
    std::vector<int> queue;
    queue.reserve(count + 1);
    for (qsizetype i = 0; i < count; ++i)
        if (remaining[i] == 0) {
            queue.push_back(int(i));
            level[i] = 0;
        }
    if (queue.empty()) {
        // Every segment has an incoming edge: start from the first one anyway.
        queue.push_back(0);
        level[0] = 0;
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int taken = queue[head];
        const int from = level[taken].value_or(0);
        for (const auto &edge : graph.outgoing[taken]) {
            const int target = graph.indexOf(edge->toSegmentId);
            if (!level[target] || *level[target] < from + 1)
                level[target] = from + 1;
            if (remaining[target]-- == 1)
                queue.push_back(target);
        }
    }
    return level;
}

int topLevel(const std::vector<std::optional<int>> &levels) {
    int top = 0;
    for (const auto &level : levels)
        if (level)
            top = std::max(top, *level);
    return top;
}

// For each removed segment, its nearest kept segments in one direction, looking through chains of
// removed ones, in the order a depth-first walk over the edge lists meets them.
class NearestKept {
public:
    enum class Direction { upstream, downstream };

    NearestKept(const FlowGraph &graph, const QSet<QUuid> &removed, Direction direction)
        : graph_(graph)
        , removed_(removed)
        , direction_(direction) {
        memoise();
    }

    QList<QUuid> of(const QUuid &removedId) const {
        if (memoised_)
            return memo_.value(removedId);
        return walk(removedId);
    }

private:
    const QList<EdgePtr> &edgesOf(const QUuid &id) const {
        return direction_ == Direction::upstream ? graph_.incomingOf(id) : graph_.outgoingOf(id);
    }
    QUuid otherEnd(const EdgePtr &edge) const {
        return direction_ == Direction::upstream ? edge->fromSegmentId : edge->toSegmentId;
    }

    // The walk itself: a segment is entered once; a kept one is an answer, a removed one is
    // looked through.
    QList<QUuid> walk(const QUuid &start) const {
        QList<QUuid> found;
        QSet<QUuid> visited;
        std::vector<QUuid> stack{start};
        while (!stack.empty()) {
            const auto id = stack.back();
            stack.pop_back();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            if (!removed_.contains(id)) {
                found.append(id);
                continue;
            }
            const auto &edges = edgesOf(id);
            for (auto it = edges.crbegin(); it != edges.crend(); ++it)
                stack.push_back(otherEnd(*it));
        }
        return found;
    }

    // Long chains of removed merges would make one walk per removed segment quadratic. Where the
    // removed segments form no cycle among themselves, a segment's answer is the ordered union of
    // its neighbours' answers, which one pass in dependency order computes. A cycle makes the
    // answer depend on where the walk starts, so such flows keep the walks.
    void memoise() {
        QHash<QUuid, int> pending;  // removed neighbours not yet answered, self-loops aside
        for (const auto &id : removed_) {
            int count = 0;
            for (const auto &edge : edgesOf(id)) {
                const auto other = otherEnd(edge);
                if (other != id && removed_.contains(other))
                    ++count;
            }
            pending.insert(id, count);
        }
        std::vector<QUuid> order;
        order.reserve(removed_.size());
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            if (it.value() == 0)
                order.push_back(it.key());
        const auto &reverseEdges = [&](const QUuid &id) -> const QList<EdgePtr> & {
            return direction_ == Direction::upstream ? graph_.outgoingOf(id)
                                                     : graph_.incomingOf(id);
        };
        const auto reverseEnd = [&](const EdgePtr &edge) {
            return direction_ == Direction::upstream ? edge->toSegmentId : edge->fromSegmentId;
        };
        for (std::size_t head = 0; head < order.size(); ++head) {
            const auto id = order[head];
            QList<QUuid> found;
            QSet<QUuid> seen;
            for (const auto &edge : edgesOf(id)) {
                const auto other = otherEnd(edge);
                if (other == id)
                    continue;
                const auto &part = removed_.contains(other) ? memo_[other] : QList<QUuid>{other};
                for (const auto &kept : part)
                    if (!seen.contains(kept)) {
                        seen.insert(kept);
                        found.append(kept);
                    }
            }
            memo_.insert(id, found);
            for (const auto &edge : reverseEdges(id)) {
                const auto next = reverseEnd(edge);
                if (next == id || !removed_.contains(next))
                    continue;
                if (--pending[next] == 0)
                    order.push_back(next);
            }
        }
        memoised_ = order.size() == std::size_t(removed_.size());
        if (!memoised_)
            memo_.clear();
    }

    const FlowGraph &graph_;
    const QSet<QUuid> &removed_;
    Direction direction_;
    QHash<QUuid, QList<QUuid>> memo_;
    bool memoised_ = false;
};

}  // namespace

int FlowGraph::inDegreeOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? 0 : inDegree[at];
}

int FlowGraph::outDegreeOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? 0 : outDegree[at];
}

const QList<EdgePtr> &FlowGraph::outgoingOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? noEdges : outgoing[at];
}

const QList<EdgePtr> &FlowGraph::incomingOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? noEdges : incoming[at];
}

FlowGraph buildFlowGraph(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges) {
    FlowGraph graph;
    graph.index_.reserve(segments.size());
    for (const auto &segment : segments)
        if (!graph.index_.contains(segment->id)) {
            graph.index_.insert(segment->id, int(graph.nodeIds.size()));
            graph.nodeIds.append(segment->id);
        }
    const auto count = std::size_t(graph.nodeIds.size());
    graph.inDegree.assign(count, 0);
    graph.outDegree.assign(count, 0);
    graph.outgoing.assign(count, {});
    graph.incoming.assign(count, {});
    QSet<EdgeKey> keys;
    for (const auto &edge : edges) {
        const auto from = graph.indexOf(edge->fromSegmentId);
        const auto to = graph.indexOf(edge->toSegmentId);
        if (from < 0 || to < 0)
            continue;
        const EdgeKey key{edge->fromSegmentId, edge->toSegmentId};
        if (keys.contains(key))
            continue;
        keys.insert(key);
        graph.edges.append(edge);
        ++graph.outDegree[from];
        ++graph.inDegree[to];
        graph.outgoing[from].append(edge);
        graph.incoming[to].append(edge);
    }
    return graph;
}

bool isTopologyOnlyMergeSegment(const protocol::SolutionSegment &segment) {
    return segment.role == protocol::SolutionSegmentRole::merge && segment.matchClaims.isEmpty() &&
           (!segment.propositionIds || segment.propositionIds->isEmpty()) &&
           isDeltaContentEmpty(segment.currentConditionsDelta) &&
           isDeltaContentEmpty(segment.derivationDelta) &&
           isDeltaContentEmpty(segment.outputDelta) && isDeltaContentEmpty(segment.narrativeDelta);
}

FlowPtr collapseTopologyOnlyMergeSegments(const FlowPtr &flow) {
    QList<QUuid> removedIds;
    QSet<QUuid> removed;
    for (const auto &segment : flow->segments)
        if (!removed.contains(segment->id) && isTopologyOnlyMergeSegment(*segment)) {
            removed.insert(segment->id);
            removedIds.append(segment->id);
        }
    if (removedIds.isEmpty())
        return flow;

    QList<SegmentPtr> kept;
    QHash<QUuid, int> firstKeptAt;
    QHash<QUuid, SegmentPtr> firstSegment;
    for (const auto &segment : flow->segments) {
        if (!firstSegment.contains(segment->id))
            firstSegment.insert(segment->id, segment);
        if (removed.contains(segment->id))
            continue;
        if (!firstKeptAt.contains(segment->id))
            firstKeptAt.insert(segment->id, int(kept.size()));
        kept.append(segment);
    }

    const auto graph = buildFlowGraph(flow->segments, flow->edges);

    QList<EdgePtr> edges;
    QSet<EdgeKey> keys;
    const auto addEdge = [&](const QUuid &from, const QUuid &to,
                             protocol::SolutionSegmentEdgeType type) {
        if (from == to || !firstKeptAt.contains(from) || !firstKeptAt.contains(to))
            return;
        const EdgeKey key{from, to};
        if (keys.contains(key))
            return;
        keys.insert(key);
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = from;
        edge->toSegmentId = to;
        edge->edgeType = type;
        edges.append(std::move(edge));
    };
    for (const auto &edge : flow->edges)
        if (!removed.contains(edge->fromSegmentId) && !removed.contains(edge->toSegmentId))
            addEdge(edge->fromSegmentId, edge->toSegmentId, edge->edgeType);

    const NearestKept sources(graph, removed, NearestKept::Direction::upstream);
    const NearestKept targets(graph, removed, NearestKept::Direction::downstream);
    QHash<QUuid, QList<QUuid>> targetsOf;
    for (const auto &id : removedIds) {
        const auto upstream = sources.of(id);
        const auto downstream = targets.of(id);
        for (const auto &source : upstream)
            for (const auto &target : downstream)
                addEdge(source, target, protocol::SolutionSegmentEdgeType::next);
        targetsOf.insert(id, downstream);
    }

    // A summary whose step loses every segment follows the step downstream.
    QHash<QString, QString> remap;
    for (const auto &id : removedIds) {
        const auto &downstream = targetsOf[id];
        if (downstream.isEmpty())
            continue;
        int first = int(kept.size());
        for (const auto &target : downstream)
            first = std::min(first, firstKeptAt.value(target));
        remap.insert(effectiveStepKey(*firstSegment[id]), effectiveStepKey(*kept[first]));
    }
    QSet<QString> keptKeys;
    for (const auto &segment : kept)
        keptKeys.insert(effectiveStepKey(*segment));
    const auto summaries =
        flow->stepSummaries.value_or(QList<std::shared_ptr<protocol::SolutionStepSummary>>{});
    QSet<QString> ownKeys;
    for (const auto &summary : summaries)
        if (keptKeys.contains(summary->stepKey))
            ownKeys.insert(summary->stepKey);
    QList<std::shared_ptr<protocol::SolutionStepSummary>> keptSummaries;
    QSet<QString> emitted;
    for (const auto &summary : summaries) {
        if (keptKeys.contains(summary->stepKey)) {
            keptSummaries.append(summary);
            emitted.insert(summary->stepKey);
            continue;
        }
        const auto moved = remap.constFind(summary->stepKey);
        if (moved == remap.cend() || ownKeys.contains(*moved) || emitted.contains(*moved))
            continue;
        keptSummaries.append(summary->copyWith({.stepKey = *moved}));
        emitted.insert(*moved);
    }

    using SummaryList = QList<std::shared_ptr<protocol::SolutionStepSummary>>;
    return flow->copyWith({
        .segments = kept,
        .edges = edges,
        .stepSummaries = keptSummaries.isEmpty() ? protocol::Given<SummaryList>(protocol::absent)
                                                 : protocol::Given<SummaryList>(keptSummaries),
    });
}

QList<SegmentPtr> topologicalSortSegments(const FlowPtr &flow) {
    const auto collapsed = collapseTopologyOnlyMergeSegments(flow);
    const auto &segments = collapsed->segments;
    if (segments.size() <= 1)
        return QList<SegmentPtr>(segments.cbegin(), segments.cend());
    const auto graph = buildFlowGraph(segments, collapsed->edges);
    auto levels = computeLevels(graph);
    int next = topLevel(levels);
    for (auto &level : levels)
        if (!level)
            level = ++next;
    std::vector<std::pair<int, int>> order;  // (level, position)
    order.reserve(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        order.emplace_back(*levels[graph.indexOf(segments[i]->id)], int(i));
    std::sort(order.begin(), order.end());
    QList<SegmentPtr> sorted;
    sorted.reserve(segments.size());
    for (const auto &[level, position] : order)
        sorted.append(segments[position]);
    return sorted;
}

namespace detail {

QList<QList<SegmentPtr>> buildOrderedLogicalStepGroups(const protocol::SolutionFlow &flow) {
    QList<SegmentPtr> logical;
    for (const auto &segment : flow.segments)
        if (segment->type != protocol::SolutionSegmentType::narrative)
            logical.append(segment);
    if (logical.isEmpty())
        return {};

    const auto storedKey = [](const protocol::SolutionSegment &segment) -> std::optional<QString> {
        if (segment.stepKey && !segment.stepKey->trimmed().isEmpty())
            return segment.stepKey;
        return std::nullopt;
    };
    const auto segmentKey = [](const protocol::SolutionSegment &segment) {
        return QStringLiteral("segment:") + idText(segment.id);
    };

    struct LogicalStepGroupBuilder {
        int minLevel = 0;
        int minIndex = 0;
        QList<SegmentPtr> segments;
    };
    QList<LogicalStepGroupBuilder> builders;
    QHash<QString, int> builderOf;

    if (flow.edges.isEmpty()) {
        // Without edges the stored keys are told apart exactly, leading spaces included.
        for (const auto &segment : logical) {
            const auto key = storedKey(*segment).value_or(segmentKey(*segment));
            const auto at = builderOf.constFind(key);
            if (at == builderOf.cend()) {
                builderOf.insert(key, int(builders.size()));
                builders.append(LogicalStepGroupBuilder{0, 0, {segment}});
            } else {
                builders[*at].segments.append(segment);
            }
        }
        QList<QList<SegmentPtr>> groups;
        for (auto &builder : builders)
            groups.append(std::move(builder.segments));
        return groups;
    }

    QHash<QUuid, int> position;
    for (qsizetype i = 0; i < flow.segments.size(); ++i)
        position.insert(flow.segments[i]->id, int(i));
    const auto graph = buildFlowGraph(flow.segments, flow.edges);
    const auto levels = computeLevels(graph);
    int counter = topLevel(levels) + 1;
    for (const auto &segment : logical) {
        const auto computed = levels[graph.indexOf(segment->id)];
        const int level = computed ? *computed : counter++;
        const int index = position.value(segment->id);
        const auto stored = storedKey(*segment);
        const auto key =
            stored ? QStringLiteral("step:") + stored->trimmed() : segmentKey(*segment);
        const auto at = builderOf.constFind(key);
        if (at == builderOf.cend()) {
            builderOf.insert(key, int(builders.size()));
            builders.append(LogicalStepGroupBuilder{level, index, {segment}});
            continue;
        }
        auto &builder = builders[*at];
        builder.minLevel = std::min(builder.minLevel, level);
        builder.minIndex = std::min(builder.minIndex, index);
        builder.segments.append(segment);
    }
    std::stable_sort(builders.begin(), builders.end(), [](const auto &a, const auto &b) {
        return std::pair(a.minLevel, a.minIndex) < std::pair(b.minLevel, b.minIndex);
    });
    QList<QList<SegmentPtr>> groups;
    groups.reserve(builders.size());
    for (auto &builder : builders)
        groups.append(std::move(builder.segments));
    return groups;
}

}  // namespace detail

QHash<QUuid, QString> buildSolutionSegmentTitles(const FlowPtr &flow) {
    const auto collapsed = collapseTopologyOnlyMergeSegments(flow);
    QHash<QUuid, QString> titles;
    for (const auto &segment : collapsed->segments)
        if (segment->type == protocol::SolutionSegmentType::narrative)
            titles.insert(segment->id, QStringLiteral("补充叙述"));
    int step = 1;
    for (const auto &group : detail::buildOrderedLogicalStepGroups(*collapsed)) {
        if (group.size() == 1 && isStemAnalysisSegmentForFlow(*collapsed, *group.front())) {
            titles.insert(group.front()->id, QStringLiteral("题干命题解析"));
            continue;
        }
        if (group.size() == 1) {
            titles.insert(group.front()->id, QStringLiteral("第%1步").arg(step));
        } else {
            for (qsizetype i = 0; i < group.size(); ++i)
                titles.insert(group[i]->id, QStringLiteral("第%1步 (分支%2)").arg(step).arg(i + 1));
        }
        ++step;
    }
    return titles;
}

}  // namespace node_editing
