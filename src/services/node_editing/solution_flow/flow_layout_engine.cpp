/*
 * Places a flow's segments as cards in one column, step below step, and records for each step its
 * extent and the slot beneath it for a summary or an add button. `internSteps` first turns step
 * keys and segment ids into indices and settles the display order from the edges between steps.
 * `calculateLayout` then walks that order once with a running y. `buildOrderedStepGroups` uses the
 * same interning, so its groups follow the order of the drawn steps. The resulting node map shares
 * its storage between copies until one of them is moved.
 */
#include "services/node_editing/solution_flow/flow_layout_engine.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace node_editing {

namespace {

// Steps whose key starts with this are not offered an add-summary button, though a summary they
// already have is still placed.
const QLatin1StringView stemStepPrefix("stem-analysis:");

// The flow's steps with every key interned once: segment and step are indices from here on.
struct InternedSteps {
    QList<QString> keys;                    // by step index, in first-appearance order
    std::vector<std::vector<int>> members;  // segment positions of each step, in flow order
    std::vector<int> order;                 // step indices in display order
};

// Rejects NaN, infinities and negative numbers, any of which would spoil every y below the card;
// zero is accepted.
bool isMeasured(double value) {
    return std::isfinite(value) && value >= 0;
}

// Only the measured height is used; card widths are fixed by the layout.
double cardHeightFor(const QHash<QUuid, QSizeF> &nodeSizes, const QUuid &id) {
    const auto found = nodeSizes.constFind(id);
    if (found == nodeSizes.cend() || !isMeasured(found->height()))
        return flow_layout::defaultCardHeight;
    return found->height();
}

// One unusable dimension discards the whole measurement, so a measured width is never paired with
// a default height.
QSizeF summarySizeFor(const QHash<QString, QSizeF> &summarySizes, const QString &key) {
    const auto found = summarySizes.constFind(key);
    if (found == summarySizes.cend() || !isMeasured(found->width()) || !isMeasured(found->height()))
        return {flow_layout::defaultSummaryWidth, flow_layout::defaultSummaryHeight};
    return *found;
}

// Longest-path levels from the single root; steps reached only through a cycle come after every
// level that was reached. Returns the steps in display order.
std::vector<int> orderByLevels(int root, const std::vector<std::vector<int>> &successors,
                               const std::vector<int> &inDegree) {
    // `root` must be a step with no predecessors, which also guarantees that there is at least one
    // step. A level of -1 means not reached.
    const auto count = successors.size();
    std::vector<int> level(count, -1);
    std::vector<int> remaining = inDegree;
    std::vector<int> queue;
    queue.reserve(count);
    level[std::size_t(root)] = 0;
    queue.push_back(root);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int from = queue[head];
        const int next = level[std::size_t(from)] + 1;
        for (const int to : successors[std::size_t(from)]) {
            auto &toLevel = level[std::size_t(to)];
            // The level is raised before the count drops, so a step is final when queued. With
            // 0→1, 1→2, 2→1 and 2→3, step 1 gets level 1 but is never queued because 2 still
            // points at it; 2 and 3 stay unreached and share level 2.
            toLevel = std::max(toLevel, next);
            if (--remaining[std::size_t(to)] == 0)
                queue.push_back(to);
        }
    }
    const int highest = *std::max_element(level.begin(), level.end());
    for (auto &each : level)
        if (each < 0)
            each = highest + 1;
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Step indices are in first-appearance order, so they break ties by first index.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return level[std::size_t(a)] < level[std::size_t(b)]; });
    return order;
}

