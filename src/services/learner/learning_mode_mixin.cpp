// Learning mode: the depth-first walk that the server hands out node by node, the recording of
// a node's last evaluation (also for challenge mode), and the completion dialog the modes share.

#include "protocol/features/learning/learning.h"
#include "services/learner/learning_navigation.h"
#include "services/learner/learning_page_notifier.h"

namespace learner {
namespace {

const QString startLearningTag = QStringLiteral("LearningModeMixin.startLearning");
const QString learningUnderstandTag = QStringLiteral("LearningModeMixin.handleLearningUnderstand");

}  // namespace

// Differs from startChallengeMode only in the data given to _startWalk: another endpoint,
// depth-first order and other texts. The second button leads on to the challenge walk, whose own
// dialog can lead to the reset and back to that walk.
QCoro::Task<> LearningPageNotifier::startLearning(LearningViewContextPtr context) {
    WalkStart walk{
        .firstNode = &LearningApiService::getLearningSpectrumTokenized,
        .traversal = protocol::TraversalMode::dfs,
        .failureTag = startLearningTag,
        .finished =
            {
                QStringLiteral("学习完成"),
                QStringLiteral("恭喜！您已学习完所有内容。\n\n"
                               "建议使用挑战模式进行巩固练习，快速发现知识盲区。"),
                {{QStringLiteral("返回"), LearningButtonStyle::outline},
                 {QStringLiteral("开始挑战"), LearningButtonStyle::primary}},
                true,
            },
        .afterFinished = &LearningPageNotifier::startChallengeMode,
    };
    co_await _startWalk(std::move(context), std::move(walk));
}

// Start of both walks. It publishes loading, asks for the first node and ends in one of three
// ways: a failure restores the earlier state with a message, a null reply opens the finished
// dialog, and a node replaces the page's state and has its problem loaded.
QCoro::Task<> LearningPageNotifier::_startWalk(LearningViewContextPtr context, WalkStart walk) {
    // Keeps the notifier alive across the waits below, including the open dialog.
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0)
        co_return;
    publish(s0->copyWith({.isLoading = true}));
    std::shared_ptr<protocol::ViewerLearningResponse> reply;
    std::exception_ptr failure;
    try {
        // A named local keeps the service in this frame while the member pointer is called on it
        // and the request runs.
        const LearningApiService service = api();
        reply = co_await (service.*walk.firstNode)(s0->learningSpectrumId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failRequest(*s0, failure, walk.failureTag);
        co_return;
    }
    if (!reply) {
        // Loading is lifted before the dialog opens, so the page is not left loading while the
        // dialog waits or when the view has gone.
        publish(s0->copyWith({.isLoading = false, .errorMessage = protocol::absent}));
        if (!isMounted(context))
            co_return;
        const std::optional<int> chosen = co_await context->showDialog(std::move(walk.finished));
        // Index 1 is the second button. No choice, or 0 for the first button, leaves the page as
        // published above. The view is checked again because it may have gone while the dialog was
        // open.
        if (chosen == 1 && isMounted(context))
            co_await (this->*walk.afterFinished)(context);
        co_return;
    }
    // The mode is learn for both walks; a challenge is told apart by its bfs traversal alone. The
    // state is built anew, so stacks and problem progress of an earlier walk do not carry over.
    const LearningPageState fresh =
        freshState(*s0, *reply, protocol::LearningMode::learn, walk.traversal, false);
    // The node is shown first and its problem content follows. The same state is handed on as the
    // starting point of that load.
    publish(fresh);
    co_await loadCurrentProblemContent(fresh);
}

QCoro::Task<>
LearningPageNotifier::handleLearningUnderstand(LearningViewContextPtr context,
                                               protocol::UnderstandType understandType) {
    // Back to where the evaluation started on a failure: the credits of a recorded evaluation
    // whose next node failed to load are not taken over.
    co_await _evaluate(std::move(context), understandType,
                       &LearningPageNotifier::_recordLearningUnderstand, learningUnderstandTag);
}

// Frame around one evaluation step: takes the state to fall back to, publishes loading, runs the
// step and turns an exception into an error on the old state. A step that succeeds must lift
// loading itself, as nothing here does.
QCoro::Task<> LearningPageNotifier::_evaluate(LearningViewContextPtr context,
                                              protocol::UnderstandType understandType,
                                              EvaluationStep step, QString failureTag) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0 || !s0->currentNode())
        co_return;
    // A section is marked as read instead, and the chosen understandType is not used.
    if (s0->currentNode()->kind == protocol::ServerNodeKind::section) {
        co_await markSectionReadAndAdvance(std::move(context));
        co_return;
    }
    publish(s0->copyWith({.isLoading = true}));
    std::exception_ptr failure;
    try {
        // The step receives its own copy of the state, so its later waits do not depend on this
        // local.
        co_await (this->*step)(std::move(context), *s0, understandType);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRequest(*s0, failure, failureTag);
}

