/*
 * Replaces the application's style with a proxy that gives scroll bars a rounded handle on a clear
 * groove, without arrow buttons, and passes other controls on to the wrapped style. Drawing and
 * hit testing both take their rectangles from subControlRect, so what is seen and what reacts to
 * the mouse stay in step.
 */
#include "lib/ui/scroll_bars.h"

#include "lib/ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace ui {
namespace {

// Works on its own copy, so the theme's colour keeps its alpha.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Draws and measures scroll bars; everything else goes to the platform style it wraps.
class ThemedScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override {
        switch (metric) {
        case PM_ScrollBarExtent:
            return scrollBarThickness;
        case PM_ScrollBarSliderMin:
            return scrollBarHandleMinLength;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override {
        // A press beside the handle pages; the arrow buttons it would otherwise offer are gone.
        if (hint == SH_ScrollBar_ContextMenu)
            return false;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    // Lays the bar out as three pieces end to end: the page area before the handle, the handle,
    // and the page area after it. They are computed along the bar's length, and mirrored at the
    // end for right-to-left layouts.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect whole = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? whole.width() : whole.height();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int handle = length;
        // The handle takes the share of the bar that a page takes of the whole content. With a
        // length of 200, a range of 0 to 300 and a page step of 100, it is 100 * 200 / 400 = 50
        // long. The 64-bit product keeps large documents from overflowing.
        if (range > 0)
            handle = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        // On a bar shorter than the minimum handle the lower bound drops to the bar's length,
        // since std::clamp requires its lower bound not to exceed the upper.
        handle = std::clamp(handle, std::min(scrollBarHandleMinLength, length), length);
        // The handle travels only over the length it leaves free: in the example above, position
        // 150 of 300 puts its start at 75 of 150. The slider position is used rather than the
        // value, so the handle follows a drag even when the value is not tracking it.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                  length - handle, bar->upsideDown);
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                              : QRect(whole.x(), whole.y() + from, whole.width(), size);
        };
        QRect rect;
        switch (sub) {
        case SC_ScrollBarGroove:
            rect = whole;
            break;
        case SC_ScrollBarSlider:
            rect = span(start, handle);
            break;
        case SC_ScrollBarSubPage:
            rect = span(0, start);
            break;
        case SC_ScrollBarAddPage:
            rect = span(start + handle, length - start - handle);
            break;
        default:
            // No arrow buttons, no first and last buttons.
            return {};
        }
        return visualRect(bar->direction, whole, rect);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     const QPoint &point, const QWidget *widget) const override {
        if (control != CC_ScrollBar || !qstyleoption_cast<const QStyleOptionSlider *>(option))
            return QProxyStyle::hitTestComplexControl(control, option, point, widget);
        // The three rectangles do not overlap, and an empty one, such as the area before a handle
        // at the start, contains no point.
        for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (subControlRect(control, option, sub, widget).contains(point))
                return sub;
        return SC_None;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The groove stays clear: the page's ground shows through.
        if (bar->maximum <= bar->minimum)
            return;
        const Theme &theme = themeOf(widget);
        // Darker only when the handle itself is the active part, not when the pointer is over the
        // groove.
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                            (bar->state & (State_MouseOver | State_Sunken));
        // The inset leaves a one-pixel gap around the handle; half its shorter side as radius
        // makes the ends fully round.
        const QRectF handle = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))
                                  .adjusted(1, 1, -1, -1);
        const double radius = std::min(handle.width(), handle.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(theme.mutedForeground, active ? 0.6 : 0.35));
        painter->drawRoundedRect(handle, radius, radius);
        painter->restore();
    }

    void polish(QWidget *widget) override {
        QProxyStyle::polish(widget);
        // The handle darkens under the pointer.
        if (widget->inherits("QScrollBar"))
            widget->setAttribute(Qt::WA_Hover);
    }
};

}  // namespace

// Needs a QApplication to exist and does nothing under a plain QCoreApplication; calling it again
// is harmless.
void installThemedScrollBars() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QStyle *current = QApplication::style();
    // Already installed: going on would replace the style for nothing. Otherwise the platform
    // style is created afresh by name, because setStyle deletes the current one, which the proxy
    // therefore must not wrap.
    if (dynamic_cast<ThemedScrollBarStyle *>(current))
        return;
    // The same platform style underneath: only the bars change.
    QApplication::setStyle(new ThemedScrollBarStyle(QStyleFactory::create(current->name())));
}

}  // namespace ui
