#include "services/node_editing/solution_flow_scope.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"

#include <QHash>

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

}  // namespace node_editing