// Null segments are skipped, so every position in `members` can be dereferenced later without a
// check. Keys are listed by first appearance, and that order is the answer unless the edges give
// exactly one root.
InternedSteps internSteps(const QList<SegmentPtr> &segments, const QList<EdgePtr> &edges) {
    InternedSteps steps;
    QHash<QString, int> stepByKey;
    QHash<QUuid, int> stepBySegment;
    stepByKey.reserve(segments.size());
    stepBySegment.reserve(segments.size());
    for (qsizetype position = 0; position < segments.size(); ++position) {
        const auto &segment = segments[position];
        // A repeated id is the same card twice: its first place wins.
        if (!segment || stepBySegment.contains(segment->id))
            continue;
        const QString key = effectiveStepKey(*segment);
        auto found = stepByKey.constFind(key);
        if (found == stepByKey.cend()) {
            found = stepByKey.insert(key, int(steps.keys.size()));
            steps.keys.append(key);
            steps.members.emplace_back();
        }
        steps.members[std::size_t(*found)].push_back(int(position));
        stepBySegment.insert(segment->id, *found);
    }
    const auto count = steps.keys.size();
    steps.order.resize(std::size_t(count));
    std::iota(steps.order.begin(), steps.order.end(), 0);
    if (edges.isEmpty())
        return steps;

    // The links between steps, grouped by source step in edge order (a stable counting sort), so
    // that a stamp per target drops repeated pairs without a set of pairs.
    std::vector<std::pair<int, int>> links;
    links.reserve(std::size_t(edges.size()));
    // The count for source s is kept at s + 1, so the running sum turns it into the start of s's
    // range. Links (0,1), (2,0), (0,2) over three steps give 0,2,0,1, then offsets 0,2,2,3 and
    // targets 1,2,0.
    std::vector<int> linksFrom(static_cast<std::size_t>(count) + 1, 0);
    for (const auto &edge : edges) {
        if (!edge)
            continue;
        const int from = stepBySegment.value(edge->fromSegmentId, -1);
        const int to = stepBySegment.value(edge->toSegmentId, -1);
        // Edges inside one step are dropped, since parallel cards must not make their step its own
        // predecessor.
        if (from < 0 || to < 0 || from == to)
            continue;
        links.emplace_back(from, to);
        ++linksFrom[std::size_t(from) + 1];
    }
    std::partial_sum(linksFrom.begin(), linksFrom.end(), linksFrom.begin());
    std::vector<int> targets(links.size());
    {
        // The write cursors are a copy, because the loop below still needs the original offsets as
        // range borders.
        std::vector<int> next(linksFrom.begin(), linksFrom.end() - 1);
        for (const auto &[from, to] : links)
            targets[std::size_t(next[std::size_t(from)]++)] = to;
    }
    std::vector<std::vector<int>> successors(static_cast<std::size_t>(count));
    std::vector<int> inDegree(static_cast<std::size_t>(count), 0);
    std::vector<int> lastSource(static_cast<std::size_t>(count), -1);
    for (qsizetype from = 0; from < count; ++from) {
        const auto begin = targets.begin() + linksFrom[std::size_t(from)];
        const auto end = targets.begin() + linksFrom[std::size_t(from) + 1];
        for (auto to = begin; to != end; ++to) {
            // Targets are grouped by source, so remembering the last source per target is enough
            // to spot a repeat. The in-degree must count distinct pairs exactly as `successors`
            // lists them, or the level pass would never bring it down to zero.
            if (lastSource[std::size_t(*to)] == int(from))
                continue;
            lastSource[std::size_t(*to)] = int(from);
            successors[std::size_t(from)].push_back(*to);
            ++inDegree[std::size_t(*to)];
        }
    }
    int root = -1;
    for (qsizetype step = 0; step < count; ++step) {
        if (inDegree[std::size_t(step)] != 0)
            continue;
        if (root >= 0)
            return steps;  // several roots: first appearance
        root = int(step);
    }
    if (root < 0)
        return steps;  // every step inside a cycle: first appearance
    steps.order = orderByLevels(root, successors, inDegree);
    return steps;
}

}  // namespace

// Even an empty map gets a body, so the other methods need no null check.
FlowNodeLayoutMap::FlowNodeLayoutMap()
    : body_(std::make_shared<Body>()) {}

FlowNodeLayoutMap::FlowNodeLayoutMap(QList<FlowLayoutNode> nodes, QHash<QUuid, int> indexById)
    : body_(std::make_shared<Body>(Body{std::move(nodes), std::move(indexById)})) {}

// The pointer leads into storage that copies may share. Look the node up again after `translate`,
// which can switch this map to a new body.
const FlowLayoutNode *FlowNodeLayoutMap::find(const QUuid &id) const {
    const auto found = body_->indexById.constFind(id);
    return found == body_->indexById.cend() ? nullptr : &body_->nodes[*found];
}

