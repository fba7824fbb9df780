/*
 * Finds the scroll area around a widget, works out the bar value that shows the widget, and moves
 * the vertical bar there, either at once or by animation. The running animation is recorded as a
 * dynamic property on the area, so no class of its own is needed to find and replace it. Its
 * finished signal drives both the clean-up and the caller's callback.
 */
#include "lib/ui/scroll_into_view.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>

namespace ui {

namespace {

const char *const runningScrollProperty = "ui.scrollIntoView.animation";

}  // namespace

// Starts at the parent, so a scroll area passed in is not its own answer. The content check skips
// an area that holds the widget only as its own furniture, such as a scroll bar.
QScrollArea *enclosingScrollArea(const QWidget *widget) {
    for (QWidget *parent = widget ? widget->parentWidget() : nullptr; parent;
         parent = parent->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(parent);
            area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

int scrollIntoViewTarget(QScrollArea *area, QWidget *target, double alignment) {
    QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
    QWidget *content = area ? area->widget() : nullptr;
    if (!bar || !content || !target || !content->isAncestorOf(target))
        return bar ? bar->value() : 0;
    const int top = target->mapTo(content, QPoint(0, 0)).y();
    // Negative when the target is taller than the viewport; the formula still lines up the chosen
    // edge. With top 500, viewport 300, target 100 and alignment 0.5, room is 200 and the bar goes
    // to 400.
    const int room = area->viewport()->height() - target->height();
    const int wanted = top - int(alignment * room);
    return std::clamp(wanted, bar->minimum(), bar->maximum());
}

QVariantAnimation *scrollIntoView(QScrollArea *area, QWidget *target, int durationMs,
                                  QEasingCurve easing, double alignment) {
    if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target))
        return nullptr;
    QScrollBar *bar = area->verticalScrollBar();
    if (auto *running = area->property(runningScrollProperty).value<QVariantAnimation *>()) {
        // Stopping before the end does not emit finished, which is why a replaced scroll's
        // callback stays uncalled.
        running->stop();
        running->setObjectName(QString());
        running->deleteLater();
    }
    const int to = scrollIntoViewTarget(area, target, alignment);
    if (to == bar->value())
        return nullptr;
    if (durationMs <= 0) {
        bar->setValue(to);
        return nullptr;
    }
    auto *animation = new QVariantAnimation(area);
    animation->setObjectName(QString::fromLatin1(scrollAnimationName));
    animation->setStartValue(bar->value());
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                     [bar](const QVariant &value) { bar->setValue(value.toInt()); });
    QObject::connect(animation, &QVariantAnimation::finished, area,
                     [area = QPointer<QScrollArea>(area), animation] {
                         // Only the animation still on record clears the record, so an older one
                         // cannot erase its successor.
                         if (area &&
                             area->property(runningScrollProperty).value<QVariantAnimation *>() ==
                                 animation)
                             area->setProperty(runningScrollProperty, QVariant());
                         animation->setObjectName(QString());
                         animation->deleteLater();
                     });
    area->setProperty(runningScrollProperty, QVariant::fromValue(animation));
    animation->start();
    return animation;
}

void scrollIntoViewThen(QWidget *target, int durationMs, QEasingCurve easing, double alignment,
                        QObject *context, std::function<void()> done) {
    QVariantAnimation *scroll =
        scrollIntoView(enclosingScrollArea(target), target, durationMs, easing, alignment);
    if (!scroll) {
        // Runs inside this call, without consulting the context; `done` must hold a callable.
        done();
        return;
    }
    QObject::connect(scroll, &QVariantAnimation::finished, context, std::move(done));
}

}  // namespace ui
