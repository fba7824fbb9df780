#pragma once

// What the user sees of a page in the program's window, checked as he meets it: no widget
// reaches past the window's edge, nor past the edge of a view that does not scroll that way;
// every button of the page can be wheeled into the window and nothing covers it there; the
// program's own texts show whole; a tooltip is no wider than a tooltip stands. Each check returns
// what it found at fault, one line a widget.

#include "author_window_steps.h"
#include "lib/theme/theme.h"
#include "lib/ui/buttons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "support/drain_events.h"
#include "support/shown_tool_tip.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace app_test {

// A widget as a failure names it: its class, its object name and the start of its text.
inline QString describeWidget(const QWidget *widget) {
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text().isEmpty() ? button->accessibleName() : button->text();
    QString named = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        named += u'#' + widget->objectName();
    if (!text.isEmpty())
        named += QStringLiteral(" \"%1\"").arg(text.left(24));
    return named;
}

// Where the widget stands in its window.
inline QRect boxInWindow(const QWidget *widget) {
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

// The scroll area whose viewport `widget` is, if any.
inline const QAbstractScrollArea *areaOfViewport(const QWidget *widget) {
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget ? area : nullptr;
}

// Whether the widget, or one that holds it, stands wholly outside its parent where no layout put
// it: a pager's next page waiting beside the one shown, a canvas's item scrolled away. A layout
// that runs out of room can push a child out of its parent too, which is a fault the checks
// below report.
inline bool placedOutOfSight(const QWidget *widget) {
    for (const QWidget *at = widget; at->parentWidget() && !at->isWindow();
         at = at->parentWidget()) {
        const QWidget *parent = at->parentWidget();
        const bool laidOut = parent->layout() && parent->layout()->indexOf(at) >= 0;
        if (!laidOut && !parent->rect().intersects(at->geometry()))
            return true;
    }
    return false;
}

// Every shown widget of the window that reaches past its edge, or past the edge of a viewport
// in a direction that viewport does not scroll. Past a viewport in the direction it scrolls, a
// widget only waits to be scrolled to.
inline QStringList widgetsPastTheEdge(QWidget *window) {
    QStringList faults;
    const QRect edge = window->rect();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->size().isEmpty())
            continue;
        if (placedOutOfSight(widget))
            continue;
        QRect box = boxInWindow(widget);
        QString past;
        for (const QWidget *up = widget->parentWidget(); up && up != window && past.isEmpty();
             up = up->parentWidget()) {
            const QAbstractScrollArea *area = areaOfViewport(up);
            if (!area)
                continue;
            const QRect port = boxInWindow(up);
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
                box.setTop(std::max(box.top(), port.top()));
                box.setBottom(std::min(box.bottom(), port.bottom()));
            } else if (box.top() < port.top() || box.bottom() > port.bottom()) {
                past = QStringLiteral("the height of ") + describeWidget(area);
            }
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
                box.setLeft(std::max(box.left(), port.left()));
                box.setRight(std::min(box.right(), port.right()));
            } else if (box.left() < port.left() || box.right() > port.right()) {
                past = QStringLiteral("the width of ") + describeWidget(area);
            }
        }
        if (past.isEmpty() && box.isEmpty())
            continue;  // scrolled out of view
        if (past.isEmpty() && !edge.contains(box))
            past = QStringLiteral("the window's edge");
        if (!past.isEmpty())
            faults << QStringLiteral("%1 at (%2, %3) %4×%5 reaches past %6")
                          .arg(describeWidget(widget))
                          .arg(box.left())
                          .arg(box.top())
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(past);
    }
    return faults;
}

