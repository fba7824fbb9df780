/*
 * Paints push buttons from the theme and times an optional hold on top of the ordinary press
 * handling of Pressable. A hold is idle, running (holding_) or done (fired_), and fired_ lasts
 * until the release is swallowed or a new press clears it. Press and move handlers let the base
 * class update isDown() first and then start or cancel the hold by it. Release handlers work the
 * other way round: they ask finishLongPress() first, so that a completed hold does not also click.
 */
#include "lib/ui/buttons.h"

#include "lib/async/clock.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

namespace {

// How often the fill of a hold is repainted: about one frame.
constexpr std::chrono::milliseconds holdFrame{16};

}  // namespace

Button::Button(const QString &text, ButtonVariant variant, QWidget *parent)
    : Pressable(parent)
    , variant_(variant)
    , clock_(&async::Clock::system()) {
    setText(text);
}

// Defined here because the header only forward-declares async::Alarm, and the unique_ptr members
// need the complete type to delete it.
Button::~Button() = default;

void Button::setVariant(ButtonVariant variant) {
    variant_ = variant;
    update();
}

void Button::setButtonSize(ButtonSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void Button::setIconKind(std::optional<IconKind> kind) {
    iconKind_ = kind;
    updateGeometry();
    update();
}

int Button::height_() const {
    switch (size_) {
    case ButtonSize::small:
        return metrics::smallControlHeight;
    case ButtonSize::large:
        return 40;
    case ButtonSize::medium:
        break;
    }
    return metrics::controlHeight;
}

QSize Button::sizeHint() const {
    const QFont font = withPixelSize(this->font(), 14, true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int padding = size_ == ButtonSize::small ? 12 : 16;
    int width = 2 * padding + textWidth;
    if (iconKind_)
        width += metrics::iconSize + (text().isEmpty() ? 0 : 8);
    // A medium button with an icon and a text 50 wide asks for 32 + 50 + 18 + 8 = 108 by 36. With
    // neither icon nor text the padding gives 32, and the maximum widens it to a 36 square.
    return {std::max(width, height_()), height_()};
}

Button::Colors Button::colors() const {
    const Theme &t = themeOf(this);
    Colors c{Qt::transparent, t.foreground, Qt::transparent};
    switch (variant_) {
    case ButtonVariant::primary:
        c = {t.primary, t.primaryForeground, Qt::transparent};
        break;
    case ButtonVariant::secondary:
        c = {t.secondary, t.secondaryForeground, Qt::transparent};
        break;
    case ButtonVariant::outline:
        c = {t.background, t.foreground, t.border};
        break;
    case ButtonVariant::ghost:
        c = {Qt::transparent, t.foreground, Qt::transparent};
        break;
    case ButtonVariant::destructive:
        c = {t.destructive, t.destructiveForeground, Qt::transparent};
        break;
    case ButtonVariant::quiet:
        c = {Qt::transparent, t.mutedForeground, Qt::transparent};
        break;
    case ButtonVariant::destructiveGhost:
        c = {Qt::transparent, t.destructive, Qt::transparent};
        break;
    }
    if (isHighlighted()) {
        // Variants without a fill of their own, and outline, take the accent ground; the filled
        // ones keep their colour and turn slightly transparent, more so while down.
        if (variant_ == ButtonVariant::ghost || variant_ == ButtonVariant::outline ||
            variant_ == ButtonVariant::quiet || variant_ == ButtonVariant::destructiveGhost)
            c.ground = t.accent;
        else
            c.ground.setAlphaF(isDown() ? 0.8f : 0.9f);
    }
    if (!isEnabled()) {
        // Scales the alpha instead of setting it: a transparent ground stays at 0, where a fixed
        // 0.5 would show as half-opaque black.
        c.ground.setAlphaF(c.ground.alphaF() * 0.5f);
        c.text.setAlphaF(0.5f);
    }
    return c;
}

void Button::setLongPress(bool enabled) {
    longPress_ = enabled;
    if (!enabled) {
        cancelHold();
        // Left set, it would keep holdProgress() at 1 and the fill painted.
        fired_ = false;
        update();
    }
}

void Button::setClock(async::Clock &clock) {
    // The start time and the alarms belong to the old clock, so a running hold cannot be carried
    // over.
    cancelHold();
    clock_ = &clock;
}

double Button::holdProgress() const {
    if (fired_)
        return 1;
    if (!holding_)
        return 0;
    const auto held =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - holdStart_);
    // 125 ms held gives 0.25. The clamp covers an alarm that comes late and a clock that is set
    // back during the hold.
    return std::clamp(double(held.count()) / longPressMs, 0.0, 1.0);
}

void Button::startHold() {
    // Pointer moves call this again and again while the button is down: a running hold must keep
    // its start time, and a completed one must not begin anew.
    if (!longPress_ || holding_ || fired_ || !isDown())
        return;
    holding_ = true;
    holdStart_ = clock_->now();
    holdAlarm_ = clock_->schedule(std::chrono::milliseconds(longPressMs), [this] {
        holding_ = false;
        fired_ = true;
        // No more frames are needed, as the progress stays at 1 from here.
        frameAlarm_.reset();
        update();
        // Last: a receiver may close what holds the button.
        emit longPressed();
    });
    scheduleHoldFrame();
}

void Button::scheduleHoldFrame() {
    // Each tick schedules the next one only while the hold runs, so the chain ends by itself.
    frameAlarm_ = clock_->schedule(holdFrame, [this] {
        update();
        if (holding_)
            scheduleHoldFrame();
    });
}

// Leaves fired_ alone: after a completed hold the coming release must still be swallowed.
void Button::cancelHold() {
    holdAlarm_.reset();
    frameAlarm_.reset();
    if (holding_) {
        holding_ = false;
        update();
    }
}

bool Button::finishLongPress() {
    if (!fired_)
        return false;
    fired_ = false;
    // The callers skip the base class handler, which would have raised the button and emitted
    // clicked(), so it is raised by hand.
    setDown(false);
    return true;
}

void Button::mousePressEvent(QMouseEvent *event) {
    const bool left = event->button() == Qt::LeftButton;
    // Clears what a completed hold left behind if its release never reached the button.
    if (left)
        fired_ = false;
    Pressable::mousePressEvent(event);
    if (left)
        startHold();
}

void Button::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        Pressable::mouseMoveEvent(event);
        return;
    }
    // After the long press the button stays done until released, wherever the pointer goes.
    if (fired_) {
        event->accept();
        return;
    }
    // The base class raises the button when the pointer leaves it and lowers it on return, so a
    // hold resumed this way counts from zero again.
    Pressable::mouseMoveEvent(event);
    if (isDown())
        startHold();
    else
        cancelHold();
}

