/*
 * Turns a flow's segments and edges into an indexed graph and answers from it which merge segments
 * can be dropped, in what order the rest are read and how each is titled. Sorting and titling both
 * collapse the flow first: contentless merges are found, the graph of the uncollapsed flow
 * supplies their nearest kept neighbours, and bridging edges and moved summaries make a new flow.
 * Depths computed over the collapsed flow's graph then order the segments or their step groups.
 * Segments and steps are handled as integer places, with ids and keys looked up only at the
 * borders. Nothing is cached between calls.
 */
#include "services/node_editing/solution_flow/flow_graph.h"

#include "lib/json/parse.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/stem_analysis.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace node_editing {

namespace {

using Json = nlohmann::ordered_json;
using EdgeKey = std::pair<QUuid, QUuid>;

// The lookups by id return references, so a miss needs an empty list that outlives the call.
const QList<EdgePtr> noEdges;

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// Accepts a bare array of ops or an object whose "ops" is an array. Anything else, including text
// that does not parse and an object without "ops", gives nullopt, which the caller treats as real
// content.
std::optional<Json> tryExtractDeltaOps(const QString &text) {
    // The parser gets a view into these bytes, so they must stay in a named local until it
    // returns.
    const auto utf8 = text.toUtf8();
    std::optional<Json> parsed =
        json::parseOrNone(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!parsed)
        return std::nullopt;
    if (parsed->is_array())
        return parsed;
    if (parsed->is_object()) {
        const auto ops = parsed->find("ops");
        if (ops != parsed->end() && ops->is_array())
            return std::move(*ops);
    }
    return std::nullopt;
}

// Empty means that no op inserts anything visible: [{"insert":"\n"}, {"retain":3}] is empty, while
// an inserted image object or a single letter is not. An op of an unexpected shape counts as
// content, so a segment is never dropped because its text was not understood.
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

// A missing or blank field is empty without any parsing. "[]" is empty too, since it has no ops,
// but "{}" is content because no ops can be extracted from it.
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
    // Counts the incoming edges not yet followed. A segment is queued when its count reaches zero,
    // so outside cycles its level is already the longest path when it is taken: with A→B, A→C and
    // B→C, C first gets 1 from A, then 2 from B, and only then enters the queue.
    std::vector<int> remaining = graph.inDegree;
    std::vector<int> queue;
    // The extra place is for the forced start below, which can enter the queue a second time once
    // its own incoming edges have been followed.
    queue.reserve(count + 1);
    for (qsizetype i = 0; i < count; ++i)
        if (remaining[i] == 0) {
            queue.push_back(int(i));
            level[i] = 0;
        }
    // This applies only when the whole graph has no root. A cycle standing beside a rooted part is
    // not started here, and its segments stay without a level.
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
            // The level is raised on every edge, even when the target is never queued. That is how
            // a segment inside a cycle gets a depth from outside while the segments behind it may
            // have none.
            if (!level[target] || *level[target] < from + 1)
                level[target] = from + 1;
            // The count passes from 1 to 0 once at most, which ends the loop on cycles. For A→B→A
            // the forced start gives A 0 and B 1, then A is raised to 2 and queued again, B is
            // raised to 3, and no count reaches zero any more.
            if (remaining[target]-- == 1)
                queue.push_back(target);
        }
    }
    return level;
}

// Gives 0 when no segment has a level, so callers can number the unreached ones from the result
// plus one.
int topLevel(const std::vector<std::optional<int>> &levels) {
    int top = 0;
    for (const auto &level : levels)
        if (level)
            top = std::max(top, *level);
    return top;
}

// For each removed segment, its nearest kept segments in one direction, looking through chains of
// removed ones, in the order a depth-first walk over the edge lists meets them. Segments are
// named by their place in the graph's `nodeIds`.
class NearestKept {
public:
    enum class Direction { upstream, downstream };

    // The graph and the removal flags are held by reference and must outlive this object. The
    // flags are indexed like `nodeIds`, and changing them afterwards would make the stored answers
    // stale.
    NearestKept(const FlowGraph &graph, const std::vector<char> &removed, Direction direction)
        : graph_(graph)
        , removed_(removed)
        , direction_(direction) {
        memoise();
    }

