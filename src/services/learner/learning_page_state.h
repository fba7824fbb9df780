#pragma once

// The learning page's state: where the learner is inside a running mode, the current problem
// and its answer, and what the page shows meanwhile (loading, the last failure). A value: the
// notifier publishes changed copies and never changes one in place.

#include "protocol/values/given.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace protocol {
struct CompleteReviewResponse;
struct SolutionFlow;
struct ViewerNodeView;
struct ViewerProblemContent;
enum class DegradeLevel;
enum class LearningMode;
enum class TraversalMode;
}  // namespace protocol

namespace learner {

using Instant = std::chrono::system_clock::time_point;
using ViewerNodePtr = std::shared_ptr<protocol::ViewerNodeView>;
using ProblemContentPtr = std::shared_ptr<protocol::ViewerProblemContent>;
using SolutionFlowPtr = std::shared_ptr<protocol::SolutionFlow>;
using CompleteReviewPtr = std::shared_ptr<protocol::CompleteReviewResponse>;

// The position on a node left by a drill-down, restored when the learner comes back to it. The
// node itself is fetched again then.
class LearningNodeSessionSnapshot {
public:
    LearningNodeSessionSnapshot() = default;
    LearningNodeSessionSnapshot(int sourceStackDepth, int currentProblemIndex,
                                QSet<QString> completedProblemTokens, bool isShowAnswer,
                                bool isNodePreviouslyLearned, bool hasPendingCurrentProblemDraft,
                                std::optional<Instant> nodeEnterTime)
        : sourceStackDepth_(sourceStackDepth)
        , currentProblemIndex_(currentProblemIndex)
        , completedProblemTokens_(std::move(completedProblemTokens))
        , isShowAnswer_(isShowAnswer)
        , isNodePreviouslyLearned_(isNodePreviouslyLearned)
        , hasPendingCurrentProblemDraft_(hasPendingCurrentProblemDraft)
        , nodeEnterTime_(nodeEnterTime) {}

    int sourceStackDepth() const { return sourceStackDepth_; }
    int currentProblemIndex() const { return currentProblemIndex_; }
    const QSet<QString> &completedProblemTokens() const { return completedProblemTokens_; }
    bool isShowAnswer() const { return isShowAnswer_; }
    bool isNodePreviouslyLearned() const { return isNodePreviouslyLearned_; }
    bool hasPendingCurrentProblemDraft() const { return hasPendingCurrentProblemDraft_; }
    const std::optional<Instant> &nodeEnterTime() const { return nodeEnterTime_; }

    friend bool operator==(const LearningNodeSessionSnapshot &,
                           const LearningNodeSessionSnapshot &) = default;
    // "LearningNodeSessionSnapshot(sourceStackDepth: 1, …)", for logs.
    QString toString() const;

private:
    int sourceStackDepth_ = 1;
    int currentProblemIndex_ = 0;
    QSet<QString> completedProblemTokens_;
    bool isShowAnswer_ = false;
    bool isNodePreviouslyLearned_ = false;
    bool hasPendingCurrentProblemDraft_ = false;
    std::optional<Instant> nodeEnterTime_;
};

std::size_t qHash(const LearningNodeSessionSnapshot &snapshot, std::size_t seed = 0);

class LearningPageState {
public:
    // Fields to change in copyWith; one left out keeps its value, and an optional one given
    // as protocol::absent (a record as nullptr) is cleared.
    struct Changes {
        std::optional<std::int64_t> learningSpectrumId;
        protocol::Given<ViewerNodePtr> currentNode;
        std::optional<std::int64_t> credits;
        std::optional<protocol::DegradeLevel> degradeLevel;
        protocol::Given<QString> degradeMessage;
        std::optional<QList<QString>> learningStack;
        std::optional<QList<LearningNodeSessionSnapshot>> snapshotStack;
        std::optional<int> currentProblemIndex;
        std::optional<QSet<QString>> completedProblemTokens;
        std::optional<bool> isShowAnswer;
        std::optional<protocol::LearningMode> mode;
        std::optional<protocol::TraversalMode> traversalMode;
        protocol::Given<Instant> nodeEnterTime;
        std::optional<bool> isLoading;
        protocol::Given<QString> errorMessage;
        protocol::Given<ProblemContentPtr> currentProblemContent;
        protocol::Given<SolutionFlowPtr> currentAnswerFlow;
        std::optional<bool> isNodePreviouslyLearned;
        std::optional<bool> hasPendingCurrentProblemDraft;
        protocol::Given<SolutionFlowPtr> reviewWrongGrantFlow;
        protocol::Given<CompleteReviewPtr> pendingReviewJump;
    };

