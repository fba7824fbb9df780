#pragma once

// What the phone sign-in pages share: their look (header, dimmed hint, narrow centred column)
// and how they tell whether they are still shown.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QLabel;

namespace ui {
class Button;
class TextField;
}  // namespace ui

namespace auth {

// Alive and, inside a page stack, still one of its pages. A page stack takes a page it leaves
// out of its layout at once but deletes it only later, so a live pointer alone is not enough.
bool isPageMounted(const QPointer<QWidget> &page);

// Replaces the history of the page stack the page sits in with the location; nothing outside
// a page stack.
void goTo(QWidget *page, const QString &location);

namespace phone_parts {

QLabel *header(const QString &text);
// Small, dimmed, centred and wrapped.
QLabel *dimmedHint(const QString &text);
ui::TextField *lineField(const QString &label, const QString &hint, Qt::InputMethodHints hints);
ui::Button *textButton(const QString &text, QObject *owner, std::function<void()> onPressed);
// A circular progress indicator in the middle of the space.
QWidget *centredProgress();
// The widgets in one narrow column, centred, scrolling when the page is too short.
QWidget *scrollableColumn(std::initializer_list<QWidget *> widgets);

}  // namespace phone_parts

}  // namespace auth
