#pragma once

// The pieces every sign-in page is made of: a bold centred header, a small dimmed hint, the
// busy page, text links, and the narrow column centred on the page.

#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace ui {
class Button;
}

namespace auth {

inline constexpr int authContentWidth = 400;

QLabel *authHeader(const QString &text);
// 11 points at 45 % opacity, centred and wrapped.
QLabel *dimmedHint(const QString &text);
// A circular progress indicator centred on an otherwise empty page.
QWidget *centredProgress();
ui::Button *textLink(const QString &text, std::function<void()> onPressed);
// The column at the content width, centred on the page; inside a scroll area when asked.
QWidget *centredColumn(QWidget *column, bool scrollable = false);

}  // namespace auth
