#include "services/node_editing/solution_flow/proposition_ref_scanner.h"

#include "lib/json/parse.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace node_editing {

namespace {

using Json = nlohmann::ordered_json;
using SummaryPtr = std::shared_ptr<protocol::SolutionStepSummary>;

Json parse(const std::string &text) {
    return json::parseOrNone(text).value_or(Json(Json::value_t::discarded));
}

std::optional<QUuid> idFromEntry(const Json &entry) {
    const Json *object = nullptr;
    Json decoded;
    if (entry.is_object()) {
        object = &entry;
    } else if (entry.is_string() && !entry.get_ref<const std::string &>().empty()) {
        decoded = parse(entry.get_ref<const std::string &>());
        // Data written as the JSON text of JSON text.
        if (decoded.is_string())
            decoded = parse(decoded.get<std::string>());
        if (decoded.is_object())
            object = &decoded;
    }
    if (!object)
        return std::nullopt;
    const auto id = object->find("id");
    if (id == object->end())
        return std::nullopt;
    const auto text = (id->is_string() ? QString::fromStdString(id->get<std::string>())
                                       : QString::fromStdString(id->dump()))
                          .trimmed()
                          .toLower();
    const auto uuid = QUuid::fromString(text);
    if (text.isEmpty() || uuid.isNull())
        return std::nullopt;
    return uuid;
}

void addSegmentRefs(const protocol::SolutionSegment &segment, QList<PropositionRef> &refs) {
    const auto stepKey = effectiveStepKey(segment);
    const auto reference = [&](QUuid id, PropositionRefFieldKind field,
                               PropositionRefSourceType source) {
        PropositionRef ref;
        ref.propositionId = id;
        ref.stepKey = stepKey;
        ref.segmentId = segment.id;
        ref.field = field;
        ref.source = source;
        return ref;
    };
    for (const auto &id : segment.propositionIds.value_or(QList<QUuid>{}))
        refs.append(
            reference(id, PropositionRefFieldKind::linkMeta, PropositionRefSourceType::linkMeta));
    for (const auto &claim : segment.matchClaims) {
        // Depth first, each stage's items before its children, without recursion.
        std::vector<std::pair<std::shared_ptr<protocol::SolutionEvidenceStage>, QList<int>>> stack;
        for (qsizetype i = claim->stages.size() - 1; i >= 0; --i)
            stack.emplace_back(claim->stages[i], QList<int>{int(i)});
        while (!stack.empty()) {
            auto [stage, path] = std::move(stack.back());
            stack.pop_back();
            for (qsizetype j = 0; j < stage->evidences.size(); ++j) {
                const auto &item = stage->evidences[j];
                if (!item->propositionId)
                    continue;
                auto ref = reference(*item->propositionId, PropositionRefFieldKind::matchClaim,
                                     PropositionRefSourceType::conditionRef);
                ref.stagePath = path;
                ref.evidenceIndex = int(j);
                refs.append(std::move(ref));
            }
            const auto children = stage->childStages.value_or(
                QList<std::shared_ptr<protocol::SolutionEvidenceStage>>{});
            for (qsizetype k = children.size() - 1; k >= 0; --k) {
                auto childPath = path;
                childPath.append(int(k));
                stack.emplace_back(children[k], std::move(childPath));
            }
        }
    }
    const std::pair<const std::optional<QString> *, PropositionRefFieldKind> texts[] = {
        {&segment.derivationDelta, PropositionRefFieldKind::derivation},
        {&segment.outputDelta, PropositionRefFieldKind::output},
        {&segment.narrativeDelta, PropositionRefFieldKind::narrative},
    };
    for (const auto &[text, field] : texts)
        for (const auto &id : PropositionRefScanner::extractPropositionIdsFromDeltaJson(*text))
            refs.append(reference(id, field, PropositionRefSourceType::segmentEmbedRef));
}

QString refIdText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

}  // namespace

QString toString(PropositionRefFieldKind field) {
    const char *name = "linkMeta";
    switch (field) {
    case PropositionRefFieldKind::linkMeta:
        break;
    case PropositionRefFieldKind::matchClaim:
        name = "matchClaim";
        break;
    case PropositionRefFieldKind::derivation:
        name = "derivation";
        break;
    case PropositionRefFieldKind::output:
        name = "output";
        break;
    case PropositionRefFieldKind::narrative:
        name = "narrative";
        break;
    case PropositionRefFieldKind::summary:
        name = "summary";
        break;
    }
    return QStringLiteral("PropositionRefFieldKind.") + QLatin1String(name);
}

QString toString(PropositionRefSourceType source) {
    const char *name = "linkMeta";
    switch (source) {
    case PropositionRefSourceType::linkMeta:
        break;
    case PropositionRefSourceType::conditionRef:
        name = "conditionRef";
        break;
    case PropositionRefSourceType::segmentEmbedRef:
        name = "segmentEmbedRef";
        break;
    case PropositionRefSourceType::summaryEmbedRef:
        name = "summaryEmbedRef";
        break;
    }
    return QStringLiteral("PropositionRefSourceType.") + QLatin1String(name);
}

