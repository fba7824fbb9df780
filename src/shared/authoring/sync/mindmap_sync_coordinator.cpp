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
#include "services/core/errors/error_text.h"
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
using ContentPtr = std::shared_ptr<protocol::ProblemContent>;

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

// The problem scopes a content's texts show the flows of.
QSet<QString> flowScopesShownBy(const protocol::ProblemContent &content) {
    return node_editing::problemFlowBlockScopes(content.content) +
           node_editing::problemFlowBlockScopes(content.answer);
}

// The content with the flow blocks of its texts pointed at the renamed scopes; none when no
// block changed.
std::shared_ptr<protocol::ProblemContent>
withBlocksRenamed(const protocol::ProblemContent &content,
                  const node_editing::ProblemScopeRenames &renames) {
    auto renamed = std::make_shared<protocol::ProblemContent>(content);
    return node_editing::renameFlowBlocksOf(*renamed, renames) ? renamed : nullptr;
}

// Whether the content of `own` shows another problem's flow under a scope the renames replace:
// its server copy then names an id the server no longer holds that flow under.
bool showsAnotherRenamedScope(const protocol::ProblemContent &content, const QUuid &own,
                              const node_editing::ProblemScopeRenames &renames) {
    const QString ownScope = own.toString(QUuid::WithoutBraces);
    for (const QString &scope : flowScopesShownBy(content))
        if (renames.contains(scope) && renames.value(scope) != ownScope)
            return true;
    return false;
}

// The texts whose server copy lags behind the map's after a rename: contents by their id, and
// whether a node's body is among them.
struct TextsBehind {
    QSet<QUuid> contents;
    bool bodies = false;
};

