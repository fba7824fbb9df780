#pragma once

// The problem editors a node editor page opens, one per problem, outlive the problems they
// belong to unless someone discards them. The page keeps account of every editor key it made
// or saw read and, after the frame in which a problem went, invalidates the editors of the
// problems that are gone; all of them when the page goes. It also keeps the flows that the
// problem editors returned and writes them over the transaction's drafts before each commit,
// dropping those of problems that no longer exist.

#include "services/node_editing/content_state.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/node_content/problem_editor_state.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace state {
class Container;
}  // namespace state

namespace node_editor {

using node_content::ProblemEditorInitArgs;
// Insertion-ordered and without repeats (keys equal by args and identity key).
using ProblemEditorKeySet = QList<ProblemEditorInitArgs>;
// The latest flow returned for each problem scope under "problem::<scope ref id>", in the order
// the scopes first came.
using TrackedSolutionFlows = std::vector<std::pair<QString, node_editing::SolutionFlowPtr>>;

ProblemEditorKeySet buildProblemEditorInitArgsSet(const node_editing::ContentInitArgsPtr &args,
                                                  const node_editing::ProblemList &problems);
// The previous keys that are not among the current ones.
ProblemEditorKeySet diffRemovedProblemEditorInitArgs(const ProblemEditorKeySet &current,
                                                     const ProblemEditorKeySet &previous);
// The keys that are also live, in the order of `keys`.
ProblemEditorKeySet retainLiveProblemEditorInitArgs(const ProblemEditorKeySet &keys,
                                                    const ProblemEditorKeySet &live);

// The drafts with the tracked problem flows written over them: drafts of tracked problems that
// are gone are dropped (unless their id is an alias of a live problem), the flows of live
// problems replace the drafts of their scopes keeping the drafts' ids. Section drafts stay.
node_editing::SolutionFlowList reconcileTrackedProblemSolutionFlowDrafts(
    const node_editing::SolutionFlowList &drafts, const QSet<QString> &aliasIds,
    const TrackedSolutionFlows &tracked, const QStringList &liveIds);

class ProblemEditorLifecycle {
public:
    // Keys of `problems` become live and remembered.
    ProblemEditorLifecycle(std::shared_ptr<state::Container> container,
                           node_editing::ContentInitArgsPtr args,
                           std::shared_ptr<node_editing::NodeEditTransaction> transaction,
                           const node_editing::ProblemList &problems);
    ~ProblemEditorLifecycle();
    ProblemEditorLifecycle(const ProblemEditorLifecycle &) = delete;
    ProblemEditorLifecycle &operator=(const ProblemEditorLifecycle &) = delete;

    // The content state's problem list changed: removed keys are cleaned up after the frame.
    void syncLiveProblems(const node_editing::ProblemList &problems);
    void rememberProblemEditorKeys(const ProblemEditorKeySet &keys);
    // Never creates a provider.
    void invalidateProblemEditorProviders(const ProblemEditorKeySet &keys) const;
    // The snapshot builder reads this problem's editor now.
    void registerProblemEditorProviderAccess(const ProblemEditorInitArgs &key);
    // At most one cleanup is queued at a time; the keys gathered by then are cleaned together.
    void schedulePostCommitProblemEditorCleanup(const ProblemEditorKeySet &keys);

    // A flow the flow editor returned for a problem scope; none forgets the scope.
    void updateSolutionFlowDraft(const QString &scopeRefId, node_editing::SolutionFlowPtr flow);
    // `lastBuilt`: the content state of the page's last build, used while the provider has no
    // value.
    void commitAdditionalSolutionFlowDrafts(const node_editing::ContentState &lastBuilt);
    // A sync renamed problem scopes: the flows tracked under them move to the new ones.
    void followSync(const node_editing::ProblemScopeRenames &renames);

    // The page went: after the frame every remembered and pending editor is invalidated, then
    // the page's content, then `afterInvalidation` runs. Nothing else is queued from now on.
    void dispose(std::function<void()> afterInvalidation);

    const ProblemEditorKeySet &liveKeys() const { return liveKeys_; }
    const ProblemEditorKeySet &rememberedKeys() const { return rememberedKeys_; }
    const ProblemEditorKeySet &pendingCleanupKeys() const { return pendingCleanupKeys_; }
    const TrackedSolutionFlows &trackedFlows() const { return trackedFlows_; }
    bool cleanupScheduled() const { return cleanupScheduled_; }

private:
    void runCleanup();

    std::shared_ptr<state::Container> container_;
    node_editing::ContentInitArgsPtr args_;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction_;
    ProblemEditorKeySet liveKeys_;
    ProblemEditorKeySet rememberedKeys_;
    ProblemEditorKeySet pendingCleanupKeys_;
    TrackedSolutionFlows trackedFlows_;
    bool cleanupScheduled_ = false;
    bool disposed_ = false;
    // The context of the queued cleanup: it goes with the lifecycle.
    QObject queue_;
};

}  // namespace node_editor
