/*
 * Paints a two-ended switch and slides its knob between the ends. A click hands the opposite of
 * value_ to onChanged_ and changes nothing here; the owner answers with setValue, which stores the
 * value and starts the animation. Each animation step writes position_ and asks for a repaint.
 * paintEvent takes the track's colour and the knob's place from position_, but the icon from
 * value_, so the icon changes at once while the knob is still on its way.
 */
#include "widgets/shared/client_switch.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/theme.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

namespace app {

namespace {

constexpr const char *authorIcon = ":/assets/icons/author.svg";
constexpr const char *learnerIcon = ":/assets/icons/viewer.svg";

// The SVG in one colour, at the painter's resolution.
QImage tinted(const QString &path, QSizeF size, qreal ratio, const QColor &color) {
    // Sized in device pixels: an icon of 16 by 16 at a ratio of 2 gets 32 by 32 pixels.
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(path).render(&painter);
        // SourceIn keeps the coverage already drawn and takes the colour from the fill, so the SVG
        // gives its shape and not its own colours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Set once the painter is done: the fill above covers image.rect(), which counts device
    // pixels, and a ratio set earlier would scale the painter's coordinates.
    image.setDevicePixelRatio(ratio);
    return image;
}

// The border colour at the learner's end, the primary one at the author's, blended between.
QColor trackColor(const ui::Theme &theme, double position) {
    const QColor off = theme.border;
    const QColor on = theme.primary;
    const auto mix = [position](double a, double b) { return a + (b - a) * position; };
    return QColor::fromRgbF(
        float(mix(off.redF(), on.redF())), float(mix(off.greenF(), on.greenF())),
        float(mix(off.blueF(), on.blueF())), float(mix(off.alphaF(), on.alphaF())));
}

}  // namespace

ClientSwitch::ClientSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : Pressable(parent, Keys::space)
    , value_(value)
    , position_(value ? 1.0 : 0.0)
    , onChanged_(std::move(onChanged))
    , animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ClientSwitch"));
    setAccessibleName(QStringLiteral("作者模式"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_->setDuration(moveMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &at) {
        position_ = at.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onChanged_)
            onChanged_(!value_);
    });
}

void ClientSwitch::setValue(bool value) {
    if (value == value_)
        return;
    value_ = value;
    animation_->stop();
    // The slide starts where the knob stands, so a change halfway does not make it jump: at 0.4 on
    // the way to 1, it turns back from 0.4 to 0.
    animation_->setStartValue(position_);
    animation_->setEndValue(value ? 1.0 : 0.0);
    animation_->start();
    update();
}

void ClientSwitch::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, trackWidth - 1, trackHeight - 1);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor(theme, position_));
    painter.drawRoundedRect(track, radius, radius);
    if (ui::showsFocusRing(this)) {
        painter.setPen(QPen(theme.ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }

    constexpr double inset = 2;
    const double knobSide = trackHeight - 2 * inset;
    // With a track of 52 by 28 the knob is 24 wide and travels 52 - 24 - 4 = 24, so its left edge
    // goes from 2 to 26.
    const double travel = trackWidth - knobSide - 2 * inset;
    const QRectF knob(inset + travel * position_, inset, knobSide, knobSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.background);
    painter.drawEllipse(knob);

    const double iconSide = knobSide - 8;
    const QRectF icon(knob.center() - QPointF(iconSide / 2, iconSide / 2),
                      QSizeF(iconSide, iconSide));
    painter.drawImage(icon,
                      tinted(QString::fromLatin1(value_ ? authorIcon : learnerIcon), icon.size(),
                             painter.device()->devicePixelRatioF(), theme.foreground));
}

}  // namespace app
