/*
 * Builds the page's first state and supplies what the mode steps share: reading and publishing
 * state, reaching the server, reporting failures and guarding the view. buildAsync waits for the
 * learner's list of copies, finds the one named by the route and starts from a state with only its
 * id. After that a step takes latest() as its snapshot, publishes changed copies of it and, on
 * failure, publishes the snapshot again with a message. recordUnderstand is the entry for an
 * evaluation and picks the step by node kind, remaining problems and mode.
 */
#include "services/learner/learning_page_notifier.h"

#include "lib/async/clock.h"
#include "protocol/client/client.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/learner/viewer_client_state.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <stdexcept>

namespace learner {
namespace {

using CopiesValue = state::AsyncValue<ViewerClientState>;

// Waits for the learner's list to settle (data or error). The list is watched as well, so the
// settled value also rebuilds the page; this wait only lets a build started during the load
// end instead of staying suspended.
class SettledCopies {
public:
    explicit SettledCopies(std::shared_ptr<state::Container> container)
        : container_(std::move(container)) {}
    // Movable: GCC 12 moves the awaiter it is given before it suspends.
    SettledCopies(SettledCopies &&) = default;
    // If the waiting coroutine is destroyed while suspended, clearing the handle stops a queued
    // call from resuming a dead frame. A moved-from awaiter has no shared_ and must leave the
    // handle alone.
    ~SettledCopies() {
        if (shared_)
            shared_->waiter = nullptr;
    }

    // Always suspends, so it is meant only for a list that is still loading; buildAsync checks
    // that first.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        // The handle is stored before listening begins, so the callback cannot find it missing.
        // The callback captures the shared block and not `this`, as it may run after the awaiter
        // has gone.
        shared_->waiter = waiter;
        subscription_ = container_->listen(
            viewerClientProvider, [shared = shared_](const CopiesValue *, const CopiesValue &next) {
                // Only the first settled value counts; later ones neither replace it nor queue a
                // second resume.
                if (next.isLoading() || shared->value)
                    return;
                shared->value = next;
                // Resumed from the event loop, not inside the list's notification.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [shared] {
                        // The handle is taken out before the resume, so it is used at most once,
                        // even though resuming may destroy the awaiter.
                        if (auto resumed = std::exchange(shared->waiter, nullptr))
                            resumed.resume();
                    },
                    Qt::QueuedConnection);
            });
    }
    // The value is present here, because the resume is queued only after it has been stored.
    CopiesValue await_resume() { return *shared_->value; }

private:
    // Owned jointly by the awaiter, the listener and the queued call, so it lasts until the last
    // of them is done.
    struct Shared {
        std::coroutine_handle<> waiter;
        std::optional<CopiesValue> value;
    };
    std::shared_ptr<state::Container> container_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    state::Subscription subscription_;
};

}  // namespace

QCoro::Task<LearningPageState> LearningPageNotifier::buildAsync(state::Ref &ref) {
    // Everything taken from the ref before the first wait: a rebuild ends this ref.
    clock_ = ref.read(app::clockProvider);
    client_ = ref.read(app::clientProvider);
    container_ = ref.container();
    // The flag keeps rebuilds from adding further listeners. The callback is empty because only
    // the subscription itself is wanted.
    if (!keepsCopies_) {
        keepsCopies_ = true;
        keepCopies_ = ref.container()->listen(viewerClientProvider, [](auto *, auto &) {});
    }
    const std::optional<std::int64_t> accessId = ref.watch(app::routeLearningAccessIdProvider);
    if (!accessId)
        throw std::runtime_error("routeLearningAccessIdProvider is null - route parameter not set");
    CopiesValue copies = ref.watch(viewerClientProvider);
    if (copies.isLoading()) {
        copies = co_await SettledCopies(ref.container());
    }
    if (copies.hasError())
        std::rethrow_exception(copies.error());
    // Entries may be null and are skipped; the first copy whose id equals the route's wins.
    for (const LearningSpectrumPtr &copy : copies.value()->learningSpectrums())
        if (copy && copy->id == *accessId)
            co_return LearningPageState(*copy->id);
    // Has its own exception type, so a missing copy can be told apart from a list that failed to
    // load.
    throw LearningCopyNotFound("LearningSpectrum not found for accessId: " +
                               std::to_string(*accessId));
}

// Turns a state that cannot be read into none, which the steps take as a sign to return without
// doing anything.
std::optional<LearningPageState> LearningPageNotifier::latest() const {
    try {
        return state().value();
    } catch (const state::StateError &) {
        return std::nullopt;
    }
}