void FlowNodeLayoutMap::translate(double dx, double dy) {
    // Copy on write: other maps holding the same body keep their old offsets, and a body held by
    // this map alone is moved in place.
    if (body_.use_count() > 1)
        body_ = std::make_shared<Body>(*body_);
    const QPointF by(dx, dy);
    for (auto &node : body_->nodes)
        node.offset += by;
}

// Each step starts at the y left by the one above, so a change in one card's height shifts
// everything below it.
TrunkLayoutData FlowLayoutEngine::calculateLayout(const FlowLayoutInput &input) const {
    using namespace flow_layout;
    TrunkLayoutData layout;
    if (input.segments.isEmpty())
        return layout;

    QHash<QString, int> summaryByKey;
    summaryByKey.reserve(input.stepSummaries.size());
    for (qsizetype at = 0; at < input.stepSummaries.size(); ++at)
        if (input.stepSummaries[at])
            summaryByKey.insert(input.stepSummaries[at]->stepKey, int(at));  // the last one wins

    const InternedSteps steps = internSteps(input.segments, input.edges);
    QList<FlowLayoutNode> nodes;
    QHash<QUuid, int> indexById;
    nodes.reserve(input.segments.size());
    indexById.reserve(input.segments.size());
    layout.steps.reserve(qsizetype(steps.order.size()));

    double y = 0;
    for (const int step : steps.order) {
        const auto &members = steps.members[std::size_t(step)];
        StepLayoutInfo info;
        info.stepKey = steps.keys[step];
        info.top = y;
        info.segmentIds.reserve(qsizetype(members.size()));
        double cardTop = y;
        for (const int position : members) {
            // Interning kept one position per id, so each id gets one node and its index entry is
            // not overwritten.
            const auto &segment = input.segments[position];
            const double height = cardHeightFor(input.nodeSizes, segment->id);
            indexById.insert(segment->id, int(nodes.size()));
            nodes.append(FlowLayoutNode{segment, {cardX, cardTop}, {cardWidth, height}});
            info.segmentIds.append(segment->id);
            cardTop += height + parallelCardGap;
        }
        // The loop adds a gap after every card, and the last one is taken back here. With cards of
        // 100 and 60 from y = 0 and a gap g, `cardTop` ends at 160 + 2g and the step bottom is 160
        // + g plus the margin.
        info.bottom = cardTop - parallelCardGap + stepBottomBelowCard;
        info.isParallel = members.size() >= 2;
        if (info.isParallel)
            info.parallelBottom = info.bottom;

        const double slotTop = info.bottom + slotTopBelowStepBottom;
        // A slot holds a summary or an add button, never both, and y moves past whichever was
        // placed. Without either, only the plain gap between steps is added.
        if (summaryByKey.contains(info.stepKey)) {
            const QSizeF size = summarySizeFor(input.summarySizes, info.stepKey);
            info.summaryOffset = QPointF(trunkX, slotTop);
            info.summarySize = size;
            y = slotTop + size.height() + gapBelowSummary;
        } else if (input.allowAddSummary && !info.stepKey.startsWith(stemStepPrefix)) {
            info.addSummaryButtonOffset = QPointF(trunkX, slotTop);
            y = slotTop + addSummaryButtonHeight + gapBelowAddSummaryButton;
        } else {
            y = info.bottom + gapBelowStepWithoutSlot;
        }
        layout.steps.append(std::move(info));
    }
    layout.nodeLayouts = FlowNodeLayoutMap(std::move(nodes), std::move(indexById));
    // This is the y after the last step, so it includes the last slot and the gap below it.
    layout.trunkBottom = y;
    return layout;
}

namespace detail {

QList<StepGroup> buildOrderedStepGroups(const QList<SegmentPtr> &segments,
                                        const QList<EdgePtr> &edges) {
    // Positions refer to `segments`, so the same list must be used for the lookup below.
    const InternedSteps steps = internSteps(segments, edges);
    QList<StepGroup> groups;
    groups.reserve(qsizetype(steps.order.size()));
    for (const int step : steps.order) {
        StepGroup group{steps.keys[step], {}};
        for (const int position : steps.members[std::size_t(step)])
            group.segmentIds.append(segments[position]->id);
        groups.append(std::move(group));
    }
    return groups;
}

}  // namespace detail

}  // namespace node_editing