void Button::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && finishLongPress()) {
        event->accept();
        return;
    }
    // Before the base class, which may emit clicked(): the alarm must not outlast the press.
    cancelHold();
    Pressable::mouseReleaseEvent(event);
}

void Button::keyPressEvent(QKeyEvent *event) {
    // A held key sends repeated presses. Taken as real, one arriving after the long press would
    // clear fired_ and start a second hold.
    const bool space = event->key() == Qt::Key_Space && !event->isAutoRepeat();
    if (space)
        fired_ = false;
    Pressable::keyPressEvent(event);
    if (space)
        startHold();
}

void Button::keyReleaseEvent(QKeyEvent *event) {
    // Repeated releases are not the end of the hold either; only the real one is.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (finishLongPress()) {
            event->accept();
            return;
        }
        cancelHold();
    }
    Pressable::keyReleaseEvent(event);
}

void Button::focusOutEvent(QFocusEvent *event) {
    // Losing focus, being hidden and being disabled can each end a press without a release, so
    // each stops the timing itself.
    cancelHold();
    Pressable::focusOutEvent(event);
}

void Button::hideEvent(QHideEvent *event) {
    cancelHold();
    Pressable::hideEvent(event);
}

void Button::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelHold();
    Pressable::changeEvent(event);
}

void Button::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(c.ground);
    painter.drawRoundedRect(box, metrics::radius, metrics::radius);
    if (const double held = holdProgress(); held > 0) {
        // The hold fills the button from the left in a veil of its text colour.
        QPainterPath shape;
        shape.addRoundedRect(box, metrics::radius, metrics::radius);
        QColor veil = c.text;
        // Multiplied by the text's own alpha, so the veil fades along with a disabled button.
        veil.setAlphaF(0.25f * c.text.alphaF());
        painter.save();
        // The clip keeps the straight-edged fill inside the rounded corners; restore() lifts it
        // before the focus ring and the label are drawn. After 150 ms the fill covers 30 % of the
        // width.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(box.left(), box.top(), box.width() * held, box.height()), veil);
        painter.restore();
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()), metrics::radius, themeOf(this));

    painter.setFont(withPixelSize(font(), 14, true));
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int iconWidth = iconKind_ ? metrics::iconSize : 0;
    const int gap = iconKind_ && !text().isEmpty() ? 8 : 0;
    const int content = iconWidth + gap + textWidth;
    // Centres icon, gap and text as one group: in a width of 108 with a text 50 wide, the icon
    // starts at 16 and the text at 42.
    int x = (width() - content) / 2;
    if (iconKind_) {
        paintIcon(
            painter, *iconKind_,
            QRectF(x, (height() - metrics::iconSize) / 2.0, metrics::iconSize, metrics::iconSize),
            c.text);
        x += iconWidth + gap;
    }
    if (!text().isEmpty()) {
        painter.setPen(c.text);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}

IconButton::IconButton(IconKind icon, ButtonVariant variant, QWidget *parent)
    : Button({}, variant, parent) {
    setIconKind(icon);
}

QSize IconButton::sizeHint() const {
    // Square at the height of the button size: 32, 36 or 40. minimumSizeHint() calls this
    // override, so the minimum is square too.
    return {height_(), height_()};
}

}  // namespace ui