void LearningPageNotifier::publish(LearningPageState next) {
    setState(state::AsyncValue<LearningPageState>::data(std::move(next)));
}

LearningApiService LearningPageNotifier::api() const {
    // While the container lives, the client is read anew for each call, so a replaced client is
    // picked up. If the container is gone, disposed or refuses the read, the client kept by
    // buildAsync is used.
    if (const auto container = container_.lock(); container && !container->disposed()) {
        try {
            return LearningApiService(container->read(app::clientProvider));
        } catch (const state::StateError &) {
        }
    }
    // The page has gone: a late step still reaches the same server.
    return LearningApiService(client_);
}

Instant LearningPageNotifier::now() const {
    // clock_ is empty until buildAsync has run; the system clock stands in until then.
    return clock_ ? clock_->now() : async::Clock::system().now();
}

bool LearningPageNotifier::isMounted(const LearningViewContextPtr &context) {
    return context && context->mounted();
}

LearningViewContextPtr LearningPageNotifier::whileMounted(const LearningViewContextPtr &context) {
    return isMounted(context) ? context : nullptr;
}

// Reports without showing anything itself and returns the user's message, so the caller decides
// where it appears.
QString LearningPageNotifier::logSilently(const std::exception_ptr &failure, const QString &tag) {
    const std::shared_ptr<app::AppException> classified =
        app::ErrorHandler::classify(failure, app::stackTraceOf(failure));
    app::ErrorHandler::handleAppException(*classified, tag, nullptr, app::ErrorDisplayMode::silent);
    return classified->userMessage();
}

// s0 must be the state from before the request: publishing it undoes whatever the step has
// published since, apart from the message.
void LearningPageNotifier::failRequest(const LearningPageState &s0,
                                       const std::exception_ptr &failure, const QString &tag) {
    const QString message = logSilently(failure, tag);
    publish(s0.copyWith({.isLoading = false, .errorMessage = message}));
}

LearningPageState LearningPageNotifier::initialState(const LearningPageState &from) const {
    return LearningPageState(from.learningSpectrumId());
}

LearningPageState LearningPageNotifier::freshState(const LearningPageState &from,
                                                   const protocol::ViewerLearningResponse &reply,
                                                   protocol::LearningMode mode,
                                                   protocol::TraversalMode traversal,
                                                   bool isNodePreviouslyLearned) const {
    // Starts from a new state and not from a copy of `from`, so only the spectrum's id carries
    // over. reply.currentNode must not be null, as its token becomes the stack's single entry.
    return LearningPageState(from.learningSpectrumId())
        .copyWith({
            .currentNode = reply.currentNode,
            .credits = reply.credits,
            .degradeLevel = reply.degradeLevel,
            .degradeMessage = reply.degradeMessage,
            .learningStack = QList<QString>{reply.currentNode->nodeToken},
            .mode = mode,
            .traversalMode = traversal,
            .nodeEnterTime = now(),
            .isNodePreviouslyLearned = isNodePreviouslyLearned,
        });
}

void LearningPageNotifier::showToast(const LearningViewContextPtr &context, const QString &title,
                                     const QString &description) {
    if (isMounted(context))
        context->showToast(title, description);
}

QCoro::Task<> LearningPageNotifier::recordUnderstand(LearningViewContextPtr context,
                                                     protocol::UnderstandType understandType) {
    const auto self = shared_from_this();
    const std::optional<LearningPageState> s0 = latest();
    if (!s0 || !s0->currentNode())
        co_return;
    // Sections come first because they are only marked as read, whatever the mode.
    if (s0->currentNode()->kind == protocol::ServerNodeKind::section) {
        co_await markSectionReadAndAdvance(std::move(context));
    } else if (s0->hasNextProblem()) {
        // While problems remain, nothing is recorded as final: easy moves straight to the next
        // problem, any other answer is saved as a draft and the solution is shown. Only the node's
        // last problem reaches the review or learning step below.
        if (understandType == protocol::UnderstandType::easy)
            co_await nextProblem();
        else
            co_await saveDraftAndShowAnswer(std::move(context), understandType);
    } else if (s0->mode() == protocol::LearningMode::review) {
        co_await handleReviewUnderstand(std::move(context), understandType);
    } else {
        co_await handleLearningUnderstand(std::move(context), understandType);
    }
}

}  // namespace learner
