#pragma once

// Dialogs and sheets every screen opens. A "context" is the widget asking: its window hosts the
// overlay, and its provider container's workspace focus scope shows "dialog" while the dialog
// or sheet is open.

#include "lib/ui/overlays.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <type_traits>

class QWidget;

namespace router {
class Router;
}

namespace app {

// Makes the dialog to show on the given window (not yet opened).
using DialogBuilder = std::function<ui::Overlay *(QWidget *window)>;

// Shows the dialog and gives its result (invalid when dismissed).
QCoro::Task<QVariant> showAppDialog(QWidget *context, DialogBuilder builder);

// Shows a modal sheet from one side with builder's view on a themed surface whose two inner
// corners are rounded (radius 16). Gives the sheet's result (invalid when dismissed); the
// content closes it with ui::Overlay::enclosing(widget)->done(result).
QCoro::Task<QVariant> showAppSheet(std::function<QWidget *()> builder, QWidget *context,
                                   ui::SheetSide side, bool resizeToAvoidBottomInset = true);

// Closes every sheet and dialog stacked above the page of the context's window, top first, so
// that the author is back on that page. Pages of the router stay.
void popUntilEditPage(QWidget *context);

// The themed dialog "提示" with the message and one button "确定".
QCoro::Task<> showErrorDialog(QWidget *context, QString message);

// A non-dismissable dialog with a centred spinner, on the context's window.
ui::Overlay *openLoadingDialog(QWidget *context);

// Runs action under a loading dialog. The dialog opened here is the one closed afterwards,
// whether the action succeeds or fails and whether or not the context still exists.
template <class T>
QCoro::Task<T> runWithLoading(QWidget *context, std::function<QCoro::Task<T>()> action) {
    QPointer<ui::Overlay> loading = openLoadingDialog(context);
    const auto close = [loading] {
        if (loading)
            loading->done();
    };
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await action();
        } catch (...) {
            failure = std::current_exception();
        }
        close();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await action());
        } catch (...) {
            failure = std::current_exception();
        }
        close();
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*value);
    }
}

// Whether back leads anywhere from the router's top page: to the page under it, or, from a page
// alone on the stack (one that replaced it, as the editor opened after a withdrawal), to the
// home. The home, the sign-in pages and the phone binding lead nowhere.
bool canLeaveTopPage(const router::Router &router);
// Leaves the top page that way; false when it leads nowhere.
bool leaveTopPage(router::Router &router);

// Leaves the current page: leaves the top page of the page stack the context sits in when it
// can (canLeaveTopPage); otherwise closes the dismissible dialog or sheet the context sits in.
// Gives whether anything was left.
QCoro::Task<bool> popWithAdaptiveNavigator(QWidget *context);

}  // namespace app
