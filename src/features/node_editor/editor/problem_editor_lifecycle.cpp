/*
 * Works out which problem editors and tracked solution flows are out of date and clears them in
 * batches after the current event. The free functions compute on key sets and draft lists and
 * touch no shared state; the class holds the live, remembered and pending sets. A changed problem
 * list goes through syncLiveProblems, which diffs it against the live keys, fills the pending set
 * and queues one runCleanup. Returned flows wait in trackedFlows_ until
 * commitAdditionalSolutionFlowDrafts merges them into the transaction's drafts, so that call
 * belongs before the commit.
 */
#include "features/node_editor/editor/problem_editor_lifecycle.h"

#include "lib/state/async.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/node_content/edit_content.h"
#include "shared/node_content/problem_editor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace node_editor {

namespace {

void addUnique(ProblemEditorKeySet &set, const ProblemEditorInitArgs &key) {
    if (!set.contains(key))
        set.push_back(key);
}

QString trackedKeyOf(const QString &scopeRefId) {
    return QStringLiteral("problem::") + scopeRefId;
}

void invalidateIn(state::Container &container, const ProblemEditorKeySet &keys) {
    for (const auto &key : keys)
        container.invalidate(node_content::problemEditorProvider(key));
}

}  // namespace

ProblemEditorKeySet buildProblemEditorInitArgsSet(const node_editing::ContentInitArgsPtr &args,
                                                  const node_editing::ProblemList &problems) {
    ProblemEditorKeySet keys;
    for (const auto &problem : problems)
        addUnique(keys, ProblemEditorInitArgs(args, problem));
    return keys;
}

// With previous {A, B, C} and current {B, D} the result is {A, C}: D is new, not removed.
ProblemEditorKeySet diffRemovedProblemEditorInitArgs(const ProblemEditorKeySet &current,
                                                     const ProblemEditorKeySet &previous) {
    ProblemEditorKeySet removed;
    for (const auto &key : previous)
        if (!current.contains(key))
            addUnique(removed, key);
    return removed;
}

ProblemEditorKeySet retainLiveProblemEditorInitArgs(const ProblemEditorKeySet &keys,
                                                    const ProblemEditorKeySet &live) {
    ProblemEditorKeySet kept;
    for (const auto &key : keys)
        if (live.contains(key))
            addUnique(kept, key);
    return kept;
}

// A draft is dropped if its scope is tracked, is no longer live and is no alias. With drafts for
// P1, P2 and P3, tracked flows for P1 and P2 and the live id P2, the P1 draft goes, P2 gets the
// tracked flow, and P3 stays although it is not live, since nothing tracked it.
node_editing::SolutionFlowList reconcileTrackedProblemSolutionFlowDrafts(
    const node_editing::SolutionFlowList &drafts, const QSet<QString> &aliasIds,
    const TrackedSolutionFlows &tracked, const QStringList &liveIds) {
    node_editing::SolutionFlowList kept;
    // Nothing tracked means nothing to drop or replace, yet the caller still gets copies and no
    // null entries.
    if (tracked.empty()) {
        for (const auto &draft : drafts)
            if (draft)
                kept.push_back(draft->copyWith({}));
        return kept;
    }
    const auto isProblemFlow = [](const protocol::SolutionFlow &flow) {
        return flow.scopeKind == protocol::SolutionFlowScopeKind::problem;
    };
    QSet<QString> removedIds;
    for (const auto &[key, flow] : tracked)
        if (flow && isProblemFlow(*flow) && !liveIds.contains(flow->scopeRefId))
            removedIds.insert(flow->scopeRefId);
    for (const auto &draft : drafts) {
        if (!draft)
            continue;
        // A draft under a temporary id whose problem was saved meanwhile belongs to a live
        // problem: the alias keeps it.
        if (isProblemFlow(*draft) && removedIds.contains(draft->scopeRefId) &&
            !aliasIds.contains(draft->scopeRefId))
            continue;
        kept.push_back(draft->copyWith({}));
    }
    // Flows of problems that are not live are left out here, or the upsert would bring back the
    // drafts just dropped.
    node_editing::SolutionFlowList upserts;
    for (const auto &[key, flow] : tracked)
        if (flow && isProblemFlow(*flow) && liveIds.contains(flow->scopeRefId))
            upserts.push_back(flow->copyWith({}));
    return upserts.isEmpty() ? kept : node_editing::upsertSolutionFlowsByScope(kept, upserts);
}

