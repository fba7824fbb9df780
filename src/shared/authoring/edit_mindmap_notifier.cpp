/*
 * Holds the mind map editor's state and turns edits into undo steps. A successful build creates
 * the first history entry and the history manager, which edits, undo and resets then rely on. An
 * edit runs through applyMutation into applyHistoryPatch, where a step function computes a patch
 * from the current state; the history manager applies it and _commitHistoryToState publishes the
 * result with recomputed save flags. Undo, redo and resetHistory end in that same commit.
 * Uncommitted changes in open editors lie over those flags as marks, and a running sync refuses
 * steps unless a SyncCommitScope is open.
 */
#include "shared/authoring/edit_mindmap_notifier.h"

#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

#include <QDebug>

#include <algorithm>

namespace authoring {
namespace {

const QString kIllegalOperation = QStringLiteral("非法操作");
const QString kSyncInProgress = QStringLiteral("同步进行中，请稍候");
}  // namespace

// The default presenter ignores the widget and only writes to the debug log; a user sees toasts
// only where this provider is overridden.
const state::Provider<EditMindmapToastPresenter> editMindmapToastPresenterProvider(
    "editMindmapToastPresenterProvider", [](state::Ref &) -> EditMindmapToastPresenter {
        return [](const QPointer<QWidget> &, const QString &title,
                  const std::optional<QString> &description) {
            qDebug().noquote() << "[toast]" << title << description.value_or(QString());
        };
    });

const MindmapTreeService EditMindmapNotifier::treeService_{};
const ProblemNodeRefService EditMindmapNotifier::refService_{};

// ---- build --------------------------------------------------------------------------------

state::AsyncValue<EditMindmapState> EditMindmapNotifier::build(state::Ref &ref) {
    // A StateError here means there is no earlier state to read; `previous` then stays empty and
    // the build goes on without it.
    std::optional<EditMindmapState> previous;
    try {
        previous = state().value();
    } catch (const state::StateError &) {
    }
    // The loaded data fills no parent overrides below, so without this copy a rebuild would reset
    // them to empty.
    const ParentOverrides keptOverrides =
        previous ? previous->history().parentOverrides : ParentOverrides{};

    // Watching makes the state rebuild when the loaded map changes. The error and loading results
    // carry `previous` along, and both return before the history manager is touched, so the old
    // history survives them.
    const auto &init = ref.watch(editMindmapInitProvider);
    if (init.hasError())
        return state::AsyncValue<EditMindmapState>::error(init.error(), init.stack(), previous);
    if (!init.hasData())
        return state::AsyncValue<EditMindmapState>::loading(previous);
    const EditSpectrumPtr &editSpectrum = *init.value();
    // A finished load can still hold a null pointer, or a map without its spectrum; both become an
    // error state here instead of being dereferenced below.
    if (!editSpectrum || !editSpectrum->spectrum)
        return state::AsyncValue<EditMindmapState>::error(
            std::make_exception_ptr(state::StateError("Null check operator used on a null value")),
            {}, previous);
    const auto &spectrum = editSpectrum->spectrum;

    auto entry = std::make_shared<History>();
    entry->nodes = NodeSequence::fromNodes(spectrum->nodes);
    entry->removedNodeIds = IdList::fromRange(editSpectrum->removedNodes);
    treeService_.setLoadedRootOrder(*entry, spectrum->rootNodeOrder);
    QList<NodeRefPtr> refs(editSpectrum->problemContentNodeRef.begin(),
                           editSpectrum->problemContentNodeRef.end());
    entry->problemContentNodeRefs = NodeRefList::fromRange(refs);
    entry->removedProblemContentIds = IdList::fromRange(editSpectrum->removedProblemContentIds);
    entry->parentOverrides = keptOverrides;
    if (spectrum->solutionFlows) {
        QList<FlowPtr> flows(spectrum->solutionFlows->begin(), spectrum->solutionFlows->end());
        entry->solutionFlows = FlowList::fromRange(flows);
    }

    // A draft saved but not synced before the last run ended opens as such, so "同步" can
    // still send it.
    const bool matchesServer = !ref.notifier(editMindmapInitProvider).isUnsyncedDraft(editSpectrum);
    // The loaded entry is the history base, so it counts as locally saved in either case. For a
    // reopened unsynced draft `matchesServer` is false, and storing that in
    // historyBaseRemoteSynced as well makes a later undo back to this entry report "not synced"
    // again instead of claiming the server has it.
    EditMindmapState first(EditMindmapState::Fields{
        .history = entry,
        .canUndo = false,
        .canRedo = false,
        .historyLength = 1,
        .onloading = false,
        .spectrum = spectrum,
        .spectrumFollowsHistory = true,
        .violationMarkers = editSpectrum->violationMarkers,
        .synced = true,
        .editorDirty = false,
        .localSaved = true,
        .remoteSynced = matchesServer,
        .historyBaseRemoteSynced = matchesServer,
    });
    // A new manager drops the undo steps of the previous state. It shares the very entry published
    // above, one entry long, in line with historyLength 1 and no undo or redo.
    historyManager_ = std::make_unique<MindmapHistoryManager>(QList<HistoryPtr>{entry});
    // The marks of the previous state's editors are not this state's to take back.
    editorMarks_.clear();
    return state::AsyncValue<EditMindmapState>::data(std::move(first));
}

// Throws while loading or after a failed load without a value, so callers that must tolerate that
// test state().value() themselves. The reference points into the present state: finish reading it
// before publishing the next one.
const EditMindmapState &EditMindmapNotifier::current() const {
    const auto &value = state().value();
    if (!value)
        throw state::StateError("The mind map editor's state has no value");
    return *value;
}

// ---- history ------------------------------------------------------------------------------

MindmapHistoryManager &EditMindmapNotifier::historyManager() {
    // Null until a build has succeeded for the first time.
    if (!historyManager_)
        throw state::StateError("History manager is not initialized");
    return *historyManager_;
}

// True means the step must be dropped, and the user has already been told. With no value it
// returns false, leaving the caller to fail on current() or historyManager(). An open
// SyncCommitScope lets the sync's own commit pass while onloading is still set.
bool EditMindmapNotifier::refuseWhileSyncing() {
    const auto &value = state().value();
    if (!value || !value->onloading() || syncCommitDepth_ > 0)
        return false;
    // The sync restarts the history from what it sent: a step taken meanwhile would be lost.
    showToast({}, kSyncInProgress, std::nullopt);
    return true;
}

// A depth counter instead of a flag lets scopes nest: closing the inner of two goes from 2 to 1
// and steps stay allowed. Release in the destructor also covers an exception. The notifier must
// outlive the scope.
EditMindmapNotifier::SyncCommitScope::SyncCommitScope(EditMindmapNotifier &notifier)
    : notifier_(notifier) {
    ++notifier_.syncCommitDepth_;
}

EditMindmapNotifier::SyncCommitScope::~SyncCommitScope() {
    --notifier_.syncCommitDepth_;
}

void EditMindmapNotifier::setOnloading(bool onloading) {
    const auto &value = state().value();
    if (!value || value->onloading() == onloading)
        return;
    setState(state::AsyncValue<EditMindmapState>::data(value->copyWith({.onloading = onloading})));
}

// Returns true only when a step was recorded. The sync check comes first, so a refused call never
// runs `step`; a step that yields no patch leaves history and state as they were.
bool EditMindmapNotifier::applyHistoryPatch(const StepFunction &step) {
    if (refuseWhileSyncing())
        return false;
    const std::optional<HistoryPatch> patch = step(current());
    if (!patch)
        return false;
    _commitHistoryToState(historyManager().applyMutation(*patch));
    return true;
}

// Sets the removed ids alone and leaves the other patch fields unset. No result means nothing to
// record.
bool EditMindmapNotifier::applyRecycleMutation(const std::optional<RecycleMutationResult> &result) {
    if (!result)
        return false;
    const IdList removed = result->removedNodeIds;
    return applyHistoryPatch([&](const EditMindmapState &) {
        HistoryPatch patch;
        patch.removedNodeIds = removed;
        return std::optional<HistoryPatch>(patch);
    });
}

HistoryPatch
EditMindmapNotifier::buildRemovalPatch(const ParentOverrides &parentOverrides,
                                       const BranchRemovalPlan &plan,
                                       const std::optional<IdList> &removedNodeIds) const {
    HistoryPatch patch;
    patch.nodes = plan.nodes;
    // The order is written only when the removal changed it; otherwise the field stays unset.
    if (plan.rootOrderChanged)
        patch.rootOrder = plan.rootOrder;
    patch.removedNodeIds = removedNodeIds;
    patch.parentOverrides = parentOverrides;
    return patch;
}

// At index 0 there is nothing earlier, and the call does nothing.
void EditMindmapNotifier::undo() {
    if (refuseWhileSyncing())
        return;
    auto &manager = historyManager();
    if (manager.historyIndex() > 0)
        _jumpHistory(manager.historyIndex() - 1);
}

void EditMindmapNotifier::redo() {
    if (refuseWhileSyncing())
        return;
    auto &manager = historyManager();
    // With three entries the last index is 2, so redo moves from 0 or 1 and does nothing at 2.
    if (manager.historyIndex() < static_cast<int>(manager.histories().size()) - 1)
        _jumpHistory(manager.historyIndex() + 1);
}

void EditMindmapNotifier::_jumpHistory(int position) {
    _commitHistoryToState(historyManager().jumpTo(position));
}

// Replaces the whole history without the sync check, so it also works while onloading is set.
// Passing `onloading` here changes it in the same publish as the new history. `spectrum` is taken
// as an override even when it is null, because the optional handed on is filled either way.
void EditMindmapNotifier::resetHistory(QList<HistoryPtr> entries, SpectrumPtr spectrum,
                                       bool historyBaseRemoteSynced,
                                       ViolationMarkers violationMarkers, int historyIndex,
                                       std::optional<bool> onloading) {
    const auto result = historyManager().resetWith(std::move(entries), historyIndex);
    _commitHistoryToState(result, std::move(spectrum), historyBaseRemoteSynced, onloading,
                          std::move(violationMarkers));
}

// Derives the save flags from the position in the history. With a synced base, one edit gives
// editorDirty true and localSaved and remoteSynced false; undoing it restores the opposite. With
// an unsynced base, the same undo restores localSaved but leaves remoteSynced false. Without a new
// base flag the present one is kept.
void EditMindmapNotifier::_commitHistoryToState(const MindmapHistoryResult &result,
                                                std::optional<SpectrumPtr> bankOverride,
                                                std::optional<bool> historyBaseRemoteSynced,
                                                std::optional<bool> onloading,
                                                std::optional<ViolationMarkers> violationMarkers) {
    const EditMindmapState &now = current();
    const bool baseSynced = historyBaseRemoteSynced.value_or(now.historyBaseRemoteSynced());
    EditMindmapState::Changes changes;
    if (bankOverride)
        changes.spectrum = *bankOverride;
    else
        changes.spectrumFollowsHistory = true;
    changes.history = result.history;
    changes.canUndo = result.canUndo;
    changes.canRedo = result.canRedo;
    changes.historyLength = result.historyLength;
    changes.historyBaseRemoteSynced = baseSynced;
    changes.synced = result.isAtBase;
    changes.localSaved = result.isAtBase;
    changes.editorDirty = !result.isAtBase;
    changes.remoteSynced = result.isAtBase && baseSynced;
    changes.onloading = onloading;
    changes.violationMarkers = violationMarkers;
    // The commit sets the flags from the history alone: an editor that closes later without
    // committing returns to these.
    unmarkedFlags_ = {*changes.editorDirty, *changes.localSaved, *changes.remoteSynced};
    setState(state::AsyncValue<EditMindmapState>::data(now.copyWith(changes)));
}

EditMindmapNotifier::SaveFlags EditMindmapNotifier::saveFlagsOf(const EditMindmapState &state) {
    return {state.editorDirty(), state.localSaved(), state.remoteSynced()};
}

// The flags are remembered only at the first mark. If A and then B mark a clean map, taking them
// at B's mark would store the dirty flags A caused, and closing both editors would leave the map
// dirty. Repeated marks from one session count once.
void EditMindmapNotifier::markEditorDirty(const QString &editorSessionId) {
    const auto &value = state().value();
    if (!value)
        return;
    if (editorMarks_.isEmpty())
        unmarkedFlags_ = saveFlagsOf(*value);
    editorMarks_.insert(editorSessionId);
    setState(state::AsyncValue<EditMindmapState>::data(
        value->copyWith({.editorDirty = true, .localSaved = false, .remoteSynced = false})));
}

// Only the last mark withdrawn restores the remembered flags; an unknown session id changes
// nothing.
void EditMindmapNotifier::withdrawEditorDirty(const QString &editorSessionId) {
    // Another open editor's uncommitted change still counts.
    if (!editorMarks_.remove(editorSessionId) || !editorMarks_.isEmpty())
        return;
    const auto &value = state().value();
    // After a commit the state often already has these flags, and publishing them again would
    // notify observers for nothing.
    if (!value || saveFlagsOf(*value) == unmarkedFlags_)
        return;
    setState(state::AsyncValue<EditMindmapState>::data(
        value->copyWith({.editorDirty = unmarkedFlags_.editorDirty,
                         .localSaved = unmarkedFlags_.localSaved,
                         .remoteSynced = unmarkedFlags_.remoteSynced})));
}

// Updates the remembered flags along with the state: otherwise an editor closing after the save
// would bring back the dirty flags from before it. remoteSynced stays untouched, since a local
// save sends nothing to the server.
void EditMindmapNotifier::markLocalSaved() {
    const auto &value = state().value();
    if (!value)
        return;
    // The draft cache holds the map: saved, whatever the open editors still hold.
    unmarkedFlags_.editorDirty = false;
    unmarkedFlags_.localSaved = true;
    setState(state::AsyncValue<EditMindmapState>::data(
        value->copyWith({.editorDirty = false, .localSaved = true})));
}

// ---- toasts and link checks ---------------------------------------------------------------

void EditMindmapNotifier::showToast(const QPointer<QWidget> &context, const QString &title,
                                    const std::optional<QString> &description) {
    // The presenter is read at each call, and an empty one drops the toast.
    const auto presenter = ref().read(editMindmapToastPresenterProvider);
    if (presenter)
        presenter(context, title, description);
}

void EditMindmapNotifier::refuseLink(const QPointer<QWidget> &context, const QString &description) {
    showToast(context, kIllegalOperation, description);
}

std::optional<QString> EditMindmapNotifier::validateLink(const EditMindmapState &state,
                                                         const protocol::ServerNode *parent,
                                                         const protocol::ServerNode &node) const {
    return linkRefusal(state, parent, node);
}

// Refusals are collected inside the step but shown after the commit, so the toasts appear over the
// updated state. A mutation may return both a patch and refusals, in which case the step is
// recorded and each refusal still gets its toast. While syncing the mutation never runs, and only
// the sync toast appears.
bool EditMindmapNotifier::applyMutation(const Mutation &mutation,
                                        const QPointer<QWidget> &context) {
    QList<QString> refusals;
    const bool recorded = applyHistoryPatch([&](const EditMindmapState &state) {
        MutationResult result = mutation(state);
        refusals = std::move(result.refusals);
        return std::move(result.patch);
    });
    for (const QString &refusal : refusals)
        refuseLink(context, refusal);
    return recorded;
}

// ---- tree mutations -----------------------------------------------------------------------

void EditMindmapNotifier::addNode(ConstNodePtr node, int position) {
    applyMutation(
        [&](const EditMindmapState &state) { return addRootNode(state, node, position); });
}

void EditMindmapNotifier::addChildContent(int position, ConstNodePtr child, ConstNodePtr parent,
                                          const QPointer<QWidget> &context) {
    applyMutation(
        [&](const EditMindmapState &state) { return addChildNode(state, position, child, parent); },
        context);
}

void EditMindmapNotifier::addParentContent(ConstNodePtr newParent, ConstNodePtr child,
                                           const mindmap::NodeRelation &relation) {
    applyMutation([&](const EditMindmapState &state) {
        return addParentNode(state, newParent, child, relation);
    });
}

// `node` must not be null, as it is dereferenced for the check; `parent` is handed over as a plain
// pointer. During a sync an illegal link is therefore reported as illegal, and only a permitted
// one meets the sync refusal.
void EditMindmapNotifier::linkNode(ConstNodePtr parent, ConstNodePtr node,
                                   const QPointer<QWidget> &context, int position) {
    // Checked against the current tree, before a running sync could refuse the step.
    const auto refusal = validateLink(current(), parent.get(), *node);
    if (refusal) {
        refuseLink(context, *refusal);
        return;
    }
    applyMutation([&](const EditMindmapState &state) {
        // The qualifier is needed: inside this class the plain name finds the member function, not
        // the free function that computes the patch.
        return authoring::linkNode(state, parent, node, position);
    });
}

// Node, child links and flows go into one mutation, so a single undo takes them back together.
void EditMindmapNotifier::applyTransaction(ConstNodePtr node,
                                           const QList<ChildLinkInfo> &childLinks,
                                           const QList<FlowPtr> &flowDrafts,
                                           const QPointer<QWidget> &context) {
    applyMutation(
        [&](const EditMindmapState &state) {
            return commitNodeTransaction(state, node, childLinks, flowDrafts);
        },
        context);
}

// Each link is a step of its own, so three accepted links take three undos. Later links are
// checked against the tree with the earlier ones in place, and a refused link does not stop the
// rest.
void EditMindmapNotifier::applyChildLinks(const QList<ChildLinkInfo> &links,
                                          const QPointer<QWidget> &context) {
    for (const auto &link : links)
        addChildContent(link.index, link.child, link.parent, context);
}

void EditMindmapNotifier::changeRelationIndex(int position, const QUuid &nodeId,
                                              ConstNodePtr parent) {
    applyMutation([&](const EditMindmapState &state) {
        return moveInSiblings(state, position, nodeId, parent);
    });
}

void EditMindmapNotifier::registerDetachedNode(ConstNodePtr node,
                                               const std::optional<QList<FlowPtr>> &flows) {
    applyMutation([&](const EditMindmapState &state) {
        return authoring::registerDetachedNode(state, node, flows);
    });
}

void EditMindmapNotifier::editContent(ConstNodePtr node) {
    applyMutation([&](const EditMindmapState &state) { return editNodeContent(state, node); });
}

// The restore is recorded as a new step on top of the history, not as a jump back, so it can
// itself be undone.
void EditMindmapNotifier::restoreBranchFromSnapshot(const QList<ConstNodePtr> &snapshotNodes,
                                                    const RootOrder &snapshotRootOrder,
                                                    ConstNodePtr node) {
    applyMutation([&](const EditMindmapState &state) {
        return restoreBranch(state, snapshotNodes, snapshotRootOrder, node);
    });
}

// ---- flows --------------------------------------------------------------------------------

void EditMindmapNotifier::upsertSolutionFlowsForNode(const QList<FlowPtr> &flows,
                                                     const QUuid &nodeId) {
    // Nothing to record is no step at all, not even a refusal while syncing.
    const bool anyScoped = std::any_of(flows.cbegin(), flows.cend(), [](const FlowPtr &flow) {
        return !flow->scopeRefId.trimmed().isEmpty();
    });
    // One flow with a non-blank scope is enough to go on, and the list is then passed on
    // unfiltered: scopes "" and "p1" send both flows, while " " alone returns here.
    if (!anyScoped)
        return;
    // The edit is noted for the node only if a step was recorded, so a refused or empty change
    // leaves no trace.
    if (applyMutation([&](const EditMindmapState &state) {
            return upsertNodeSolutionFlows(state, flows, nodeId);
        }))
        recordUserEdit(nodeId);
}

void EditMindmapNotifier::removeProblemScopedSolutionFlow(const QUuid &nodeId,
                                                          const QString &scopeRefId) {
    // A blank scope names no flow to remove; returning here also avoids a sync toast for a call
    // that would do nothing.
    if (scopeRefId.trimmed().isEmpty())
        return;
    if (applyMutation([&](const EditMindmapState &state) {
            return removeProblemSolutionFlow(state, nodeId, scopeRefId);
        }))
        recordUserEdit(nodeId);
}

}  // namespace authoring
