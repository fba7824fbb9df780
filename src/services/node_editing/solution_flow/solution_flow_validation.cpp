/*
 * Turns a solution flow into warnings in a fixed order: graph topology, step summaries, then the
 * segments in flow order. Merge segments that serve only the topology are collapsed first, and the
 * collectors see the collapsed flow. The full check and the memo run the same collectors and the
 * same SegmentChecker, which write into a Warnings sink; the memo keeps the structural list and
 * one entry per segment, and reruns what an edit touched. The strict proposition check stands
 * apart: it scans the flow as given and returns finished messages instead of issues.
 */
#include "services/node_editing/solution_flow/solution_flow_validation.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_ref_scanner.h"
#include "services/node_editing/solution_flow/solution_delta_text.h"
#include "services/node_editing/stem_analysis.h"

#include <QHash>

#include <functional>
#include <utility>
#include <vector>

namespace node_editing {

namespace {

using StagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using StageList = QList<StagePtr>;

// Stands in for a segment id that has no title, in the warnings and in the strict proposition
// messages alike.
const QString unnamedSegment = QStringLiteral("未命名环节");

// Keeps a segment beside its title, so that callers walk both in flow order without a lookup by
// id.
struct NamedSegment {
    SegmentPtr segment;
    QString name;
};

// One entry per segment, in flow order; the memo relies on this to read its names by segment
// position. Titles are looked up by id, so segments sharing an id share a title.
QList<NamedSegment> buildSegmentValidationNames(const ConstFlowPtr &flow) {
    const auto titles = buildSolutionSegmentTitles(flow);
    QList<NamedSegment> named;
    named.reserve(flow->segments.size());
    for (const auto &segment : flow->segments)
        named.append({segment, titles.value(segment->id, unnamedSegment)});
    return named;
}

// A flow without a ledger gives an empty set, so every proposition cited in its conditions then
// counts as lost.
QSet<QUuid> ledgerIdsOf(const protocol::SolutionFlow &flow) {
    QSet<QUuid> ids;
    if (flow.propositionLedger)
        for (const auto &proposition : *flow.propositionLedger)
            ids.insert(proposition->id);
    return ids;
}

// The sink that stamps each issue with the flow's scope and warning severity. It holds the flow by
// reference, so the flow has to outlive it.
class Warnings {
public:
    explicit Warnings(const protocol::SolutionFlow &flow)
        : flow_(flow) {}

    // Topology warnings leave both the segment and the step key empty, summary warnings give just
    // the step key, and segment warnings give both.
    void add(const QString &message, const QString &field,
             std::optional<QUuid> segmentId = std::nullopt,
             std::optional<QString> stepKey = std::nullopt) {
        app::ValidationIssue issue;
        issue.message = message;
        issue.source = app::IssueSource::solutionFlow;
        issue.severity = app::IssueSeverity::warning;
        issue.location.scopeKind = flow_.scopeKind;
        issue.location.scopeRefId = flow_.scopeRefId;
        issue.location.segmentId = std::move(segmentId);
        issue.location.stepKey = std::move(stepKey);
        issue.location.field = field;
        list_.append(std::move(issue));
    }

