#include "shared/authoring/session/edit_mindmap_init.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/config/route_providers.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/solution_flow_scope.h"
#include "services/node_editing/stem_analysis.h"
#include "services/node_editing/synced_ids.h"
#include "shared/authoring/session/errata_session_loader.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace authoring {

// ---- Providers ------------------------------------------------------------------------------

const state::Provider<QString> editMindmapSessionIdProvider(
    "editMindmapSessionIdProvider",
    [](state::Ref &ref) {
        const std::optional<QString> fromRoute =
            app::normalizeEditorSessionId(ref.watch(app::routeEditorSessionIdProvider));
        if (fromRoute)
            return *fromRoute;
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    },
    state::Lifetime::autoDispose);

namespace {

QCoro::Task<std::optional<EditSessionDraft>>
readDraft(std::shared_ptr<const MindmapLocalCacheRepository> repository, std::int64_t spectrumId) {
    auto reading = repository->read(spectrumId);
    const std::optional<MindmapLocalCacheRecord> record = co_await std::move(reading);
    std::optional<EditSessionDraft> draft;
    if (record)
        draft = EditSessionDraft{record->spectrumVersion, record->editSpectrum,
                                 record->sync == MindmapDraftSync::unsynced};
    co_return draft;
}

QCoro::Task<> writeDraft(std::shared_ptr<const MindmapLocalCacheRepository> repository,
                         std::int64_t spectrumId, EditSessionDraft draft) {
    co_await repository->write(std::move(draft.editSpectrum), spectrumId, draft.spectrumVersion,
                               draft.unsynced ? MindmapDraftSync::unsynced
                                              : MindmapDraftSync::matchesServer);
}

}  // namespace

const state::Provider<EditSessionDraftStore>
    editSessionDraftStoreProvider("editSessionDraftStoreProvider", [](state::Ref &ref) {
        const std::shared_ptr<const MindmapLocalCacheRepository> repository =
            ref.watch(mindmapLocalCacheRepositoryProvider);
        EditSessionDraftStore store;
        store.read = [repository](std::int64_t spectrumId) {
            return readDraft(repository, spectrumId);
        };
        store.exists = [repository](std::int64_t spectrumId) {
            return repository->draftFileExists(spectrumId);
        };
        store.write = [repository](std::int64_t spectrumId, EditSessionDraft draft) {
            return writeDraft(repository, spectrumId, std::move(draft));
        };
        store.setAside = [repository](std::int64_t spectrumId) {
            return repository->setAsideReplacedDraft(spectrumId).value_or(QString());
        };
        return store;
    });

void MindmapReplacedDraftNotices::publish(std::int64_t spectrumId, const QString &path) {
    setState(MindmapReplacedDraftNotice{spectrumId, path, ++serial_});
}

// ---- Cached flows ---------------------------------------------------------------------------

bool validateCachedFlowStructure(const protocol::EditSpectrum &editSpectrum) {
    if (!editSpectrum.spectrum || !editSpectrum.spectrum->solutionFlows)
        return true;
    for (const auto &flow : *editSpectrum.spectrum->solutionFlows) {
        if (!flow)
            continue;
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem) {
            if (flow->segments.isEmpty())
                continue;
            const auto root = node_editing::findUniqueRootSegment(*flow);
            if (!root || !node_editing::isStemAnalysisSegmentForFlow(*flow, *root))
                return false;
        }
        if (flow->segments.size() >= 2 && flow->edges.isEmpty())
            return false;
    }
    return true;
}

// ---- The session ----------------------------------------------------------------------------

