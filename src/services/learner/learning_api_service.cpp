/*
 * Forwards the learning page's server calls to three endpoint groups of the client: viewerLearning
 * for the walk and its evaluations, viewerProblem for problem contents and answers, and
 * viewerReview for reviews. Each method copies the shared client pointer into a local, awaits one
 * endpoint on it and hands back the reply unread. No exception is caught here, so a failed request
 * surfaces at the caller's co_await, where the notifier's steps turn it into an error message. No
 * state is kept between calls, so the order of calls is up to the caller.
 */
#include "services/learner/learning_api_service.h"

#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"

// Each call holds the client in its own frame: a service is often a temporary that is gone
// before the reply comes.

namespace learner {

using protocol::Client;

QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
LearningApiService::getLearningSpectrumTokenized(std::int64_t learningSpectrumId) const {
    // The coroutine frame stores `this` only as a pointer, so client_ must not be read after a
    // suspension. The local copy owns the client until the reply has arrived; the other methods
    // rely on the same step.
    const std::shared_ptr<Client> client = client_;
    co_return co_await client->viewerLearning.getLearningSpectrumTokenized(learningSpectrumId);
}

QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
LearningApiService::getChallengeModeBFS(std::int64_t learningSpectrumId) const {
    const std::shared_ptr<Client> client = client_;
    // A null reply is passed on as it is; _startWalk reads it as the end of the walk.
    co_return co_await client->viewerLearning.getChallengeModeBFS(learningSpectrumId);
}

QCoro::Task<>
LearningApiService::resetChallengeModeProgress(std::int64_t learningSpectrumId) const {
    const std::shared_ptr<Client> client = client_;
    // The result is dropped, but the wait is still needed: the caller starts the next pass only
    // after the reset has finished, and a failure is thrown from here.
    co_await client->viewerLearning.resetChallengeModeProgress(learningSpectrumId);
}

QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
LearningApiService::getNodeByToken(QString nodeToken, std::int64_t learningSpectrumId,
                                   protocol::TraversalMode traversalMode,
                                   protocol::LearningMode mode) const {
    const std::shared_ptr<Client> client = client_;
    // Traversal comes before mode here, while markSectionRead and recordUnderstand take mode
    // first. Both are scoped enums, so a swapped pair does not compile.
    co_return co_await client->viewerLearning.getNodeByToken(
        std::move(nodeToken), learningSpectrumId, traversalMode, mode);
}

QCoro::Task<std::shared_ptr<protocol::NodeAdvanceResponse>>
LearningApiService::markSectionRead(QString nodeToken, std::int64_t learningSpectrumId,
                                    protocol::LearningMode mode,
                                    protocol::TraversalMode traversalMode) const {
    const std::shared_ptr<Client> client = client_;
    // The token is a by-value parameter and so lives in this coroutine's frame, which makes moving
    // it on harmless to the caller's string.
    co_return co_await client->viewerLearning.markSectionRead(
        std::move(nodeToken), learningSpectrumId, mode, traversalMode);
}

QCoro::Task<std::shared_ptr<protocol::UnderstandResponse>> LearningApiService::recordUnderstand(
    QString nodeToken, std::int64_t learningSpectrumId, protocol::LearningMode mode,
    protocol::TraversalMode traversalMode, std::int64_t dwellTimeMs,
    protocol::UnderstandType understandType, std::int64_t problemIndex, bool isLastProblem) const {
    const std::shared_ptr<Client> client = client_;
    // learningSpectrumId, dwellTimeMs and problemIndex share one integer type, and an integer
    // converts to bool silently, so the compiler does not catch a wrong order among them.
    co_return co_await client->viewerLearning.recordUnderstand(
        std::move(nodeToken), learningSpectrumId, mode, traversalMode, dwellTimeMs, understandType,
        problemIndex, isLastProblem);
}

QCoro::Task<std::shared_ptr<protocol::SaveNodeEvaluationDraftResponse>>
LearningApiService::saveNodeEvaluationDraft(QString nodeToken, std::int64_t learningSpectrumId,
                                            protocol::UnderstandType understandType,
                                            std::int64_t problemIndex, bool isLastProblem) const {
    const std::shared_ptr<Client> client = client_;
    // Takes neither mode, traversal nor dwell time, unlike recordUnderstand.
    co_return co_await client->viewerLearning.saveNodeEvaluationDraft(
        std::move(nodeToken), learningSpectrumId, understandType, problemIndex, isLastProblem);
}

QCoro::Task<std::shared_ptr<protocol::ViewerProblemContent>>
LearningApiService::getProblemByToken(QString problemToken, std::int64_t learningSpectrumId) const {
    const std::shared_ptr<Client> client = client_;
    // Expects a problem's token, not a node's; both are plain strings, so the compiler cannot tell
    // them apart.
    co_return co_await client->viewerProblem.getProblemByToken(std::move(problemToken),
                                                               learningSpectrumId);
}

QCoro::Task<std::shared_ptr<protocol::ShowAnswerResponse>>
LearningApiService::showAnswer(QString problemToken, std::int64_t learningSpectrumId) const {
    const std::shared_ptr<Client> client = client_;
    co_return co_await client->viewerProblem.showAnswer(std::move(problemToken),
                                                        learningSpectrumId);
}

QCoro::Task<std::shared_ptr<protocol::ReviewStack>>
LearningApiService::getReviewStack(std::int64_t learningSpectrumId) const {
    const std::shared_ptr<Client> client = client_;
    co_return co_await client->viewerReview.getReviewStack(learningSpectrumId);
}

QCoro::Task<std::shared_ptr<protocol::CompleteReviewResponse>>
LearningApiService::completeReview(QString nodeToken, std::int64_t learningSpectrumId,
                                   protocol::UnderstandType understandType,
                                   std::int64_t problemIndex, bool isLastProblem) const {
    const std::shared_ptr<Client> client = client_;
    // The argument list is the same as for saveNodeEvaluationDraft, so only the endpoint group and
    // name separate completing a review from saving a draft.
    co_return co_await client->viewerReview.completeReview(
        std::move(nodeToken), learningSpectrumId, understandType, problemIndex, isLastProblem);
}

}  // namespace learner
