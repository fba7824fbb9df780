/*
 * Ties the sign-in controller and its error state to the widget tree. Once a provider scope can be
 * reached, attach() reads the controller and starts listening for errors; until then event() tries
 * again on each parent change or show. Each error is classified, displayed and then cleared from
 * the state.
 */
#include "widgets/shared/auth_controller_initializer.h"

#include "services/core/errors/error_handler.h"
#include "services/session/providers/auth_controller_provider.h"

#include <QEvent>
#include <QVBoxLayout>

namespace app {

const QString AuthControllerInitializer::tag = QStringLiteral("AuthControllerInitializer");

// The consumer's rebuild callback is empty because nothing is watched, only listened to.
AuthControllerInitializer::AuthControllerInitializer(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , child_(child)
    , consumer_(this, [] {})
    , display_(this) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    if (parent)
        attach();
}

bool AuthControllerInitializer::event(QEvent *event) {
    if (!attached_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        attach();
    return QWidget::event(event);
}

void AuthControllerInitializer::attach() {
    try {
        // The value is not used: the read brings the controller into being and throws when there
        // is no scope.
        consumer_.container().read(authControllerProvider);
    } catch (const state::StateError &) {
        return;  // not in a provider scope yet; the next parent may bring one
    }
    // Set only after the read succeeded, so failed attempts are repeated but the listener is added
    // once.
    attached_ = true;
    consumer_.listen(authControllerErrorProvider,
                     [this](const std::shared_ptr<const AuthControllerErrorEvent> *,
                            const std::shared_ptr<const AuthControllerErrorEvent> &next) {
                         // Held here: clearing replaces the state that `next` refers to.
                         const std::shared_ptr<const AuthControllerErrorEvent> event = next;
                         // A null event means there is no error to show.
                         if (event)
                             show(*event);
                     });
}

void AuthControllerInitializer::show(const AuthControllerErrorEvent &event) {
    const std::shared_ptr<AppException> classified = ErrorHandler::classify(event.error);
    const ErrorDisplayMode mode = classified->code() == AppErrorCode::tooManyAttempts
                                      ? ErrorDisplayMode::dialog
                                      : ErrorDisplayMode::toast;
    ErrorHandler::handleAppException(*classified, tag, &display_, mode);
    // Cleared last, after the display has used the event.
    consumer_.container().notifier(authControllerErrorProvider).clear();
}

}  // namespace app
