// Challenge mode: the breadth-first walk (learn and bfs), and the reset that begins a new pass
// once the server reports the last one complete.

#include "protocol/features/learning/learning.h"
#include "services/learner/learning_page_notifier.h"

namespace learner {
namespace {

// Both tags go with a caught exception to the error handling, naming the step that failed.
const QString startChallengeTag = QStringLiteral("ChallengeModeMixin.startChallengeMode");
const QString resetChallengeTag = QStringLiteral("ChallengeModeMixin.resetChallengeModeProgress");

}  // namespace

// Only describes the walk: _startWalk sends the request, changes the state and shows the dialog.
// The button order matters, because _startWalk runs afterFinished for index 1 alone, which is the
// reset button here.
QCoro::Task<> LearningPageNotifier::startChallengeMode(LearningViewContextPtr context) {
    WalkStart walk{
        .firstNode = &LearningApiService::getChallengeModeBFS,
        .traversal = protocol::TraversalMode::bfs,
        .failureTag = startChallengeTag,
        .finished =
            {
                QStringLiteral("挑战完成"),
                QStringLiteral("您已在挑战模式（广度优先）下完成了所有难题，是否重置挑战模式"
                               "学习进度开始新一轮的查漏补缺？"),
                {{QStringLiteral("取消"), LearningButtonStyle::outline},
                 {QStringLiteral("重置"), LearningButtonStyle::primary}},
                true,
            },
        .afterFinished = &LearningPageNotifier::resetChallengeModeProgress,
    };
    co_await _startWalk(std::move(context), std::move(walk));
}

QCoro::Task<> LearningPageNotifier::resetChallengeModeProgress(LearningViewContextPtr context) {
    // Owns the notifier for as long as this coroutine is suspended, so the members used after the
    // wait still exist.
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0)
        co_return;
    publish(s0->copyWith({.isLoading = true}));
    std::exception_ptr failure;
    try {
        co_await api().resetChallengeModeProgress(s0->learningSpectrumId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = logSilently(failure, resetChallengeTag);
        // Built from s0, the state before loading was published, so apart from the error message
        // the page looks as it did before the reset was tried.
        publish(s0->copyWith({.isLoading = false, .errorMessage = message}));
        showToast(context, QStringLiteral("重置失败"), message);
        co_return;
    }
    // The server has already reset the progress, but without a view no new pass is begun. Loading
    // has to be lifted here, since no later step would do it.
    if (!isMounted(context)) {
        publish(s0->copyWith({.isLoading = false, .errorMessage = protocol::absent}));
        co_return;
    }
    showToast(context, QStringLiteral("重置成功"), QStringLiteral("挑战模式进度已重置"));
    // Starts from the loading state still published.
    co_await startChallengeMode(context);
}

}  // namespace learner