// Points the flow blocks of statements, answers and bodies at the renamed scopes, and says
// whose server copy now lags. A content's blocks of its own flow are the sync's own rename,
// not an edit: the server moves them with the id it gives, and sending them back would make a
// new version whose id renames them again, sync after sync. A block of another problem's flow
// the server may keep as sent, so that content has to go once more.
TextsBehind renameFlowBlocksOfNodes(NodeList &nodes,
                                    const node_editing::ProblemScopeRenames &renames) {
    TextsBehind lag;
    if (renames.isEmpty())
        return lag;
    for (auto &node : nodes) {
        std::shared_ptr<ServerNode> copy;
        if (node->introBody)
            if (auto body = node_editing::renameFlowBlockScopes(*node->introBody, renames)) {
                copy = std::make_shared<ServerNode>(*node);
                copy->introBody = std::move(*body);
                lag.bodies = true;
            }
        if (node->kind != protocol::ServerNodeKind::section) {
            for (qsizetype at = 0; at < node->problems.size(); ++at) {
                const auto &problem = node->problems[at];
                if (!problem || !problem->content)
                    continue;
                auto content = withBlocksRenamed(*problem->content, renames);
                if (!content)
                    continue;
                if (problem->contentId &&
                    showsAnotherRenamedScope(*problem->content, *problem->contentId, renames))
                    lag.contents.insert(*problem->contentId);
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
    return lag;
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

// Ends the sync on a reply that refuses it or lacks what a successful one carries; nothing of
// it is applied.
void throwIfRefused(const protocol::SyncResult *reply) {
    if (!reply)
        throw state::StateError("同步失败：服务端未返回结果");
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
}

QString contentIdText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// A flow's scope as replies and snapshots are compared by: its kind and its normalised reference.
QString comparedScopeKey(protocol::SolutionFlowScopeKind kind, const QString &scopeRefId) {
    return (kind == protocol::SolutionFlowScopeKind::section ? QStringLiteral("section::")
                                                             : QStringLiteral("problem::")) +
           node_editing::normalizedScopeRef(scopeRefId);
}

// Why a successful reply cannot be applied without losing a problem or a flow; none when it
// can. Each id the reply replaces must get one new id that nothing else holds or gets, and
// every flow with steps sent for a scope still in the map must come back, under its scope or
// the one the reply gave it.
std::optional<QString> contradictionIn(const protocol::EditSpectrumSnapshot &sent,
                                       const protocol::SyncResult &reply) {
    QSet<QString> held;
    QSet<QString> scopesInMap;
    for (const auto &node : sent.nodes) {
        scopesInMap.insert(
            comparedScopeKey(protocol::SolutionFlowScopeKind::section, contentIdText(node->id)));
        for (const auto &problem : node->problems) {
            if (problem->contentId)
                held.insert(contentIdText(*problem->contentId));
            if (problem->content && problem->content->tempId &&
                !problem->content->tempId->trimmed().isEmpty())
                held.insert(node_editing::normalizedScopeRef(*problem->content->tempId));
            if (node->kind == protocol::ServerNodeKind::section)
                continue;
            if (const auto scope = node_editing::resolveProblemFlowScopeRef(*problem))
                scopesInMap.insert(
                    comparedScopeKey(protocol::SolutionFlowScopeKind::problem, *scope));
        }
    }
    for (const QUuid &removed : sent.removedProblemContentIds)
        held.insert(contentIdText(removed));

    QHash<QString, QString> targetOf;
    QHash<QString, QString> sourceOf;
    const auto take = [&](const QString &from, const QUuid &to) -> std::optional<QString> {
        const QString source = node_editing::normalizedScopeRef(from);
        const QString target = contentIdText(to);
        if (source.isEmpty() || source == target)
            return std::nullopt;
        if (const auto found = targetOf.constFind(source); found != targetOf.cend())
            return *found == target
                       ? std::nullopt
                       : std::optional<QString>(QStringLiteral("一个题目得到两个编号"));
        if (sourceOf.contains(target))
            return QStringLiteral("两个题目得到同一编号");
        if (held.contains(target))
            return QStringLiteral("新编号与已有题目相同");
        targetOf.insert(source, target);
        sourceOf.insert(target, source);
        return std::nullopt;
    };
    for (const auto &link : reply.problemMappings)
        if (auto why = take(link->tempId, link->problemId))
            return why;
    for (const auto &link : reply.versionMappings)
        if (const QUuid old(link->tempId.toLower()); !old.isNull())
            if (auto why = take(contentIdText(old), link->problemId))
                return why;
    for (auto at = sourceOf.cbegin(); at != sourceOf.cend(); ++at)
        if (targetOf.contains(at.key()))
            return QStringLiteral("新编号又被替换");

    QSet<QString> returned;
    for (const auto &flow : *reply.solutionFlows)
        returned.insert(comparedScopeKey(flow->scopeKind, flow->scopeRefId));
    for (const auto &flow : sent.solutionFlows.value_or(node_editing::SolutionFlowList{})) {
        const QString key = comparedScopeKey(flow->scopeKind, flow->scopeRefId);
        if (flow->segments.isEmpty() || !scopesInMap.contains(key) || returned.contains(key))
            continue;
        const auto renamed = targetOf.constFind(node_editing::normalizedScopeRef(flow->scopeRefId));
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
            renamed != targetOf.cend() &&
            returned.contains(comparedScopeKey(flow->scopeKind, *renamed)))
            continue;
        return QStringLiteral("缺少仍在题谱中的逻辑脉络");
    }
    return std::nullopt;
}

// The problems, by content id, whose texts the map holds as the server does not: they go with
// the next sync.
void markWaitingForNextSync(NodeList &nodes, const QSet<QUuid> &ids) {
    if (ids.isEmpty())
        return;
    replaceProblems(
        nodes, [&](const protocol::Problem &problem) -> std::shared_ptr<protocol::Problem> {
            if (!problem.contentId || !ids.contains(*problem.contentId) || problem.needUpdate)
                return nullptr;
            auto waiting = std::make_shared<protocol::Problem>(problem);
            waiting->needUpdate = true;
            return waiting;
        });
}

// The first content of each id among `ids`, in the map's order, as it is sent under its id.
QList<std::shared_ptr<protocol::ProblemContent>> contentsToSendAgain(const NodeList &nodes,
                                                                     const QSet<QUuid> &ids) {
    QList<std::shared_ptr<protocol::ProblemContent>> contents;
    QSet<QUuid> seen;
    for (const auto &node : nodes) {
        if (node->kind == protocol::ServerNodeKind::section)
            continue;
        for (const auto &problem : node->problems) {
            if (!problem->contentId || !problem->content || !ids.contains(*problem->contentId) ||
                seen.contains(*problem->contentId))
                continue;
            seen.insert(*problem->contentId);
            auto content = std::make_shared<protocol::ProblemContent>(*problem->content);
            content->id = problem->contentId;
            content->tempId = std::nullopt;
            contents.append(std::move(content));
        }
    }
    return contents;
}

// A text the sync may send again, by its content id, with the problem scopes it shows besides
// its own.
struct ShownScopes {
    QUuid id;
    QSet<QString> scopes;
};

// The texts the map holds, in its order, each content once; then those it does not hold that
// the sync fetched (`apart`).
QList<ShownScopes> shownScopesOfTexts(const NodeList &nodes,
                                      const QHash<QUuid, ContentPtr> &apart) {
    QList<ShownScopes> texts;
    QSet<QUuid> seen;
    const auto add = [&](const QUuid &id, const protocol::ProblemContent &content) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        QSet<QString> scopes = flowScopesShownBy(content);
        scopes.remove(contentIdText(id));
        texts.append({id, std::move(scopes)});
    };
    for (const auto &node : nodes) {
        if (node->kind == protocol::ServerNodeKind::section)
            continue;
        for (const auto &problem : node->problems)
            if (problem->contentId && problem->content)
                add(*problem->contentId, *problem->content);
    }
    for (auto at = apart.cbegin(); at != apart.cend(); ++at)
        add(at.key(), **at);
    return texts;
}

// Which of the waiting texts go next. A text that shows the flow of one still to go, or of one
// that will lag once such a one goes (through the flows the texts show, however far), would
// name an id a later reply replaces: it waits. A text sent again keeps its id, and ends such a
// chain. Where every waiting text waits, round a ring, the first on a ring goes alone, and stays
// showing a flow one version behind; the texts that show the ring's go after its last.
QSet<QUuid> nextToSend(const QList<ShownScopes> &texts, const QSet<QUuid> &waiting,
                       const QSet<QUuid> &sentAgain) {
    QSet<QString> unsettled;
    for (const QUuid &id : waiting)
        unsettled.insert(contentIdText(id));
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &text : texts)
            if (!sentAgain.contains(text.id) && !unsettled.contains(contentIdText(text.id)) &&
                text.scopes.intersects(unsettled)) {
                unsettled.insert(contentIdText(text.id));
                grew = true;
            }
    }
    QSet<QUuid> ready;
    for (const auto &text : texts)
        if (waiting.contains(text.id) && !text.scopes.intersects(unsettled))
            ready.insert(text.id);
    if (!ready.isEmpty())
        return ready;

    QHash<QString, const QSet<QString> *> scopesOf;
    for (const auto &text : texts)
        if (unsettled.contains(contentIdText(text.id)))
            scopesOf.insert(contentIdText(text.id), &text.scopes);
    const auto onARing = [&](const ShownScopes &start) {
        const QString own = contentIdText(start.id);
        QStringList queue = start.scopes.values();
        QSet<QString> seen;
        while (!queue.isEmpty()) {
            const QString next = queue.takeLast();
            if (next == own)
                return true;
            const auto scopes = scopesOf.value(next);
            if (!scopes || seen.contains(next))
                continue;
            seen.insert(next);
            queue.append(scopes->values());
        }
        return false;
    };
    for (const auto &text : texts)
        if (waiting.contains(text.id) && onARing(text))
            return {text.id};
    // Not reached: a waiting text that waits leads to a ring. Still, one goes.
    for (const auto &text : texts)
        if (waiting.contains(text.id))
            return {text.id};
    return {};
}

