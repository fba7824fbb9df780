/*
 * Saves the mind map locally and synchronises it with the server. saveAllNodes and sync first fold
 * pending drafts of open editors into the editMindmapProvider state. A local save then writes a
 * draft built from that state, while a sync sends a copy of it through MindmapSyncCoordinator,
 * replaces history and spectrum with the reply, writes the draft again and uploads media. The
 * onloading flag in that state keeps a second sync out while one runs. Failures of a sync come
 * together in handleSyncFailure, which may offer a recharge and run the sync or the uploads again.
 */
#include "shared/authoring/sync/mindmap_save_service.h"

#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/pending_media.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/model/edit_mindmap_exceptions.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/sync/deferred_media_uploader.h"
#include "shared/authoring/sync/mindmap_sync_coordinator.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "shared/authoring/versions/draft_detector.h"

#include <QWidget>

namespace authoring {

namespace {

const QString kNoSyncInErrata = QStringLiteral("勘误模式不支持同步，请直接发布勘误");
const QString kNoDraftInErrata = QStringLiteral("勘误模式不会保存本地草稿，如需生效请直接发布勘误");
const QString kNotLoaded = QStringLiteral("题谱尚未加载完成，请稍后再试");
const QString kSyncRunning = QStringLiteral("同步进行中，请稍候");
const QString kNothingToSync = QStringLiteral("暂无需要同步的内容");
const QString kSynced = QStringLiteral("同步成功");
const QString kSavedLocally = QStringLiteral("已保存到本地");
const QString kRechargeToSync = QStringLiteral("余额不足，请充值后重试同步");
const QString kSyncReason =
    QStringLiteral("同步需要消耗制作积分（每月免费 200 积分，超出部分按最终定价收取）");
const QString kMediaReason = QStringLiteral("媒体上传需要消耗积分");
const QString kRechargeForMedia = QStringLiteral("媒体上传余额不足，请充值后重试");

// A missing config counts as not allowed. The gate closes local saves and syncs, but not commits
// into the map.
bool allowSaveAndSync(state::Ref &ref) {
    const MindmapEditorConfig *config = ref.read(mindmapEditorConfigProvider);
    return config && config->allowSaveAndSync;
}

std::shared_ptr<protocol::EditSpectrum> loadedEditSpectrum(state::Ref &ref) {
    const auto &loaded = ref.read(editMindmapInitProvider);
    if (!loaded.hasValue())
        return nullptr;
    return *loaded.value();
}

// Shares the elements and merely casts const away, with no copy. The map's history still holds the
// same objects, so they must not be changed through the result.
template <class T>
QList<std::shared_ptr<T>> mutableList(const PersistentVector<std::shared_ptr<const T>> &items) {
    QList<std::shared_ptr<T>> result;
    for (const auto &item : items)
        result.append(std::const_pointer_cast<T>(item));
    return result;
}

// What follows "同步失败: ". A lost connection or a silent server reads as what the author can do
// about it; the sync's refusals and the server's own errors keep their text, since a generic
// "请稍后重试" would hide what went wrong. The technical text goes to the log either way.
QString failureText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const state::StateError &error) {
        return QString::fromStdString(error.what());
    } catch (...) {
    }
    const auto classified = app::ErrorHandler::classify(failure);
    if (!classified)
        return app::errorText(failure);
    if (classified->code() == app::AppErrorCode::network && !classified->userMessage().isEmpty())
        return classified->userMessage();
    return !classified->message().isEmpty() ? classified->message() : app::errorText(failure);
}

}  // namespace

const state::Provider<std::shared_ptr<MindmapSaveService>>
    mindmapSaveServiceProvider("mindmapSaveServiceProvider", [](state::Ref &ref) {
        return std::make_shared<MindmapSaveService>(ref);
    });

MindmapSaveService::MindmapSaveService(state::Ref &ref)
    : ref_(ref) {}

