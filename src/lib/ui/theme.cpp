#include "lib/ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace ui {
namespace {

const char *const hostProperty = "ui_theme_host";

}  // namespace

ThemeHost::ThemeHost(QWidget *root, const Theme &initial)
    : QObject(root)
    , root_(root)
    , from_(initial)
    , target_(initial)
    , current_(initial)
    , animation_(new QVariantAnimation(this)) {
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        current_ = Theme::lerp(from_, target_, value.toDouble());
        apply();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        current_ = target_;
        apply();
    });
    root->setProperty(hostProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    root->setAutoFillBackground(true);
    apply();
}

ThemeHost::~ThemeHost() {
    if (root_)
        root_->setProperty(hostProperty, QVariant());
}

bool ThemeHost::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void ThemeHost::setTheme(const Theme &theme, bool animate) {
    if (theme == target_ && !animating())
        return;
    animation_->stop();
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
    root_->setPalette(current_.toQPalette());
    root_->update();
    for (QWidget *child : root_->findChildren<QWidget *>())
        child->update();
    emit themeChanged(current_);
}

ThemeHost *ThemeHost::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(hostProperty);
        if (value.isValid())
            return qobject_cast<ThemeHost *>(value.value<QObject *>());
    }
    return nullptr;
}

void paintCard(QPainter &painter, const QRect &rect, const Theme &theme, double radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.card);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

const Theme &themeOf(const QWidget *widget) {
    if (ThemeHost *host = ThemeHost::of(widget))
        return host->current();
    return themeFor(PaletteName::zinc, Brightness::light);
}

Brightness systemBrightness() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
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
        if (now != brightness_) {
            brightness_ = now;
            emit brightnessChanged(now);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
