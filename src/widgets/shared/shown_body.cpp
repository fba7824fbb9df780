/*
 * Builds the failure and progress views of a page's body and places them in the holder's layout.
 * Both failure views take their wording from loadFailureMessage: asyncErrorView replaces the body,
 * while loadFailureStrip stands above a body that stays. The two layout helpers expect a holder
 * that already has a layout and give way to a plain addWidget where it is not a box layout.
 */
#include "widgets/shared/shown_body.h"

#include "lib/ui/alert.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"

#include <QBoxLayout>
#include <QLabel>

namespace app {

QString loadFailureMessage(const std::exception_ptr &error, const QString &stack) {
    // A stack passed in wins; an empty one is replaced by the stack taken from the error itself.
    const std::shared_ptr<AppException> classified =
        ErrorHandler::classify(error, stack.isEmpty() ? stackTraceOf(error) : stack);
    // No classification, or one with an empty user message, falls through to the error's own text.
    if (classified && !classified->userMessage().isEmpty())
        return classified->userMessage();
    return errorText(error);
}

QWidget *asyncErrorView(const std::exception_ptr &error, const QString &stack,
                        std::function<void()> retry) {
    // The log keeps what failed; the user reads what to do about it.
    QString logged = errorText(error);
    if (!stack.isEmpty())
        logged += u'\n' + stack;
    auto *view = new OnErrorWidget(loadFailureMessage(error, stack), logged);
    if (retry)
        view->setRetry(std::move(retry));
    return view;
}

QWidget *loadFailureStrip(const std::exception_ptr &error, const QString &stack,
                          std::function<void()> retry) {
    // Logged here, when the strip is built, so building it again logs the failure again.
    logFailure(QStringLiteral("error:"), error);
    auto *body = new QWidget();
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto *text = ui::plainLabel(loadFailureMessage(error, stack));
    text->setObjectName(QStringLiteral("loadFailureText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *again = new ui::Button(QStringLiteral("重试"), ui::ButtonVariant::outline);
    again->setObjectName(QStringLiteral("loadFailureRetry"));
    // With body as the context the connection ends when body is destroyed. An empty retry leaves
    // the button visible, and a press then does nothing.
    QObject::connect(again, &ui::Button::clicked, body, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    row->addWidget(again, 0, Qt::AlignVCenter);
    auto *alert =
        new ui::Alert(ui::IconKind::alertCircle, QString(), body, ui::AlertTone::destructive);
    auto *strip = new QWidget();
    strip->setObjectName(QStringLiteral("loadFailureStrip"));
    auto *margin = new QVBoxLayout(strip);
    margin->setContentsMargins(16, 8, 16, 8);
    margin->addWidget(alert);
    return strip;
}

QWidget *asyncProgressView() {
    return centredProgress();
}

void addBodyView(QWidget *holder, QWidget *view, int stretch) {
    if (auto *box = qobject_cast<QBoxLayout *>(holder->layout()))
        box->addWidget(view, stretch);
    else
        holder->layout()->addWidget(view);
}

void insertStripBefore(QWidget *holder, QWidget *strip, QWidget *view) {
    auto *box = qobject_cast<QBoxLayout *>(holder->layout());
    // A view missing from the layout gives -1, as does no view or no box layout, and the strip
    // then goes to the end. A view at index 2 gives its place to the strip and moves to 3.
    const int at = box && view ? box->indexOf(view) : -1;
    if (at >= 0)
        box->insertWidget(at, strip);
    else
        holder->layout()->addWidget(strip);
}

}  // namespace app