QString toString(const PropositionRef &ref) {
    return QStringLiteral("PropositionRef(propId=") + refIdText(ref.propositionId) +
           QStringLiteral(", stepKey=") + ref.stepKey + QStringLiteral(", segId=") +
           (ref.segmentId ? refIdText(*ref.segmentId) : QStringLiteral("null")) +
           QStringLiteral(", field=") + toString(ref.field) + QStringLiteral(", source=") +
           toString(ref.source) + QLatin1Char(')');
}

size_t qHash(const PropositionRef &ref, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ref.propositionId);
    seed = combine(seed, ref.stepKey);
    // An absent segment, path or index hashes apart from any present one.
    seed = combine(seed, ref.segmentId.has_value());
    if (ref.segmentId)
        seed = combine(seed, *ref.segmentId);
    seed = combine(seed, int(ref.field));
    seed = combine(seed, int(ref.source));
    seed = combine(seed, ref.stagePath.has_value());
    if (ref.stagePath)
        seed = combine(seed, qHashRange(ref.stagePath->cbegin(), ref.stagePath->cend()));
    seed = combine(seed, ref.evidenceIndex.has_value());
    if (ref.evidenceIndex)
        seed = combine(seed, *ref.evidenceIndex);
    return seed;
}

QList<PropositionRef>
PropositionRefScanner::scanFlowForProposition(const protocol::SolutionFlow &flow,
                                              const QUuid &propositionId) {
    QList<PropositionRef> matching;
    for (auto &ref : scanFlow(flow))
        if (ref.propositionId == propositionId)
            matching.append(std::move(ref));
    return matching;
}

QList<QUuid>
PropositionRefScanner::extractPropositionIdsFromDeltaJson(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    // Every embed is keyed "proposition", which JSON can spell otherwise only with \u escapes:
    // a text with neither holds none, and is not parsed.
    if (!text->contains(QLatin1String("proposition")) && !text->contains(QLatin1String("\\u")))
        return {};
    const auto json = parse(text->toStdString());
    const Json *ops = nullptr;
    if (json.is_array()) {
        ops = &json;
    } else if (json.is_object()) {
        const auto found = json.find("ops");
        if (found != json.end() && found->is_array())
            ops = &*found;
    }
    if (!ops)
        return {};
    QList<QUuid> ids;
    for (const auto &op : *ops) {
        if (!op.is_object())
            continue;
        const auto insert = op.find("insert");
        if (insert == op.end() || !insert->is_object())
            continue;
        const Json *entry = nullptr;
        Json opened;
        if (const auto direct = insert->find("proposition"); direct != insert->end()) {
            entry = &*direct;
        } else if (const auto custom = insert->find("custom"); custom != insert->end()) {
            // The custom envelope as an object, or as the JSON text of one (how the editors
            // store it).
            const Json *envelope = &*custom;
            if (custom->is_string()) {
                opened = parse(custom->get_ref<const std::string &>());
                envelope = &opened;
            }
            if (envelope->is_object())
                if (const auto inner = envelope->find("proposition"); inner != envelope->end())
                    entry = &*inner;
        }
        if (!entry)
            continue;
        if (const auto id = idFromEntry(*entry))
            ids.append(*id);
    }
    return ids;
}

QList<PropositionRef> PropositionRefScanner::scanFlow(const protocol::SolutionFlow &flow) {
    QHash<QString, QList<std::shared_ptr<protocol::SolutionSegment>>> groups;
    QStringList order;
    QSet<QString> listed;
    const auto summaries = flow.stepSummaries.value_or(QList<SummaryPtr>{});
    QHash<QString, SummaryPtr> firstSummary;
    for (const auto &summary : summaries) {
        if (!firstSummary.contains(summary->stepKey))
            firstSummary.insert(summary->stepKey, summary);
        if (!listed.contains(summary->stepKey)) {
            listed.insert(summary->stepKey);
            order.append(summary->stepKey);
        }
    }
    for (const auto &segment : flow.segments) {
        const auto key = effectiveStepKey(*segment);
        groups[key].append(segment);
        if (!listed.contains(key)) {
            listed.insert(key);
            order.append(key);
        }
    }
    QList<PropositionRef> refs;
    for (const auto &key : order) {
        for (const auto &segment : groups.value(key))
            addSegmentRefs(*segment, refs);
        const auto summary = firstSummary.value(key);
        if (!summary)
            continue;
        for (const auto &id : extractPropositionIdsFromDeltaJson(summary->summaryDelta)) {
            PropositionRef ref;
            ref.propositionId = id;
            ref.stepKey = summary->stepKey;
            ref.field = PropositionRefFieldKind::summary;
            ref.source = PropositionRefSourceType::summaryEmbedRef;
            refs.append(std::move(ref));
        }
    }
    return refs;
}

}  // namespace node_editing
