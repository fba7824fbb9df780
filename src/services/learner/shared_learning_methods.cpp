// The operations every mode shares: problems and answers, moves between nodes (drill-downs,
// section advances and the return to a drill-down's source), the restriction dialog.

#include "protocol/features/learning/learning.h"
#include "protocol/shared/shared.h"
#include "services/learner/learning_navigation.h"
#include "services/learner/learning_page_notifier.h"

namespace learner {
namespace {

const QString contentTag = QStringLiteral("SharedLearningMethods.loadCurrentProblemContent");
const QString showAnswerTag = QStringLiteral("SharedLearningMethods.showAnswer");
const QString draftTag = QStringLiteral("SharedLearningMethods.saveDraftAndShowAnswer");
const QString drillDownTag = QStringLiteral("SharedLearningMethods.drillDown");
const QString sectionTag = QStringLiteral("SharedLearningMethods.markSectionReadAndAdvance");

// The refusal of the server, when the failure is one.
std::optional<protocol::ErrorType> refusalOf(const std::exception_ptr &failure) {
    // Rethrowing is how the type behind an exception_ptr can be inspected; the pointer must not be
    // null. A ServerException yields its errorType, anything else yields none, and callers use
    // that to choose between a dialog and an error message.
    try {
        std::rethrow_exception(failure);
    } catch (const protocol::ServerException &refusal) {
        return refusal.errorType;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// ---- Problems and answers -----------------------------------------------------------------------

QCoro::Task<> LearningPageNotifier::loadCurrentProblemContent(LearningPageState state) {
    // Holds the notifier alive until the coroutine ends, even if its owner lets go of it during
    // the wait.
    const auto self = shared_from_this();
    const std::optional<QString> token = state.currentProblemToken();
    // Without a current problem nothing is published, so a caller that set isLoading must have
    // cleared it before calling.
    if (!token)
        co_return;
    // Numbers the loads so that only the newest may publish. If load 4 is still waiting when load
    // 5 starts, the reply to 4 sees 5 here and is dropped.
    const int request = ++_problemContentRequestId;
    publish(state.copyWith({.isLoading = true, .errorMessage = protocol::absent}));
    // A reply counts while there is a state, no newer load has started and the same problem is
    // still current. The token test covers moves to another problem that started no load. The
    // captures refer to locals of this coroutine's frame, which live across its waits.
    const auto isCurrent = [&] {
        const std::optional<LearningPageState> now = latest();
        return now && _problemContentRequestId == request && now->currentProblemToken() == token;
    };
    ProblemContentPtr content;
    std::exception_ptr failure;
    try {
        content = co_await api().getProblemByToken(*token, state.learningSpectrumId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A stale failure is still logged; it just does not reach the page.
        const QString message = logSilently(failure, contentTag);
        if (isCurrent())
            publish(latest()->copyWith({.isLoading = false, .errorMessage = message}));
        co_return;
    }
    if (!isCurrent())
        co_return;
    // Built on the latest state, not on the parameter, so that changes published during the wait
    // are kept.
    publish(latest()->copyWith(
        {.isLoading = false, .errorMessage = protocol::absent, .currentProblemContent = content}));
}

QCoro::Task<> LearningPageNotifier::nextProblem() {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    // On the last problem of the node this does nothing; leaving the node is up to other
    // operations.
    if (!s0 || !s0->hasNextProblem())
        co_return;
    // Moving on is what marks a problem as completed. The set ignores a token it already holds.
    QSet<QString> completed = s0->completedProblemTokens();
    if (const std::optional<QString> token = s0->currentProblemToken())
        completed.insert(*token);
    // Content and answer of the old problem are removed together with the index change. Otherwise,
    // going from index 0 to 1, the page would show problem 0's text and answer as problem 1's
    // until the load ends.
    const LearningPageState next = s0->copyWith({
        .currentProblemIndex = s0->currentProblemIndex() + 1,
        .completedProblemTokens = std::move(completed),
        .isShowAnswer = false,
        .errorMessage = protocol::absent,
        .currentProblemContent = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .hasPendingCurrentProblemDraft = false,
    });
    // Published before the load, which returns without publishing when the new index has no token.
    publish(next);
    co_await loadCurrentProblemContent(next);
}

QCoro::Task<>
LearningPageNotifier::saveDraftAndShowAnswer(LearningViewContextPtr context,
                                             protocol::UnderstandType understandType) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    // The loading test stops a second tap from saving the draft twice.
    if (!s0 || !s0->currentNode() || s0->isLoading())
        co_return;
    publish(s0->copyWith({.isLoading = true, .errorMessage = protocol::absent}));
    std::shared_ptr<protocol::SaveNodeEvaluationDraftResponse> draft;
    std::exception_ptr failure;
    try {
        // The last argument is true when the current problem is the node's last one.
        draft = co_await api().saveNodeEvaluationDraft(
            s0->currentNode()->nodeToken, s0->learningSpectrumId(), understandType,
            s0->currentProblemIndex(), !s0->hasNextProblem());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Gets the state from before loading was published, which is the state to fall back to.
        failRequest(*s0, failure, draftTag);
        co_return;
    }
    // Loading has to be false in s1: _showAnswerInternal returns at once for a state that is
    // loading, and the answer would never be fetched.
    const LearningPageState s1 = s0->copyWith({.isLoading = false,
                                               .errorMessage = protocol::absent,
                                               .hasPendingCurrentProblemDraft = draft->accepted});
    publish(s1);
    // A draft the server did not accept ends here, with the answer still hidden.
    if (!draft->accepted)
        co_return;
    co_await showAnswerForState(whileMounted(context), s1);
}

QCoro::Task<> LearningPageNotifier::showAnswer(LearningViewContextPtr context) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0 || s0->isLoading())
        co_return;
    co_await showAnswerForState(std::move(context), *s0);
}

QCoro::Task<> LearningPageNotifier::showAnswerForState(LearningViewContextPtr context,
                                                       LearningPageState state) {
    // Both entry points used by the learner come through here with dialog and toast switched on.
    // The return to a drill-down's source calls _showAnswerInternal directly with empty options
    // instead.
    co_await _showAnswerInternal(std::move(context), std::move(state),
                                 {.showRestrictionDialog = true, .showCreditToast = true});
}

QCoro::Task<> LearningPageNotifier::_showAnswerInternal(LearningViewContextPtr context,
                                                        LearningPageState state,
                                                        ShowAnswerOptions options) {
    const auto self = shared_from_this();
    const std::optional<QString> token = state.currentProblemToken();
    // The test is on the state handed in, so callers must pass one whose loading flag is already
    // cleared.
    if (state.isLoading() || !token)
        co_return;
    // Counted apart from the content loads, so that fetching an answer does not make a running
    // content load stale, or the reverse.
    const int request = ++_showAnswerRequestId;
    publish(state.copyWith({.isLoading = true, .errorMessage = protocol::absent}));
    // The learner may have moved to another problem during the wait; the answer must not appear
    // under that one.
    const auto isCurrent = [&] {
        const std::optional<LearningPageState> now = latest();
        return now && _showAnswerRequestId == request && now->currentProblemToken() == token;
    };
    std::shared_ptr<protocol::ShowAnswerResponse> answer;
    std::exception_ptr failure;
    try {
        answer = co_await api().showAnswer(*token, state.learningSpectrumId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = logSilently(failure, showAnswerTag);
        if (!isCurrent())
            co_return;
        const std::optional<protocol::ErrorType> refusal = refusalOf(failure);
        // Not a refusal by the server, for example a lost connection: the page shows the message
        // and no dialog.
        if (!refusal) {
            publish(latest()->copyWith({.isLoading = false, .errorMessage = message}));
            co_return;
        }
        // A refusal is explained by its dialog, not by an error message.
        publish(latest()->copyWith({.isLoading = false, .errorMessage = protocol::absent}));
        // Opened after loading was cleared, so the page behind it is not stuck loading while the
        // dialog waits for a tap. The degrade level and mode are those in force when the answer
        // was requested.
        if (options.showRestrictionDialog && isMounted(context))
            co_await _showRestrictionDialog(context, state.degradeLevel(), *refusal, state.mode(),
                                            RestrictionScene::blockedShowAnswer);
        co_return;
    }
    if (!isCurrent())
        co_return;
    // The balance comes from the reply and is not computed here from the credits consumed.
    publish(latest()->copyWith({
        .credits = answer->remainingCredits,
        .isShowAnswer = true,
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentAnswerFlow = answer->answerFlow,
    }));
    // No toast for a free answer: 0 credits consumed shows nothing, 3 shows "消耗 3 信用".
    if (options.showCreditToast && answer->creditsConsumed > 0)
        showToast(context, QStringLiteral("查看详细解析"),
                  QStringLiteral("消耗 %1 信用").arg(answer->creditsConsumed));
}

// ---- Restriction dialog -------------------------------------------------------------------------

QCoro::Task<> LearningPageNotifier::_showRestrictionDialog(LearningViewContextPtr context,
                                                           protocol::DegradeLevel degradeLevel,
                                                           protocol::ErrorType errorType,
                                                           protocol::LearningMode mode,
                                                           RestrictionScene scene) {
    const RestrictionCopy copy = getRestrictionCopy(degradeLevel, errorType, mode, scene);
    if (!isMounted(context))
        co_return;
    // Starts with no buttons and can be closed by a tap outside. Buttons are appended in display
    // order with the primary one last: a drill-down refused at depthLimit outside review mode,
    // with no credit error, gives "我知道了" in outline, then "去复习".
    LearningDialog dialog{copy.title, copy.message, {}, true};
    if (copy.secondaryLabel)
        dialog.buttons.append({*copy.secondaryLabel, LearningButtonStyle::outline});
    dialog.buttons.append({copy.primaryLabel, LearningButtonStyle::primary});
    // Every button only closes it: review mode starts from the page's banner, not from here.
    co_await context->showDialog(std::move(dialog));
}

// ---- Drill-downs --------------------------------------------------------------------------------

QCoro::Task<> LearningPageNotifier::drillDown(QString nodeToken, LearningViewContextPtr context) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0)
        co_return;
    // Taken from s0 before loading is published, so that it records the node as the learner left
    // it. It is pushed only if the drill-down succeeds.
    const LearningNodeSessionSnapshot snapshot = detail::_buildCurrentNodeSnapshot(*s0);
    publish(s0->copyWith({.isLoading = true, .errorMessage = protocol::absent}));
    std::shared_ptr<protocol::ViewerLearningResponse> reply;
    std::exception_ptr failure;
    try {
        // The target opens in the traversal and learning mode already in use.
        reply = co_await api().getNodeByToken(nodeToken, s0->learningSpectrumId(),
                                              s0->traversalMode(), s0->mode());
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block, because C++ does not allow co_await inside a handler and
    // the dialog has to be awaited.
    if (failure) {
        const std::optional<protocol::ErrorType> refusal = refusalOf(failure);
        if (!refusal) {
            failRequest(*s0, failure, drillDownTag);
            co_return;
        }
        // A refusal leaves the learner on the same node with both stacks untouched; the dialog
        // explains it, so no error message is published.
        logSilently(failure, drillDownTag);
        publish(s0->copyWith({.isLoading = false, .errorMessage = protocol::absent}));
        if (isMounted(context))
            co_await _showRestrictionDialog(context, s0->degradeLevel(), *refusal, s0->mode(),
                                            RestrictionScene::blockedDrillDown);
        co_return;
    }
    // Token and snapshot are pushed together. Going from A to B turns the stack [A] into [A, B]
    // and saves a snapshot of A; going on to C saves one of B on top.
    // restoreFromNodeAdvanceResponse takes them off in the reverse order.
    QList<QString> learningStack = s0->learningStack();
    learningStack.append(reply->currentNode->nodeToken);
    QList<LearningNodeSessionSnapshot> snapshotStack = s0->snapshotStack();
    snapshotStack.append(snapshot);
    // Per-node progress restarts at problem 0 with nothing completed; the source's own progress
    // survives in its snapshot.
    const LearningPageState next = s0->copyWith({
        .currentNode = reply->currentNode,
        .credits = reply->credits,
        .degradeLevel = reply->degradeLevel,
        .degradeMessage = reply->degradeMessage,
        .learningStack = std::move(learningStack),
        .snapshotStack = std::move(snapshotStack),
        .currentProblemIndex = 0,
        .completedProblemTokens = QSet<QString>(),
        .isShowAnswer = false,
        .nodeEnterTime = now(),
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentProblemContent = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .hasPendingCurrentProblemDraft = false,
    });
    // Shows the new node at once, with loading cleared, in case it has no problem to load.
    publish(next);
    co_await loadCurrentProblemContent(next);
}

// ---- Section advances ---------------------------------------------------------------------------

QCoro::Task<> LearningPageNotifier::markSectionReadAndAdvance(LearningViewContextPtr context) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    // Applies to section nodes only, and not while another request is loading, so a double tap
    // cannot advance twice.
    if (!s0 || !s0->currentNode() || s0->currentNode()->kind != protocol::ServerNodeKind::section ||
        s0->isLoading())
        co_return;
    publish(s0->copyWith({.isLoading = true, .errorMessage = protocol::absent}));
    std::exception_ptr failure;
    // The block also covers applying the reply, so a failure while moving to the target ends in
    // failRequest just like a failed request.
    try {
        std::shared_ptr<protocol::NodeAdvanceResponse> reply =
            co_await api().markSectionRead(s0->currentNode()->nodeToken, s0->learningSpectrumId(),
                                           s0->mode(), s0->traversalMode());
        co_await applyNodeAdvanceResponse(whileMounted(context), std::move(reply));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRequest(*s0, failure, sectionTag);
}

void LearningPageNotifier::_applyNodeAdvanceStatusOnly(
    const LearningPageState &latest, const protocol::NodeAdvanceResponse &response) {
    // Node, stacks and problem position stay as they are. Used when the reply names no node to
    // move to, so that credits and restrictions are still updated and loading ends.
    publish(latest.copyWith({
        .credits = response.totalCredits,
        .degradeLevel = response.degradeLevel,
        .degradeMessage = response.degradeMessage,
        .isLoading = false,
        .errorMessage = protocol::absent,
    }));
}

QCoro::Task<> LearningPageNotifier::applyNodeAdvanceResponse(
    LearningViewContextPtr context, std::shared_ptr<protocol::NodeAdvanceResponse> response) {
    const auto self = shared_from_this();
    // Read here and not taken from the caller, since the server call before this may have taken a
    // while.
    const std::optional<LearningPageState> l = latest();
    if (!l)
        co_return;
    using Jump = protocol::NodeAdvanceJumpType;
    switch (response->jumpType) {
    // There is no further node. The final credits are published first, which also ends loading
    // behind the dialog. The reset to the initial state waits for the dialog to close, and it
    // happens without a dialog too when the view has gone.
    case Jump::none: {
        const LearningPageState done = l->copyWith({
            .credits = response->totalCredits,
            .degradeLevel = response->degradeLevel,
            .degradeMessage = response->degradeMessage,
            .isLoading = false,
            .errorMessage = protocol::absent,
        });
        publish(done);
        if (isMounted(context))
            co_await showLearningCompleteDialog(context, done);
        publish(initialState(done));
        co_return;
    }
    case Jump::backToSource:
        co_await restoreFromNodeAdvanceResponse(std::move(response));
        co_return;
    // Both enter the target in the same way; they differ only in the pop flag computed below.
    case Jump::parent:
    case Jump::peer:
        break;
    }
    const ViewerNodePtr target = response->targetNode;
    if (!target) {
        _applyNodeAdvanceStatusOnly(*l, *response);
        co_return;
    }
    // True for a move to the parent, false for a peer. Both stacks get the same flag, since tokens
    // and snapshots have to change in step.
    const bool pop = response->jumpType == Jump::parent;
    const LearningPageState next = _enterAdvanceTarget(
        *l, *response,
        buildLearningStackAfterNodeAdvance(l->learningStack(), target->nodeToken, pop),
        buildSnapshotStackAfterNodeAdvance(l->snapshotStack(), pop));
    publish(next);
    // A target without problems is complete as published, with loading already cleared.
    if (!target->problemTokens.isEmpty())
        co_await loadCurrentProblemContent(next);
}

LearningPageState LearningPageNotifier::_enterAdvanceTarget(
    const LearningPageState &from, const protocol::NodeAdvanceResponse &response,
    QList<QString> learningStack, QList<LearningNodeSessionSnapshot> snapshotStack) const {
    // Only builds the state; callers publish it and start the load. Credits and restrictions come
    // from the reply, while progress, answer, error and draft flag are reset, so nothing of the
    // previous node carries over. The target counts as not learned before. It must not be null,
    // since its token is used by the callers.
    return from.copyWith({
        .currentNode = response.targetNode,
        .credits = response.totalCredits,
        .degradeLevel = response.degradeLevel,
        .degradeMessage = response.degradeMessage,
        .learningStack = std::move(learningStack),
        .snapshotStack = std::move(snapshotStack),
        .currentProblemIndex = 0,
        .completedProblemTokens = QSet<QString>(),
        .isShowAnswer = false,
        .nodeEnterTime = now(),
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentProblemContent = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .isNodePreviouslyLearned = false,
        .hasPendingCurrentProblemDraft = false,
    });
}

QCoro::Task<> LearningPageNotifier::restoreFromNodeAdvanceResponse(
    std::shared_ptr<protocol::NodeAdvanceResponse> response) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> l = latest();
    if (!l)
        co_return;
    const ViewerNodePtr target = response->targetNode;
    const bool backToSource = response->jumpType == protocol::NodeAdvanceJumpType::backToSource;
    // Any other jump, or a missing target, changes only the credits and restrictions and leaves
    // the learner in place.
    if (!backToSource || !target) {
        _applyNodeAdvanceStatusOnly(*l, *response);
        co_return;
    }
    if (l->snapshotStack().isEmpty()) {
        // Nothing saved to return to: the target starts afresh.
        const LearningPageState fresh = _enterAdvanceTarget(*l, *response, {target->nodeToken},
                                                            QList<LearningNodeSessionSnapshot>());
        publish(fresh);
        if (!target->problemTokens.isEmpty())
            co_await loadCurrentProblemContent(fresh);
        co_return;
    }
    // The newest snapshot belongs to the node from which the last drill-down started, because
    // drillDown appends. With snapshots of A and B saved, returning from C restores B and leaves A
    // for the next return.
    const LearningNodeSessionSnapshot saved = l->snapshotStack().last();
    QList<LearningNodeSessionSnapshot> snapshots = l->snapshotStack();
    snapshots.removeLast();
    // The chosen token goes into the node view and from there into the rebuilt stack, so
    // currentNode and learningStack name the same node.
    const QString sourceToken = detail::_restoreSourceNodeToken(l->learningStack(), saved, *target);
    const ViewerNodePtr node = detail::_buildNodeViewWithToken(*target, sourceToken);
    // Progress comes from the snapshot, including the original enter time, while credits and
    // restrictions come from the reply because the drill-down may have changed them. The saved
    // index is normalized against the target, whose problems may differ from those at the time of
    // the snapshot. Content and answer are not taken from the snapshot and have to be fetched
    // again.
    const LearningPageState restored = l->copyWith({
        .currentNode = node,
        .credits = response->totalCredits,
        .degradeLevel = response->degradeLevel,
        .degradeMessage = response->degradeMessage,
        .learningStack = detail::_restoreLearningStack(l->learningStack(), saved, node->nodeToken),
        .snapshotStack = std::move(snapshots),
        .currentProblemIndex = detail::_normalizeProblemIndex(saved.currentProblemIndex(), *target),
        .completedProblemTokens = saved.completedProblemTokens(),
        .isShowAnswer = saved.isShowAnswer(),
        .nodeEnterTime = saved.nodeEnterTime(),
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentProblemContent = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .isNodePreviouslyLearned = saved.isNodePreviouslyLearned(),
        .hasPendingCurrentProblemDraft = saved.hasPendingCurrentProblemDraft(),
    });
    publish(restored);
    if (target->problemTokens.isEmpty())
        co_return;
    co_await loadCurrentProblemContent(restored);
    // The answer that was shown comes back too, fetched again without a toast or a dialog.
    const std::optional<LearningPageState> after = latest();
    // Asked only once the content has arrived without an error, on the state left by that load.
    // The null context is possible because the empty options ask for neither toast nor dialog.
    if (after && saved.isShowAnswer() && !after->errorMessage() && after->currentProblemContent())
        co_await _showAnswerInternal(nullptr, *after, {});
}

}  // namespace learner
