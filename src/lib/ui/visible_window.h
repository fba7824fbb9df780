#pragma once

// The part of a widget that its ancestors let be seen, and a watch that reports when that part
// may have moved, for views that make only what is in or near view. A scroll area scrolls by
// moving its content, so the watch listens to the widget and every ancestor, not to the widget
// alone.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;

namespace ui {

// The rectangle, in the widget's own coordinates, that every ancestor up to the window leaves
// open: the intersection of their rectangles. It is not cut to the widget's own rectangle, so
// that a view can also tell how near its parts are to the seen part. Empty while the widget is
// hidden or not in a window.
QRect visibleWindowOf(const QWidget *widget);

// The seen part widened by its own height above and below: the band within which views that
// make only what is near the view make their parts. Empty while nothing of the widget is seen.
QRect nearVisibleWindowOf(const QWidget *widget);

// Calls `changed` whenever the widget or one of its ancestors is moved, resized, shown, hidden
// or given another parent (the ancestors are watched again on the next turn). Lives as a child of
// the widget; the call comes synchronously, from inside the event, so that rows made for a scroll
// are there for the paint that follows it.
class VisibleWindowWatch : public QObject {
public:
    VisibleWindowWatch(QWidget *widget, std::function<void()> changed);
    ~VisibleWindowWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchChain();
    void unwatchChain();

    QWidget *widget_;
    std::function<void()> changed_;
    QList<QPointer<QWidget>> chain_;
    bool rewatchQueued_ = false;
};

}  // namespace ui
