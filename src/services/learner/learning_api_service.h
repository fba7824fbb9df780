/*
 * Declares a thin, stateless layer between the learning page's notifier and the protocol client.
 * The notifier creates a service when it needs one, awaits a method and reads the reply through a
 * shared pointer, or gets the exception of a failed request. The methods are coroutines that may
 * outlive the service object, which is why tokens are taken by value and not by reference.
 * Protocol types are only declared here, so a caller that reads a reply includes their definitions
 * itself.
 */
#pragma once

// The learning page's server calls: one endpoint call each, the result as the server gave it.

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace protocol {
class Client;
// Incomplete types are enough for these declarations, as the replies appear only inside shared
// pointers.
struct CompleteReviewResponse;
struct NodeAdvanceResponse;
struct ReviewStack;
struct SaveNodeEvaluationDraftResponse;
struct ShowAnswerResponse;
struct UnderstandResponse;
struct ViewerLearningResponse;
struct ViewerProblemContent;
// Declared without an underlying type, a scoped enum is based on int; the full definitions must
// agree with that.
enum class LearningMode;
enum class TraversalMode;
enum class UnderstandType;
}  // namespace protocol

namespace learner {

// Holds nothing but the shared client, so a copy costs one reference count and a temporary will do
// for a single call.
class LearningApiService {
public:
    // The client must not be null: the methods dereference it without a check.
    explicit LearningApiService(std::shared_ptr<protocol::Client> client)
        : client_(std::move(client)) {}

    // None when nothing is left to learn.
    QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
    getLearningSpectrumTokenized(std::int64_t learningSpectrumId) const;
    // None when the challenge is complete.
    QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
    getChallengeModeBFS(std::int64_t learningSpectrumId) const;
    // The server's count of what it reset is of no use here.
    QCoro::Task<> resetChallengeModeProgress(std::int64_t learningSpectrumId) const;
    QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>>
    getNodeByToken(QString nodeToken, std::int64_t learningSpectrumId,
                   protocol::TraversalMode traversalMode, protocol::LearningMode mode) const;
    QCoro::Task<std::shared_ptr<protocol::NodeAdvanceResponse>>
    markSectionRead(QString nodeToken, std::int64_t learningSpectrumId, protocol::LearningMode mode,
                    protocol::TraversalMode traversalMode) const;
    // The dwell time is in milliseconds and problemIndex counts from 0. The notifier passes
    // isLastProblem as the negation of hasNextProblem().
    QCoro::Task<std::shared_ptr<protocol::UnderstandResponse>>
    recordUnderstand(QString nodeToken, std::int64_t learningSpectrumId,
                     protocol::LearningMode mode, protocol::TraversalMode traversalMode,
                     std::int64_t dwellTimeMs, protocol::UnderstandType understandType,
                     std::int64_t problemIndex, bool isLastProblem) const;
    QCoro::Task<std::shared_ptr<protocol::SaveNodeEvaluationDraftResponse>>
    saveNodeEvaluationDraft(QString nodeToken, std::int64_t learningSpectrumId,
                            protocol::UnderstandType understandType, std::int64_t problemIndex,
                            bool isLastProblem) const;
    QCoro::Task<std::shared_ptr<protocol::ViewerProblemContent>>
    getProblemByToken(QString problemToken, std::int64_t learningSpectrumId) const;
    QCoro::Task<std::shared_ptr<protocol::ShowAnswerResponse>>
    showAnswer(QString problemToken, std::int64_t learningSpectrumId) const;
    QCoro::Task<std::shared_ptr<protocol::ReviewStack>>
    getReviewStack(std::int64_t learningSpectrumId) const;
    QCoro::Task<std::shared_ptr<protocol::CompleteReviewResponse>>
    completeReview(QString nodeToken, std::int64_t learningSpectrumId,
                   protocol::UnderstandType understandType, std::int64_t problemIndex,
                   bool isLastProblem) const;

private:
    // Shared with the frames of running calls, so destroying the service does not end the client
    // under them.
    std::shared_ptr<protocol::Client> client_;
};

}  // namespace learner