// args_ is declared before liveKeys_ and so is initialised first; the key set is built from the
// member because the parameter has been moved from by then.
ProblemEditorLifecycle::ProblemEditorLifecycle(
    std::shared_ptr<state::Container> container, node_editing::ContentInitArgsPtr args,
    std::shared_ptr<node_editing::NodeEditTransaction> transaction,
    const node_editing::ProblemList &problems)
    : container_(std::move(container))
    , args_(std::move(args))
    , transaction_(std::move(transaction))
    , liveKeys_(buildProblemEditorInitArgsSet(args_, problems))
    , rememberedKeys_(liveKeys_) {}

ProblemEditorLifecycle::~ProblemEditorLifecycle() = default;

void ProblemEditorLifecycle::syncLiveProblems(const node_editing::ProblemList &problems) {
    ProblemEditorKeySet current = buildProblemEditorInitArgsSet(args_, problems);
    rememberProblemEditorKeys(current);
    // The diff needs the old live keys, so it comes before they are replaced; the cleanup later
    // tests against the new ones.
    const ProblemEditorKeySet removed = diffRemovedProblemEditorInitArgs(current, liveKeys_);
    liveKeys_ = std::move(current);
    if (!removed.isEmpty())
        schedulePostCommitProblemEditorCleanup(removed);
}

void ProblemEditorLifecycle::rememberProblemEditorKeys(const ProblemEditorKeySet &keys) {
    for (const auto &key : keys)
        addUnique(rememberedKeys_, key);
}

void ProblemEditorLifecycle::invalidateProblemEditorProviders(
    const ProblemEditorKeySet &keys) const {
    if (container_->disposed())
        return;
    invalidateIn(*container_, keys);
}

// A read can come for a problem that has already gone; its key is queued for cleanup here, as no
// later diff would report a key that was not live.
void ProblemEditorLifecycle::registerProblemEditorProviderAccess(const ProblemEditorInitArgs &key) {
    addUnique(rememberedKeys_, key);
    if (!liveKeys_.contains(key))
        schedulePostCommitProblemEditorCleanup({key});
}

void ProblemEditorLifecycle::schedulePostCommitProblemEditorCleanup(
    const ProblemEditorKeySet &keys) {
    if (disposed_)
        return;
    // Keys are gathered before the check of cleanupScheduled_, so they join a cleanup that is
    // already queued.
    for (const auto &key : keys)
        addUnique(pendingCleanupKeys_, key);
    if (pendingCleanupKeys_.isEmpty() || cleanupScheduled_)
        return;
    cleanupScheduled_ = true;
    // queue_ is the context object: when it is destroyed with the lifecycle, Qt drops the queued
    // call, which keeps the captured this from dangling.
    QMetaObject::invokeMethod(
        &queue_, [this] { runCleanup(); }, Qt::QueuedConnection);
}

void ProblemEditorLifecycle::runCleanup() {
    // Cleared first, so that keys arriving while the providers are invalidated can queue another
    // run.
    cleanupScheduled_ = false;
    if (disposed_)
        return;
    const ProblemEditorKeySet pending = std::exchange(pendingCleanupKeys_, {});
    if (pending.isEmpty())
        return;
    // A problem that came back in the meantime keeps its editor.
    ProblemEditorKeySet stale;
    for (const auto &key : pending)
        if (!liveKeys_.contains(key))
            stale.push_back(key);
    invalidateProblemEditorProviders(stale);
    // The keys of removed problems leave the remembered set too, so dispose does not invalidate
    // them a second time.
    rememberedKeys_ = retainLiveProblemEditorInitArgs(rememberedKeys_, liveKeys_);
}