// Turns the wheel over each scroll area that holds `widget`, innermost first, until the widget
// stands wholly in that area's viewport or the area scrolls no further that way (or the widget
// goes, made again by its list).
inline void wheelWholeIntoView(QWidget *shown) {
    const QPointer<QWidget> widget(shown);
    for (QPointer<QWidget> up = shown->parentWidget(); widget && up; up = up->parentWidget()) {
        const QPointer<const QAbstractScrollArea> area = areaOfViewport(up);
        for (int turn = 0; area && turn < 200; ++turn) {
            const QRect box(widget->mapTo(up, QPoint(0, 0)), widget->size());
            const int before = area->verticalScrollBar()->value();
            if (box.top() >= 0 && box.bottom() <= up->height())
                break;
            const QPoint at = up->rect().center();
            QWheelEvent wheel(at, up->mapToGlobal(at), QPoint(),
                              QPoint(0, box.top() > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(up, &wheel);
            test_support::drainEvents();
            if (!widget)
                return;
            if (!area || area->verticalScrollBar()->value() == before)
                break;
        }
        if (!widget || !up)
            return;
    }
}

// Every shown button of `page` that the wheel cannot bring wholly into the window, or that
// something else covers once there. A row that lets presses through is no button.
inline QStringList buttonsOutOfReach(QWidget *page) {
    QStringList faults;
    QWidget *window = page->window();
    // The wheel runs the page's events: a list may make its rows again meanwhile.
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        buttons.append(button);
    for (const QPointer<QAbstractButton> &button : buttons) {
        if (!button || !button->isVisible() || button->size().isEmpty() ||
            button->testAttribute(Qt::WA_TransparentForMouseEvents) || placedOutOfSight(button))
            continue;
        wheelWholeIntoView(button);
        if (!button)
            continue;
        const QRect box = boxInWindow(button);
        if (!window->rect().contains(box)) {
            faults << QStringLiteral("%1 at (%2, %3) %4×%5 lies outside the window")
                          .arg(describeWidget(button))
                          .arg(box.left())
                          .arg(box.top())
                          .arg(box.width())
                          .arg(box.height());
            continue;
        }
        QWidget *hit = window->childAt(box.center());
        if (hit != button && !button->isAncestorOf(hit))
            faults << QStringLiteral("%1 is covered by %2")
                          .arg(describeWidget(button), hit ? describeWidget(hit) : QString());
    }
    return faults;
}

// Every shown label or button of `page` whose text is the program's own (`outside` says which
// are not) and does not show whole: cut by an ellipsis, or in less room than it takes.
inline QStringList ownTextsCut(QWidget *page, const std::function<bool(const QString &)> &outside) {
    QStringList faults;
    const auto cut = [&](const QWidget *widget, const QString &whole) {
        faults
            << QStringLiteral("%1 does not show \"%2\" whole").arg(describeWidget(widget), whole);
    };
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        QString whole = label->text();
        if (const auto *elided = qobject_cast<ui::ElidedLabel *>(label))
            whole = elided->fullText();
        else if (const auto *clamped = qobject_cast<ui::ClampedLabel *>(label))
            whole = clamped->fullText();
        if (outside(whole))
            continue;
        if (whole != label->text())
            cut(label, whole);
        else if (label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                   : label->sizeHint().width() > label->width())
            cut(label, whole);
    }
    // A button centres its icon and text in its own font, at whatever width it is given.
    for (ui::Button *button : page->findChildren<ui::Button *>()) {
        if (!button->isVisible() || button->text().isEmpty() || outside(button->text()))
            continue;
        const QFontMetrics metrics(ui::withPixelSize(button->font(), 14, true));
        const int icon = button->iconKind() ? ui::metrics::iconSize + 8 : 0;
        if (icon + metrics.horizontalAdvance(button->text()) > button->width())
            cut(button, button->text());
    }
    return faults;
}

// The tooltips shown as the pointer rests at each place (a widget and a point in it) that are
// wider than a tooltip stands.
inline QStringList toolTipsTooWide(const QList<std::pair<QWidget *, QPoint>> &places) {
    QStringList faults;
    for (const auto &[widget, at] : places) {
        if (test_support::shownToolTip(widget, at).isEmpty()) {
            faults << QStringLiteral("no tooltip over %1").arg(describeWidget(widget));
            continue;
        }
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible() &&
                top->width() > ui::toolTipWidth)
                faults << QStringLiteral("the tooltip over %1 is %2 px wide")
                              .arg(describeWidget(widget))
                              .arg(top->width());
    }
    return faults;
}

}  // namespace app_test
