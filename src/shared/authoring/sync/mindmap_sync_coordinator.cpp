#include "shared/authoring/sync/mindmap_sync_coordinator.h"

#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/value_codec.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/editing/mindmap_tree_service.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/problem_node_ref_service.h"
#include "shared/authoring/model/edit_mindmap_exceptions.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/problem_id_mapping.h"

#include <QStringList>

namespace authoring {

namespace {

using protocol::ServerNode;
using NodeList = QList<std::shared_ptr<ServerNode>>;

const EditSpectrumPtr &requiredEditSpectrum(state::Ref &ref) {
    const auto &loaded = ref.read(editMindmapInitProvider);
    if (!loaded.hasValue() || !*loaded.value())
        throw state::StateError("编辑快照尚未初始化，无法执行同步");
    return *loaded.value();
}

std::optional<std::int64_t> spectrumIdOf(const EditMindmapState &state,
                                         const protocol::EditSpectrum &loaded) {
    if (const auto spectrum = state.spectrumSource(); spectrum && spectrum->id)
        return spectrum->id;
    if (loaded.spectrum && loaded.spectrum->id)
        return loaded.spectrum->id;
    return loaded.spectrumId;
}

std::optional<std::int64_t> baselineVersionOf(const EditMindmapState &state,
                                              const protocol::EditSpectrum &loaded) {
    if (const auto spectrum = state.spectrumSource(); spectrum && spectrum->spectrumVersion)
        return spectrum->spectrumVersion;
    if (loaded.spectrum)
        return loaded.spectrum->spectrumVersion;
    return std::nullopt;
}

template <class T>
QList<std::shared_ptr<T>> copies(const QList<std::shared_ptr<T>> &items) {
    QList<std::shared_ptr<T>> result;
    result.reserve(items.size());
    for (const auto &item : items)
        result.append(std::make_shared<T>(*item));
    return result;
}

// Replaces, in every problem node, the problems `replace` gives a new one for (null: keep);
// nodes whose problems all stay are left shared.
template <class Replace>
void replaceProblems(NodeList &nodes, Replace replace) {
    for (auto &node : nodes) {
        if (node->kind == protocol::ServerNodeKind::section || node->problems.isEmpty())
            continue;
        bool changed = false;
        QList<std::shared_ptr<protocol::Problem>> problems;
        for (const auto &problem : node->problems) {
            if (auto replaced = replace(*problem)) {
                problems.append(std::move(replaced));
                changed = true;
            } else {
                problems.append(problem);
            }
        }
        if (changed) {
            auto copy = std::make_shared<ServerNode>(*node);
            copy->problems = std::move(problems);
            node = std::move(copy);
        }
    }
}

// The problem with its content stored under `id`: the content (when loaded) takes the id and
// drops its temporary one. The previous content id is the caller's to set.
std::shared_ptr<protocol::Problem> withStoredContent(const protocol::Problem &problem,
                                                     const QUuid &id) {
    auto replaced = std::make_shared<protocol::Problem>();
    replaced->name = problem.name;
    if (problem.content) {
        auto content = std::make_shared<protocol::ProblemContent>(*problem.content);
        content->id = id;
        content->tempId = std::nullopt;
        replaced->content = std::move(content);
    }
    replaced->contentId = id;
    replaced->needUpdate = problem.needUpdate;
    return replaced;
}

// The problem scopes the reply renamed: each temporary id and each content id given a new
// version, with the id that now stands for it.
node_editing::ProblemScopeRenames syncScopeRenames(const QHash<QString, QUuid> &problemMap,
                                                   const QHash<QUuid, QUuid> &versionMap) {
    node_editing::ProblemScopeRenames renames;
    for (auto at = problemMap.cbegin(); at != problemMap.cend(); ++at)
        if (!at.key().trimmed().isEmpty())
            renames.insert(node_editing::normalizedScopeRef(at.key()),
                           at.value().toString(QUuid::WithoutBraces));
    for (auto at = versionMap.cbegin(); at != versionMap.cend(); ++at)
        renames.insert(at.key().toString(QUuid::WithoutBraces),
                       at.value().toString(QUuid::WithoutBraces));
    return renames;
}

// Points the flow blocks of statements, answers and section bodies at the renamed scopes. The
// rename is the sync's own, not an edit: the server moves its blocks with the ids it gives, and
// sending the renamed text back would make a new version whose id renames the block again, sync
// after sync.
void renameFlowBlocksOfNodes(NodeList &nodes, const node_editing::ProblemScopeRenames &renames) {
    if (renames.isEmpty())
        return;
    for (auto &node : nodes) {
        std::shared_ptr<ServerNode> copy;
        if (node->introBody)
            if (auto body = node_editing::renameFlowBlockScopes(*node->introBody, renames)) {
                copy = std::make_shared<ServerNode>(*node);
                copy->introBody = std::move(*body);
            }
        if (node->kind != protocol::ServerNodeKind::section) {
            for (qsizetype at = 0; at < node->problems.size(); ++at) {
                const auto &problem = node->problems[at];
                if (!problem || !problem->content)
                    continue;
                auto statement =
                    node_editing::renameFlowBlockScopes(problem->content->content, renames);
                auto answer =
                    node_editing::renameFlowBlockScopes(problem->content->answer, renames);
                if (!statement && !answer)
                    continue;
                auto content = std::make_shared<protocol::ProblemContent>(*problem->content);
                if (statement)
                    content->content = std::move(*statement);
                if (answer)
                    content->answer = std::move(*answer);
                auto changed = std::make_shared<protocol::Problem>(*problem);
                changed->content = std::move(content);
                if (!copy)
                    copy = std::make_shared<ServerNode>(*node);
                copy->problems[at] = std::move(changed);
            }
        }
        if (copy)
            node = std::move(copy);
    }
}

}  // namespace

MindmapSyncCoordinator::MindmapSyncCoordinator(state::Ref &ref)
    : ref_(ref) {}

namespace {

// The key a content is sent under: "id-" and the content id, else "temp-" and the temporary id;
// empty for neither.
QString sentContentKey(const protocol::Problem &problem) {
    if (problem.contentId)
        return QStringLiteral("id-") + problem.contentId->toString(QUuid::WithoutBraces);
    if (problem.content && problem.content->tempId && !problem.content->tempId->isEmpty())
        return QStringLiteral("temp-") + *problem.content->tempId;
    return {};
}

// The contents a sync sends, in order, under their keys: each key once, the first problem's.
QList<std::pair<QString, std::shared_ptr<protocol::ProblemContent>>>
dirtyContentsByKey(const NodeList &nodes) {
    QList<std::pair<QString, std::shared_ptr<protocol::ProblemContent>>> contents;
    QSet<QString> seen;
    for (const auto &node : nodes) {
        if (node->kind == protocol::ServerNodeKind::section || node->problems.isEmpty())
            continue;
        for (const auto &problem : node->problems) {
            if (!problem->content || (problem->contentId && !problem->needUpdate))
                continue;
            const QString key = sentContentKey(*problem);
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            contents.append({key, problem->content});
        }
    }
    return contents;
}

// The problems whose text the server has now taken no longer wait for a sync, or every later
// sync would send them again. One that shares its key with the content sent but holds another
// text was not taken, and goes on waiting.
void markSentContentsStored(NodeList &nodes) {
    QHash<QString, std::shared_ptr<protocol::ProblemContent>> sent;
    for (auto &[key, content] : dirtyContentsByKey(nodes))
        sent.insert(key, std::move(content));
    if (sent.isEmpty())
        return;
    replaceProblems(
        nodes, [&](const protocol::Problem &problem) -> std::shared_ptr<protocol::Problem> {
            if (!problem.needUpdate || !problem.content)
                return nullptr;
            const auto taken = sent.value(sentContentKey(problem));
            if (!taken ||
                (taken != problem.content && (taken->content != problem.content->content ||
                                              taken->answer != problem.content->answer)))
                return nullptr;
            auto stored = std::make_shared<protocol::Problem>(problem);
            stored->needUpdate = false;
            return stored;
        });
}

}  // namespace

QList<std::shared_ptr<protocol::ProblemContent>>
detail::collectDirtyProblemContents(const NodeList &nodes) {
    QList<std::shared_ptr<protocol::ProblemContent>> contents;
    for (auto &entry : dirtyContentsByKey(nodes))
        contents.append(std::move(entry.second));
    return contents;
}

SyncSnapshotPlan MindmapSyncCoordinator::buildSnapshot(const EditMindmapState &state) const {
    const auto &loaded = requiredEditSpectrum(ref_);
    if (!loaded->id)
        throw state::StateError("EditSpectrum.id is null");
    const History &entry = state.history();

    auto snapshot = std::make_shared<protocol::EditSpectrumSnapshot>();
    snapshot->editSpectrumId = *loaded->id;
    snapshot->clientSpectrumVersion = baselineVersionOf(state, *loaded);
    snapshot->editorSessionId = ref_.read(editMindmapSessionIdProvider);
    for (const auto &node : entry.nodes)
        snapshot->nodes.append(std::make_shared<ServerNode>(*node));
    snapshot->rootNodeOrder = entry.rootOrder;
    snapshot->pastedNodes = ref_.read(pasteBoardProvider).nodeIds;
    snapshot->removedNodes = entry.removedNodeIds.to<QList<QUuid>>();
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    for (const auto &flow : entry.solutionFlows)
        flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    snapshot->solutionFlows = std::move(flows);
    snapshot->removedProblemContentIds = entry.removedProblemContentIds.to<QList<QUuid>>();
    snapshot->newProblemContents = detail::collectDirtyProblemContents(snapshot->nodes);
    for (const auto &ref : entry.problemContentNodeRefs)
        snapshot->problemContentNodeRef.append(
            std::const_pointer_cast<protocol::ProblemContentNodeRef>(ref));

    SyncSnapshotPlan plan;
    for (const QUuid &id : entry.dirtyNodeIds)
        plan.releasedNodeIds.insert(id);
    QSet<QUuid> sentIds;
    for (const auto &node : snapshot->nodes) {
        sentIds.insert(node->id);
        if (node->kind != protocol::ServerNodeKind::problem)
            continue;
        for (const auto &problem : node->problems)
            if (!problem->contentId) {
                plan.releasedNodeIds.insert(node->id);
                break;
            }
    }
    const auto &pending = ref_.read(node_editing::pendingMediaProvider);
    if (!pending.empty())
        for (const auto &upload : pending.values())
            if (upload.isSectionMedia() && sentIds.contains(upload.nodeId))
                plan.releasedNodeIds.insert(upload.nodeId);
    plan.snapshot = std::move(snapshot);
    return plan;
}

void MindmapSyncCoordinator::_applyProblemMappings(NodeList &nodes,
                                                   const QHash<QString, QUuid> &problemMap) {
    if (problemMap.isEmpty())
        return;
    replaceProblems(nodes,
                    [&](const protocol::Problem &problem) -> std::shared_ptr<protocol::Problem> {
                        const auto &content = problem.content;
                        if (!content || !content->tempId || !problemMap.contains(*content->tempId))
                            return nullptr;
                        const QUuid mapped = problemMap.value(*content->tempId);
                        auto replaced = withStoredContent(problem, mapped);
                        replaced->previousContentId = problem.previousContentId;
                        return replaced;
                    });
}

void MindmapSyncCoordinator::_applyVersionMappings(NodeList &nodes,
                                                   const QHash<QUuid, QUuid> &versionMap) {
    if (versionMap.isEmpty())
        return;
    replaceProblems(
        nodes, [&](const protocol::Problem &problem) -> std::shared_ptr<protocol::Problem> {
            if (!problem.contentId || !versionMap.contains(*problem.contentId))
                return nullptr;
            auto replaced = withStoredContent(problem, versionMap.value(*problem.contentId));
            replaced->previousContentId = problem.contentId;
            return replaced;
        });
}

QCoro::Task<MindmapSyncOutcome> MindmapSyncCoordinator::sync(EditMindmapState state) {
    const EditSpectrumPtr loaded = requiredEditSpectrum(ref_);
    const std::shared_ptr<protocol::Client> client = ref_.read(app::clientProvider);

    // 1. The server must still hold the version this editor started from.
    const auto spectrumId = spectrumIdOf(state, *loaded);
    const auto baseline = baselineVersionOf(state, *loaded);
    if (spectrumId && baseline) {
        const std::int64_t serverVersion =
            co_await client->spectrum.getEditSpectrumVersion(*spectrumId);
        if (serverVersion != *baseline)
            throw MindmapSyncStaleSnapshot(serverVersion);
    }

    // 2–5. The snapshot, from the state as passed in and the board and media as they are now.
    SyncSnapshotPlan plan = buildSnapshot(state);
    const QList<QUuid> pastedIds = plan.snapshot->pastedNodes;
    const std::shared_ptr<protocol::SyncResult> reply = co_await client->node.sync(plan.snapshot);
    if (!reply)
        throw state::StateError("同步失败：服务端未返回结果");

    // 6. Classify.
    if (reply->errorCode) {
        switch (*reply->errorCode) {
        case protocol::SyncErrorCode::insufficientBalance:
            throw MindmapSyncInsufficientBalance(int(reply->requiredPoints.value_or(0)));
        case protocol::SyncErrorCode::staleSnapshot:
            throw MindmapSyncStaleSnapshot(reply->spectrumVersion);
        case protocol::SyncErrorCode::invalidTagFormat:
            throw MindmapSyncInvalidTagFormat::instance();
        default:
            throw state::StateError(
                (QStringLiteral("同步失败：") + protocol::enumText(*reply->errorCode))
                    .toStdString());
        }
    }
    if (!reply->solutionFlows || !reply->violationMarkers)
        throw state::StateError(
            QStringLiteral("同步协议版本不匹配：服务端未返回 solutionFlows/violationMarkers，"
                           "请升级服务端后重试")
                .toStdString());

    // 7. Apply.
    QHash<QString, QUuid> embedMap;
    QStringList sample;
    for (const auto &upload : reply->pendingUploads) {
        embedMap.insert(upload->embedUuid, upload->problemId);
        if (sample.size() < 5)
            sample.append(upload->embedUuid);
    }
    app::logLine(
        QStringLiteral("[sync] pendingUploads count=%1").arg(reply->pendingUploads.size()));
    if (!reply->pendingUploads.isEmpty())
        app::logLine(QStringLiteral("[sync] pendingUploads sample=") +
                     sample.join(QLatin1Char(',')));

    QHash<QString, QUuid> problemMap;
    for (const auto &link : reply->problemMappings)
        problemMap.insert(link->tempId, link->problemId);

    QHash<QUuid, QUuid> versionMap;
    for (const auto &link : reply->versionMappings) {
        const QUuid oldId(link->tempId.toLower());
        if (oldId.isNull()) {
            const auto error = std::make_exception_ptr(state::StateError(
                ("Unreadable version mapping id: " + link->tempId).toStdString()));
            app::ErrorHandler::handle(error, std::nullopt,
                                      QStringLiteral("MindmapSyncCoordinator.versionMappings"),
                                      nullptr, app::ErrorDisplayMode::silent);
            continue;
        }
        versionMap.insert(oldId, link->problemId);
    }

    NodeList nodes = plan.snapshot->nodes;
    markSentContentsStored(nodes);
    auto &mapping = ref_.notifier(problemIdMappingProvider);
    if (problemMap.isEmpty()) {
        mapping.clear();
    } else {
        _applyProblemMappings(nodes, problemMap);
        mapping.replace(problemMap);
    }
    _applyVersionMappings(nodes, versionMap);
    // Whatever names a problem's flow by an id the reply replaced follows it at once: the flow's
    // scope and the blocks that show it. Readers look a flow up by the problem's content id and
    // by the block's own key; a key left on the old id loses the flow for every one of them.
    const node_editing::ProblemScopeRenames renames = syncScopeRenames(problemMap, versionMap);
    renameFlowBlocksOfNodes(nodes, renames);

    auto &pendingMedia = ref_.notifier(node_editing::pendingMediaProvider);
    pendingMedia.markSyncCompleted(embedMap, plan.releasedNodeIds);
    app::logLine(
        QStringLiteral("[sync] readyForUpload=%1").arg(pendingMedia.readyForUpload().size()));

    // The ids sent, then whatever was copied onto the board while the sync ran: a node copied
    // during the sync still pastes. The reply rewrites problem content ids only, never node ids,
    // so the board's ids stand as they are.
    auto &board = ref_.notifier(pasteBoardProvider);
    QList<QUuid> boardIds = pastedIds;
    for (const QUuid &id : board.state().nodeIds)
        if (!pastedIds.contains(id))
            boardIds.append(id);
    board.overwritePasteBoard(boardIds);

    const History &entry = state.history();
    static const MindmapTreeService treeService;
    static const ProblemNodeRefService refService;
    const RootOrder rootOrder = treeService.sanitizeRootOrder(
        NodeSequence::fromNodes(nodes), entry.rootOrder, !entry.rootOrderAuthoritative);
    const NodeRefList refs =
        refService.applyRefParentIdMappings(entry.problemContentNodeRefs, problemMap, versionMap);

    MindmapSyncOutcome outcome;
    outcome.nodes = std::move(nodes);
    outcome.rootOrder = rootOrder;
    outcome.removedNodeIds = plan.snapshot->removedNodes;
    outcome.rootOrderAuthoritative = entry.rootOrderAuthoritative || !rootOrder.isEmpty();
    for (const auto &ref : refs)
        outcome.problemContentNodeRefs.append(
            std::make_shared<protocol::ProblemContentNodeRef>(*ref));
    outcome.solutionFlows = node_editing::renameProblemFlowScopes(*reply->solutionFlows, renames);
    outcome.violationMarkers = copies(*reply->violationMarkers);
    outcome.spectrumVersion = reply->spectrumVersion;
    outcome.syncedIds = {problemMap, versionMap};
    co_return outcome;
}

}  // namespace authoring