    // Moving the list out leaves the sink empty and ready for more. The memo depends on this: it
    // takes after each segment, so an entry holds that segment's warnings alone.
    QList<app::ValidationIssue> take() { return std::move(list_); }

private:
    const protocol::SolutionFlow &flow_;
    QList<app::ValidationIssue> list_;
};

// The ids reachable from `start` along the given edge lists, `start` included.
QSet<QUuid> collectReachable(const QUuid &start,
                             const std::function<const QList<EdgePtr> &(const QUuid &)> &edgesOf,
                             QUuid (*step)(const EdgePtr &)) {
    // `edgesOf` and `step` have to agree on the direction: outgoing edges with toSegmentId,
    // incoming ones with fromSegmentId. An id is marked when it is pushed, so it enters the stack
    // once and the walk ends even on a loop.
    QSet<QUuid> reached{start};
    std::vector<QUuid> stack{start};
    while (!stack.empty()) {
        const auto id = stack.back();
        stack.pop_back();
        for (const auto &edge : edgesOf(id)) {
            const auto next = step(edge);
            if (!reached.contains(next)) {
                reached.insert(next);
                stack.push_back(next);
            }
        }
    }
    return reached;
}

// Removes nodes without incoming edges one after another; nodes on a cycle never drop to zero, so
// the queue ends up shorter than the node list. With A→B, B→C and C→B the in-degrees are 0, 2 and
// 1: A is queued, B falls to 1 and stops there, and 1 of 3 nodes means a cycle.
bool hasCycle(const FlowGraph &graph) {
    auto remaining = graph.inDegree;
    std::vector<int> queue;
    queue.reserve(graph.nodeIds.size());
    for (std::size_t i = 0; i < remaining.size(); ++i)
        if (remaining[i] == 0)
            queue.push_back(int(i));
    // The queue grows while it is read, hence the index instead of an iterator.
    for (std::size_t head = 0; head < queue.size(); ++head)
        for (const auto &edge : graph.outgoing[queue[head]]) {
            const auto target = graph.indexOf(edge->toSegmentId);
            // The comparison sees the count before the decrement: 1 means that the last incoming
            // edge has just been removed.
            if (remaining[target]-- == 1)
                queue.push_back(target);
        }
    return qsizetype(queue.size()) != graph.nodeIds.size();
}

void collectGraphTopologyWarnings(const protocol::SolutionFlow &flow, Warnings &warnings) {
    const auto &segments = flow.segments;
    // A single segment needs no edges, and an empty flow has nothing to connect.
    if (segments.size() <= 1)
        return;
    const auto edges = QStringLiteral("edges");
    const auto graph = buildFlowGraph(segments, flow.edges);
    // Without edges each segment would be both a start and an end, so this one message replaces
    // the complaints about several starts and several ends.
    if (graph.edges.isEmpty()) {
        warnings.add(QStringLiteral("结构断链：多个步骤之间缺少连接。"), edges);
        return;
    }
    QList<QUuid> starts;
    QList<QUuid> ends;
    for (const auto &segment : segments) {
        if (graph.inDegreeOf(segment->id) == 0)
            starts.append(segment->id);
        if (graph.outDegreeOf(segment->id) == 0)
            ends.append(segment->id);
    }
    if (starts.isEmpty())
        warnings.add(QStringLiteral("结构异常：缺少初始步骤。"), edges);
    else if (starts.size() > 1)
        warnings.add(QStringLiteral("结构异常：存在多个起点，请保持唯一起点。"), edges);
    if (ends.isEmpty())
        warnings.add(QStringLiteral("结构异常：缺少最终结论步骤。"), edges);
    else if (ends.size() > 1)
        warnings.add(QStringLiteral("结构异常：存在多个终点，请通过主干收束为唯一终点。"), edges);
    // A cycle is reported on top of a missing start or end, and the reachability checks below are
    // then left out.
    if (hasCycle(graph)) {
        warnings.add(QStringLiteral("结构异常：存在环路，步骤必须是有向无环图。"), edges);
        return;
    }
    if (starts.size() == 1) {
        const auto reached = collectReachable(
            starts.front(),
            [&](const QUuid &id) -> const QList<EdgePtr> & { return graph.outgoingOf(id); },
            [](const EdgePtr &edge) { return edge->toSegmentId; });
        if (reached.size() < segments.size())
            warnings.add(QStringLiteral("结构断链：存在从起点不可达的步骤。"), edges);
    }
    if (ends.size() == 1) {
        const auto reached = collectReachable(
            ends.front(),
            [&](const QUuid &id) -> const QList<EdgePtr> & { return graph.incomingOf(id); },
            [](const EdgePtr &edge) { return edge->fromSegmentId; });
        if (reached.size() < segments.size())
            warnings.add(QStringLiteral("结构断链：存在无法抵达最终结论的步骤。"), edges);
    }
}

// Reports at most one repeated and one unknown key, the first of each. With steps a and b and
// summaries a, a, c, d, the warnings name a as repeated and c as unknown; d appears once c is
// gone. A key can be both, and then gets both messages.
void collectStepSummaryWarnings(const protocol::SolutionFlow &flow, Warnings &warnings) {
    if (!flow.stepSummaries || flow.stepSummaries->isEmpty())
        return;
    // Uses the effective key, the same one the segment warnings put into their location.
    QSet<QString> stepKeys;
    for (const auto &segment : flow.segments)
        stepKeys.insert(effectiveStepKey(*segment));
    std::optional<QString> repeated;
    std::optional<QString> unknown;
    QSet<QString> seen;
    for (const auto &summary : *flow.stepSummaries) {
        // Has to be tested before the insert below, or each summary would count as its own repeat.
        if (!repeated && seen.contains(summary->stepKey))
            repeated = summary->stepKey;
        seen.insert(summary->stepKey);
        if (!unknown && !stepKeys.contains(summary->stepKey))
            unknown = summary->stepKey;
    }
    const auto field = QStringLiteral("stepSummaries");
    if (repeated)
        warnings.add(QStringLiteral("结论汇总异常：存在重复的步骤汇总，请删除重复项后再保存。"),
                     field, std::nullopt, repeated);
    if (unknown)
        warnings.add(QStringLiteral("结论汇总异常：存在找不到所属步骤的汇总卡，请删除后重新创建。"),
                     field, std::nullopt, unknown);
}

// Once an item cites a proposition, the ledger alone decides: premise text does not make up for a
// lost citation.
bool isValidEvidence(const protocol::SolutionEvidenceItem &item, const QSet<QUuid> &ledgerIds) {
    if (item.propositionId)
        return ledgerIds.contains(*item.propositionId);
    return !evidencePremiseToPlainText(item).isEmpty();
}

// A cited proposition counts here even when the ledger lost it: that gap has its own message.
bool stageHasAnyEvidence(const StagePtr &root) {
    // An explicit stack instead of recursion; the visiting order does not matter, since the first
    // evidence found ends the search.
    std::vector<StagePtr> stack{root};
    while (!stack.empty()) {
        const auto stage = stack.back();
        stack.pop_back();
        for (const auto &item : stage->evidences)
            if (item->propositionId || !evidencePremiseToPlainText(*item).isEmpty())
                return true;
        for (const auto &child : stage->childStages.value_or(StageList{}))
            stack.push_back(child);
    }
    return false;
}

// Checks the content of one segment per call and can be reused for all segments of a flow. Flow,
// child ids and sink are held by reference and must outlive the checker; the ledger ids are its
// own copy, so they have to be current when it is built.
class SegmentChecker {
public:
    SegmentChecker(const ConstFlowPtr &flow, const std::optional<QSet<QUuid>> &childIds,
                   QSet<QUuid> ledgerIds, Warnings &warnings)
        : flow_(flow)
        , childIds_(childIds)
        , ledgerIds_(std::move(ledgerIds))
        , warnings_(warnings) {}

