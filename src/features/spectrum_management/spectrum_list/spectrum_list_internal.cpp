/*
 * Starts coroutines from plain click handlers and reports what they throw. runFlow wraps a task
 * and hands its failure on after the task has ended; the other functions tell whether a view can
 * still be used, choose a toast and shorten URLs.
 */
#include "features/spectrum_management/spectrum_list/spectrum_list_internal.h"

#include "lib/ui/overlays.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/session/crash_reporter.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace spectrum_management::detail {

void runFlow(QCoro::Task<> task, QString tag, QPointer<QWidget> context) {
    // The lambda captures nothing and takes all it needs as parameters: it is gone once runFlow
    // returns, while the coroutine, whose frame holds the parameters, may still be suspended.
    auto guarded = [](QCoro::Task<> work, QString failureTag,
                      QPointer<QWidget> where) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        // Told where it happened, so that a press never seems to do nothing; and recorded as
        // the hooks record what nobody handled.
        app::WidgetErrorDisplay display(where);
        app::ErrorHandler::handle(failure, app::stackTraceOf(failure), failureTag, &display);
        app::CrashReporter::recordError(failure);
    };
    QCoro::connect(guarded(std::move(task), std::move(tag), std::move(context)),
                   QCoreApplication::instance(), [] {});
}

bool isShown(const QPointer<QWidget> &view) {
    if (!view)
        return false;
    const ui::Overlay *overlay = ui::Overlay::enclosing(view);
    // A view outside any overlay counts as shown for as long as it exists.
    return !overlay || !overlay->isFinished();
}

void toast(QWidget *context, const QString &title, const QString &description) {
    if (!context || app::showThemedToast(context, title, description))
        return;
    app::showPlainToast(context,
                        description.isEmpty() ? title : title + QLatin1Char('\n') + description);
}

QString withoutQuery(const QString &url) {
    const qsizetype mark = url.indexOf(QLatin1Char('?'));
    return mark < 0 ? url : url.left(mark);
}

QString withoutUrlQueries(const QString &text) {
    // Group 1 is the address up to its first "?" or "#". The match ends at a space or quote, so
    // the text after the address stays.
    static const QRegularExpression address(
        QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#"']*)[?#][^\s"']*)"));
    QString result = text;
    return result.replace(address, QStringLiteral("\\1"));
}

}  // namespace spectrum_management::detail
