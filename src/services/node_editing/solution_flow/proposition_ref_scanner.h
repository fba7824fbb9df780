#pragma once

// Every use of a ledger proposition in a flow: introduced by a segment, cited by an evidence
// item, embedded in a segment's text or in a step summary; listed in one fixed order, steps with
// summaries first. Malformed rich text contributes nothing; nothing here fails.

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace protocol {
struct SolutionFlow;
}

namespace node_editing {

enum class PropositionRefFieldKind { linkMeta, matchClaim, derivation, output, narrative, summary };

enum class PropositionRefSourceType { linkMeta, conditionRef, segmentEmbedRef, summaryEmbedRef };

struct PropositionRef {
    QUuid propositionId;
    // The segment's effective step key, or the summary's key.
    QString stepKey;
    // None for a summary's reference.
    std::optional<QUuid> segmentId;
    PropositionRefFieldKind field = PropositionRefFieldKind::linkMeta;
    PropositionRefSourceType source = PropositionRefSourceType::linkMeta;
    // An evidence item's stage within its claim, then each child stage on the way down.
    std::optional<QList<int>> stagePath;
    std::optional<int> evidenceIndex;

    friend bool operator==(const PropositionRef &, const PropositionRef &) = default;
};

// "PropositionRefFieldKind." and "PropositionRefSourceType." followed by the value's name.
QString toString(PropositionRefFieldKind field);
QString toString(PropositionRefSourceType source);
// "PropositionRef(propId=<id>, stepKey=<key>, segId=<id or null>, field=<..>, source=<..>)".
QString toString(const PropositionRef &ref);

// Over all seven fields, as equality compares them.
size_t qHash(const PropositionRef &ref, size_t seed = 0) noexcept;

struct PropositionRefScanner {
    static QList<PropositionRef> scanFlow(const protocol::SolutionFlow &flow);

    // The references of scanFlow to that proposition, in scan order.
    static QList<PropositionRef> scanFlowForProposition(const protocol::SolutionFlow &flow,
                                                        const QUuid &propositionId);

    // The ids of the proposition embeds of a delta's JSON text, in document order, repeats kept,
    // written in lower case. Ids that are no UUID name no ledger entry and are left out.
    static QList<QUuid> extractPropositionIdsFromDeltaJson(const std::optional<QString> &text);
};

namespace detail {
// extractPropositionIdsFromDeltaJson through a JSON tree, for any text: the streaming reading
// answers as this does, and leaves to it the texts it cannot judge alone.
QList<QUuid> propositionIdsThroughTree(const QString &text);
}  // namespace detail

}  // namespace node_editing
