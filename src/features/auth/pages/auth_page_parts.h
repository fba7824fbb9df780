#pragma once

// The pieces every sign-in page is made of: a bold centred header, a small dimmed hint, the
// busy page, text links, fields, and the narrow column centred on the page; and how a page
// tells whether it is still shown.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace auth {

inline constexpr int authContentWidth = 400;

QLabel *authHeader(const QString &text);
// 11 points at 45 % opacity, centred and wrapped.
QLabel *dimmedHint(const QString &text);
// A circular progress indicator centred on an otherwise empty page.
QWidget *centredProgress();
ui::Button *textLink(const QString &text, std::function<void()> onPressed);
ui::TextField *lineField(const QString &label, const QString &hint, Qt::InputMethodHints hints);
// The column at the content width, centred on the page; inside a scroll area when asked.
QWidget *centredColumn(QWidget *column, bool scrollable = false);

// Alive and, inside a page stack, still one of its pages: a live pointer alone is not enough.
bool isPageMounted(const QPointer<QWidget> &page);
// The error handler's toast on the page, under the failing method's tag; the stack trace is the
// error's own unless one is given.
void reportToPage(QWidget *page, const std::exception_ptr &error, const QString &tag,
                  const std::optional<QString> &stackTrace = {});
// Replaces the history of the page stack the page sits in with the location; nothing outside
// a page stack.
void goTo(QWidget *page, const QString &location);

}  // namespace auth