    // The answer for a removed segment, into `out` (emptied first).
    void of(int removedAt, std::vector<int> &out) const {
        // Both branches give the same segments in the same order; they differ only in cost.
        // `removedAt` must be flagged as removed, because kept segments have no stored answer.
        out.clear();
        if (memoised_)
            out.assign(pool_.begin() + spans_[removedAt].first,
                       pool_.begin() + spans_[removedAt].second);
        else
            walk(removedAt, out);
    }

private:
    const QList<EdgePtr> &edgesOf(int at) const {
        return direction_ == Direction::upstream ? graph_.incoming[at] : graph_.outgoing[at];
    }
    // The edges against the direction of travel lead to the segments whose answers depend on this
    // one, which `memoise` needs to release them.
    const QList<EdgePtr> &reverseEdgesOf(int at) const {
        return direction_ == Direction::upstream ? graph_.outgoing[at] : graph_.incoming[at];
    }
    int otherEnd(const EdgePtr &edge) const {
        return graph_.indexOf(direction_ == Direction::upstream ? edge->fromSegmentId
                                                                : edge->toSegmentId);
    }
    int reverseEnd(const EdgePtr &edge) const {
        return graph_.indexOf(direction_ == Direction::upstream ? edge->toSegmentId
                                                                : edge->fromSegmentId);
    }

    // The walk itself: a segment is entered once; a kept one is an answer, a removed one is
    // looked through.
    void walk(int start, std::vector<int> &found) const {
        // A segment is marked when it is taken off the stack, not when it is pushed. Marking at
        // the push would fix its place by the first sighting and break the depth-first order that
        // the stored answers reproduce.
        QSet<int> visited;
        std::vector<int> stack{start};
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            if (visited.contains(at))
                continue;
            visited.insert(at);
            if (!removed_[at]) {
                found.push_back(at);
                continue;
            }
            const auto &edges = edgesOf(at);
            // Pushed back to front so that the first edge in the list is on top of the stack and
            // is followed first.
            for (auto it = edges.crbegin(); it != edges.crend(); ++it)
                stack.push_back(otherEnd(*it));
        }
    }

    // Long chains of removed merges would make one walk per removed segment quadratic. Where the
    // removed segments form no cycle among themselves, a segment's answer is the ordered union of
    // its neighbours' answers, which one pass in dependency order computes. A cycle makes the
    // answer depend on where the walk starts, so such flows keep the walks.
    void memoise() {
        const auto count = removed_.size();
        // The graph holds one edge per ordered pair, so each neighbour counted here is released
        // exactly once later on.
        std::vector<int> pending(count,
                                 0);  // removed neighbours not answered yet, self-loops aside
        // Work list of removed segments whose removed neighbours are all answered. Going
        // downstream through kept A → r1 → r2 → r3 → kept B, it starts with r3, whose answer is B,
        // and r2 and r1 then each copy that answer.
        std::vector<int> order;
        std::size_t removedCount = 0;
        for (std::size_t at = 0; at < count; ++at) {
            if (!removed_[at])
                continue;
            ++removedCount;
            for (const auto &edge : edgesOf(int(at))) {
                const int other = otherEnd(edge);
                if (other != int(at) && removed_[other])
                    ++pending[at];
            }
            if (pending[at] == 0)
                order.push_back(int(at));
        }
        // Each span is a begin and end offset into the one shared pool. Offsets stay valid when
        // the pool grows, which pointers or iterators would not.
        spans_.assign(count, {0, 0});
        // Which answer last took each kept segment, so that an answer holds each once.
        std::vector<std::size_t> takenBy(count, std::size_t(-1));
        for (std::size_t head = 0; head < order.size(); ++head) {
            const int at = order[head];
            const auto begin = pool_.size();
            // `head` is different for each answer, so comparing the stamp with it removes
            // duplicates without clearing anything between answers. The first sighting wins, which
            // keeps the depth-first order.
            const auto take = [&](int kept) {
                if (takenBy[kept] == head)
                    return;
                takenBy[kept] = head;
                pool_.push_back(kept);
            };
            for (const auto &edge : edgesOf(at)) {
                const int other = otherEnd(edge);
                // A self-loop adds nothing to the answer, and it was left out of `pending` as
                // well, so it must be skipped in both places.
                if (other == at)
                    continue;
                if (!removed_[other]) {
                    take(other);
                    continue;
                }
                // Copied by index: the pool may grow meanwhile.
                for (auto i = spans_[other].first; i < spans_[other].second; ++i)
                    take(pool_[i]);
            }
            // The span is stored before the dependants are released, since they read it when their
            // turn comes.
            spans_[at] = {begin, pool_.size()};
            for (const auto &edge : reverseEdgesOf(at)) {
                const int next = reverseEnd(edge);
                if (next != at && removed_[next] && --pending[next] == 0)
                    order.push_back(next);
            }
        }
        // Members of a cycle, and removed segments that lead into one, never reach a pending count
        // of zero, so a shorter work list reveals the cycle. All stored answers are then discarded
        // and `of` walks for every segment.
        memoised_ = order.size() == removedCount;
        if (!memoised_) {
            pool_.clear();
            spans_.clear();
        }
    }

    const FlowGraph &graph_;
    const std::vector<char> &removed_;
    Direction direction_;
    std::vector<int> pool_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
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

