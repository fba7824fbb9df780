#include "lib/ui/visible_window.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <optional>

namespace ui {

QRect visibleWindowOf(const QWidget *widget) {
    if (!widget || !widget->isVisible())
        return {};
    // The widget's origin in the coordinates of the ancestor reached so far.
    QPoint origin(0, 0);
    std::optional<QRect> open;
    const QWidget *at = widget;
    while (!at->isWindow()) {
        origin += at->pos();
        at = at->parentWidget();
        if (!at)
            return {};
        const QRect seen = at->rect().translated(-origin);
        open = open ? open->intersected(seen) : seen;
        if (open->isEmpty())
            return {};
    }
    // A window alone is all in view.
    return open.value_or(widget->rect());
}

QRect nearVisibleWindowOf(const QWidget *widget) {
    const QRect seen = visibleWindowOf(widget);
    return seen.isEmpty() ? QRect() : seen.adjusted(0, -seen.height(), 0, seen.height());
}

VisibleWindowWatch::VisibleWindowWatch(QWidget *widget, std::function<void()> changed)
    : QObject(widget)
    , widget_(widget)
    , changed_(std::move(changed)) {
    watchChain();
}

VisibleWindowWatch::~VisibleWindowWatch() {
    unwatchChain();
}

void VisibleWindowWatch::watchChain() {
    for (QWidget *at = widget_; at; at = at->parentWidget()) {
        at->installEventFilter(this);
        chain_.append(at);
    }
}

void VisibleWindowWatch::unwatchChain() {
    for (const QPointer<QWidget> &at : std::as_const(chain_))
        if (at)
            at->removeEventFilter(this);
    chain_.clear();
}

bool VisibleWindowWatch::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // The chain above the widget is another one now. Taken again on the next turn: filters
        // changed while Qt runs them for this very event would be skipped or run twice.
        if (!rewatchQueued_) {
            rewatchQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    rewatchQueued_ = false;
                    unwatchChain();
                    watchChain();
                    if (changed_)
                        changed_();
                },
                Qt::QueuedConnection);
        }
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (changed_)
            changed_();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