    void checkSegment(const protocol::SolutionSegment &segment, const QString &name) {
        // The stem-analysis segment is exempt from content checks, which is why the memo has to
        // notice when a segment gains or loses that role.
        if (isStemAnalysisSegmentForFlow(*flow_, segment))
            return;
        const auto warn = [&](const QString &text, const char *field) {
            warnings_.add(name + text, QString::fromLatin1(field), segment.id,
                          effectiveStepKey(segment));
        };
        // A narrative segment needs its text and nothing else; claims, derivation and output are
        // not asked of it.
        if (segment.type == protocol::SolutionSegmentType::narrative) {
            if (solutionDeltaReadsBlank(segment.narrativeDelta))
                warn(QStringLiteral("：缺少“叙述内容”。"), "narrativeDelta");
            return;
        }
        if (segment.matchClaims.isEmpty()) {
            warn(QStringLiteral("：缺少“命中子题型”。"), "matchClaims");
        } else {
            // Extra claims earn one warning, and the checks below look at the first claim only.
            if (segment.matchClaims.size() > 1)
                warn(QStringLiteral("：仅允许一个“命中子题型”。"), "matchClaims");
            const auto &claim = *segment.matchClaims.front();
            // Without child ids any chosen target passes; with an empty set of them every target
            // is refused.
            if (!claim.targetSubtypeNodeId)
                warn(QStringLiteral("：未选择“命中子题型”。"), "matchClaims.targetSubtypeNodeId");
            else if (childIds_ && !childIds_->contains(*claim.targetSubtypeNodeId))
                warn(QStringLiteral("：命中子题型必须是当前节点的直接子节点。"),
                     "matchClaims.targetSubtypeNodeId");
            if (claim.stages.isEmpty()) {
                warn(QStringLiteral("：缺少“条件组”。"), "matchClaims.stages");
            } else {
                // Tracks evidence across all stages of the claim, apart from the messages each
                // stage gets. A lone childless stage that cites just a lost proposition is
                // reported as citing it and as empty, but not as a claim without evidence.
                bool anyEvidence = false;
                for (qsizetype i = 0; i < claim.stages.size(); ++i) {
                    // Labels count from 1, so the first stage reads as 条件组 1.
                    collectEvidenceStageWarnings(segment, claim.stages[i], QString::number(i + 1),
                                                 name);
                    anyEvidence = anyEvidence || stageHasAnyEvidence(claim.stages[i]);
                }
                if (!anyEvidence)
                    warn(QStringLiteral("：条件组缺少有效命中条件。"), "matchClaims.stages");
            }
        }
        // Also reached when the claim checks found gaps, so the author sees everything missing
        // from the segment at once.
        if (solutionDeltaReadsBlank(segment.derivationDelta))
            warn(QStringLiteral("：缺少“本步解析”。"), "derivationDelta");
        if (solutionDeltaReadsBlank(segment.outputDelta))
            warn(QStringLiteral("：缺少“本步结论”。"), "outputDelta");
    }

private:
    // Depth first: each stage's own messages before its children's.
    void collectEvidenceStageWarnings(const protocol::SolutionSegment &segment,
                                      const StagePtr &root, const QString &rootLabel,
                                      const QString &name) {
        // Each stage travels with its label: the first child of the second top-level stage is
        // "2.1", and that child's third child "2.1.3".
        std::vector<std::pair<StagePtr, QString>> stack{{root, rootLabel}};
        while (!stack.empty()) {
            // Taken by value, because the pop and the later pushes would invalidate a reference
            // into the stack.
            const auto [stage, label] = std::move(stack.back());
            stack.pop_back();
            const auto prefix = name + QStringLiteral("：条件组 ") + label;
            // One warning per lost citation, so two in the same stage give the message twice.
            for (const auto &item : stage->evidences)
                if (item->propositionId && !ledgerIds_.contains(*item->propositionId))
                    warnings_.add(prefix + QStringLiteral(" 引用了已失效的命题，请重新选择。"),
                                  QStringLiteral("matchClaims.stages.evidences.propositionId"),
                                  segment.id, effectiveStepKey(segment));
            const auto children = stage->childStages.value_or(StageList{});
            bool anyValid = false;
            for (const auto &item : stage->evidences)
                anyValid = anyValid || isValidEvidence(*item, ledgerIds_);
            // A stage may do without evidence of its own when it has children; those are judged
            // when their turn comes.
            if (!anyValid && children.isEmpty())
                warnings_.add(
                    prefix + QStringLiteral(" 为空，请补充至少一条命中条件或复合子条件。"),
                    QStringLiteral("matchClaims.stages"), segment.id, effectiveStepKey(segment));
            // Pushed last to first so that the first child is popped next: stage 1 is followed by
            // 1.1 and all below it, then by 1.2.
            for (qsizetype k = children.size() - 1; k >= 0; --k)
                stack.emplace_back(children[k], label + QLatin1Char('.') + QString::number(k + 1));
        }
    }