// Points into the provider's current value, so it must be fetched again after an await or a change
// of the map. Null while there is no value.
const EditMindmapState *MindmapSaveService::currentState() const {
    const auto &value = ref_.read(editMindmapProvider).value();
    return value ? &*value : nullptr;
}

void MindmapSaveService::toast(const QPointer<QWidget> &context, const QString &title) const {
    if (const auto presenter = ref_.read(editMindmapToastPresenterProvider))
        presenter(context, title, std::nullopt);
}

QCoro::Task<void> MindmapSaveService::saveAllNodes(bool silent) {
    co_await commitOpenEditorDrafts();
    if (allowSaveAndSync(ref_))
        co_await saveLocal(silent);
    else if (!silent)
        toast({}, kNoDraftInErrata);
}

// There is no await in this coroutine, so the open editors are committed in one go. A node that
// fails to build is logged and skipped, keeping its operations and edit mark for a later commit;
// an error from applyTransaction leaves the function and stops the loop.
QCoro::Task<void> MindmapSaveService::commitOpenEditorDrafts() {
    const node_editing::SessionList sessions =
        ref_.read(node_editing::nodeEditSessionStackProvider);
    if (sessions.isEmpty())
        co_return;
    auto &notifier = ref_.notifier(editMindmapProvider);
    DraftDetector drafts(notifier, ref_.notifier(node_editing::nodeEditSessionStackProvider));
    for (const auto &session : sessions) {
        const EditMindmapState *state = currentState();
        if (!state)
            co_return;
        const QUuid nodeId = session->nodeId();
        if (!state->nodeById(nodeId)) {
            // A new node's editor keeps its children and flows until it puts the node on the
            // map; the work of an editor whose node left the map goes with it.
            if (session->newToMap)
                continue;
            session->transaction->clearCommittedOperations();
            notifier.userEditedNodeIds.remove(nodeId);
            continue;
        }
        // A failure in the extra drafts is logged silently and does not stop the node itself from
        // being committed.
        try {
            if (session->commitAdditionalDrafts)
                session->commitAdditionalDrafts();
        } catch (...) {
            app::ErrorHandler::handle(
                std::current_exception(), std::nullopt,
                QStringLiteral("MindmapSaveService.commitOpenEditorDrafts.additionalDrafts"),
                nullptr, app::ErrorDisplayMode::silent);
        }
        // The callback may have changed the map, so the pointer is taken anew before it is used
        // for the children and the draft test.
        if (const EditMindmapState *again = currentState())
            state = again;
        std::shared_ptr<protocol::ServerNode> built;
        try {
            built = session->currentNodeSnapshot();
            if (!built)
                throw std::runtime_error("The editor built no node");
            // The child list comes from the map, not the editor. If the map has children [A, B]
            // and the snapshot still says [A], the built node carries [A, B] into the commit.
            if (const auto live = state->nodeById(built->id))
                built->childrenIds = live->childrenIds;
        } catch (...) {
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("MindmapSaveService.commitOpenEditorDrafts"),
                                      nullptr, app::ErrorDisplayMode::silent);
            continue;
        }
        if (drafts.sessionHasPendingDraft(*state, *session)) {
            // Links and flows are copied out first, because applyTransaction and the loop after it
            // need them, while the transaction is cleared at the end. Cleared earlier, a throw in
            // applyTransaction would lose the operations; not cleared, they would stay recorded
            // for the next commit.
            const QList<ChildLinkInfo> links = session->transaction->childLinks();
            QList<FlowPtr> flows;
            for (const auto &flow : session->transaction->solutionFlowDrafts())
                flows.append(flow);
            notifier.applyTransaction(built, links, flows);
            notifier.userEditedNodeIds.remove(built->id);
            for (const auto &link : links)
                if (link.child)
                    notifier.userEditedNodeIds.remove(link.child->id);
            session->transaction->clearCommittedOperations();
        } else {
            notifier.userEditedNodeIds.remove(nodeId);
        }
    }
}