void ProblemEditorLifecycle::updateSolutionFlowDraft(const QString &scopeRefId,
                                                     node_editing::SolutionFlowPtr flow) {
    const QString key = trackedKeyOf(scopeRefId);
    const auto found = std::find_if(trackedFlows_.begin(), trackedFlows_.end(),
                                    [&](const auto &entry) { return entry.first == key; });
    if (!flow) {
        if (found != trackedFlows_.end())
            trackedFlows_.erase(found);
        return;
    }
    auto copy = flow->copyWith({});
    if (found != trackedFlows_.end())
        found->second = std::move(copy);
    else
        trackedFlows_.emplace_back(key, std::move(copy));
}

void ProblemEditorLifecycle::followSync(const node_editing::ProblemScopeRenames &renames) {
    for (auto &[key, flow] : trackedFlows_) {
        if (!flow || flow->scopeKind != protocol::SolutionFlowScopeKind::problem)
            continue;
        // The lookup uses the normalised id. With renames holding t1 -> u1, the entry of t1 gets
        // the key "problem::u1" and a copy of its flow with scopeRefId u1; key and flow must
        // change together, or the next update of u1 would add a second entry.
        const auto renamed = renames.constFind(node_editing::normalizedScopeRef(flow->scopeRefId));
        if (renamed == renames.cend())
            continue;
        auto moved = flow->copyWith({});
        moved->scopeRefId = *renamed;
        key = trackedKeyOf(*renamed);
        flow = std::move(moved);
    }
}

void ProblemEditorLifecycle::commitAdditionalSolutionFlowDrafts(
    const node_editing::ContentState &lastBuilt) {
    if (trackedFlows_.empty())
        return;
    const auto &value = container_->read(node_content::editContentProvider(args_));
    const node_editing::ContentState &content = value.hasValue() ? *value.value() : lastBuilt;
    QStringList liveIds;
    for (const auto &problem : content.problems) {
        // A stored id wins over a temporary one: a problem that has both is listed under its
        // stored id alone.
        if (problem->contentId) {
            liveIds.push_back(problem->contentId->toString(QUuid::WithoutBraces));
            continue;
        }
        if (problem->content && problem->content->tempId) {
            const QString tempId = problem->content->tempId->trimmed();
            if (!tempId.isEmpty())
                liveIds.push_back(tempId);
        }
    }
    // With t1 mapped to U and U live, t1 becomes an alias, so a draft still filed under t1
    // survives the merge.
    QSet<QString> aliasIds;
    const authoring::ProblemIdMap &mapping = container_->read(authoring::problemIdMappingProvider);
    for (auto at = mapping.cbegin(); at != mapping.cend(); ++at)
        if (liveIds.contains(at.value().toString(QUuid::WithoutBraces)))
            aliasIds.insert(at.key());
    transaction_->setSolutionFlowDrafts(reconcileTrackedProblemSolutionFlowDrafts(
        transaction_->solutionFlowDrafts(), aliasIds, trackedFlows_, liveIds));
}

void ProblemEditorLifecycle::dispose(std::function<void()> afterInvalidation) {
    if (disposed_)
        return;
    // Set before anything is queued: schedulePostCommitProblemEditorCleanup and a runCleanup
    // already in the queue do no more work from here on.
    disposed_ = true;
    // Pending keys may have been scheduled without being remembered, so the two sets are joined.
    ProblemEditorKeySet keys = rememberedKeys_;
    for (const auto &key : pendingCleanupKeys_)
        addUnique(keys, key);
    pendingCleanupKeys_.clear();
    // Queued on the application: the page and this lifecycle are gone when it runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<state::Container>(container_), args = args_, keys,
         afterInvalidation = std::move(afterInvalidation)] {
            // The weak pointer does not keep the container alive for the cleanup.
            // afterInvalidation runs even if the container is gone or disposed.
            const auto container = weak.lock();
            if (container && !container->disposed()) {
                invalidateIn(*container, keys);
                container->invalidate(node_content::editContentProvider(args));
            }
            if (afterInvalidation)
                afterInvalidation();
        },
        Qt::QueuedConnection);
}

}  // namespace node_editor