    const ConstFlowPtr &flow_;
    const std::optional<QSet<QUuid>> &childIds_;
    const QSet<QUuid> ledgerIds_;
    Warnings &warnings_;
};

}  // namespace

SolutionFlowValidationResult
validateSolutionFlowWithContext(const std::shared_ptr<const protocol::SolutionFlow> &given,
                                const std::optional<QSet<QUuid>> &childIds) {
    const auto flow = collapseTopologyOnlyMergeSegments(given);
    // A flow that collapses to no segments yields no warnings at all, not even for leftover step
    // summaries.
    if (flow->segments.isEmpty())
        return {};
    const auto named = buildSegmentValidationNames(flow);
    Warnings warnings(*flow);
    collectGraphTopologyWarnings(*flow, warnings);
    collectStepSummaryWarnings(*flow, warnings);
    SegmentChecker checker(flow, childIds, ledgerIdsOf(*flow), warnings);
    for (const auto &[segment, name] : named)
        checker.checkSegment(*segment, name);
    return {warnings.take()};
}

// What one validate leaves for the next. `names`, `entries` and the segments of `flow` run in
// parallel by index, so they have to be renewed together.
struct SolutionFlowValidationMemo::State {
    // A segment's warnings beside the inputs they were made from. Records are compared by pointer,
    // so an edit must replace a segment's record: a change made in place would go unnoticed and
    // the old warnings would stay.
    struct Entry {
        SegmentPtr segment;
        QString name;
        // Whether the segment held the stem-analysis role when it was checked.
        bool stemHead = false;
        QList<app::ValidationIssue> warnings;
    };