// The result starts as a copy of the loaded record, so fields not set below keep their loaded
// values. Throws StateError if nothing is loaded or if neither the state nor the loaded record has
// a spectrum id; saveLocal relies on that when it dereferences the id.
std::shared_ptr<protocol::EditSpectrum>
MindmapSaveService::buildDraft(const EditMindmapState &state) const {
    const auto loaded = loadedEditSpectrum(ref_);
    if (!loaded)
        throw state::StateError("编辑快照尚未初始化，无法执行本地保存");
    const SpectrumPtr spectrumNow = state.spectrum();
    std::optional<std::int64_t> spectrumId = spectrumNow ? spectrumNow->id : std::nullopt;
    if (!spectrumId)
        spectrumId = loaded->spectrumId;
    if (!spectrumId)
        throw state::StateError("题谱信息缺失，无法执行本地保存");

    const History &entry = state.history();
    auto spectrum = spectrumNow ? std::make_shared<protocol::Spectrum>(*spectrumNow)
                                : std::make_shared<protocol::Spectrum>();
    // The copied spectrum brings its own node list, which is emptied and refilled from the history
    // entry. The nodes are copied one by one, so the draft does not share node objects with the
    // map.
    spectrum->nodes.clear();
    for (const auto &node : entry.nodes)
        spectrum->nodes.append(std::make_shared<protocol::ServerNode>(*node));
    spectrum->rootNodeOrder = entry.rootOrder;
    spectrum->solutionFlows = mutableList(entry.solutionFlows);

    auto draft = std::make_shared<protocol::EditSpectrum>(*loaded);
    draft->spectrumId = spectrumId;
    draft->spectrum = std::move(spectrum);
    draft->pastedNodes = ref_.read(pasteBoardProvider).nodeIds;
    draft->removedNodes = entry.removedNodeIds.to<QList<QUuid>>();
    draft->problemContentNodeRef = mutableList(entry.problemContentNodeRefs);
    draft->removedProblemContentIds = entry.removedProblemContentIds.to<QList<QUuid>>();
    // The markers the editor shows now (a sync replaces them), not those of the load.
    draft->violationMarkers = state.violationMarkers();
    return draft;
}

QCoro::Task<void> MindmapSaveService::saveLocal(bool silent) {
    if (!allowSaveAndSync(ref_))
        co_return;
    const EditMindmapState *state = currentState();
    if (!state)
        co_return;
    const auto draft = buildDraft(*state);
    const std::shared_ptr<const MindmapLocalCacheRepository> repository =
        ref_.read(mindmapLocalCacheRepositoryProvider);
    // The draft is stored with its spectrum version and with whether the map matches the server.
    // Both are read before the write suspends. markLocalSaved comes after it, so a write that
    // throws does not count as saved.
    co_await repository->write(draft, *draft->spectrumId, draft->spectrum->spectrumVersion,
                               state->remoteSynced() ? MindmapDraftSync::matchesServer
                                                     : MindmapDraftSync::unsynced);
    ref_.notifier(editMindmapProvider).markLocalSaved();
    if (!silent)
        toast({}, kSavedLocally);
}

QCoro::Task<void> MindmapSaveService::saveNodeImmediately(ConstNodePtr node,
                                                          QList<ChildLinkInfo> childLinks,
                                                          QList<FlowPtr> solutionFlowDrafts) {
    auto &notifier = ref_.notifier(editMindmapProvider);
    notifier.applyTransaction(node, childLinks, solutionFlowDrafts);
    ref_.notifier(node_editing::pendingMediaProvider).removeUploadsMissingFrom(*node);
    if (allowSaveAndSync(ref_))
        co_await saveLocal(true);
    // The edit marks go last: if the local save throws, the node and its children stay marked as
    // edited.
    notifier.userEditedNodeIds.remove(node->id);
    for (const auto &link : childLinks)
        if (link.child)
            notifier.userEditedNodeIds.remove(link.child->id);
}

