#include "services/node_editing/solution_flow_scope.h"

#include "lib/rich_text/json_text.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <string>

namespace node_editing {

QString solutionFlowScopeKey(const protocol::SolutionFlow &flow) {
    const std::string_view kind = protocol::enumName(flow.scopeKind);
    return QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())) +
           QStringLiteral("::") + flow.scopeRefId;
}

SolutionFlowList upsertSolutionFlowsByScope(const SolutionFlowList &existing,
                                            const SolutionFlowList &incoming) {
    SolutionFlowList ordered;
    QHash<QString, qsizetype> positionByKey;
    for (const auto &flow : existing) {
        if (!flow)
            continue;
        const QString key = solutionFlowScopeKey(*flow);
        auto copy = flow->copyWith({});
        if (const auto found = positionByKey.constFind(key); found != positionByKey.cend())
            ordered[*found] = std::move(copy);
        else {
            positionByKey.insert(key, ordered.size());
            ordered.append(std::move(copy));
        }
    }
    for (const auto &flow : incoming) {
        if (!flow)
            continue;
        const QString key = solutionFlowScopeKey(*flow);
        if (const auto found = positionByKey.constFind(key); found != positionByKey.cend())
            ordered[*found] = flow->copyWith({.id = ordered[*found]->id});
        else {
            positionByKey.insert(key, ordered.size());
            ordered.append(flow->copyWith({}));
        }
    }
    return ordered;
}

SolutionFlowPtr findSolutionFlowByScope(const SolutionFlowList &flows,
                                        protocol::SolutionFlowScopeKind kind,
                                        const QString &scopeRefId) {
    for (const auto &flow : flows)
        if (flow && flow->scopeKind == kind && flow->scopeRefId == scopeRefId)
            return flow;
    return nullptr;
}

std::optional<QString> resolveProblemFlowScopeRef(const protocol::Problem &problem) {
    if (problem.contentId)
        return problem.contentId->toString(QUuid::WithoutBraces);
    if (problem.content && problem.content->tempId) {
        const QString trimmed = problem.content->tempId->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

SolutionFlowList removeSolutionFlowScope(const SolutionFlowList &flows, const QString &scopeRefId) {
    SolutionFlowList kept;
    for (const auto &flow : flows) {
        if (!flow)
            continue;
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
            flow->scopeRefId == scopeRefId)
            continue;
        kept.append(flow->copyWith({}));
    }
    return kept;
}

QString normalizedScopeRef(const QString &scopeRefId) {
    const QString trimmed = scopeRefId.trimmed();
    const QUuid id = QUuid::fromString(trimmed);
    return id.isNull() ? trimmed : id.toString(QUuid::WithoutBraces);
}

SolutionFlowList renameProblemFlowScopes(const SolutionFlowList &flows,
                                         const ProblemScopeRenames &renames) {
    QSet<QString> held;
    for (const auto &flow : flows)
        if (flow && flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
            held.insert(normalizedScopeRef(flow->scopeRefId));
    SolutionFlowList renamed;
    for (const auto &flow : flows) {
        if (!flow)
            continue;
        auto copy = flow->copyWith({});
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem) {
            const QString scope = normalizedScopeRef(flow->scopeRefId);
            const auto found = renames.constFind(scope);
            if (found != renames.cend() && *found != scope) {
                if (held.contains(*found))
                    continue;
                held.insert(*found);
                copy->scopeRefId = *found;
            }
        }
        renamed.append(std::move(copy));
    }
    return renamed;
}

namespace {

// The flow block's embed type and its data's keys, as the block embed writes them.
constexpr const char *kFlowBlockType = "solution_flow";

// Shown the scope reference of one problem flow block; true when it changed it.
using ReferenceEdit = std::function<bool(std::string &reference)>;

// The block's data after `edit`; none when it is no problem block or `edit` left it as it was.
std::optional<delta::Json> editedBlockData(const delta::Json &data, const ReferenceEdit &edit) {
    std::optional<delta::Json> payload;
    if (data.is_string())
        payload = rich_text::parseJson(data.get<std::string>());
    else if (data.is_object())
        payload = data;
    if (!payload || !payload->is_object())
        return std::nullopt;
    const auto kind = payload->find("scopeKind");
    if (kind != payload->end() && kind->is_string() && kind->get<std::string>() == "section")
        return std::nullopt;
    const auto reference = payload->find("scopeRefId");
    if (reference == payload->end() || !reference->is_string())
        return std::nullopt;
    auto text = reference->get<std::string>();
    if (!edit(text))
        return std::nullopt;
    *reference = std::move(text);
    if (data.is_string())
        return delta::Json(rich_text::compactJson(*payload));
    return payload;
}

// Edits the block an insert value holds, in the envelope it came in; false when it holds none
// that changes.
bool editBlockInsert(delta::Json &insert, const ReferenceEdit &edit) {
    if (!insert.is_object() || insert.size() != 1)
        return false;
    auto entry = insert.begin();
    if (entry.key() == kFlowBlockType) {
        auto data = editedBlockData(entry.value(), edit);
        if (!data)
            return false;
        entry.value() = std::move(*data);
        return true;
    }
    if (entry.key() != "custom")
        return false;
    std::optional<delta::Json> inner;
    if (entry.value().is_string())
        inner = rich_text::parseJson(entry.value().get<std::string>());
    else
        inner = entry.value();
    if (!inner || !inner->is_object() || inner->size() != 1 ||
        inner->begin().key() != kFlowBlockType)
        return false;
    auto data = editedBlockData(inner->begin().value(), edit);
    if (!data)
        return false;
    inner->begin().value() = std::move(*data);
    if (entry.value().is_string())
        entry.value() = rich_text::compactJson(*inner);
    else
        entry.value() = std::move(*inner);
    return true;
}

// The document after `edit` of each problem flow block; none when no block changed or the text
// cannot be read.
std::optional<delta::Json> editedBlocks(const QString &deltaJson, const ReferenceEdit &edit) {
    if (!deltaJson.contains(QLatin1String(kFlowBlockType)))
        return std::nullopt;
    std::optional<delta::Json> document = rich_text::parseJson(deltaJson);
    if (!document)
        return std::nullopt;
    delta::Json *ops = document->is_array() ? &*document : nullptr;
    if (document->is_object())
        if (const auto found = document->find("ops"); found != document->end() && found->is_array())
            ops = &*found;
    if (!ops)
        return std::nullopt;
    bool changed = false;
    for (auto &op : *ops)
        if (op.is_object())
            if (const auto insert = op.find("insert"); insert != op.end())
                changed = editBlockInsert(*insert, edit) || changed;
    if (!changed)
        return std::nullopt;
    return document;
}

}  // namespace

std::optional<QString> renameFlowBlockScopes(const QString &deltaJson,
                                             const ProblemScopeRenames &renames) {
    if (renames.isEmpty())
        return std::nullopt;
    const auto document = editedBlocks(deltaJson, [&](std::string &reference) {
        const auto found = renames.constFind(normalizedScopeRef(QString::fromStdString(reference)));
        if (found == renames.cend())
            return false;
        reference = found->toStdString();
        return true;
    });
    if (!document)
        return std::nullopt;
    return QString::fromStdString(rich_text::compactJson(*document));
}

QSet<QString> problemFlowBlockScopes(const QString &deltaJson) {
    QSet<QString> scopes;
    editedBlocks(deltaJson, [&](std::string &reference) {
        scopes.insert(normalizedScopeRef(QString::fromStdString(reference)));
        return false;
    });
    return scopes;
}

}  // namespace node_editing
