#include "lib/ui/scroll_into_view.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ui {

QScrollArea *enclosingScrollArea(const QWidget *widget) {
    for (QWidget *parent = widget ? widget->parentWidget() : nullptr; parent;
         parent = parent->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(parent);
            area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

QAbstractAnimation *scrollIntoView(QScrollArea *area, QWidget *target, int durationMs,
                                   QEasingCurve curve, double alignment) {
    if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target))
        return nullptr;
    QScrollBar *bar = area->verticalScrollBar();
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int room = area->viewport()->height() - target->height();
    const int wanted =
        std::clamp(int(std::lround(top - alignment * room)), bar->minimum(), bar->maximum());
    if (wanted == bar->value())
        return nullptr;
    auto *animation = new QVariantAnimation(area);
    animation->setStartValue(bar->value());
    animation->setEndValue(wanted);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                     [bar](const QVariant &value) { bar->setValue(value.toInt()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace ui
