/*
 * Builds small flows from segment names and turns results back into lists of names that a test can
 * compare. The builders take their ids from idOf, which also records each name in one shared
 * table; nameOf reads that table, so a name must have passed through idOf before its id prints as
 * a name. Segments and edges are made first and handed to flow(), and the printing helpers keep
 * the order of the lists they get.
 */
#pragma once

// Small flows for the solution-flow tests: segments are named by letters, their ids derived from
// the names, so expectations read as "A->B:next".

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_graph.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <initializer_list>

namespace flow_fixture {

using node_editing::ConstFlowPtr;
using node_editing::EdgePtr;
using node_editing::SegmentPtr;
using EdgeType = protocol::SolutionSegmentEdgeType;
using SummaryPtr = std::shared_ptr<protocol::SolutionStepSummary>;
// Flows the tests build and change; the services take them as they take stored ones.
using FlowPtr = std::shared_ptr<protocol::SolutionFlow>;

inline QHash<QUuid, QString> &namesById() {
    static QHash<QUuid, QString> names;
    return names;
}

// A version 5 id is a hash of the namespace and the name, so idOf("A") gives the same id on each
// call, and an edge can name a segment without holding it.
inline QUuid idOf(const QString &name) {
    static const QUuid space = QUuid::fromString(u"6f1c2f1e-93a4-4d0e-9a51-2b1d4c0f7e10");
    const auto id = QUuid::createUuidV5(space, name);
    namesById().insert(id, name);
    return id;
}

// An id that did not come from idOf prints as its UUID, so an unexpected segment stays visible in
// a failed comparison.
inline QString nameOf(const QUuid &id) {
    return namesById().value(id, id.toString(QUuid::WithoutBraces));
}

// A logical main segment with content enough to be kept; its step key is its name unless given.
inline SegmentPtr logical(const QString &name, std::optional<QString> stepKey = {}) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = idOf(name);
    segment->role = protocol::SolutionSegmentRole::main;
    segment->type = protocol::SolutionSegmentType::logical;
    // The test is on the optional, not on its text: a given empty string stays an empty key and
    // does not fall back to the name.
    segment->stepKey = stepKey ? stepKey : std::optional<QString>(name);
    return segment;
}

inline SegmentPtr narrative(const QString &name) {
    auto segment = logical(name);
    segment->type = protocol::SolutionSegmentType::narrative;
    return segment;
}

// A merge segment without any content: the collapse removes it.
inline SegmentPtr merge(const QString &name, std::optional<QString> stepKey = {}) {
    auto segment = logical(name, stepKey);
    segment->role = protocol::SolutionSegmentRole::merge;
    return segment;
}

// Neither end has to exist as a segment, which lets a test write edges with unknown ends.
inline EdgePtr edge(const QString &from, const QString &to, EdgeType type = EdgeType::next) {
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = idOf(from);
    edge->toSegmentId = idOf(to);
    edge->edgeType = type;
    return edge;
}

// Edges "A>B", "B>C" of type next.
inline QList<EdgePtr> chain(std::initializer_list<const char *> pairs) {
    QList<EdgePtr> edges;
    for (const auto *pair : pairs) {
        // "A>M" splits into A and M; each pair needs its '>', because parts[1] is read
        // unconditionally.
        const auto parts = QString::fromUtf8(pair).split(QLatin1Char('>'));
        edges.append(edge(parts[0], parts[1]));
    }
    return edges;
}

inline SummaryPtr summary(const QString &stepKey, const QString &text = QStringLiteral("s")) {
    auto summary = std::make_shared<protocol::SolutionStepSummary>();
    summary->stepKey = stepKey;
    summary->summaryDelta = text;
    return summary;
}

inline FlowPtr
flow(QList<SegmentPtr> segments, QList<EdgePtr> edges = {},
     std::optional<QList<SummaryPtr>> summaries = std::nullopt,
     protocol::SolutionFlowScopeKind kind = protocol::SolutionFlowScopeKind::problem) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = kind;
    flow->scopeRefId = QStringLiteral("content-1");
    // The lists are moved but their records stay shared with whoever else holds the pointers, so a
    // test can compare them by address.
    flow->segments = std::move(segments);
    flow->edges = std::move(edges);
    flow->stepSummaries = std::move(summaries);
    return flow;
}

inline QStringList segmentNames(const QList<SegmentPtr> &segments) {
    QStringList names;
    for (const auto &segment : segments)
        names.append(nameOf(segment->id));
    return names;
}

inline QString edgeTypeName(EdgeType type) {
    switch (type) {
    case EdgeType::next:
        return QStringLiteral("next");
    case EdgeType::branch:
        return QStringLiteral("branch");
    case EdgeType::merge:
        return QStringLiteral("merge");
    }
    return {};
}

inline QStringList edgeNames(const QList<EdgePtr> &edges) {
    QStringList names;
    for (const auto &edge : edges)
        names.append(nameOf(edge->fromSegmentId) + QStringLiteral("->") +
                     nameOf(edge->toSegmentId) + QLatin1Char(':') + edgeTypeName(edge->edgeType));
    return names;
}

// "key=text" for each summary; "absent" when the list is.
inline QStringList summaryNames(const ConstFlowPtr &flow) {
    // An absent list and a present but empty one differ here: the first gives "absent", the second
    // an empty list.
    if (!flow->stepSummaries)
        return {QStringLiteral("absent")};
    QStringList names;
    for (const auto &summary : *flow->stepSummaries)
        names.append(summary->stepKey + QLatin1Char('=') +
                     summary->summaryDelta.value_or(QString()));
    return names;
}

}  // namespace flow_fixture