namespace {

template <class List>
protocol::Json jsonOfRecords(const List &records) {
    protocol::Json list = protocol::Json::array();
    for (const auto &record : records)
        list.push_back(record ? record->toJson() : protocol::Json());
    return list;
}

protocol::Json jsonOfIds(const QList<QUuid> &ids) {
    protocol::Json list = protocol::Json::array();
    for (const QUuid &id : ids)
        list.push_back(id.toString(QUuid::WithoutBraces).toStdString());
    return list;
}

// A problem's place in the tree: "<node id>#<index>".
QString placeOf(const protocol::ServerNode &node, qsizetype index) {
    return node.id.toString(QUuid::WithoutBraces) + u'#' + QString::number(index);
}

// Calls `visit(place, problem)` for each problem of the spectrum's nodes.
template <class Visit>
void forEachProblem(const protocol::EditSpectrum &editSpectrum, Visit visit) {
    if (!editSpectrum.spectrum)
        return;
    for (const auto &node : editSpectrum.spectrum->nodes)
        if (node)
            for (qsizetype at = 0; at < node->problems.size(); ++at)
                if (const auto &problem = node->problems[at])
                    visit(placeOf(*node, at), *problem);
}

// Each problem's place in the tree, under every id the draft or the server's copy knows its
// content by: its temporary id, its content id, the id it had before its last version. Both
// sides name a content by its place, so the ids a sync gave are no difference.
node_editing::ProblemScopeRenames problemPlaces(const protocol::EditSpectrum &draft,
                                                const protocol::EditSpectrum &fetched) {
    node_editing::ProblemScopeRenames places;
    for (const protocol::EditSpectrum *side : {&draft, &fetched})
        forEachProblem(*side, [&](const QString &place, const protocol::Problem &problem) {
            const auto name = [&](const std::optional<QUuid> &id) {
                if (id)
                    places.insert(id->toString(QUuid::WithoutBraces), place);
            };
            name(problem.contentId);
            name(problem.previousContentId);
            if (const auto &content = problem.content) {
                name(content->id);
                if (content->tempId && !content->tempId->trimmed().isEmpty())
                    places.insert(node_editing::normalizedScopeRef(*content->tempId), place);
            }
        });
    return places;
}

// What the draft holds of its problems' texts, by place.
struct DraftTexts {
    // Texts the draft never loaded (the server sent the node without them, and no editor
    // opened it): nothing of the author's is in them.
    QSet<QString> unloaded;
    // Texts as the server took them: stored under a content id, no edit waiting for a sync.
    QHash<QString, std::shared_ptr<const protocol::ProblemContent>> taken;
};

DraftTexts draftTexts(const protocol::EditSpectrum &draft) {
    DraftTexts texts;
    forEachProblem(draft, [&](const QString &place, const protocol::Problem &problem) {
        if (!problem.content)
            texts.unloaded.insert(place);
        else if (problem.contentId && !problem.needUpdate)
            texts.taken.insert(place, problem.content);
    });
    return texts;
}

QString withBlocksAt(const QString &text, const node_editing::ProblemScopeRenames &places) {
    return node_editing::renameFlowBlockScopes(text, places).value_or(text);
}

// A text the server took as the draft holds it, as the server's copy has it: its blocks named
// what the sync sent them as, which is no edit. A server that keeps a text as it was sent keeps
// the ids the client has since renamed in its own copy (a new problem's temporary id above all),
// and neither copy knows them any more: such a block is named as the draft's block in the same
// position, when the draft's names a problem both copies know.
QString withForgottenBlocksAs(const QString &held, const QString &drafted,
                              const node_editing::ProblemScopeRenames &places) {
    QStringList draftRefs;
    node_editing::renameFlowBlockScopes(drafted, [&](const QString &scopeRefId) {
        draftRefs.append(node_editing::normalizedScopeRef(scopeRefId));
        return std::optional<QString>();
    });
    qsizetype at = 0;
    return node_editing::renameFlowBlockScopes(
               held,
               [&](const QString &scopeRefId) -> std::optional<QString> {
                   const qsizetype position = at++;
                   if (position >= draftRefs.size() ||
                       places.contains(node_editing::normalizedScopeRef(scopeRefId)) ||
                       !places.contains(draftRefs[position]))
                       return std::nullopt;
                   return draftRefs[position];
               })
        .value_or(held);
}

// Which copy a node comes from.
enum class Side { draft, server };

// A node as the author wrote it: what a sync assigns to its problems left out (content ids,
// temporary ids, the previous version, `needUpdate`, the server's own annotations), the flow
// blocks of its texts naming problems by their places, and no text the draft never loaded.
protocol::Json authoredNode(const protocol::ServerNode &node,
                            const node_editing::ProblemScopeRenames &places,
                            const DraftTexts &texts, Side side) {
    auto copy = std::make_shared<protocol::ServerNode>(node);
    if (copy->introBody)
        copy->introBody = withBlocksAt(*copy->introBody, places);
    for (qsizetype at = 0; at < copy->problems.size(); ++at) {
        auto &problem = copy->problems[at];
        if (!problem)
            continue;
        auto authored = std::make_shared<protocol::Problem>();
        authored->name = problem->name;
        const QString place = placeOf(node, at);
        if (const auto &content = problem->content; content && !texts.unloaded.contains(place)) {
            QString statement = content->content;
            QString answer = content->answer;
            if (const auto drafted = texts.taken.value(place); drafted && side == Side::server) {
                statement = withForgottenBlocksAs(statement, drafted->content, places);
                answer = withForgottenBlocksAs(answer, drafted->answer, places);
            }
            auto text = std::make_shared<protocol::ProblemContent>();
            text->content = withBlocksAt(statement, places);
            text->answer = withBlocksAt(answer, places);
            text->cosIndexes = content->cosIndexes;
            text->authUserId = content->authUserId;
            authored->content = std::move(text);
        }
        problem = std::move(authored);
    }
    return copy->toJson();
}

// What the author edits in a draft: the tree, its flows, the bin, the pasted nodes and the
// problem references, each problem content named by its place. Versions, owners and what a sync
// assigns are left out, and so is the list of removed contents, which only tells the server what
// the tree already shows.
protocol::Json authoredContent(const protocol::EditSpectrum &editSpectrum,
                               const node_editing::ProblemScopeRenames &places,
                               const DraftTexts &texts, Side side) {
    protocol::Json content = protocol::Json::object();
    if (const auto &spectrum = editSpectrum.spectrum) {
        protocol::Json nodes = protocol::Json::array();
        for (const auto &node : spectrum->nodes)
            nodes.push_back(node ? authoredNode(*node, places, texts, side) : protocol::Json());
        content["nodes"] = std::move(nodes);
        content["rootNodeOrder"] = jsonOfIds(spectrum->rootNodeOrder);
        content["solutionFlows"] = spectrum->solutionFlows
                                       ? jsonOfRecords(node_editing::renameProblemFlowScopes(
                                             *spectrum->solutionFlows, places))
                                       : protocol::Json::array();
    }
    content["pastedNodes"] = jsonOfIds(editSpectrum.pastedNodes);
    content["removedNodes"] = jsonOfIds(editSpectrum.removedNodes);
    protocol::Json refs = protocol::Json::array();
    for (const auto &ref : editSpectrum.problemContentNodeRef) {
        if (!ref)
            continue;
        const QString owner = ref->refParentId.toString(QUuid::WithoutBraces);
        refs.push_back({places.value(owner, owner).toStdString(),
                        ref->refedNodeId.toString(QUuid::WithoutBraces).toStdString()});
    }
    content["problemContentNodeRef"] = std::move(refs);
    return content;
}

// Whether the draft holds an edit the server's copy lacks.
bool holdsWorkTheServerLacks(const protocol::EditSpectrum &draft,
                             const protocol::EditSpectrum &fetched) {
    const auto places = problemPlaces(draft, fetched);
    const DraftTexts texts = draftTexts(draft);
    return authoredContent(draft, places, texts, Side::draft) !=
           authoredContent(fetched, places, texts, Side::server);
}

// The server's copy with the texts of its problems, which it may leave out of the nodes it
// sends (the editor fetches each one when it opens its node). Problems without a content id,
// whose text is there, or whose place `needed` leaves out, are left as they are.
QCoro::Task<EditSpectrumPtr> withProblemTexts(std::shared_ptr<protocol::Client> client,
                                              EditSpectrumPtr fetched, std::int64_t spectrumId,
                                              std::function<bool(const QString &place)> needed) {
    if (!fetched->spectrum)
        co_return fetched;
    const auto wanted = [&](const protocol::ServerNode &node, qsizetype at) {
        const auto &problem = node.problems[at];
        return problem && problem->contentId && !problem->content && needed(placeOf(node, at));
    };
    QList<std::shared_ptr<protocol::Problem>> missing;
    for (const auto &node : fetched->spectrum->nodes)
        if (node)
            for (qsizetype at = 0; at < node->problems.size(); ++at)
                if (wanted(*node, at))
                    missing.append(node->problems[at]);
    if (missing.isEmpty())
        co_return fetched;
    const QList<std::shared_ptr<protocol::Problem>> texts =
        co_await client->problem.getOwnedProblemContents(missing, spectrumId);
    QHash<QUuid, std::shared_ptr<protocol::ProblemContent>> byId;
    for (const auto &problem : texts)
        if (problem && problem->contentId && problem->content)
            byId.insert(*problem->contentId, problem->content);
    auto spectrum = std::make_shared<protocol::Spectrum>(*fetched->spectrum);
    for (auto &node : spectrum->nodes) {
        if (!node)
            continue;
        auto filled = std::make_shared<protocol::ServerNode>(*node);
        for (qsizetype at = 0; at < filled->problems.size(); ++at) {
            auto &problem = filled->problems[at];
            if (!wanted(*node, at) || !byId.contains(*problem->contentId))
                continue;
            auto withText = std::make_shared<protocol::Problem>(*problem);
            withText->content = byId.value(*problem->contentId);
            problem = std::move(withText);
        }
        node = std::move(filled);
    }
    auto copy = std::make_shared<protocol::EditSpectrum>(*fetched);
    copy->spectrum = std::move(spectrum);
    co_return copy;
}

// ---- Blocks a lost reply left behind ----

// The ids the server's copy names a problem's flow by now: its problems' content ids (a
// temporary id where there is none yet) and the scopes of the problem flows it holds.
QSet<QString> scopesTheServerKnows(const protocol::EditSpectrum &fetched) {
    QSet<QString> known;
    forEachProblem(fetched, [&](const QString &, const protocol::Problem &problem) {
        if (problem.contentId)
            known.insert(problem.contentId->toString(QUuid::WithoutBraces));
        if (const auto &content = problem.content) {
            if (content->id)
                known.insert(content->id->toString(QUuid::WithoutBraces));
            if (content->tempId && !content->tempId->trimmed().isEmpty())
                known.insert(node_editing::normalizedScopeRef(*content->tempId));
        }
    });
    if (fetched.spectrum && fetched.spectrum->solutionFlows)
        for (const auto &flow : *fetched.spectrum->solutionFlows)
            if (flow && flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
                known.insert(node_editing::normalizedScopeRef(flow->scopeRefId));
    return known;
}

// The content id of each problem of the server's copy, by place.
QHash<QString, QString> serverContentIds(const protocol::EditSpectrum &fetched) {
    QHash<QString, QString> ids;
    forEachProblem(fetched, [&](const QString &place, const protocol::Problem &problem) {
        if (problem.contentId)
            ids.insert(place, problem.contentId->toString(QUuid::WithoutBraces));
    });
    return ids;
}

// The ids that a sync replaced and the server's copy no longer knows, each with the id the
// server's copy now gives the problem at the same place: the draft may still know a problem by
// them (its temporary id, or a content id the server has since given a new version) when it
// never saw the reply. An id met at places that now have different ids is left as it is.
node_editing::ProblemScopeRenames replacedScopes(const protocol::EditSpectrum &draft,
                                                 const protocol::EditSpectrum &fetched) {
    const QSet<QString> known = scopesTheServerKnows(fetched);
    const QHash<QString, QString> now = serverContentIds(fetched);
    QHash<QString, QSet<QString>> targets;
    for (const protocol::EditSpectrum *side : {&draft, &fetched})
        forEachProblem(*side, [&](const QString &place, const protocol::Problem &problem) {
            const QString target = now.value(place);
            if (target.isEmpty())
                return;
            const auto replaced = [&](const QString &id) {
                if (!id.isEmpty() && id != target && !known.contains(id))
                    targets[id].insert(target);
            };
            const auto text = [](const std::optional<QUuid> &id) {
                return id ? id->toString(QUuid::WithoutBraces) : QString();
            };
            replaced(text(problem.contentId));
            replaced(text(problem.previousContentId));
            if (const auto &content = problem.content) {
                replaced(text(content->id));
                if (content->tempId && !content->tempId->trimmed().isEmpty())
                    replaced(node_editing::normalizedScopeRef(*content->tempId));
            }
        });
    node_editing::ProblemScopeRenames renames;
    for (auto at = targets.cbegin(); at != targets.cend(); ++at)
        if (at->size() == 1)
            renames.insert(at.key(), *at->cbegin());
    return renames;
}

// Renames a block that names a replaced id to the id now standing for it. Only ids the draft's copy
// of the text names too: a block the draft already names otherwise is no block the lost reply left.
// A content's blocks of its own flow are left: the server moves them, and a sync never sends them
// back (that would make a version whose id renames them again).
node_editing::FlowBlockScopeRename
replacedScopesFollowed(const QSet<QString> &namedInDraft,
                       const node_editing::ProblemScopeRenames &renames, const QString &own) {
    return [namedInDraft, renames, own](const QString &scopeRefId) -> std::optional<QString> {
        const QString scope = node_editing::normalizedScopeRef(scopeRefId);
        const auto found = renames.constFind(scope);
        if (found == renames.cend() || *found == own || !namedInDraft.contains(scope))
            return std::nullopt;
        return *found;
    };
}

// The server's copy with the blocks of another problem's flow that a sync's lost reply left
// naming a replaced id, as the client would have sent them once more had the reply come: renamed
// to the id that now stands for it, and the problem marked to be sent. A sync took a new
// problem's content and gave it an id, but the server moves only a content's own blocks, so a
// text showing that flow keeps the temporary id, and readers find no flow under it. Only the
// draft knows which problem the replaced id stood for. Texts the server sends apart are fetched
// only where the draft's text shows such a block, or where the draft holds none and a stored
// content's id is among those replaced. Returns `fetched` itself when nothing is renamed.
QCoro::Task<EditSpectrumPtr> withBlocksTheLostReplyLeft(std::shared_ptr<protocol::Client> client,
                                                        EditSpectrumPtr fetched,
                                                        EditSpectrumPtr draft,
                                                        std::int64_t spectrumId) {
    if (!fetched->spectrum || !draft->spectrum)
        co_return fetched;
    const node_editing::ProblemScopeRenames renames = replacedScopes(*draft, *fetched);
    if (renames.isEmpty())
        co_return fetched;
    const QHash<QString, QString> now = serverContentIds(*fetched);
    const QSet<QString> replaced(renames.keyBegin(), renames.keyEnd());
    // Where the draft's texts name replaced ids of another problem.
    const auto othersNamed = [&](const QString &text, const QString &own) {
        QSet<QString> named;
        for (const QString &scope : node_editing::problemFlowBlockScopes(text))
            if (replaced.contains(scope) && renames.value(scope) != own)
                named.insert(scope);
        return named;
    };
    QHash<QString, QSet<QString>> problemsNaming;
    QSet<QString> storedReplaced = replaced;
    forEachProblem(*draft, [&](const QString &place, const protocol::Problem &problem) {
        if (!problem.content)
            return;
        if (problem.content->tempId)
            storedReplaced.remove(node_editing::normalizedScopeRef(*problem.content->tempId));
        if (!now.contains(place))
            return;
        const QSet<QString> named = othersNamed(problem.content->content, now.value(place)) +
                                    othersNamed(problem.content->answer, now.value(place));
        if (!named.isEmpty())
            problemsNaming.insert(place, named);
    });
    // A text the draft never loaded is as the server holds it, and may show a stored content's
    // flow under an id since replaced by a new version (a temporary id only a text the draft
    // holds can show): such texts are read too.
    if (!storedReplaced.isEmpty())
        for (const QString &place : draftTexts(*draft).unloaded)
            if (now.contains(place))
                problemsNaming.insert(place, replaced);
    QHash<QUuid, QSet<QString>> bodiesNaming;
    for (const auto &node : draft->spectrum->nodes)
        if (node && node->introBody)
            if (const QSet<QString> named = othersNamed(*node->introBody, QString());
                !named.isEmpty())
                bodiesNaming.insert(node->id, named);
    if (problemsNaming.isEmpty() && bodiesNaming.isEmpty())
        co_return fetched;

    auto reading = withProblemTexts(client, fetched, spectrumId, [&](const QString &place) {
        return problemsNaming.contains(place);
    });
    const EditSpectrumPtr withTexts = co_await std::move(reading);
    QHash<QString, std::shared_ptr<protocol::ProblemContent>> texts;
    forEachProblem(*withTexts, [&](const QString &place, const protocol::Problem &problem) {
        if (problemsNaming.contains(place) && problem.content)
            texts.insert(place, problem.content);
    });

    int renamed = 0;
    auto spectrum = std::make_shared<protocol::Spectrum>(*fetched->spectrum);
    for (auto &node : spectrum->nodes) {
        if (!node)
            continue;
        std::shared_ptr<protocol::ServerNode> copy;
        const auto changing = [&] {
            if (!copy)
                copy = std::make_shared<protocol::ServerNode>(*node);
            return copy;
        };
        if (node->introBody && bodiesNaming.contains(node->id))
            if (auto body = node_editing::renameFlowBlockScopes(
                    *node->introBody,
                    replacedScopesFollowed(bodiesNaming.value(node->id), renames, {}))) {
                changing()->introBody = std::move(*body);
                ++renamed;
            }
        for (qsizetype at = 0; at < node->problems.size(); ++at) {
            const QString place = placeOf(*node, at);
            const auto text = texts.value(place);
            if (!node->problems[at] || !text)
                continue;
            const QSet<QString> named = problemsNaming.value(place);
            const QString own = now.value(place);
            auto content = std::make_shared<protocol::ProblemContent>(*text);
            if (!node_editing::renameFlowBlocksOf(*content,
                                                  replacedScopesFollowed(named, renames, own)))
                continue;
            auto problem = std::make_shared<protocol::Problem>(*node->problems[at]);
            problem->content = std::move(content);
            problem->needUpdate = true;
            changing()->problems[at] = std::move(problem);
            ++renamed;
        }
        if (copy)
            node = std::move(copy);
    }
    if (renamed == 0)
        co_return fetched;
    app::logLine(QStringLiteral("[mindmap-draft] %1 text(s) of the server's copy name a problem by "
                                "an id a sync replaced; renamed, to be sent")
                     .arg(renamed));
    auto copy = std::make_shared<protocol::EditSpectrum>(*fetched);
    copy->spectrum = std::move(spectrum);
    co_return copy;
}

QCoro::Task<> answerProbe(std::shared_ptr<protocol::Client> client, std::int64_t spectrumId,
                          QString sessionId, std::shared_ptr<protocol::EditLockProbeEvent> event) {
    if (!event)
        co_return;
    const QString probeId = event->probeId.trimmed();
    if (probeId.isEmpty() || event->spectrumId != spectrumId)
        co_return;
    try {
        co_await client->spectrum.ackEditSpectrumLockProbe(spectrumId, sessionId, probeId);
    } catch (...) {
        // The server probes again; nothing to do about a lost answer.
    }
}

// Follows the probe stream while the session lasts; a stream that ends or fails is opened
// again after a pause that doubles from the first delay up to the most.
async::Job followProbes(std::shared_ptr<bool> alive, std::shared_ptr<protocol::Client> client,
                        std::int64_t spectrumId, QString sessionId, MindmapLockTimings timings,
                        async::Clock *clock) {
    std::chrono::milliseconds pause = timings.probeReopenFirstDelay;
    while (*alive) {
        try {
            auto stream = client->spectrum.subscribeEditLockProbe(sessionId);
            auto event = co_await stream.begin();
            while (event != stream.end()) {
                pause = timings.probeReopenFirstDelay;
                if (*alive)
                    answerProbe(client, spectrumId, sessionId, *event);
                co_await ++event;
            }
        } catch (...) {
        }
        if (!*alive)
            break;
        app::logLine(QStringLiteral("[mindmap-lock] probe stream closed, reopening in %1 ms")
                         .arg(pause.count()));
        co_await state::delay(pause, *clock);
        pause = std::min(pause * 2, timings.probeReopenMaxDelay);
    }
}

QCoro::Task<> touchForHeartbeat(std::weak_ptr<state::AsyncNotifier<EditSpectrumPtr>> owner,
                                std::shared_ptr<protocol::Client> client, std::int64_t spectrumId,
                                QString sessionId,
                                std::function<void(MindmapLockHeartbeatState)> set) {
    set(MindmapLockHeartbeatState::checking);
    MindmapLockHeartbeatState next = MindmapLockHeartbeatState::healthy;
    try {
        co_await client->spectrum.touchEditSpectrumLock(spectrumId, sessionId);
    } catch (...) {
        switch (classifyMindmapLockFailure(std::current_exception()).kind) {
        case MindmapLockFailureKind::conflict:
            next = MindmapLockHeartbeatState::conflict;
            break;
        case MindmapLockFailureKind::network:
            next = MindmapLockHeartbeatState::networkError;
            break;
        case MindmapLockFailureKind::unknown:
            next = MindmapLockHeartbeatState::unknownError;
            break;
        }
    }
    if (!owner.expired())
        set(next);
}

QCoro::Task<bool> releaseEditLock(std::shared_ptr<protocol::Client> client, std::int64_t spectrumId,
                                  QString sessionId) {
    const bool released = co_await client->spectrum.releaseEditSpectrumLock(spectrumId, sessionId);
    co_return released;
}

}  // namespace

EditMindmapInit::~EditMindmapInit() {
    stopLockKeeping();
}

bool EditMindmapInit::stillMounted() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

void EditMindmapInit::setHeartbeat(MindmapLockHeartbeatState next) {
    if (!stillMounted())
        return;
    try {
        ref().notifier(mindmapLockHeartbeatProvider).set(next);
    } catch (const state::StateError &) {
    }
}

QCoro::Task<EditSpectrumPtr> EditMindmapInit::buildAsync(state::Ref &ref) {
    Session session;
    session.mode = ref.watch(app::routeMindmapEditorModeProvider);
    session.spectrumId = ref.watch(app::routeSpectrumIdProvider);
    session.productId = ref.watch(app::routeSpectrumProductIdProvider);
    session.editorSessionId = ref.watch(editMindmapSessionIdProvider);
    session_ = session;

    const bool keepsLock =
        session.mode == app::MindmapEditorMode::editable && session.spectrumId.has_value();
    if (keepsLock)
        startLockKeeping(ref);

    std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    ref.onDispose([this, keepsLock, client, session] {
        stopLockKeeping();
        if (!keepsLock)
            return;
        const MindmapOpenLockGuard::ReleaseOperation release = [client](std::int64_t spectrumId,
                                                                        QString sessionId) {
            return releaseEditLock(client, spectrumId, std::move(sessionId));
        };
        // Not awaited: the session is over either way.
        releaseEditLockLogged(release, *session.spectrumId, session.editorSessionId);
    });

    if (session.mode == app::MindmapEditorMode::errata)
        setHeartbeat(MindmapLockHeartbeatState::idle);

    try {
        auto load = refresh(false);
        EditSpectrumPtr value = co_await std::move(load);
        co_return value;
    } catch (...) {
        // A session that never loaded keeps no lock alive; the release still follows at its end.
        stopLockKeeping();
        throw;
    }
}

void EditMindmapInit::startLockKeeping(state::Ref &ref) {
    stopLockKeeping();
    const MindmapLockTimings timings = ref.read(mindmapLockTimingsProvider);
    std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    const std::int64_t spectrumId = *session_.spectrumId;
    const QString sessionId = session_.editorSessionId;

    clock_ = ref.read(app::clockProvider);
    std::weak_ptr<state::AsyncNotifier<EditSpectrumPtr>> owner = weak_from_this();
    scheduleHeartbeat(timings.heartbeatInterval, [this, owner, client, spectrumId, sessionId] {
        touchForHeartbeat(owner, client, spectrumId, sessionId,
                          [this, owner](MindmapLockHeartbeatState next) {
                              if (!owner.expired())
                                  setHeartbeat(next);
                          });
    });

    probesAlive_ = std::make_shared<bool>(true);
    probes_ = followProbes(probesAlive_, client, spectrumId, sessionId, timings, clock_);
}

// Beats at a steady interval, as a repeating timer would: the next beat is set before this one
// touches the lock, so a slow touch does not push the later ones back.
void EditMindmapInit::scheduleHeartbeat(std::chrono::milliseconds interval,
                                        std::function<void()> touch) {
    heartbeat_ = clock_->schedule(interval, [this, interval, touch] {
        scheduleHeartbeat(interval, touch);
        touch();
    });
}

void EditMindmapInit::stopLockKeeping() {
    heartbeat_.reset();
    if (probesAlive_) {
        *probesAlive_ = false;
        probesAlive_.reset();
    }
    // Ended on a later turn: the stream may be the one running now.
    (new state::detail::RetiredJob(std::move(probes_)))->deleteLater();
}

QCoro::Task<EditSpectrumPtr> EditMindmapInit::refresh(bool forceServer) {
    const int request = ++requestCounter_;
    const app::MindmapEditorMode mode = ref().read(app::routeMindmapEditorModeProvider);
    if (mode == app::MindmapEditorMode::errata) {
        auto load = loadErrata(request, ref().read(app::routeSpectrumProductIdProvider));
        EditSpectrumPtr value = co_await std::move(load);
        co_return value;
    }
    auto load = loadEditable(session_.editorSessionId, forceServer, request,
                             ref().read(app::routeSpectrumIdProvider));
    EditSpectrumPtr value = co_await std::move(load);
    co_return value;
}

void EditMindmapInit::apply(const EditSpectrumPtr &value) {
    setState(state::AsyncValue<EditSpectrumPtr>::data(value));
}

QCoro::Task<EditSpectrumPtr>
EditMindmapInit::loadEditable(QString sessionId, bool forceServer, int request,
                              std::optional<std::int64_t> routeSpectrumId) {
    if (!routeSpectrumId)
        throw state::StateError("routeSpectrumIdProvider is null - route parameter not set");
    const std::int64_t spectrumId = *routeSpectrumId;
    // Held by the frame: the notifier may be disposed while a call runs.
    auto self = shared_from_this();
    std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    const EditSessionDraftStore store = ref().read(editSessionDraftStoreProvider);

    // Opened from a guarded navigation, the guard has just taken the lock under this id.
    if (!ref().read(mindmapOpenLockGuardProvider)->takeGrant(spectrumId, sessionId))
        co_await client->spectrum.touchEditSpectrumLock(spectrumId, sessionId);

    const auto isCurrent = [this, request, spectrumId, sessionId] {
        if (!stillMounted() || request != requestCounter_)
            return false;
        try {
            return ref().read(app::routeMindmapEditorModeProvider) ==
                       app::MindmapEditorMode::editable &&
                   ref().read(app::routeSpectrumIdProvider) == spectrumId &&
                   ref().read(editMindmapSessionIdProvider) == sessionId;
        } catch (const state::StateError &) {
            return false;
        }
    };

    std::optional<EditSessionDraft> draft;
    bool draftRead = false;
    if (!forceServer) {
        try {
            auto reading = store.read(spectrumId);
            draft = co_await std::move(reading);
        } catch (...) {
            draft.reset();
        }
        draftRead = true;
        const std::int64_t serverVersion =
            co_await client->spectrum.getEditSpectrumVersion(spectrumId);
        if (draft && draft->editSpectrum && draft->spectrumVersion &&
            *draft->spectrumVersion == serverVersion &&
            validateCachedFlowStructure(*draft->editSpectrum)) {
            EditSpectrumPtr value = draft->editSpectrum;
            if (isCurrent()) {
                unsyncedDraft_ = draft->unsynced ? value : nullptr;
                apply(value);
            }
            co_return value;
        }
    }

    EditSpectrumPtr fetched =
        co_await client->spectrum.findEditSpectrumNodes(spectrumId, sessionId);
    if (!fetched)
        throw state::StateError("findEditSpectrumNodes returned null for spectrumId=" +
                                std::to_string(spectrumId));

    if (!draftRead && store.exists && store.exists(spectrumId)) {
        try {
            auto reading = store.read(spectrumId);
            draft = co_await std::move(reading);
        } catch (...) {
            draft.reset();
        }
    }
    EditSpectrumPtr opened = fetched;
    try {
        auto aside = keepDraftAside(spectrumId, fetched, draft);
        co_await std::move(aside);
        bool followed = true;
        if (draft && draft->editSpectrum) {
            try {
                auto following =
                    withBlocksTheLostReplyLeft(client, fetched, draft->editSpectrum, spectrumId);
                opened = co_await std::move(following);
            } catch (...) {
                // The draft is the one copy that knows what the ids stood for: kept for the next
                // opening to try again.
                app::logFailure(QStringLiteral("[mindmap-draft] the server's problem texts, for "
                                               "the ids a sync replaced: "),
                                std::current_exception());
                followed = false;
            }
        }
        if (followed) {
            const std::optional<std::int64_t> version =
                fetched->spectrum ? fetched->spectrum->spectrumVersion : std::nullopt;
            auto writing = store.write(spectrumId, {version, opened, opened != fetched});
            co_await std::move(writing);
        }
    } catch (const std::exception &error) {
        app::logLine(
            QStringLiteral("[mindmap-draft] writing the fetched draft failed spectrumId=") +
            QString::number(spectrumId) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    } catch (...) {
    }

    if (isCurrent()) {
        // Renamed blocks are what the server lacks: the map opens as not synced, to send them.
        unsyncedDraft_ = opened != fetched ? opened : nullptr;
        apply(opened);
    }
    co_return opened;
}

// Before the server's nodes replace a draft that may hold work the server lacks (it differs
// from them, or it is there but cannot be read), the draft is kept under another name.
QCoro::Task<> EditMindmapInit::keepDraftAside(std::int64_t spectrumId,
                                              const EditSpectrumPtr &fetched,
                                              std::optional<EditSessionDraft> draft) {
    const EditSessionDraftStore store = ref().read(editSessionDraftStoreProvider);
    if (!store.exists || !store.exists(spectrumId))
        co_return;
    // A readable draft holds work the server lacks only when it was saved after an edit that
    // no sync took (a synced draft the server has since moved past holds nothing of its own).
    if (draft && draft->editSpectrum && !draft->unsynced)
        co_return;
    if (draft && draft->editSpectrum) {
        // Compared with the texts the server holds, those the draft holds too; when they cannot
        // be had, the draft is kept.
        const DraftTexts texts = draftTexts(*draft->editSpectrum);
        EditSpectrumPtr held = fetched;
        try {
            auto reading = withProblemTexts(
                ref().read(app::clientProvider), fetched, spectrumId,
                [texts](const QString &place) { return !texts.unloaded.contains(place); });
            held = co_await std::move(reading);
        } catch (...) {
            app::logFailure(QStringLiteral("[mindmap-draft] the server's problem texts: "),
                            std::current_exception());
        }
        if (!holdsWorkTheServerLacks(*draft->editSpectrum, *held))
            co_return;
    }
    // A draft that cannot be moved aside is not overwritten either: the failure skips the
    // write that follows.
    const QString path = store.setAside(spectrumId);
    if (path.isEmpty())
        co_return;
    // The path is for the log; the editing page tells the author once, without it.
    app::logLine(QStringLiteral("[mindmap-draft] replaced draft kept as ") + path);
    if (!stillMounted())
        co_return;
    ref().notifier(mindmapReplacedDraftNoticeProvider).publish(spectrumId, path);
}

QCoro::Task<EditSpectrumPtr> EditMindmapInit::loadErrata(int request,
                                                         std::optional<std::int64_t> productId) {
    if (!productId)
        throw state::StateError(
            "routeSpectrumProductIdProvider is null - errata route parameter not set");
    auto self = shared_from_this();
    const std::shared_ptr<ErrataSessionLoader> loader = ref().read(errataSessionLoaderProvider);
    auto load = loader->load(*productId);
    EditSpectrumPtr value = co_await std::move(load);
    bool current = stillMounted() && request == requestCounter_;
    if (current) {
        try {
            current =
                ref().read(app::routeMindmapEditorModeProvider) == app::MindmapEditorMode::errata &&
                ref().read(app::routeSpectrumProductIdProvider) == productId;
        } catch (const state::StateError &) {
            current = false;
        }
    }
    if (current)
        apply(value);
    co_return value;
}

}  // namespace authoring
