/*
 * Opens the mindmap editor for a spectrum once its edit lock is granted, and lets concurrent
 * requests for the same spectrum share one attempt. navigateToMindmapEditGuarded looks in a
 * process-wide map and either joins the attempt found there or starts runNavigation, which drives
 * guardedNavigation: ask the guard, then route, show a dialog or show a toast by the status that
 * comes back. The view, its window and the router may be destroyed while the lock call is pending,
 * so they are held in QPointers and tested again afterwards. The map has no mutex: everything here
 * belongs on the GUI thread.
 */
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/toasts.h"
#include "services/config/app_routes.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "widgets/shared/app_dialogs.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace authoring {
namespace {

// A modal card with a spinner and the waiting text; a tap outside does not close it.
class LockLoadingDialog : public ui::Overlay {
public:
    explicit LockLoadingDialog(QWidget *window)
        : Overlay(window, {.dismissible = false, .shade = true}) {
        auto *card = new QWidget();
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(0);
        layout->addWidget(new ui::CircularProgress(36), 0, Qt::AlignHCenter);
        layout->addSpacing(16);
        layout->addWidget(ui::plainLabel(QString::fromUtf16(kLockLoadingText)), 0,
                          Qt::AlignHCenter);
        setContent(card);
    }

protected:
    void layoutContent() override {
        const QSize size = content()->sizeHint();
        content()->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2,
                               size.width(), size.height());
    }
};

// State of one attempt, shared by the call that started it and those that joined. `failure` has to
// be set before `done` completes, because waiters read it as soon as they resume.
struct Navigation {
    async::Completion done;
    std::exception_ptr failure;
};

QHash<std::int64_t, std::shared_ptr<Navigation>> &inFlightNavigationBySpectrumId() {
    static QHash<std::int64_t, std::shared_ptr<Navigation>> map;
    return map;
}

// Answers null both for a null widget and when the lookup throws StateError, so that callers can
// fall back to defaults instead of handling an exception.
std::shared_ptr<state::Container> containerOf(const QWidget *widget) {
    try {
        return widget ? state::Container::of(widget) : nullptr;
    } catch (const state::StateError &) {
        return nullptr;
    }
}

MindmapLockTimings timingsFor(const QWidget *context) {
    if (auto container = containerOf(context))
        return container->read(mindmapLockTimingsProvider);
    return {};
}

async::Clock &clockFor(const QWidget *context) {
    if (auto container = containerOf(context))
        return *container->read(app::clockProvider);
    return async::Clock::system();
}

bool isMounted(const QPointer<QWidget> &context) {
    return context && router::PageStack::isMounted(context);
}

void showToast(QWidget *context, const QString &title) {
    if (auto *area = ui::ToastArea::of(context)) {
        area->showToast({.title = title});
        return;
    }
    // Outside a toast area (a headless caller) the editing services' presenter reports it.
    if (auto container = containerOf(context)) {
        if (const auto presenter = container->read(editMindmapToastPresenterProvider))
            presenter(context, title, std::nullopt);
    }
}

QCoro::Task<> showConflictDialog(QPointer<QWidget> context) {
    co_await app::showAppDialog(context, [](QWidget *window) -> ui::Overlay * {
        auto *body = ui::plainLabel(QString::fromUtf16(kLockConflictContent));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QString::fromUtf16(kLockConflictTitle), body);
        dialog->addAction(QString::fromUtf16(kLockConflictAction), ui::ButtonVariant::primary,
                          true);
        return dialog;
    });
}

// The loading dialog shown when the check takes a while, and its dismissal.
class LoadingDialogTimer {
public:
    // The alarm's callback captures `this`. The declared destructor and the unique_ptr member
    // leave the class neither movable nor copyable, so that pointer stays right for the object's
    // whole life.
    LoadingDialogTimer(QPointer<QWidget> context, QPointer<QWidget> rootWindow,
                       std::chrono::milliseconds delay, async::Clock &clock)
        : context_(std::move(context))
        , rootWindow_(std::move(rootWindow))
        , alarm_(clock.schedule(delay, [this] { open(); })) {}
    ~LoadingDialogTimer() { dismiss(); }

    // May be called repeatedly: guardedNavigation does so and the destructor follows. The alarm
    // goes first so that no dialog opens afterwards, and dialog_ is emptied before done(), so a
    // second call finds nothing to close.
    void dismiss() {
        alarm_.reset();
        QPointer<ui::Overlay> dialog = std::exchange(dialog_, nullptr);
        if (dialog && !dialog->isFinished() && rootWindow_)
            dialog->done();
    }

private:
    void open() {
        if (!isMounted(context_) || !rootWindow_ || dialog_)
            return;
        auto *dialog = new LockLoadingDialog(rootWindow_);
        dialog_ = dialog;
        QObject::connect(dialog, &ui::Overlay::finished, [this, dialog](const QVariant &) {
            if (dialog_ == dialog)
                dialog_ = nullptr;
        });
        dialog->open();
    }

    QPointer<QWidget> context_;
    QPointer<QWidget> rootWindow_;
    QPointer<ui::Overlay> dialog_;
    std::unique_ptr<async::Alarm> alarm_;
};