    // The page before any mode runs: the mode selection.
    explicit LearningPageState(std::int64_t learningSpectrumId = 0);

    LearningPageState copyWith(const Changes &changes) const;

    std::int64_t learningSpectrumId() const { return learningSpectrumId_; }
    const ViewerNodePtr &currentNode() const { return currentNode_; }
    std::int64_t credits() const { return credits_; }
    protocol::DegradeLevel degradeLevel() const { return degradeLevel_; }
    const std::optional<QString> &degradeMessage() const { return degradeMessage_; }
    // The tokens of the path inside the running mode, the current node's last.
    const QList<QString> &learningStack() const { return learningStack_; }
    // One per open drill-down, the most recent last.
    const QList<LearningNodeSessionSnapshot> &snapshotStack() const { return snapshotStack_; }
    int currentProblemIndex() const { return currentProblemIndex_; }
    const QSet<QString> &completedProblemTokens() const { return completedProblemTokens_; }
    bool isShowAnswer() const { return isShowAnswer_; }
    protocol::LearningMode mode() const { return mode_; }
    protocol::TraversalMode traversalMode() const { return traversalMode_; }
    const std::optional<Instant> &nodeEnterTime() const { return nodeEnterTime_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    const ProblemContentPtr &currentProblemContent() const { return currentProblemContent_; }
    const SolutionFlowPtr &currentAnswerFlow() const { return currentAnswerFlow_; }
    bool isNodePreviouslyLearned() const { return isNodePreviouslyLearned_; }
    bool hasPendingCurrentProblemDraft() const { return hasPendingCurrentProblemDraft_; }
    const SolutionFlowPtr &reviewWrongGrantFlow() const { return reviewWrongGrantFlow_; }
    const CompleteReviewPtr &pendingReviewJump() const { return pendingReviewJump_; }

    // The token of the problem on screen; none without a node or past its problems.
    std::optional<QString> currentProblemToken() const;
    bool hasNextProblem() const;
    // Whole milliseconds on the node until `now`; 0 before a node was entered, and 0 rather
    // than a negative count when the clock was set back.
    std::int64_t dwellTimeMs(Instant now) const;

    // Records compare by identity: a new reply is a change even when its fields match.
    friend bool operator==(const LearningPageState &, const LearningPageState &) = default;
    // "LearningPageState(learningSpectrumId: 7, currentNode: null, …)", for logs.
    QString toString() const;

private:
    std::int64_t learningSpectrumId_ = 0;
    ViewerNodePtr currentNode_;
    std::int64_t credits_ = 0;
    protocol::DegradeLevel degradeLevel_{};
    std::optional<QString> degradeMessage_;
    QList<QString> learningStack_;
    QList<LearningNodeSessionSnapshot> snapshotStack_;
    int currentProblemIndex_ = 0;
    QSet<QString> completedProblemTokens_;
    bool isShowAnswer_ = false;
    protocol::LearningMode mode_{};
    protocol::TraversalMode traversalMode_{};
    std::optional<Instant> nodeEnterTime_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    ProblemContentPtr currentProblemContent_;
    SolutionFlowPtr currentAnswerFlow_;
    bool isNodePreviouslyLearned_ = false;
    bool hasPendingCurrentProblemDraft_ = false;
    SolutionFlowPtr reviewWrongGrantFlow_;
    CompleteReviewPtr pendingReviewJump_;
};

std::size_t qHash(const LearningPageState &state, std::size_t seed = 0);

}  // namespace learner