QCoro::Task<std::optional<std::int64_t>> MindmapSaveService::_loadAuthorBalance() {
    // Stays empty when the request fails or returns no record; the recharge dialog is then shown
    // without a balance.
    std::optional<std::int64_t> balance;
    try {
        const std::shared_ptr<protocol::Client> client = ref_.read(app::clientProvider);
        const std::shared_ptr<protocol::AuthorBalance> record =
            co_await client->user.getAuthorBalance();
        if (record)
            balance = record->balance;
    } catch (...) {
        app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                  QStringLiteral("MindmapSaveService._loadAuthorBalance"), nullptr,
                                  app::ErrorDisplayMode::silent);
    }
    co_return balance;
}

QCoro::Task<void> MindmapSaveService::sync(QPointer<QWidget> context, bool force) {
    if (!allowSaveAndSync(ref_)) {
        toast(context, kNoSyncInErrata);
        co_return;
    }
    const EditMindmapState *state = currentState();
    if (!state) {
        toast(context, kNotLoaded);
        co_return;
    }
    if (state->onloading()) {
        toast(context, kSyncRunning);
        co_return;
    }
    auto &notifier = ref_.notifier(editMindmapProvider);
    const bool pendingDrafts =
        DraftDetector(notifier, ref_.notifier(node_editing::nodeEditSessionStackProvider))
            .hasPendingEditorDrafts();
    // Work in an open editor counts as well: with remoteSynced true and one pending draft,
    // needsLocalSave is true and the sync goes on. With nothing pending, editorDirty false and
    // localSaved true, it stops at the toast unless forced.
    const bool needsLocalSave = pendingDrafts || state->editorDirty() || !state->localSaved();
    if (!force && state->remoteSynced() && !needsLocalSave) {
        toast(context, kNothingToSync);
        co_return;
    }
    // Set before the first await, so that a second call meanwhile stops at the onloading test
    // above.
    notifier.setOnloading(true);

    // C++ allows no co_await inside a catch block, so the error is carried out of it and handled
    // after.
    std::exception_ptr failure;
    try {
        co_await runSync(context, force, needsLocalSave);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await handleSyncFailure(failure, context);
}

QCoro::Task<void> MindmapSaveService::runSync(QPointer<QWidget> context, bool force,
                                              bool needsLocalSave) {
    auto &notifier = ref_.notifier(editMindmapProvider);
    const EditMindmapState *state = currentState();
    if (!state)
        throw state::StateError("题谱尚未加载完成，无法执行同步");
    if (needsLocalSave) {
        {
            // The sync's own commit of open editors is the one step let through meanwhile.
            EditMindmapNotifier::SyncCommitScope commitScope(notifier);
            co_await commitOpenEditorDrafts();
        }
        if (allowSaveAndSync(ref_))
            co_await saveLocal(true);
        state = currentState();
        if (!state)
            throw state::StateError("题谱尚未加载完成，无法执行同步");
    }
    // A local save can be needed with nothing to send, for example when localSaved was false but
    // the commit changed no node. This exit throws nothing, so it must clear onloading itself.
    if (!force && state->remoteSynced()) {
        notifier.setOnloading(false);
        toast(context, kNothingToSync);
        co_return;
    }

    // A full copy, since the state can change during the await; values not taken from the reply
    // are read from it afterwards.
    const EditMindmapState synced = *state;
    // What the author records from here on is typed while the reply is awaited: the sync does
    // not take it, and it stays the author's draft.
    const QSet<QUuid> editedBefore = notifier.userEditedNodeIds;
    MindmapSyncCoordinator coordinator(ref_);
    MindmapSyncOutcome outcome = co_await coordinator.sync(synced);

    const History &before = synced.history();
    auto entry = std::make_shared<History>();
    entry->nodes = NodeSequence::fromNodes(outcome.nodes);
    entry->removedNodeIds = IdList::fromRange(outcome.removedNodeIds);
    entry->rootOrder = outcome.rootOrder;
    entry->rootOrderAuthoritative = outcome.rootOrderAuthoritative;
    QList<NodeRefPtr> refs(outcome.problemContentNodeRefs.begin(),
                           outcome.problemContentNodeRefs.end());
    entry->problemContentNodeRefs = NodeRefList::fromRange(refs);
    QList<FlowPtr> flows(outcome.solutionFlows.begin(), outcome.solutionFlows.end());
    entry->solutionFlows = FlowList::fromRange(flows);
    // These two are not taken from the outcome, so they carry over from the copy that was sent.
    entry->removedProblemContentIds = before.removedProblemContentIds;
    entry->parentOverrides = before.parentOverrides;

    const SpectrumPtr spectrumNow = synced.spectrum();
    auto spectrum = spectrumNow ? std::make_shared<protocol::Spectrum>(*spectrumNow)
                                : std::make_shared<protocol::Spectrum>();
    spectrum->nodes = outcome.nodes;
    spectrum->rootNodeOrder = outcome.rootOrder;
    // buildDraft reads the version back from the state's spectrum, which is how the draft written
    // below gets the new number.
    spectrum->spectrumVersion = outcome.spectrumVersion;
    spectrum->solutionFlows = outcome.solutionFlows;

    // Texts left behind on the server keep the map unsynced, so that "同步" sends them.
    const bool allSent = !outcome.unsentAgain;
    notifier.resetHistory({entry}, spectrum, allSent, outcome.violationMarkers, 0, false);
    // With {A, B} marked before the call and {A, B, C} now, {C} remains.
    notifier.userEditedNodeIds.subtract(editedBefore);
    // The open editors take the ids as the map did: without them an editor would hold a draft
    // of the old ids, and its next commit would bring them back.
    ref_.notifier(node_editing::nodeEditSessionStackProvider).followSync(outcome.syncedIds);
    // The draft becomes the synced map under its new version. Left as it was (the old version,
    // marked unsynced) it would differ from the server at the next opening and be set aside.
    // The sync itself has succeeded, so a failed write is only logged.
    std::optional<QString> draftFailure;
    try {
        co_await saveLocal(true);
    } catch (const std::exception &error) {
        draftFailure = QString::fromUtf8(error.what());
    } catch (...) {
        draftFailure = QStringLiteral("unknown failure");
    }
    if (draftFailure)
        app::logLine(QStringLiteral("[mindmap-draft] writing the synced draft failed: ") +
                     *draftFailure);
    // Shown before the uploads: the map is settled by now, and a media failure does not undo it.
    toast(context,
          allSent ? kSynced : QStringLiteral("同步失败: ") + failureText(outcome.unsentAgain));

    const std::shared_ptr<DeferredMediaUploader> uploader =
        ref_.read(deferredMediaUploaderProvider);
    // Runs even when texts were left unsent. A short balance thrown here passes through sync to
    // the media branch of handleSyncFailure; other upload errors stay on their items.
    co_await uploader->flushReadyUploads();
}

QCoro::Task<void> MindmapSaveService::handleSyncFailure(std::exception_ptr failure,
                                                        QPointer<QWidget> context) {
    auto &notifier = ref_.notifier(editMindmapProvider);
    std::optional<int> syncPoints;
    std::optional<int> mediaPoints;
    std::optional<QString> message;
    // The handlers just record values, because the recharge offers must be awaited outside them.
    // An error that matches none leaves the three optionals empty and takes the last path.
    try {
        std::rethrow_exception(failure);
    } catch (const MindmapSyncInsufficientBalance &error) {
        syncPoints = error.requiredPoints();
    } catch (const MediaUploadInsufficientBalance &error) {
        mediaPoints = error.requiredPoints();
    } catch (const MindmapSyncStaleSnapshot &error) {
        message =
            QStringLiteral("检测到快照已过期、编辑会话失效，或存在不合法子节点引用（服务端版本 "
                           "%1），请刷新并修复后重试同步")
                .arg(error.serverVersion());
    } catch (const MindmapSyncInvalidTagFormat &) {
        message = QStringLiteral("标签格式错误，请使用“维度:值”后重试同步");
    } catch (...) {
    }

    // Tests presence, not size: a requirement of 0 points still leads to the offer. onloading is
    // cleared first, because a successful recharge calls sync again, which would otherwise refuse
    // with the running toast.
    if (syncPoints) {
        notifier.setOnloading(false);
        co_await offerRechargeForSync(*syncPoints, context);
        co_return;
    }
    if (mediaPoints) {
        co_await offerRechargeForMedia(*mediaPoints, context);
        co_return;
    }
    if (message) {
        notifier.setOnloading(false);
        toast(context, *message);
        co_return;
    }
    // The branches above swallow their errors; an unrecognised one is logged, shown and, once
    // onloading is cleared, rethrown to the caller of sync.
    app::logFailure(QStringLiteral("[sync] failed: "), failure);
    toast(context, QStringLiteral("同步失败: ") + failureText(failure));
    notifier.setOnloading(false);
    std::rethrow_exception(failure);
}

QCoro::Task<void> MindmapSaveService::offerRechargeForSync(int requiredPoints,
                                                           QPointer<QWidget> context) {
    // QPointer turns null when the window is destroyed, so it is tested here and again after the
    // balance has loaded. Without a window there is no dialog, just a toast asking for a recharge
    // and a new sync.
    if (!context) {
        toast(context, kRechargeToSync);
        co_return;
    }
    const std::optional<std::int64_t> balance = co_await _loadAuthorBalance();
    if (!context) {
        toast(context, kRechargeToSync);
        co_return;
    }
    const ShowRechargeDialog showDialog = ref_.read(showRechargeDialogProvider);
    const std::optional<bool> recharged =
        co_await showDialog(context, requiredPoints, balance, kSyncReason);
    // An explicit true is needed; false and an empty answer both end in the interruption toast.
    // force is passed so that the retry is not stopped as having nothing to sync.
    if (recharged == true) {
        if (context)
            co_await sync(context, true);
        else
            toast(context, kRechargeToSync);
        co_return;
    }
    // Below 1 the number is left out: 12 is shown as "需 12 积分", 0 gives the text without points.
    toast(context, requiredPoints >= 1
                       ? QStringLiteral("余额不足（需 %1 积分），同步已中断").arg(requiredPoints)
                       : QStringLiteral("余额不足，同步已中断"));
}

QCoro::Task<void> MindmapSaveService::offerRechargeForMedia(int requiredPoints,
                                                            QPointer<QWidget> context) {
    if (!context) {
        toast(context, kRechargeForMedia);
        co_return;
    }
    const std::optional<std::int64_t> balance = co_await _loadAuthorBalance();
    if (!context) {
        toast(context, kRechargeForMedia);
        co_return;
    }
    const ShowRechargeDialog showDialog = ref_.read(showRechargeDialogProvider);
    const std::optional<bool> recharged =
        co_await showDialog(context, requiredPoints, balance, kMediaReason);
    if (recharged == true) {
        // The map is already synced at this point, so a recharge restarts the uploads alone. No
        // window is needed for that, hence no further context test.
        const std::shared_ptr<DeferredMediaUploader> uploader =
            ref_.read(deferredMediaUploaderProvider);
        co_await uploader->flushReadyUploads();
        co_return;
    }
    toast(context, requiredPoints >= 1
                       ? QStringLiteral("媒体上传余额不足（需 %1 积分）").arg(requiredPoints)
                       : QStringLiteral("媒体上传余额不足"));
}

}  // namespace authoring
