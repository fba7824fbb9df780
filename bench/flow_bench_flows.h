/*
 * Builds a solution flow in memory out of numbered segments, the same graph shape for a given
 * size. Segment ids are computed from the numbers, so edges can be drawn between numbers without
 * looking a segment up. The builder appends one block at a time, hands its texts to the delta
 * helpers, and chains each block's last segment to the next block's first. Propositions and step
 * summaries are gathered along the way and attached once the last block is done.
 */
#pragma once

// The authored 1,000-segment flow that the flow benchmarks share: blocks of five, a main step,
// two branches of one step, a merge (every other one without content) and a narrative aside;
// claims, evidence, formulas and proposition embeds in the texts, a ledger and summaries.

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"

#include <QUuid>

namespace flow_bench {

using node_editing::ConstFlowPtr;
using Role = protocol::SolutionSegmentRole;

// A version 5 UUID is a hash of namespace and name, so an index gives the same id on every call
// and in every run.
inline QUuid idFor(int index) {
    static const QUuid space = QUuid::fromString(u"0b4d6c3e-1f2a-4e5b-8c7d-9e0f1a2b3c4d");
    return QUuid::createUuidV5(space, QString::number(index));
}

// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or line breaks.
inline QString textDelta(const QString &text) {
    return QStringLiteral(R"([{"insert":"%1"},{"insert":{"formula":"x^2"}},{"insert":"\n"}])")
        .arg(text);
}

// The embed's value is itself JSON held in a string, hence the backslashes before its inner
// quotes.
inline QString embedDelta(const QUuid &proposition) {
    return QStringLiteral(R"([{"insert":"由 "},{"insert":{"proposition":"{\"id\":\"%1\"}"}},)"
                          R"({"insert":" 得\n"}])")
        .arg(proposition.toString(QUuid::WithoutBraces));
}

inline std::shared_ptr<protocol::SolutionSegment> segment(int index, Role role,
                                                          const QString &stepKey) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = idFor(index);
    segment->role = role;
    segment->stepKey = stepKey;
    return segment;
}

// Nothing checks that the two indices belong to segments of the flow; the caller must append both.
inline void addEdge(protocol::SolutionFlow &flow, int from, int to) {
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = idFor(from);
    edge->toSegmentId = idFor(to);
    flow.edges.append(edge);
}

// Blocks are never cut short, so the count rounds up to a multiple of five: 1,000 gives 200
// blocks, 7 gives 10 segments, and zero or less gives an empty flow. Edges run from a lower index
// to a higher one, so the graph has no cycle; 1,000 segments have 200 × 5 + 199 = 1,199 edges.
inline ConstFlowPtr authoredFlow(int segmentCount) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = QStringLiteral("content");
    QList<std::shared_ptr<protocol::SolutionProposition>> ledger;
    QList<std::shared_ptr<protocol::SolutionStepSummary>> summaries;
    int previous = -1;
    for (int block = 0; block * 5 < segmentCount; ++block) {
        const int base = block * 5;
        auto proposition = std::make_shared<protocol::SolutionProposition>();
        proposition->text = QStringLiteral("命题 %1").arg(block);
        ledger.append(proposition);

        auto step = segment(base, Role::main, QStringLiteral("step-%1").arg(block));
        step->propositionIds = QList<QUuid>{proposition->id};
        auto item = std::make_shared<protocol::SolutionEvidenceItem>();
        item->propositionId = proposition->id;
        auto premise = std::make_shared<protocol::SolutionEvidenceItem>();
        premise->premiseDelta = textDelta(QStringLiteral("已知条件"));
        auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
        stage->evidences = {item, premise};
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        // Segment indices start at 0, so -1 gives an id that no segment of the flow has.
        claim->targetSubtypeNodeId = idFor(-1);
        claim->stages = {stage};
        step->matchClaims = {claim};
        step->derivationDelta = embedDelta(proposition->id);
        step->outputDelta = textDelta(QStringLiteral("结论"));
        flow->segments.append(step);

        for (int branch = 1; branch <= 2; ++branch) {
            auto side =
                segment(base + branch, Role::branch, QStringLiteral("branch-%1").arg(block));
            // The same claim object as in the main step, not a copy: a change through one segment
            // shows in all three.
            side->matchClaims = {claim};
            side->derivationDelta = textDelta(QStringLiteral("分支推导"));
            side->outputDelta = embedDelta(proposition->id);
            flow->segments.append(side);
        }
        auto merge = segment(base + 3, Role::merge, QStringLiteral("merge-%1").arg(block));
        if (block % 2 == 0)
            merge->outputDelta = QStringLiteral(R"([{"insert":"\n"}])");
        else
            merge->outputDelta = textDelta(QStringLiteral("合流"));
        flow->segments.append(merge);
        auto aside = segment(base + 4, Role::main, QStringLiteral("aside-%1").arg(block));
        aside->type = protocol::SolutionSegmentType::narrative;
        aside->narrativeDelta = textDelta(QStringLiteral("旁白"));
        flow->segments.append(aside);

        // Index 0 is a real segment, so -1 marks that no block came before.
        if (previous >= 0)
            addEdge(*flow, previous, base);
        addEdge(*flow, base, base + 1);
        addEdge(*flow, base, base + 2);
        addEdge(*flow, base + 1, base + 3);
        addEdge(*flow, base + 2, base + 3);
        addEdge(*flow, base + 3, base + 4);
        previous = base + 4;

        auto summary = std::make_shared<protocol::SolutionStepSummary>();
        // Must match the stepKey given to this block's merge segment above.
        summary->stepKey = QStringLiteral("merge-%1").arg(block);
        summary->summaryDelta = embedDelta(proposition->id);
        summaries.append(summary);
    }
    flow->propositionLedger = ledger;
    flow->stepSummaries = summaries;
    return flow;
}

}  // namespace flow_bench
