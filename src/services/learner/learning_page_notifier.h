#pragma once

// The learning page's notifier: it owns LearningPageState and makes every server call of the
// page. Its operations come in four groups, each in a source file of its own:
// shared_learning_methods.cpp (node navigation, problems and answers, dialogs and toasts),
// learning_mode_mixin.cpp, review_mode_mixin.cpp and challenge_mode_mixin.cpp.
//
// Failures never become the provider's error: an operation publishes the state it started from
// with `errorMessage` set (or explains a refusal in a restriction dialog). Stale problem-content
// and answer replies are dropped by two request counters; `isLoading` keeps the views from
// starting work while a request runs.

#include "lib/state/async.h"
#include "services/learner/learning_api_service.h"
#include "services/learner/learning_page_state.h"
#include "services/learner/learning_view_context.h"
#include "services/learner/restriction_copy.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace async {
class Clock;
}
namespace protocol {
struct NodeAdvanceResponse;
struct ViewerLearningResponse;
enum class ErrorType;
enum class UnderstandType;
}  // namespace protocol

namespace learner {

// The build found no learning copy of the route's access id in the learner's list.
class LearningCopyNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LearningPageNotifier : public state::AsyncNotifier<LearningPageState> {
public:
    // ---- What the views call ----
    QCoro::Task<> startLearning(LearningViewContextPtr context);
    QCoro::Task<> startReview(LearningViewContextPtr context);
    QCoro::Task<> startChallengeMode(LearningViewContextPtr context);
    // One self-evaluation, routed by the node and the problem on screen.
    QCoro::Task<> recordUnderstand(LearningViewContextPtr context,
                                   protocol::UnderstandType understandType);
    virtual QCoro::Task<> nextProblem();
    QCoro::Task<> showAnswer(LearningViewContextPtr context);
    QCoro::Task<> drillDown(QString nodeToken, LearningViewContextPtr context);
    virtual QCoro::Task<> markSectionReadAndAdvance(LearningViewContextPtr context);
    QCoro::Task<> continueAfterReviewWrongGrant(LearningViewContextPtr context);

    // ---- Used by the operations above ----
    virtual QCoro::Task<> handleLearningUnderstand(LearningViewContextPtr context,
                                                   protocol::UnderstandType understandType);
    virtual QCoro::Task<> handleReviewUnderstand(LearningViewContextPtr context,
                                                 protocol::UnderstandType understandType);
    virtual QCoro::Task<> saveDraftAndShowAnswer(LearningViewContextPtr context,
                                                 protocol::UnderstandType understandType);
    QCoro::Task<> resetChallengeModeProgress(LearningViewContextPtr context);
    // Fetches the problem on screen in `state`, which the caller has just published.
    QCoro::Task<> loadCurrentProblemContent(LearningPageState state);
    QCoro::Task<> showAnswerForState(LearningViewContextPtr context, LearningPageState state);
    QCoro::Task<> applyNodeAdvanceResponse(LearningViewContextPtr context,
                                           std::shared_ptr<protocol::NodeAdvanceResponse> response);
    QCoro::Task<>
    restoreFromNodeAdvanceResponse(std::shared_ptr<protocol::NodeAdvanceResponse> response);
    QCoro::Task<> showLearningCompleteDialog(LearningViewContextPtr context,
                                             LearningPageState state);
    // A toast while the context's view is shown; nothing otherwise.
    void showToast(const LearningViewContextPtr &context, const QString &title,
                   const QString &description);

    // A new service over the application's client, each time.
    LearningApiService api() const;

    int problemContentRequestId() const { return _problemContentRequestId; }
    int showAnswerRequestId() const { return _showAnswerRequestId; }

protected:
    QCoro::Task<LearningPageState> buildAsync(state::Ref &ref) override;