    // Fixed at construction, and the one value that survives the reset for an empty flow.
    std::optional<QSet<QUuid>> childIds;
    // The collapsed flow of the last result, and what was made from it.
    ConstFlowPtr flow;
    QList<app::ValidationIssue> structural;
    // The segments' names, in segment order.
    QStringList names;
    // None unless the flow has a unique root and that root is the stem-analysis segment.
    std::optional<QUuid> stemHeadId;
    QSet<QUuid> ledgerIds;
    // One per segment, in segment order.
    std::vector<Entry> entries;
    int lastChecked = 0;
};

SolutionFlowValidationMemo::SolutionFlowValidationMemo(std::optional<QSet<QUuid>> childIds)
    : state_(std::make_unique<State>()) {
    state_->childIds = std::move(childIds);
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
SolutionFlowValidationMemo::~SolutionFlowValidationMemo() = default;

int SolutionFlowValidationMemo::lastCheckedSegments() const {
    return state_->lastChecked;
}

SolutionFlowValidationResult
SolutionFlowValidationMemo::validate(const std::shared_ptr<const protocol::SolutionFlow> &given) {
    State &memo = *state_;
    memo.lastChecked = 0;
    const auto flow = memo.flow ? collapseTopologyOnlyMergeSegments(given, *memo.flow)
                                : collapseTopologyOnlyMergeSegments(given);
    if (flow->segments.isEmpty()) {
        // Forgets everything except the child ids, so the next flow with segments is checked in
        // full.
        memo = State{std::move(memo.childIds)};
        return {};
    }
    // From here on the memo holds the new flow, while `previous` keeps the old one alive for the
    // comparisons below.
    const ConstFlowPtr previous = std::exchange(memo.flow, flow);
    // Every warning carries the scope in its location.
    const bool sameScope = previous && previous->scopeKind == flow->scopeKind &&
                           previous->scopeRefId == flow->scopeRefId;
    // sameScope is false without a previous flow, so the old flow is read only when there is one;
    // the ledger comparison below relies on the same short circuit.
    const bool sameStructure = sameScope && sameFlowStructure(*previous, *flow);
    if (!sameStructure) {
        memo.names.clear();
        for (const auto &named : buildSegmentValidationNames(flow))
            memo.names.append(named.name);
        Warnings structural(*flow);
        collectGraphTopologyWarnings(*flow, structural);
        collectStepSummaryWarnings(*flow, structural);
        memo.structural = structural.take();
        const auto root = findUniqueRootSegment(*flow);
        memo.stemHeadId = root && isStemAnalysisSegmentForFlow(*flow, *root)
                              ? std::optional<QUuid>(root->id)
                              : std::nullopt;
    }
    // Equal ledgers settle it without building a set. Otherwise the ids are compared, since they
    // are all the checks use: rewording a proposition keeps the warnings, adding or removing one
    // does not. A changed scope counts as a changed ledger and so forces every segment to be
    // checked again.
    bool sameLedger = sameScope && previous->propositionLedger == flow->propositionLedger;
    if (!sameLedger) {
        auto ids = ledgerIdsOf(*flow);
        sameLedger = sameScope && ids == memo.ledgerIds;
        memo.ledgerIds = std::move(ids);
    }

    Warnings checked(*flow);
    // Built at the first segment that needs it, after `ledgerIds` is up to date, and then shared
    // by the rest of this call.
    std::optional<SegmentChecker> checker;
    const auto check = [&](qsizetype i) {
        const auto &segment = flow->segments[i];
        if (!checker)
            checker.emplace(flow, memo.childIds, memo.ledgerIds, checked);
        checker->checkSegment(*segment, memo.names[i]);
        ++memo.lastChecked;
        // An empty stemHeadId equals no segment id, so the role is then false for every entry.
        return State::Entry{segment, memo.names[i], memo.stemHeadId == segment->id, checked.take()};
    };
    // Old entries are addressed by the new flow's positions, which holds only while an equal
    // structure means the same segments in the same order.
    if (sameStructure && sameLedger) {
        // Names and roles stay with the structure: only the replaced records are checked.
        for (qsizetype i = 0; i < flow->segments.size(); ++i)
            if (memo.entries[std::size_t(i)].segment != flow->segments[i])
                memo.entries[std::size_t(i)] = check(i);
    } else {
        // After a structural change a segment may sit elsewhere: its record finds its warnings.
        QHash<const protocol::SolutionSegment *, qsizetype> kept;
        // Stays empty after a ledger or scope change, so no old entry is found and each segment is
        // checked anew.
        if (sameLedger)
            for (qsizetype i = 0; i < qsizetype(memo.entries.size()); ++i)
                kept.insert(memo.entries[std::size_t(i)].segment.get(), i);
        std::vector<State::Entry> entries;
        entries.reserve(std::size_t(flow->segments.size()));
        for (qsizetype i = 0; i < flow->segments.size(); ++i) {
            const auto &segment = flow->segments[i];
            const qsizetype reused = kept.value(segment.get(), -1);
            if (reused >= 0) {
                // The same record is not enough: its messages begin with the name, and the role
                // decides whether it is checked at all. A record listed twice finds its entry
                // already moved out the second time and is checked again.
                auto &entry = memo.entries[std::size_t(reused)];
                if (entry.segment == segment && entry.name == memo.names[i] &&
                    entry.stemHead == (memo.stemHeadId == segment->id)) {
                    entries.push_back(std::move(entry));
                    continue;
                }
            }
            entries.push_back(check(i));
        }
        memo.entries = std::move(entries);
    }

    qsizetype count = memo.structural.size();
    for (const auto &entry : memo.entries)
        count += entry.warnings.size();
    // Structural warnings first, then the segments in order, just as the full check lists them.
    QList<app::ValidationIssue> warnings;
    warnings.reserve(count);
    warnings.append(memo.structural);
    for (const auto &entry : memo.entries)
        warnings.append(entry.warnings);
    return {std::move(warnings)};
}

// Compares each scanned reference with the propositions its segment introduces. A segment without
// a proposition list introduces none, so its citations of ledger propositions all count.
QStringList
collectStrictPropositionViolations(const std::shared_ptr<const protocol::SolutionFlow> &flow) {
    const auto refs = PropositionRefScanner::scanFlow(*flow);
    if (refs.isEmpty())
        return {};
    const auto ledgerIds = ledgerIdsOf(*flow);
    // The first segment of an id speaks for it.
    QHash<QUuid, QSet<QUuid>> introduced;
    for (const auto &segment : flow->segments) {
        if (!introduced.contains(segment->id)) {
            const auto ids = segment->propositionIds.value_or(QList<QUuid>{});
            introduced.insert(segment->id, QSet<QUuid>(ids.cbegin(), ids.cend()));
        }
    }
    // The names read every segment's texts: only a violation needs them.
    std::optional<QHash<QUuid, QString>> names;
    // Builds the names at the first violation and keeps them for the later ones; for a repeated id
    // the first segment's name wins, matching `introduced`.
    const auto nameOf = [&](const QUuid &id) {
        if (!names) {
            names.emplace();
            for (const auto &[segment, name] : buildSegmentValidationNames(flow))
                if (!names->contains(segment->id))
                    names->insert(segment->id, name);
        }
        return names->value(id, unnamedSegment);
    };
    QStringList violations;
    QSet<std::pair<QUuid, QUuid>> reported;
    for (const auto &ref : refs) {
        // References from conditions and from embeds in a segment's texts are judged; other
        // sources are passed over.
        const bool condition = ref.source == PropositionRefSourceType::conditionRef;
        if (!condition && ref.source != PropositionRefSourceType::segmentEmbedRef)
            continue;
        // A proposition absent from the ledger is no violation here; the segment check reports
        // lost citations in conditions.
        if (!ref.segmentId || !ledgerIds.contains(ref.propositionId) ||
            introduced.value(*ref.segmentId).contains(ref.propositionId))
            continue;
        // The source is not part of the key: a proposition used in both a condition and the text
        // of one segment is reported once, worded after whichever reference the scan lists first.
        const std::pair key{ref.propositionId, *ref.segmentId};
        if (reported.contains(key))
            continue;
        reported.insert(key);
        violations.append(nameOf(*ref.segmentId) + QStringLiteral("：") +
                          (condition ? QStringLiteral("条件") : QStringLiteral("正文")) +
                          QStringLiteral("引用了未引入此环节的命题 (") +
                          ref.propositionId.toString(QUuid::WithoutBraces).left(8) +
                          QStringLiteral("…)，请先引入该命题或移除引用。"));
    }
    return violations;
}

}  // namespace node_editing
