#include "widgets/shared/app_dialogs.h"

#include "lib/router/page_stack.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "services/config/auth_route_guard.h"
#include "services/workspace/active_scope.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace app {
namespace {

// Keeps the workspace's focus scope on "dialog" while a dialog or sheet is open.
class DialogScope {
public:
    explicit DialogScope(QWidget *context) {
        // A widget outside any provider scope (a test, a gallery) has no workspace to keep.
        try {
            if (context)
                container_ = state::Container::of(context);
        } catch (const state::StateError &) {
        }
        if (container_)
            container_->notifier(tools::activeScopeProvider).pushDialog();
    }
    // Restores the saved scope; a container torn down meanwhile (the per-user reset) has
    // nothing left to restore.
    void restore() {
        if (!container_)
            return;
        auto container = std::move(container_);
        if (container->disposed())
            return;
        try {
            container->notifier(tools::activeScopeProvider).popDialog();
        } catch (const state::StateError &) {
        }
    }

private:
    std::shared_ptr<state::Container> container_;
};

// The inside of a sheet: the content with room around it (ui::Sheet draws the surface, its
// inner corners rounded).
class AppSheetSurface : public QWidget {
public:
    AppSheetSurface(ui::SheetSide side, QWidget *content) {
        auto *layout = new QVBoxLayout(this);
        const bool sideSheet = side == ui::SheetSide::left || side == ui::SheetSide::right;
        layout->setContentsMargins(sideSheet ? 16 : 0, 16, sideSheet ? 16 : 0, 16);
        layout->addWidget(content);
    }
};

class LoadingDialog : public ui::Overlay {
public:
    explicit LoadingDialog(QWidget *window)
        : Overlay(window, {.dismissible = false, .shade = true}) {
        setContent(new ui::CircularProgress(36));
    }

protected:
    void layoutContent() override {
        const QSize size = content()->sizeHint();
        content()->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2,
                               size.width(), size.height());
    }
};

}  // namespace

namespace {

// Opens the overlay that make() builds and gives its result, with the workspace's focus scope on
// "dialog" meanwhile, also when building fails.
QCoro::Task<QVariant> showOverlay(QWidget *context, std::function<ui::Overlay *()> make) {
    DialogScope scope(context);
    QVariant result;
    std::exception_ptr failure;
    try {
        QPointer<ui::Overlay> overlay = make();
        overlay->open();
        result = co_await ui::Overlay::result(overlay);
    } catch (...) {
        failure = std::current_exception();
    }
    scope.restore();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

}  // namespace

QCoro::Task<QVariant> showAppDialog(QWidget *context, DialogBuilder builder) {
    co_return co_await showOverlay(context, [&] { return builder(context); });
}

QCoro::Task<QVariant> showAppSheet(std::function<QWidget *()> builder, QWidget *context,
                                   ui::SheetSide side, bool resizeToAvoidBottomInset) {
    // A desktop window has no on-screen keyboard inset to avoid.
    Q_UNUSED(resizeToAvoidBottomInset);
    co_return co_await showOverlay(context, [&]() -> ui::Overlay * {
        return new ui::Sheet(context, side, new AppSheetSurface(side, builder()));
    });
}

QCoro::Task<> showErrorDialog(QWidget *context, QString message) {
    auto *dialog = new ui::Dialog(context, QStringLiteral("提示"), ui::messageLabel(message));
    dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
    dialog->open();
    co_await ui::Overlay::result(dialog);
}

void popUntilEditPage(QWidget *context) {
    if (!context)
        return;
    QList<ui::Overlay *> overlays = ui::Overlay::openOverlays(context);
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
        (*it)->done();
}

ui::Overlay *openLoadingDialog(QWidget *context) {
    auto *dialog = new LoadingDialog(context);
    dialog->open();
    return dialog;
}

bool canLeaveTopPage(const router::Router &router) {
    if (router.canPop())
        return true;
    const QString &path = router.top().path;
    return path != QLatin1String(homePath) && path != QLatin1String(bindPhonePath) &&
           !isSignInLocation(path);
}

bool leaveTopPage(router::Router &router) {
    if (router.canPop()) {
        router.pop();
        return true;
    }
    if (!canLeaveTopPage(router))
        return false;
    // Nothing under it: the home is where every page was reached from.
    router.go(QString::fromLatin1(homePath));
    return true;
}

QCoro::Task<bool> popWithAdaptiveNavigator(QWidget *context) {
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<router::PageStack *>(w)) {
            if (leaveTopPage(*stack->router()))
                co_return true;
            break;
        }
    }
    if (ui::Overlay *overlay = ui::Overlay::enclosing(context)) {
        if (!overlay->dismissible())
            co_return false;
        overlay->dismiss();
        co_return true;
    }
    co_return false;
}

}  // namespace app