// The reference points into the graph and lasts only as long as the graph does; the same holds for
// the incoming list.
const QList<EdgePtr> &FlowGraph::outgoingOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? noEdges : outgoing[at];
}

const QList<EdgePtr> &FlowGraph::incomingOf(const QUuid &id) const {
    const auto at = indexOf(id);
    return at < 0 ? noEdges : incoming[at];
}

// Neither list may hold a null entry. The index is filled before the edges are read, so an edge
// may name its segments in any order. Each accepted edge updates both degrees and both lists
// together, which keeps a degree equal to the length of its list.
FlowGraph buildFlowGraph(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges) {
    FlowGraph graph;
    graph.index_.reserve(segments.size());
    // A repeated id gets one node, at its first place. `nodeIds` can therefore be shorter than the
    // segment list, and a node index must not be used as a segment position.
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
        // The key is ordered, so A→B and B→A are two edges, while a second A→B is dropped even if
        // its type differs.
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

// The cheap tests come first, so the four rich-text fields are parsed only for merge segments that
// have no claims and no propositions.
bool isTopologyOnlyMergeSegment(const protocol::SolutionSegment &segment) {
    return segment.role == protocol::SolutionSegmentRole::merge && segment.matchClaims.isEmpty() &&
           (!segment.propositionIds || segment.propositionIds->isEmpty()) &&
           isDeltaContentEmpty(segment.currentConditionsDelta) &&
           isDeltaContentEmpty(segment.derivationDelta) &&
           isDeltaContentEmpty(segment.outputDelta) && isDeltaContentEmpty(segment.narrativeDelta);
}

// Works by id throughout: once one record is found removable, every record with its id is left
// out. The given flow is returned as the same pointer when nothing goes, so callers can tell by
// comparing pointers.
ConstFlowPtr collapseTopologyOnlyMergeSegments(const ConstFlowPtr &flow) {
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
    // Places in `kept`, not in the original list. They decide which downstream segment receives a
    // removed step's summary.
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

    // Built from the uncollapsed flow, because the bridges have to be searched for through the
    // removed segments.
    const auto graph = buildFlowGraph(flow->segments, flow->edges);
    std::vector<char> removedAt(std::size_t(graph.nodeIds.size()), 0);
    for (const auto &id : removedIds)
        removedAt[graph.indexOf(id)] = 1;

    QList<EdgePtr> edges;
    QSet<EdgeKey> keys;
    // All edges of the new flow pass through here. It refuses self-loops, unknown or removed ends
    // and repeated pairs. Fresh records are made even for edges between kept segments, carrying
    // over the two ends and the type, so edge pointers never match those of the given flow.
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
    // Direct edges go in before the bridges, so where both join the same pair the direct edge
    // keeps its own type instead of becoming `next`.
    for (const auto &edge : flow->edges)
        if (!removed.contains(edge->fromSegmentId) && !removed.contains(edge->toSegmentId))
            addEdge(edge->fromSegmentId, edge->toSegmentId, edge->edgeType);

    // Bridges, and for the summaries of removed steps the step downstream of each removed
    // segment: that of the first kept segment, in kept order, among its targets.
    const NearestKept sources(graph, removedAt, NearestKept::Direction::upstream);
    const NearestKept targets(graph, removedAt, NearestKept::Direction::downstream);
    QHash<QString, QString> remap;
    std::vector<int> upstream;
    std::vector<int> downstream;
    for (const auto &id : removedIds) {
        const int at = graph.indexOf(id);
        sources.of(at, upstream);
        targets.of(at, downstream);
        // Every source is joined to every target: with A→M, B→M, M→C and M→D, removing M gives
        // A→C, A→D, B→C and B→D. When M lies on a loop back to A, the bridge A→A is refused by
        // `addEdge`.
        for (const int source : upstream)
            for (const int target : downstream)
                addEdge(graph.nodeIds[source], graph.nodeIds[target],
                        protocol::SolutionSegmentEdgeType::next);
        // With nothing kept downstream there is no step to take the summary, so no remap entry is
        // made and a summary of a vanished step is dropped below.
        if (downstream.empty())
            continue;
        int first = int(kept.size());
        for (const int target : downstream)
            first = std::min(first, firstKeptAt.value(graph.nodeIds[target]));
        // When several removed segments share a step key, the last one with a target decides where
        // the summary goes.
        remap.insert(effectiveStepKey(*firstSegment[id]), effectiveStepKey(*kept[first]));
    }
    QSet<QString> keptKeys;
    for (const auto &segment : kept)
        keptKeys.insert(effectiveStepKey(*segment));
    const auto summaries =
        flow->stepSummaries.value_or(QList<std::shared_ptr<protocol::SolutionStepSummary>>{});
    // Collected in a pass of its own, so that a step's own summary beats a moved one even when the
    // moved one comes earlier in the list.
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
        // A target step takes at most one moved summary, the first in list order, and none if it
        // has its own.
        if (moved == remap.cend() || ownKeys.contains(*moved) || emitted.contains(*moved))
            continue;
        keptSummaries.append(summary->copyWith({.stepKey = *moved}));
        emitted.insert(*moved);
    }

    using SummaryList = QList<std::shared_ptr<protocol::SolutionStepSummary>>;
    // When no summary is left the field is given as absent, not as an empty list.
    return flow->copyWith({
        .segments = kept,
        .edges = edges,
        .stepSummaries = keptSummaries.isEmpty() ? protocol::Given<SummaryList>(protocol::absent)
                                                 : protocol::Given<SummaryList>(keptSummaries),
    });
}

