#include "lib/ui/scroll_into_view.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const QString scrollAnimationName = QStringLiteral("ui_scrollIntoView");

}  // namespace

void scrollIntoView(QScrollArea *area, QWidget *target, int durationMs, QEasingCurve easing,
                    double alignment) {
    if (!area || !target || !area->widget())
        return;
    QWidget *content = area->widget();
    if (target != content && !content->isAncestorOf(target))
        return;
    QScrollBar *bar = area->verticalScrollBar();
    const int targetTop = target->mapTo(content, QPoint(0, 0)).y();
    const int viewportHeight = area->viewport()->height();
    const int wanted = targetTop - int(std::lround(alignment * viewportHeight));
    const int destination = std::clamp(wanted, bar->minimum(), bar->maximum());

    // One animation per area: a new request takes over from where the last one is now.
    if (auto *running =
            area->findChild<QVariantAnimation *>(scrollAnimationName, Qt::FindDirectChildrenOnly))
        delete running;
    if (durationMs <= 0 || destination == bar->value()) {
        bar->setValue(destination);
        return;
    }
    auto *animation = new QVariantAnimation(area);
    animation->setObjectName(scrollAnimationName);
    animation->setStartValue(bar->value());
    animation->setEndValue(destination);
    animation->setDuration(durationMs);
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                     [bar](const QVariant &value) { bar->setValue(value.toInt()); });
    QObject::connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    animation->start();
}

}  // namespace ui
