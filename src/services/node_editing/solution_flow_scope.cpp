/*
 * Finds, merges, removes and renames solution flows by their scope, and renames the scopes named
 * by flow blocks inside Delta JSON. Functions that return a new flow list skip null flows and copy
 * the others, so the input records stay unchanged. Renaming compares normalized refs, while
 * lookup, merging and removal compare them exactly. Both the map-based rename and the scope
 * collector go through the callback form of renameFlowBlockScopes.
 */
#include "services/node_editing/solution_flow_scope.h"

#include "lib/rich_text/json_text.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <string>

namespace node_editing {

// The kind is part of the key, so equal refs under two kinds stay apart: a kind named "problem"
// with ref 42 gives "problem::42".
QString solutionFlowScopeKey(const protocol::SolutionFlow &flow) {
    const std::string_view kind = protocol::enumName(flow.scopeKind);
    return QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())) +
           QStringLiteral("::") + flow.scopeRefId;
}

// Existing flows keep their order, and new scopes go to the end. Existing A (id 1) and B merged
// with incoming A (id 9) and C give A with the incoming content but id 1, then B, then C. If
// `existing` repeats a scope, the later flow takes the earlier one's place.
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
        // Keeps the id already in the list, so the content is replaced but the flow remains the
        // same one.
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

// The content's id takes precedence over the temporary id; a blank temporary id counts as none.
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

// Drops flows of the problem kind only: one of another kind with the same ref stays.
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

// Brings the spellings of a UUID, with or without braces and in either case, to one lowercase form
// without braces. Text that is no UUID, and the null UUID, are merely trimmed.
QString normalizedScopeRef(const QString &scopeRefId) {
    const QString trimmed = scopeRefId.trimmed();
    const QUuid id = QUuid::fromString(trimmed);
    return id.isNull() ? trimmed : id.toString(QUuid::WithoutBraces);
}

QSet<QString> problemFlowBlockScopes(const QString &deltaJson) {
    QSet<QString> scopes;
    // Uses the rename as a visitor: answering none for each scope leaves the document alone, so
    // the result can be ignored.
    renameFlowBlockScopes(deltaJson, [&](const QString &scopeRefId) {
        scopes.insert(normalizedScopeRef(scopeRefId));
        return std::optional<QString>();
    });
    return scopes;
}

// Keys and targets in `renames` have to be normalized already, because they are compared with
// normalized scopes as they are.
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
            // A rename to itself must be let through here: its scope is already in `held`, and the
            // check below would drop the flow.
            if (found != renames.cend() && *found != scope) {
                // The target scope already has a flow, so this one is left out: with flows for t
                // and x, renaming t to x keeps just x's own.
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

// The block's data with its scope renamed; none when it names no renamed problem scope.
std::optional<delta::Json> renamedBlockData(const delta::Json &data,
                                            const FlowBlockScopeRename &rename) {
    // The data is either an object or JSON text of one, and the result goes back in the same form.
    std::optional<delta::Json> payload;
    if (data.is_string())
        payload = rich_text::parseJson(data.get<std::string>());
    else if (data.is_object())
        payload = data;
    if (!payload || !payload->is_object())
        return std::nullopt;
    // Only an explicit "section" is passed over; a block with no kind or another one is treated as
    // a problem's.
    const auto kind = payload->find("scopeKind");
    if (kind != payload->end() && kind->is_string() && kind->get<std::string>() == "section")
        return std::nullopt;
    const auto reference = payload->find("scopeRefId");
    if (reference == payload->end() || !reference->is_string())
        return std::nullopt;
    const std::optional<QString> renamed =
        rename(QString::fromStdString(reference->get<std::string>()));
    if (!renamed)
        return std::nullopt;
    *reference = renamed->toStdString();
    if (data.is_string())
        return delta::Json(rich_text::compactJson(*payload));
    return payload;
}

// Renames the block an insert value holds, in the envelope it came in; false when it holds none
// that changes.
bool renameBlockInsert(delta::Json &insert, const FlowBlockScopeRename &rename) {
    // Plain text inserts are strings and end here; an embed is an object with exactly one key.
    if (!insert.is_object() || insert.size() != 1)
        return false;
    auto entry = insert.begin();
    if (entry.key() == kFlowBlockType) {
        auto data = renamedBlockData(entry.value(), rename);
        if (!data)
            return false;
        entry.value() = std::move(*data);
        return true;
    }
    if (entry.key() != "custom")
        return false;
    // A custom embed wraps the block once more, again as an object or as JSON text.
    std::optional<delta::Json> inner;
    if (entry.value().is_string())
        inner = rich_text::parseJson(entry.value().get<std::string>());
    else
        inner = entry.value();
    if (!inner || !inner->is_object() || inner->size() != 1 ||
        inner->begin().key() != kFlowBlockType)
        return false;
    auto data = renamedBlockData(inner->begin().value(), rename);
    if (!data)
        return false;
    inner->begin().value() = std::move(*data);
    if (entry.value().is_string())
        entry.value() = rich_text::compactJson(*inner);
    else
        entry.value() = std::move(*inner);
    return true;
}

}  // namespace

// Without renames the text is not even parsed. Refs found in blocks are normalized before the
// lookup.
std::optional<QString> renameFlowBlockScopes(const QString &deltaJson,
                                             const ProblemScopeRenames &renames) {
    if (renames.isEmpty())
        return std::nullopt;
    return renameFlowBlockScopes(deltaJson, [&](const QString &scopeRefId) {
        const auto found = renames.constFind(normalizedScopeRef(scopeRefId));
        return found == renames.cend() ? std::nullopt : std::optional<QString>(*found);
    });
}

std::optional<QString> renameFlowBlockScopes(const QString &deltaJson,
                                             const FlowBlockScopeRename &rename) {
    // A cheap text search spares documents without a flow block the parsing.
    if (!deltaJson.contains(QLatin1String(kFlowBlockType)))
        return std::nullopt;
    std::optional<delta::Json> document = rich_text::parseJson(deltaJson);
    if (!document)
        return std::nullopt;
    // Accepts a bare array of operations as well as an object holding them under "ops".
    delta::Json *ops = document->is_array() ? &*document : nullptr;
    if (document->is_object())
        if (const auto found = document->find("ops"); found != document->end() && found->is_array())
            ops = &*found;
    if (!ops)
        return std::nullopt;
    bool changed = false;
    // The call stands left of the `||` so that it runs for each insert; the other way round, the
    // first renamed block would keep the later ones from being visited.
    for (auto &op : *ops)
        if (op.is_object())
            if (const auto insert = op.find("insert"); insert != op.end())
                changed = renameBlockInsert(*insert, rename) || changed;
    // None tells the caller that the text it has still stands, with no rewritten copy to store.
    if (!changed)
        return std::nullopt;
    return QString::fromStdString(rich_text::compactJson(*document));
}

}  // namespace node_editing
