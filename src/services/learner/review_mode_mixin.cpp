// Review mode: the nodes the server scheduled for review, the first due one first; the
// completion of a node's review, and the answer flow the server may grant after a wrong answer,
// read before the review goes on.

#include "protocol/features/learning/learning.h"
#include "services/learner/learning_navigation.h"
#include "services/learner/learning_page_notifier.h"

namespace learner {
namespace {

const QString startReviewTag = QStringLiteral("ReviewModeMixin.startReview");
const QString reviewUnderstandTag = QStringLiteral("ReviewModeMixin.handleReviewUnderstand");
const QString continueReviewTag = QStringLiteral("ReviewModeMixin.continueAfterReviewWrongGrant");

}  // namespace

QCoro::Task<> LearningPageNotifier::startReview(LearningViewContextPtr context) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0)
        co_return;
    publish(s0->copyWith({.isLoading = true}));
    std::shared_ptr<protocol::ReviewStack> stack;
    std::shared_ptr<protocol::ViewerLearningResponse> reply;
    std::exception_ptr failure;
    try {
        stack = co_await api().getReviewStack(s0->learningSpectrumId());
        // The first due node opens in review whatever mode ran before.
        if (!stack->items.isEmpty())
            reply = co_await api().getNodeByToken(
                stack->items.first()->nodeToken, s0->learningSpectrumId(),
                protocol::TraversalMode::dfs, protocol::LearningMode::review);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failRequest(*s0, failure, startReviewTag);
        co_return;
    }
    if (!reply) {
        showToast(context, QStringLiteral("无待复习内容"),
                  QStringLiteral("暂时没有需要复习的内容"));
        publish(s0->copyWith({.isLoading = false}));
        co_return;
    }
    const LearningPageState fresh =
        freshState(*s0, *reply, protocol::LearningMode::review, protocol::TraversalMode::dfs, true);
    publish(fresh);
    co_await loadCurrentProblemContent(fresh);
}

QCoro::Task<>
LearningPageNotifier::handleReviewUnderstand(LearningViewContextPtr context,
                                             protocol::UnderstandType understandType) {
    co_await _evaluate(std::move(context), understandType, &LearningPageNotifier::_completeReview,
                       reviewUnderstandTag);
}

QCoro::Task<> LearningPageNotifier::_completeReview(LearningViewContextPtr context,
                                                    LearningPageState s0,
                                                    protocol::UnderstandType understandType) {
    const CompleteReviewPtr reply = co_await api().completeReview(
        s0.currentNode()->nodeToken, s0.learningSpectrumId(), understandType,
        s0.currentProblemIndex(), !s0.hasNextProblem());
    if (const SolutionFlowPtr granted = reply->wrongGrantAnswerFlow) {
        // The learner reads the granted flow first; the jump waits for "继续复习".
        publish(s0.copyWith({
            .isShowAnswer = true,
            .isLoading = false,
            .errorMessage = protocol::absent,
            .currentAnswerFlow = granted,
            .hasPendingCurrentProblemDraft = false,
            .reviewWrongGrantFlow = granted,
            .pendingReviewJump = reply,
        }));
        co_return;
    }
    // A view gone meanwhile still gets the move the server made, only without its dialog:
    // stopping here would leave the page loading for good.
    co_await _applyReviewJump(whileMounted(context), std::move(s0), reply);
}

QCoro::Task<> LearningPageNotifier::_applyReviewJump(LearningViewContextPtr context,
                                                     LearningPageState state,
                                                     CompleteReviewPtr reply) {
    const LearningPageState base = state.copyWith({
        .isShowAnswer = false,
        .isLoading = false,
        .errorMessage = protocol::absent,
        .currentAnswerFlow = protocol::absent,
        .hasPendingCurrentProblemDraft = false,
        .reviewWrongGrantFlow = protocol::absent,
        .pendingReviewJump = protocol::absent,
    });
    const bool nextInStack = reply->jumpType == protocol::ReviewJumpType::nextInStack;
    std::optional<QString> nextToken;
    if (nextInStack && reply->nextReviewItem)
        nextToken = reply->nextReviewItem->nodeToken;
    else if (!nextInStack)
        nextToken = reply->nextNodeToken;
    if (!nextToken) {
        publish(base);
        if (!nextInStack)
            co_return;
        // The review stack is done.
        if (isMounted(context))
            co_await showLearningCompleteDialog(context, base);
        publish(initialState(base));
        co_return;
    }
    const std::shared_ptr<protocol::ViewerLearningResponse> next = co_await api().getNodeByToken(
        *nextToken, state.learningSpectrumId(), state.traversalMode(), state.mode());
    const QString token = next->currentNode->nodeToken;
    // The next due item starts a path of its own; the parent is one level up.
    const LearningPageState moved = base.copyWith({
        .currentNode = next->currentNode,
        .credits = next->credits,
        .degradeLevel = next->degradeLevel,
        .degradeMessage = next->degradeMessage,
        .learningStack =
            nextInStack ? QList<QString>{token}
                        : buildLearningStackAfterNodeAdvance(state.learningStack(), token, true),
        .snapshotStack = nextInStack
                             ? QList<LearningNodeSessionSnapshot>()
                             : buildSnapshotStackAfterNodeAdvance(state.snapshotStack(), true),
        .currentProblemIndex = 0,
        .completedProblemTokens = QSet<QString>(),
        .nodeEnterTime = now(),
        .currentProblemContent = protocol::absent,
        .isNodePreviouslyLearned = true,
    });
    publish(moved);
    co_await loadCurrentProblemContent(moved);
}

QCoro::Task<> LearningPageNotifier::continueAfterReviewWrongGrant(LearningViewContextPtr context) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0 || !s0->pendingReviewJump())
        co_return;
    // No loading is published: the granted flow stays on screen while the next node loads.
    std::exception_ptr failure;
    try {
        co_await _applyReviewJump(std::move(context), *s0, s0->pendingReviewJump());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString message = logSilently(failure, continueReviewTag);
    publish(s0->copyWith({
        .isLoading = false,
        .errorMessage = message,
        .reviewWrongGrantFlow = protocol::absent,
        .pendingReviewJump = protocol::absent,
    }));
}

}  // namespace learner