// Ids as a reply's version mappings left them.
QSet<QUuid> followingVersions(const QSet<QUuid> &ids, const QHash<QUuid, QUuid> &versionMap) {
    QSet<QUuid> moved;
    for (const QUuid &id : ids)
        moved.insert(versionMap.value(id, id));
    return moved;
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

struct MindmapSyncCoordinator::ReplyMaps {
    QHash<QString, QUuid> problemMap;
    QHash<QUuid, QUuid> versionMap;
    QHash<QString, QUuid> embedMap;

    explicit ReplyMaps(const protocol::SyncResult &reply) {
        QStringList sample;
        for (const auto &upload : reply.pendingUploads) {
            embedMap.insert(upload->embedUuid, upload->problemId);
            if (sample.size() < 5)
                sample.append(upload->embedUuid);
        }
        app::logLine(
            QStringLiteral("[sync] pendingUploads count=%1").arg(reply.pendingUploads.size()));
        if (!reply.pendingUploads.isEmpty())
            app::logLine(QStringLiteral("[sync] pendingUploads sample=") +
                         sample.join(QLatin1Char(',')));
        for (const auto &link : reply.problemMappings)
            problemMap.insert(link->tempId, link->problemId);
        for (const auto &link : reply.versionMappings) {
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
    }
};

// The map as the server holds it after each reply of one sync, and what the replies gave.
struct MindmapSyncCoordinator::SyncedCopy {
    NodeList nodes;
    node_editing::SolutionFlowList flows;
    NodeRefList refs;
    ViolationMarkers markers;
    std::int64_t spectrumVersion = 0;
    // Each temporary id with the id its content has now, through later versions too.
    QHash<QString, QUuid> problemIds;
    // Each content id a reply replaced with the id its content has now.
    QHash<QUuid, QUuid> versionIds;
    QHash<QString, QUuid> embedIds;
    // The scopes the last reply renamed, and what it left behind on the server.
    node_editing::ProblemScopeRenames renamed;
    TextsBehind behind;
    // The texts of the map's problems that it holds none for, fetched once a reply renamed a
    // scope, by content id; those that came to show a renamed scope moved into the map.
    QHash<QUuid, ContentPtr> textsApart;
    bool textsApartFetched = false;
    // Why sending again stopped short, when it did.
    std::exception_ptr unsentAgain;
};

void MindmapSyncCoordinator::_applyReply(SyncedCopy &copy, const protocol::SyncResult &reply,
                                         const ReplyMaps &maps) {
    _applyProblemMappings(copy.nodes, maps.problemMap);
    _applyVersionMappings(copy.nodes, maps.versionMap);
    // Whatever names a problem's flow by an id the reply replaced follows it at once: the flow's
    // scope and the blocks that show it. Readers look a flow up by the problem's content id and
    // by the block's own key; a key left on the old id loses the flow for every one of them.
    const node_editing::ProblemScopeRenames renames =
        node_editing::SyncedIds{maps.problemMap, maps.versionMap}.scopeRenames();
    copy.renamed = renames;
    copy.behind = renameFlowBlocksOfNodes(copy.nodes, renames);
    copy.flows = node_editing::renameProblemFlowScopes(*reply.solutionFlows, renames);
    static const ProblemNodeRefService refService;
    copy.refs = refService.applyRefParentIdMappings(copy.refs, maps.problemMap, maps.versionMap);
    copy.markers = copies(*reply.violationMarkers);
    copy.spectrumVersion = reply.spectrumVersion;
    for (auto at = copy.problemIds.begin(); at != copy.problemIds.end(); ++at)
        *at = maps.versionMap.value(*at, *at);
    for (auto at = maps.problemMap.cbegin(); at != maps.problemMap.cend(); ++at)
        copy.problemIds.insert(at.key(), maps.versionMap.value(*at, *at));
    for (auto at = copy.versionIds.begin(); at != copy.versionIds.end(); ++at)
        *at = maps.versionMap.value(*at, *at);
    for (auto at = maps.versionMap.cbegin(); at != maps.versionMap.cend(); ++at)
        copy.versionIds.insert(at.key(), *at);
    for (auto at = maps.embedMap.cbegin(); at != maps.embedMap.cend(); ++at)
        copy.embedIds.insert(at.key(), *at);
}

namespace {

// The problems of the map (not of sections) with a content id but no text anywhere in it: texts
// the session never loaded, each once.
QList<std::shared_ptr<protocol::Problem>> problemsWithoutText(const NodeList &nodes) {
    QSet<QUuid> loaded;
    for (const auto &node : nodes)
        if (node->kind != protocol::ServerNodeKind::section)
            for (const auto &problem : node->problems)
                if (problem->contentId && problem->content)
                    loaded.insert(*problem->contentId);
    QList<std::shared_ptr<protocol::Problem>> missing;
    QSet<QUuid> seen;
    for (const auto &node : nodes) {
        if (node->kind == protocol::ServerNodeKind::section)
            continue;
        for (const auto &problem : node->problems)
            if (problem->contentId && !problem->content && !loaded.contains(*problem->contentId) &&
                !seen.contains(*problem->contentId)) {
                seen.insert(*problem->contentId);
                missing.append(problem);
            }
    }
    return missing;
}

}  // namespace

// A text the session never loaded lags on the server as a loaded one does when it shows a flow
// the reply renamed, and only the sync can mend it: the server's copy is the only one. Such
// texts are fetched once, at the first reply that renames a scope, and each one that shows a
// renamed scope joins the map's texts that lag (renamed, sent again, held in the map from then
// on). A failed fetch leaves the sync as it is: those texts stay as the server holds them.
QCoro::Task<void> MindmapSyncCoordinator::_takeLaggingTextsApart(
    protocol::Client &client, std::optional<std::int64_t> spectrumId, SyncedCopy &copy) {
    if (copy.renamed.isEmpty())
        co_return;
    if (!copy.textsApartFetched && spectrumId) {
        copy.textsApartFetched = true;
        const QList<std::shared_ptr<protocol::Problem>> missing = problemsWithoutText(copy.nodes);
        if (missing.isEmpty())
            co_return;
        try {
            const QList<std::shared_ptr<protocol::Problem>> fetched =
                co_await client.problem.getOwnedProblemContents(missing, *spectrumId);
            for (const auto &problem : fetched)
                if (problem && problem->contentId && problem->content)
                    copy.textsApart.insert(*problem->contentId, problem->content);
        } catch (...) {
            app::logFailure(QStringLiteral("[sync] the texts the session never loaded could not "
                                           "be read, those showing a renamed flow stay behind: "),
                            std::current_exception());
            co_return;
        }
    }
    QHash<QUuid, ContentPtr> taken;
    for (auto at = copy.textsApart.begin(); at != copy.textsApart.end();) {
        auto renamed = withBlocksRenamed(**at, copy.renamed);
        if (!renamed || !showsAnotherRenamedScope(**at, at.key(), copy.renamed)) {
            ++at;
            continue;
        }
        taken.insert(at.key(), std::move(renamed));
        copy.behind.contents.insert(at.key());
        at = copy.textsApart.erase(at);
    }
    if (taken.isEmpty())
        co_return;
    replaceProblems(
        copy.nodes, [&](const protocol::Problem &problem) -> std::shared_ptr<protocol::Problem> {
            if (problem.content || !problem.contentId || !taken.contains(*problem.contentId))
                return nullptr;
            auto withText = std::make_shared<protocol::Problem>(problem);
            withText->content = taken.value(*problem.contentId);
            return withText;
        });
}

// A text that shows another problem's flow by an id the reply replaced goes once more in the
// same sync, so that what the page calls synced is what the server holds: a text goes after
// every one whose id it shows may still change (nextToSend). Each goes once; a ring of texts
// showing each other's flows leaves one of them a version behind. A failure here ends only the
// sending again: the replies before it stand, as the server holds them.
QCoro::Task<void> MindmapSyncCoordinator::_sendLaggingTextsAgain(
    protocol::Client &client, const protocol::EditSpectrumSnapshot &first,
    const RootOrder &rootOrder, std::optional<std::int64_t> spectrumId, SyncedCopy &copy) {
    QSet<QUuid> lagging = copy.behind.contents;
    QSet<QUuid> sentAgain;
    // Each round sends a content not sent again before, and a round of bodies alone is the
    // last: a bound the loop never reaches but against a server that renames what it was not sent.
    qsizetype roundsLeft = 1;
    for (const auto &node : copy.nodes)
        roundsLeft += node->problems.size();
    for (; roundsLeft > 0; --roundsLeft) {
        const QSet<QUuid> waiting = lagging - sentAgain;
        if (waiting.isEmpty() && !copy.behind.bodies)
            break;
        const QSet<QUuid> chosen =
            nextToSend(shownScopesOfTexts(copy.nodes, copy.textsApart), waiting, sentAgain);
        auto again = std::make_shared<protocol::EditSpectrumSnapshot>(first);
        again->clientSpectrumVersion = copy.spectrumVersion;
        again->nodes = copy.nodes;
        again->rootNodeOrder = rootOrder;
        again->solutionFlows = copy.flows;
        again->newProblemContents = contentsToSendAgain(copy.nodes, chosen);
        again->problemContentNodeRef.clear();
        for (const auto &ref : copy.refs)
            again->problemContentNodeRef.append(
                std::const_pointer_cast<protocol::ProblemContentNodeRef>(ref));
        app::logLine(QStringLiteral("[sync] sending again %1 content(s) and the bodies that show "
                                    "flows the reply renamed")
                         .arg(again->newProblemContents.size()));
        std::exception_ptr failure;
        try {
            const std::shared_ptr<protocol::SyncResult> next = co_await client.node.sync(again);
            throwIfRefused(next.get());
            if (const auto why = contradictionIn(*again, *next))
                throw state::StateError(
                    (QStringLiteral("同步结果自相矛盾（") + *why + QStringLiteral("）"))
                        .toStdString());
            const ReplyMaps nextMaps(*next);
            _applyReply(copy, *next, nextMaps);
            co_await _takeLaggingTextsApart(client, spectrumId, copy);
            sentAgain = followingVersions(sentAgain + chosen, nextMaps.versionMap);
            lagging =
                followingVersions(lagging - chosen, nextMaps.versionMap) + copy.behind.contents;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The earlier replies stand: the server holds them.
            app::logFailure(QStringLiteral("[sync] sending again failed, left for the next sync: "),
                            failure);
            copy.unsentAgain = failure;
            break;
        }
        if (chosen.isEmpty())
            break;
    }
    // What did not go waits for the next sync.
    markWaitingForNextSync(copy.nodes, lagging - sentAgain);
    if (const QSet<QUuid> behind = lagging & sentAgain; !behind.isEmpty())
        app::logLine(QStringLiteral("[sync] %1 content(s) show the flow of a problem sent after "
                                    "them, one version behind on the server")
                         .arg(behind.size()));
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

    // 6. Classify; a reply that contradicts itself is refused as a whole, before anything of it
    // is applied.
    throwIfRefused(reply.get());
    if (const auto why = contradictionIn(*plan.snapshot, *reply))
        throw state::StateError((QStringLiteral("同步结果自相矛盾（") + *why +
                                 QStringLiteral("），未应用，本地内容已保留"))
                                    .toStdString());

    // 7. Apply.
    const History &entry = state.history();
    const ReplyMaps maps(*reply);
    SyncedCopy copy;
    copy.nodes = plan.snapshot->nodes;
    copy.refs = entry.problemContentNodeRefs;
    markSentContentsStored(copy.nodes);
    _applyReply(copy, *reply, maps);
    co_await _takeLaggingTextsApart(*client, spectrumId, copy);

    static const MindmapTreeService treeService;
    const RootOrder rootOrder = treeService.sanitizeRootOrder(
        NodeSequence::fromNodes(copy.nodes), entry.rootOrder, !entry.rootOrderAuthoritative);

    co_await _sendLaggingTextsAgain(*client, *plan.snapshot, rootOrder, spectrumId, copy);

    auto &mapping = ref_.notifier(problemIdMappingProvider);
    if (maps.problemMap.isEmpty())
        mapping.clear();
    else
        mapping.replace(copy.problemIds);

    auto &pendingMedia = ref_.notifier(node_editing::pendingMediaProvider);
    pendingMedia.markSyncCompleted(copy.embedIds, plan.releasedNodeIds);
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

    MindmapSyncOutcome outcome;
    outcome.nodes = std::move(copy.nodes);
    outcome.rootOrder = rootOrder;
    outcome.removedNodeIds = plan.snapshot->removedNodes;
    outcome.rootOrderAuthoritative = entry.rootOrderAuthoritative || !rootOrder.isEmpty();
    for (const auto &ref : copy.refs)
        outcome.problemContentNodeRefs.append(
            std::make_shared<protocol::ProblemContentNodeRef>(*ref));
    outcome.solutionFlows = std::move(copy.flows);
    outcome.violationMarkers = std::move(copy.markers);
    outcome.spectrumVersion = copy.spectrumVersion;
    outcome.syncedIds = {copy.problemIds, copy.versionIds};
    outcome.unsentAgain = copy.unsentAgain;
    co_return outcome;
}

}  // namespace authoring