// Relies on records being replaced, not changed in place, since an unchanged pointer at the same
// position is taken as already checked. If only the second of three segments was replaced, only
// that one is examined. An insertion at the front shifts every position, so the later records are
// examined again, which costs time but does not change the result.
ConstFlowPtr collapseTopologyOnlyMergeSegments(const ConstFlowPtr &flow,
                                               const protocol::SolutionFlow &collapsed) {
    const auto &segments = flow->segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const bool kept = i < collapsed.segments.size() && collapsed.segments[i] == segments[i];
        if (!kept && isTopologyOnlyMergeSegment(*segments[i]))
            return collapseTopologyOnlyMergeSegments(flow);
    }
    return flow;
}

bool sameFlowStructure(const protocol::SolutionFlow &a, const protocol::SolutionFlow &b) {
    // Edges are compared as shared pointers, so a rebuilt edge with equal contents counts as a
    // change. That errs towards recomputing.
    if (a.scopeKind != b.scopeKind || a.edges != b.edges || a.segments.size() != b.segments.size())
        return false;
    using SummaryList = QList<std::shared_ptr<protocol::SolutionStepSummary>>;
    // A missing summary list and an empty one compare as equal.
    const auto &summariesA = a.stepSummaries ? *a.stepSummaries : SummaryList{};
    const auto &summariesB = b.stepSummaries ? *b.stepSummaries : SummaryList{};
    if (summariesA.size() != summariesB.size())
        return false;
    for (qsizetype i = 0; i < summariesA.size(); ++i)
        if (summariesA[i] != summariesB[i] && summariesA[i]->stepKey != summariesB[i]->stepKey)
            return false;
    for (qsizetype i = 0; i < a.segments.size(); ++i) {
        const auto &left = a.segments[i];
        const auto &right = b.segments[i];
        // The same record on both sides needs no look at its fields, which saves parsing the rich
        // text of unedited segments.
        if (left == right)
            continue;
        if (left->id != right->id || left->type != right->type || left->stepKey != right->stepKey ||
            isTopologyOnlyMergeSegment(*left) != isTopologyOnlyMergeSegment(*right))
            return false;
    }
    return true;
}