    // The latest state, if any; none before the build finished or after it failed.
    std::optional<LearningPageState> latest() const;
    void publish(LearningPageState next);

private:
    struct ShowAnswerOptions {
        bool showRestrictionDialog = false;
        bool showCreditToast = false;
    };
    // How a walk from its first node starts: learning (depth first) or the challenge (breadth
    // first). When the server has no node left, `finished` asks, and its main button leads on.
    struct WalkStart {
        QCoro::Task<std::shared_ptr<protocol::ViewerLearningResponse>> (
            LearningApiService::*firstNode)(std::int64_t learningSpectrumId) const;
        protocol::TraversalMode traversal;
        QString failureTag;
        LearningDialog finished;
        QCoro::Task<> (LearningPageNotifier::*afterFinished)(LearningViewContextPtr context);
    };
    // A step of an evaluation, run with loading on; it throws.
    using EvaluationStep = QCoro::Task<> (LearningPageNotifier::*)(
        LearningViewContextPtr context, LearningPageState s0,
        protocol::UnderstandType understandType);

    QCoro::Task<> _startWalk(LearningViewContextPtr context, WalkStart walk);
    // A section is read and passed; any other node runs `step`, and a failure returns to the
    // state the evaluation started from, reported under `failureTag`.
    QCoro::Task<> _evaluate(LearningViewContextPtr context, protocol::UnderstandType understandType,
                            EvaluationStep step, QString failureTag);
    // `from` entering the response's target node with these stacks, its first problem not yet
    // loaded.
    LearningPageState _enterAdvanceTarget(const LearningPageState &from,
                                          const protocol::NodeAdvanceResponse &response,
                                          QList<QString> learningStack,
                                          QList<LearningNodeSessionSnapshot> snapshotStack) const;

    QCoro::Task<> _showAnswerInternal(LearningViewContextPtr context, LearningPageState state,
                                      ShowAnswerOptions options);
    QCoro::Task<> _showRestrictionDialog(LearningViewContextPtr context,
                                         protocol::DegradeLevel degradeLevel,
                                         protocol::ErrorType errorType, protocol::LearningMode mode,
                                         RestrictionScene scene);
    // Throws what its calls throw; the caller handles it.
    QCoro::Task<> _applyReviewJump(LearningViewContextPtr context, LearningPageState state,
                                   CompleteReviewPtr reply);
    void _applyNodeAdvanceStatusOnly(const LearningPageState &latest,
                                     const protocol::NodeAdvanceResponse &response);
    // The steps of the operations that share one failure handling; they throw.
    QCoro::Task<> _recordLearningUnderstand(LearningViewContextPtr context, LearningPageState s0,
                                            protocol::UnderstandType understandType);
    QCoro::Task<> _completeReview(LearningViewContextPtr context, LearningPageState s0,
                                  protocol::UnderstandType understandType);

    // The request pattern's failure: logged silently under the tag, then `s0` published with the
    // user message and loading off.
    void failRequest(const LearningPageState &s0, const std::exception_ptr &failure,
                     const QString &tag);
    // Logs silently and gives the user message.
    static QString logSilently(const std::exception_ptr &failure, const QString &tag);
    Instant now() const;
    // The initial state, as the build makes it.
    LearningPageState initialState(const LearningPageState &from) const;
    // The state a mode start publishes for its first node.
    LearningPageState freshState(const LearningPageState &from,
                                 const protocol::ViewerLearningResponse &reply,
                                 protocol::LearningMode mode, protocol::TraversalMode traversal,
                                 bool isNodePreviouslyLearned) const;
    static bool isMounted(const LearningViewContextPtr &context);
    // The context while its view is shown, else none.
    static LearningViewContextPtr whileMounted(const LearningViewContextPtr &context);

    int _problemContentRequestId = 0;
    int _showAnswerRequestId = 0;
    async::Clock *clock_ = nullptr;
    std::shared_ptr<protocol::Client> client_;
    std::weak_ptr<state::Container> container_;
    // Keeps the learner's list while the page lives: a rebuild drops the build's watches until
    // its asynchronous part watches again, and the list would be dropped and fetched anew.
    state::Subscription keepCopies_;
    bool keepsCopies_ = false;
};

// Dropped when no view watches it: the page opened again starts afresh.
inline const state::NotifierProvider<LearningPageNotifier>
    learningPageProvider("learningPageProvider", state::Lifetime::autoDispose);

}  // namespace learner