QCoro::Task<> LearningPageNotifier::_recordLearningUnderstand(
    LearningViewContextPtr context, LearningPageState s0, protocol::UnderstandType understandType) {
    // The dwell time is measured before the request is sent, so the server's response time does
    // not count as time on the node.
    const std::shared_ptr<protocol::UnderstandResponse> reply = co_await api().recordUnderstand(
        s0.currentNode()->nodeToken, s0.learningSpectrumId(), s0.mode(), s0.traversalMode(),
        s0.dwellTimeMs(now()), understandType, s0.currentProblemIndex(), !s0.hasNextProblem());
    // The same node with the evaluation recorded and the shown answer cleared. It is published
    // only on the two paths that do not move on; otherwise it is the base for the next node's
    // state.
    const LearningPageState s1 = s0.copyWith({
        .credits = reply->totalCredits,
        .isShowAnswer = false,
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .hasPendingCurrentProblemDraft = false,
    });
    if (reply->proofCompleted)
        showToast(context, QStringLiteral("闭环完成：") + *reply->proofCompleted,
                  QStringLiteral("获得 %1 信用").arg(reply->creditsEarned));
    using Jump = protocol::UnderstandJumpType;
    // No jump means the walk is over. s1 lifts loading behind the dialog, then the page falls back
    // to a state that keeps only the spectrum's id, which also happens when the view has gone and
    // no dialog is shown.
    if (reply->jumpType == Jump::none) {
        publish(s1);
        if (isMounted(context))
            co_await showLearningCompleteDialog(context, s1);
        publish(initialState(s1));
        co_return;
    }
    // A jump without a token gives nowhere to go, so the learner stays on the node with the new
    // credits.
    if (!reply->nextNodeToken) {
        publish(s1);
        co_return;
    }
    const std::shared_ptr<protocol::ViewerLearningResponse> next = co_await api().getNodeByToken(
        *reply->nextNodeToken, s0.learningSpectrumId(), s0.traversalMode(), s0.mode());
    // Only a parent jump leaves a level. From the stack [A, B], a parent jump to P gives [P],
    // while any other jump to X gives [A, X].
    const bool pop = reply->jumpType == Jump::parent;
    // Per-node progress starts over: problem index 0, no completed tokens, no content and a new
    // enter time, from which the next dwell time is measured. The credits come from the second
    // reply and replace those set in s1.
    const LearningPageState moved = s1.copyWith({
        .currentNode = next->currentNode,
        .credits = next->credits,
        .degradeLevel = next->degradeLevel,
        .degradeMessage = next->degradeMessage,
        .learningStack = buildLearningStackAfterNodeAdvance(s0.learningStack(),
                                                            next->currentNode->nodeToken, pop),
        .snapshotStack = buildSnapshotStackAfterNodeAdvance(s0.snapshotStack(), pop),
        .currentProblemIndex = 0,
        .completedProblemTokens = QSet<QString>(),
        .nodeEnterTime = now(),
        .currentProblemContent = protocol::absent,
        .isNodePreviouslyLearned = false,
    });
    publish(moved);
    co_await loadCurrentProblemContent(moved);
}

// With a single button there is nothing to decide, so the dialog's result is ignored; the caller
// goes on once it closes.
QCoro::Task<> LearningPageNotifier::showLearningCompleteDialog(LearningViewContextPtr context,
                                                               LearningPageState state) {
    if (!isMounted(context))
        co_return;
    const bool review = state.mode() == protocol::LearningMode::review;
    LearningDialog dialog{
        QStringLiteral("学习完成"),
        review ? QStringLiteral("恭喜！您已完成所有复习内容。")
               : QStringLiteral("恭喜！您已学习完所有内容。"),
        {{QStringLiteral("确定"), LearningButtonStyle::primary}},
        false,
    };
    co_await context->showDialog(std::move(dialog));
}

}  // namespace learner
