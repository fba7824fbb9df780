/*
 * Keeps one theme per host and lets a widget find it by walking up its parents. A ThemeHost
 * registers itself as a dynamic property on its root, and on the enclosing window if there is one;
 * ThemeHost::of() reads those properties. setTheme() switches at once or starts a blend whose
 * steps update current_, and each change ends in apply(), which sets the palettes, asks for
 * repaints and emits themeChanged. Separately, a watcher on the application compares the palette's
 * window colour and reports a flip between light and dark.
 */
#include "lib/ui/theme.h"

#include "lib/ui/scroll_bars.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace ui {
namespace {

const char *const hostProperty = "ui_theme_host";
// On a window whose theme comes from a host further down (the application's root view).
const char *const windowHostProperty = "ui_window_theme_host";

// An unset property gives an invalid QVariant, which reads as a null pointer, so callers can test
// the result directly.
QObject *hostIn(const QWidget *widget, const char *property) {
    return widget->property(property).value<QObject *>();
}

}  // namespace

ThemeHost::ThemeHost(QWidget *root, const Theme &initial)
    : QObject(root)
    , root_(root)
    , from_(initial)
    , target_(initial)
    , current_(initial)
    , animation_(new QVariantAnimation(this)) {
    // The bars of every scroll area take the theme from here on.
    installThemedScrollBars();
    // The animated value is only the share of the way from from_ to target_; the themes themselves
    // are blended in the handler below.
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        current_ = Theme::lerp(from_, target_, value.toDouble());
        apply();
    });
    // The end lands on target_ itself, so no rounding from the blend stays in current_.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        current_ = target_;
        apply();
    });
    root->setProperty(hostProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    root->setAutoFillBackground(true);
    root->installEventFilter(this);
    // Before apply(), so that the window gets its palette in the same pass as the root.
    adoptWindow();
    apply();
}

ThemeHost::~ThemeHost() {
    // The host is a child of its root and may die with it; the guarded pointer is null by then.
    if (root_)
        root_->setProperty(hostProperty, QVariant());
    // Another host may have claimed the window since; its entry must stay.
    if (window_ && hostIn(window_, windowHostProperty) == this)
        window_->setProperty(windowHostProperty, QVariant());
}

void ThemeHost::adoptWindow() {
    QWidget *window = root_ ? root_->window() : nullptr;
    if (window == root_)
        window = nullptr;
    if (window == window_)
        return;
    if (window_ && hostIn(window_, windowHostProperty) == this)
        window_->setProperty(windowHostProperty, QVariant());
    window_ = window;
    if (window_)
        window_->setProperty(windowHostProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

bool ThemeHost::eventFilter(QObject *watched, QEvent *event) {
    // A root built before it was placed reaches its window later; a new window gets the theme
    // before anything opens over it.
    if (watched == root_ &&
        (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        const QWidget *before = window_;
        adoptWindow();
        // A plain show leaves the window as it was and needs no repaint of the whole tree.
        if (window_ != before)
            apply();
    }
    return QObject::eventFilter(watched, event);
}

bool ThemeHost::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void ThemeHost::setTheme(const Theme &theme, bool animate) {
    // While a blend runs, even an equal target goes through, so that animate == false can cut the
    // blend short.
    if (theme == target_ && !animating())
        return;
    animation_->stop();
    // Starting from the colours shown now avoids a jump: a change reversed halfway blends back
    // from the halfway colours.
    from_ = current_;
    target_ = theme;
    if (!animate || animationMs_ <= 0) {
        current_ = theme;
        apply();
        return;
    }
    animation_->setDuration(animationMs_);
    animation_->start();
}

void ThemeHost::apply() {
    if (!root_)
        return;
    const QPalette palette = current_.toQPalette();
    root_->setPalette(palette);
    // What the window holds beside the root inherits the palette from the window.
    if (window_)
        window_->setPalette(palette);
    QWidget *top = window_ ? window_.data() : root_.data();
    top->update();
    // The search is recursive, so overlays under the window are repainted along with the root's
    // content.
    for (QWidget *child : top->findChildren<QWidget *>())
        child->update();
    // Emitted on every step of a blend, so listeners also receive the themes in between.
    emit themeChanged(current_);
}

ThemeHost *ThemeHost::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (QObject *host = hostIn(w, hostProperty))
            return qobject_cast<ThemeHost *>(host);
        // The walk doesn't stop at a window: a dialog with no host of its own goes on to its
        // parent and takes the theme there.
        if (w->isWindow())
            if (QObject *host = hostIn(w, windowHostProperty))
                return qobject_cast<ThemeHost *>(host);
    }
    return nullptr;
}

void paintCard(QPainter &painter, const QRect &rect, const Theme &theme, double radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.card);
    // A one-pixel pen is centred on its path. Inset by half a pixel, the border of a 100-pixel box
    // runs from 0.5 to 99.5 and fills whole pixels.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

const Theme &themeOf(const QWidget *widget) {
    // The reference points into the host: it changes during a blend and ends with the host, so
    // copy it to keep a theme.
    if (ThemeHost *host = ThemeHost::of(widget))
        return host->current();
    return themeFor(PaletteName::zinc, Brightness::light);
}

Brightness systemBrightness() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

SystemBrightnessWatcher::SystemBrightnessWatcher(QObject *parent)
    : QObject(parent)
    , brightness_(systemBrightness()) {
    if (qApp)
        qApp->installEventFilter(this);
}

bool SystemBrightnessWatcher::eventFilter(QObject *watched, QEvent *event) {
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange ||
                            event->type() == QEvent::ThemeChange)) {
        const Brightness now = systemBrightness();
        // A palette can change without crossing that threshold; the signal goes out only on a
        // flip.
        if (now != brightness_) {
            brightness_ = now;
            emit brightnessChanged(now);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