// Returns records of the collapsed flow, so the removed merges are missing from the result.
// Records with a repeated id all appear, next to each other in level and then ordered by position.
QList<SegmentPtr> topologicalSortSegments(const ConstFlowPtr &flow) {
    const auto collapsed = collapseTopologyOnlyMergeSegments(flow);
    const auto &segments = collapsed->segments;
    if (segments.size() <= 1)
        return QList<SegmentPtr>(segments.cbegin(), segments.cend());
    const auto graph = buildFlowGraph(segments, collapsed->edges);
    auto levels = computeLevels(graph);
    // Segments without a level are numbered on from the deepest one in node order: levels 0, none,
    // 1, none become 0, 2, 1, 3.
    int next = topLevel(levels);
    for (auto &level : levels)
        if (!level)
            level = ++next;
    std::vector<std::pair<int, int>> order;  // (level, position)
    order.reserve(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        order.emplace_back(*levels[graph.indexOf(segments[i]->id)], int(i));
    // Positions are unique, so no two pairs are equal and an unstable sort still gives one fixed
    // order.
    std::sort(order.begin(), order.end());
    QList<SegmentPtr> sorted;
    sorted.reserve(segments.size());
    for (const auto &[level, position] : order)
        sorted.append(segments[position]);
    return sorted;
}

namespace detail {

// Expects a flow that is already collapsed and does not collapse it itself. Narrative segments are
// left out of the groups but still take part in the graph, so a path through one still deepens the
// steps behind it.
QList<QList<SegmentPtr>> buildOrderedLogicalStepGroups(const protocol::SolutionFlow &flow) {
    QList<SegmentPtr> logical;
    for (const auto &segment : flow.segments)
        if (segment->type != protocol::SolutionSegmentType::narrative)
            logical.append(segment);
    if (logical.isEmpty())
        return {};

    // A blank stored key counts as missing, and the segment then forms a step of its own under a
    // key made from its id.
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
    // Maps to indices, not to pointers, because appending to `builders` can move its elements.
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
        // Builders are already in order of first appearance, so no sorting is needed on this path.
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
    // Each logical segment without a level takes a number of its own beyond the deepest level,
    // which puts it behind the reached ones in list order.
    int counter = topLevel(levels) + 1;
    for (const auto &segment : logical) {
        const auto computed = levels[graph.indexOf(segment->id)];
        const int level = computed ? *computed : counter++;
        const int index = position.value(segment->id);
        const auto stored = storedKey(*segment);
        // The prefixes keep stored keys apart from id-based ones. On this path stored keys are
        // trimmed, so " a" and "a" are the same step.
        const auto key =
            stored ? QStringLiteral("step:") + stored->trimmed() : segmentKey(*segment);
        const auto at = builderOf.constFind(key);
        if (at == builderOf.cend()) {
            builderOf.insert(key, int(builders.size()));
            builders.append(LogicalStepGroupBuilder{level, index, {segment}});
            continue;
        }
        auto &builder = builders[*at];
        // A step stands where its earliest member stands: members at levels 2 and 4 place the
        // whole step at 2, and the smallest list position decides between steps of equal level.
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

QHash<QUuid, QString> buildSolutionSegmentTitles(const ConstFlowPtr &flow) {
    const auto collapsed = collapseTopologyOnlyMergeSegments(flow);
    QHash<QUuid, QString> titles;
    for (const auto &segment : collapsed->segments)
        if (segment->type == protocol::SolutionSegmentType::narrative)
            titles.insert(segment->id, QStringLiteral("补充叙述"));
    int step = 1;
    // The number advances only for steps that are shown with one. A stem analysis, a single
    // segment and then two parallel ones give 题干命题解析, 第1步, 第2步 (分支1) and 第2步 (分支2).
    for (const auto &group : detail::buildOrderedLogicalStepGroups(*collapsed)) {
        // Only a group of one can take the stem title; a stem segment that shares its step with
        // others is numbered as a branch like them.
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
