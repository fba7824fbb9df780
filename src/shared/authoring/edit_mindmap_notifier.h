#pragma once

// The editing session's notifier: builds the first state from the loaded edit spectrum, keeps
// the undo history, and records each edit (editing/tree_mutations.h) as one history step,
// refused while a sync runs.

#include "lib/state/async_value.h"
#include "lib/state/state.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/editing/branch_removal_plan.h"
#include "shared/authoring/editing/mindmap_tree_service.h"
#include "shared/authoring/editing/problem_node_ref_service.h"
#include "shared/authoring/editing/tree_mutations.h"
#include "shared/authoring/history/mindmap_history_manager.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/session/edit_mindmap_init.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace authoring {

using node_editing::ChildLinkInfo;

// Shows a short message of the editing services (title, optional description) near the view
// that asked; the editing page gives the themed toast, tests record the calls.
using EditMindmapToastPresenter =
    std::function<void(const QPointer<QWidget> &context, const QString &title,
                       const std::optional<QString> &description)>;

// By default a line on standard error, so that a refusal is never silent.
extern const state::Provider<EditMindmapToastPresenter> editMindmapToastPresenterProvider;

class EditMindmapNotifier : public state::Notifier<state::AsyncValue<EditMindmapState>> {
public:
    using StepFunction = std::function<std::optional<HistoryPatch>(const EditMindmapState &)>;
    using Mutation = std::function<MutationResult(const EditMindmapState &)>;

    // The current state's value; throws state::StateError while it has none.
    const EditMindmapState &current() const;

    // ---- history ----
    // Throws state::StateError "History manager is not initialized" before the first build.
    MindmapHistoryManager &historyManager();
    // One step from the patch the function returns; false (and nothing changes) for none.
    bool applyHistoryPatch(const StepFunction &step);
    // One step from the mutation's patch; its refused links are shown near `context`.
    bool applyMutation(const Mutation &mutation, const QPointer<QWidget> &context = {});
    bool applyRecycleMutation(const std::optional<RecycleMutationResult> &result);
    HistoryPatch buildRemovalPatch(const ParentOverrides &parentOverrides,
                                   const BranchRemovalPlan &plan,
                                   const std::optional<IdList> &removedNodeIds) const;
    void undo();
    void redo();
    void resetHistory(QList<HistoryPtr> entries, SpectrumPtr spectrum, bool historyBaseRemoteSynced,
                      ViolationMarkers violationMarkers, int historyIndex = 0,
                      std::optional<bool> onloading = std::nullopt);

    // ---- tree mutations (positions 1-based unless said otherwise) ----
    void addNode(ConstNodePtr node, int position);
    void addChildContent(int position, ConstNodePtr child, ConstNodePtr parent,
                         const QPointer<QWidget> &context = {});
    void addParentContent(ConstNodePtr newParent, ConstNodePtr child,
                          const mindmap::NodeRelation &relation);
    void linkNode(ConstNodePtr parent, ConstNodePtr node, const QPointer<QWidget> &context,
                  int position);
    void applyTransaction(ConstNodePtr node, const QList<ChildLinkInfo> &childLinks,
                          const QList<FlowPtr> &flowDrafts, const QPointer<QWidget> &context = {});
    void applyChildLinks(const QList<ChildLinkInfo> &links, const QPointer<QWidget> &context = {});
    // The position is 0-based.
    void changeRelationIndex(int position, const QUuid &nodeId, ConstNodePtr parent);
    void registerDetachedNode(ConstNodePtr node, const std::optional<QList<FlowPtr>> &flows);
    void editContent(ConstNodePtr node);
    void restoreBranchFromSnapshot(const QList<ConstNodePtr> &snapshotNodes,
                                   const RootOrder &snapshotRootOrder, ConstNodePtr node);

    // ---- flows, edits and flags ----
    void upsertSolutionFlowsForNode(const QList<FlowPtr> &flows, const QUuid &nodeId);
    void removeProblemScopedSolutionFlow(const QUuid &nodeId, const QString &scopeRefId);
    void recordUserEdit(const QUuid &nodeId) { userEditedNodeIds.insert(nodeId); }
    // An open editor's change that is not committed yet, named by the editor's session: the
    // editor takes it back when the change is undone, or when it closes without committing.
    void markEditorDirty(const QString &editorSessionId);
    // The editor's change is undone, or its session has closed. Once no other open editor's
    // mark stands, the save and sync flags are what the map alone gives: as before the first
    // mark, or as the commits and local saves made since then left them.
    void withdrawEditorDirty(const QString &editorSessionId);
    bool hasEditorMark(const QString &editorSessionId) const {
        return editorMarks_.contains(editorSessionId);
    }
    void markLocalSaved();
    // The in-flight flag of a synchronisation; nothing without a value or when unchanged.
    void setOnloading(bool onloading);

    // While a sync runs (`onloading`), history steps, undo and redo are refused with a toast;
    // the sync's own commit of open editors runs inside this scope and is let through.
    class SyncCommitScope {
    public:
        explicit SyncCommitScope(EditMindmapNotifier &notifier);
        ~SyncCommitScope();
        SyncCommitScope(const SyncCommitScope &) = delete;
        SyncCommitScope &operator=(const SyncCommitScope &) = delete;

    private:
        EditMindmapNotifier &notifier_;
    };

    const MindmapTreeService &treeService() const { return treeService_; }
    const ProblemNodeRefService &refService() const { return refService_; }

    // Nodes whose editor clean-up is queued, and nodes whose open editor holds uncommitted
    // edits.
    QSet<QUuid> scheduledCleanupNodeIds;
    QSet<QUuid> userEditedNodeIds;
    // The context of work queued on this notifier (the clean-up of stale editor sessions):
    // dropped with the notifier.
    QObject queueContext;

    // The reason of a refused link, none when the link may be made.
    std::optional<QString> validateLink(const EditMindmapState &state,
                                        const protocol::ServerNode *parent,
                                        const protocol::ServerNode &node) const;

protected:
    state::AsyncValue<EditMindmapState> build(state::Ref &ref) override;

    void _commitHistoryToState(const MindmapHistoryResult &result,
                               std::optional<SpectrumPtr> bankOverride = std::nullopt,
                               std::optional<bool> historyBaseRemoteSynced = std::nullopt,
                               std::optional<bool> onloading = std::nullopt,
                               std::optional<ViolationMarkers> violationMarkers = std::nullopt);
    void _jumpHistory(int position);

private:
    void showToast(const QPointer<QWidget> &context, const QString &title,
                   const std::optional<QString> &description);
    void refuseLink(const QPointer<QWidget> &context, const QString &description);

    // True (after the toast) when a step must wait for the running sync.
    bool refuseWhileSyncing();

    // The save and sync flags an editor's mark changes.
    struct SaveFlags {
        bool editorDirty = false;
        bool localSaved = true;
        bool remoteSynced = true;
        friend bool operator==(const SaveFlags &, const SaveFlags &) = default;
    };
    static SaveFlags saveFlagsOf(const EditMindmapState &state);

    static const MindmapTreeService treeService_;
    static const ProblemNodeRefService refService_;
    std::unique_ptr<MindmapHistoryManager> historyManager_;
    int syncCommitDepth_ = 0;
    // The sessions of open editors whose marks stand, and the flags the state would have
    // without them (meaningful while there is one).
    QSet<QString> editorMarks_;
    SaveFlags unmarkedFlags_;
};

inline const state::NotifierProvider<EditMindmapNotifier>
    editMindmapProvider("editMindmapProvider", state::Lifetime::autoDispose);

}  // namespace authoring