// Holds the guard and the session id by value: the granted branch starts this without awaiting it
// and returns at once, which destroys the result the id came from.
QCoro::Task<> releaseUnusedLock(MindmapOpenLockGuardPtr guard, std::int64_t spectrumId,
                                QString sessionId) {
    co_await guard->releaseUnused(spectrumId, sessionId);
}

QCoro::Task<> guardedNavigation(QPointer<QWidget> context, MindmapOpenLockGuardPtr guard,
                                std::int64_t spectrumId, MindmapEditNavigationOptions options) {
    // Both StateErrors are thrown before the try block, so they travel through runNavigation to
    // the caller; an exception inside the block ends as a toast if the view is still mounted.
    if (options.onGrantedBeforeRoute && !options.router)
        throw state::StateError("navigateToMindmapEditGuarded requires explicit router when "
                                "onGrantedBeforeRoute is used.");
    QPointer<router::Router> router =
        options.router ? options.router : router::PageStack::routerOf(context);
    if (!router)
        throw state::StateError("navigateToMindmapEditGuarded found no router above its context");
    const QPointer<QWidget> rootWindow = context ? context->window() : nullptr;

    LoadingDialogTimer loading(context, rootWindow, timingsFor(context).loadingDialogDelay,
                               clockFor(context));
    try {
        auto check = guard->acquireOrCheck(spectrumId);
        const MindmapOpenLockResult result = co_await std::move(check);
        // Closed before the result is acted on, or the modal card would still cover the editor,
        // dialog or toast that follows.
        loading.dismiss();
        switch (result.status) {
        case MindmapOpenLockStatus::granted:
            if (!isMounted(context) || !router) {
                // Nobody will open the editor under this lock: give it back at once rather
                // than leave the spectrum locked until the server forgets it.
                releaseUnusedLock(guard, spectrumId, result.editorSessionId);
                co_return;
            }
            if (options.onGrantedBeforeRoute)
                options.onGrantedBeforeRoute();
            {
                app::MindmapEditRouteExtra extra;
                extra.editorSessionId = result.editorSessionId;
                extra.mode = app::MindmapEditorMode::editable;
                const QString path = app::AppRoutes::mindmapEditPath(spectrumId);
                if (options.isGo)
                    router->go(path, extra);
                else
                    router->push(path, extra);
            }
            if (options.onSuccess)
                options.onSuccess();
            break;
        case MindmapOpenLockStatus::conflict:
            // The dialog is not awaited: the attempt ends while it is still open, so another
            // request for the spectrum starts a fresh check.
            if (isMounted(context))
                showConflictDialog(context);
            break;
        case MindmapOpenLockStatus::networkError:
            if (isMounted(context))
                showToast(context, QString::fromUtf16(kLockNetworkErrorToast));
            break;
        case MindmapOpenLockStatus::unknownError:
            if (isMounted(context))
                showToast(context, QString::fromUtf16(kLockUnknownErrorToast));
            break;
        }
    } catch (...) {
        loading.dismiss();
        if (isMounted(context))
            showToast(context, QString::fromUtf16(kLockCheckFailedToast));
    }
}

// The task is dropped by its starter, so an exception leaving it would reach nobody. It is stored
// in the shared state instead, and each waiter rethrows it.
QCoro::Task<> runNavigation(QPointer<QWidget> context, MindmapOpenLockGuardPtr guard,
                            std::int64_t spectrumId, MindmapEditNavigationOptions options,
                            std::shared_ptr<Navigation> navigation) {
    try {
        auto task = guardedNavigation(context, guard, spectrumId, std::move(options));
        co_await std::move(task);
    } catch (...) {
        navigation->failure = std::current_exception();
    }
    // The entry goes before the waiters wake: one that navigates again at once must start a new
    // attempt, not join this finished one.
    auto &map = inFlightNavigationBySpectrumId();
    if (map.value(spectrumId) == navigation)
        map.remove(spectrumId);
    navigation->done.complete();
}

}  // namespace

// A joining call contributes only its spectrum id: its guard, context and options are left unused,
// so its callbacks do not run.
QCoro::Task<> navigateToMindmapEditGuarded(QWidget *context, MindmapOpenLockGuardPtr guard,
                                           std::int64_t spectrumId,
                                           MindmapEditNavigationOptions options) {
    auto &map = inFlightNavigationBySpectrumId();
    std::shared_ptr<Navigation> navigation = map.value(spectrumId);
    if (!navigation) {
        navigation = std::make_shared<Navigation>();
        // Inserted before the start because a QCoro task runs at once up to its first suspension.
        // An attempt that fails straight away, say for want of a router, would otherwise find no
        // entry to remove, and the later insert would leave a dead one.
        map.insert(spectrumId, navigation);
        runNavigation(context, std::move(guard), spectrumId, std::move(options), navigation);
    }
    // Already complete when the attempt never suspended. The local shared_ptr keeps the state
    // alive after its map entry is gone.
    if (!navigation->done.isComplete())
        co_await navigation->done.wait();
    if (navigation->failure)
        std::rethrow_exception(navigation->failure);
}

bool isMindmapEditNavigationRunning(std::int64_t spectrumId) {
    return inFlightNavigationBySpectrumId().contains(spectrumId);
}

}  // namespace authoring
