/*
 * Shows short-lived messages over a window in two ways. ToastLayer covers the whole window, lets
 * the mouse through and stacks its plain toasts around the centre. ToastArea puts cards into the
 * window and places them above its own bottom edge, the newest lowest, clear of the widgets
 * registered with keepClearOf(). Toasts delete themselves when their time is up, and a card also
 * when its action is pressed. The lists hold guarded pointers that turn null then, and relayout()
 * drops those before it places the rest.
 */
#include "lib/ui/toasts.h"

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {
namespace {

const char *const layerProperty = "ui_toast_layer";

// A dark theme's page is near black, and so is its card colour: a toast drawn like a card (or
// like the light theme's black toast) would not stand out from the page. It rises on the
// secondary colour, its border lifted towards the muted text, with its texts above 4.5:1 on it.
struct ToastSurface {
    QColor fill;
    QColor border;
};

QColor toastMix(const QColor &from, const QColor &to, double share) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

ToastSurface darkToastSurface(const Theme &theme) {
    return {theme.secondary, toastMix(theme.border, theme.mutedForeground, 0.45)};
}

// A text on black at 87 % opacity (in a dark theme on the raised toast surface), radius 10;
// fades in, stays, fades out, deletes itself.
class PlainToast : public QWidget {
public:
    static constexpr int iconSize = 18;

    PlainToast(QWidget *layer, const QString &text, ToastLayer::Timings timings,
               std::optional<IconKind> icon, QColor iconColor)
        : QWidget(layer)
        , text_(text)
        , icon_(icon)
        , iconColor_(iconColor) {
        // Presses go to whatever lies below the toast.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Painted text: the accessible name is what assistive technology reads out.
        setAccessibleName(displayedText(text, labelTextLength));
        setLayoutDirection(Qt::LeftToRight);
        QFont f = font();
        // The size is set on the widget, not just the painter, because sizeHint() measures with
        // the widget's font.
        f.setPixelSize(14);
        setFont(f);
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(timings.fadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            opacity_ = value.toDouble();
            update();
        });
        // With no fade the animation never runs, and the opacity would stay at its initial 0.
        if (timings.fadeMs > 0)
            fade_->start();
        else
            opacity_ = 1.0;
        // Counted from creation: with a fade of 200 and a stay of 3000 the fade-out starts at 3200
        // and the toast goes at about 3400. The timer is bound to the toast and dies with it.
        QTimer::singleShot(timings.fadeMs + timings.showMs, this, [this, timings] {
            if (timings.fadeMs <= 0) {
                deleteLater();
                return;
            }
            fade_->stop();
            // The same animation now runs the other way, from the opacity reached so far, so an
            // unfinished fade-in causes no jump.
            fade_->setStartValue(opacity_);
            fade_->setEndValue(0.0);
            fade_->setDuration(timings.fadeMs);
            // Connected only now: the fade-in ends with the same signal and would delete the toast
            // as soon as it was visible.
            connect(fade_, &QVariantAnimation::finished, this, &QObject::deleteLater);
            fade_->start();
        });
    }
    QSize sizeHint() const override {
        // Wrapping is measured at the widest allowed width and the toast then shrinks to the text,
        // so a short message gets a narrow toast.
        const int width = textWidth();
        const QRect text =
            fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shownAt(width));
        // The 32 and 20 are the paddings of 16 and 10 that paintEvent() leaves on each side. A
        // text of 100 by 17 with an icon gives 100 + 32 + 26 = 158 wide and 18 + 20 = 38 high.
        return {text.width() + 32 + iconSpan(), std::max(text.height(), icon_ ? iconSize : 0) + 20};
    }
    // What shows: the text bounded as a message.
    QString text() const { return shownAt(textWidth()); }
    std::optional<IconKind> icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Applies to all that is drawn below, so surface, icon and text fade together.
        painter.setOpacity(opacity_);
        const Theme &theme = themeOf(this);
        if (theme.dark) {
            const ToastSurface surface = darkToastSurface(theme);
            painter.setPen(QPen(surface.border, 1));
            painter.setBrush(surface.fill);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(0.87 * 255)));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        if (icon_)
            paintIcon(painter, *icon_, QRectF(16, (height() - iconSize) / 2.0, iconSize, iconSize),
                      iconColor_);
        painter.setPen(theme.dark ? theme.foreground : QColor(Qt::white));
        painter.drawText(rect().adjusted(16 + iconSpan(), 10, -16, -10),
                         Qt::AlignCenter | Qt::TextWordWrap, text());
    }

private:
    // The icon and the gap of 8 before the text, 26 in all; nothing without an icon.
    int iconSpan() const { return icon_ ? iconSize + 8 : 0; }
    // The widest its text may be: the window's width less a margin and the toast's padding.
    int textWidth() const {
        // In a window 400 wide the toast may take 336, its text 304, or 278 beside an icon. The
        // floor of 120 keeps some room for text in a very narrow window.
        const int maxWidth = parentWidget() ? std::max(120, parentWidget()->width() - 64) : 400;
        return maxWidth - 32 - iconSpan();
    }
    // Sizing, painting and text() all come through here, so the clamped text is kept until the
    // width or the font changes. text_ is set once and needs no check. The reference is good until
    // a call with another width or font.
    const QString &shownAt(int width) const {
        if (!shown_ || shown_->first != width || shownFont_ != font()) {
            shown_.emplace(width, clampedText(font(), text_, width, messageClamp));
            shownFont_ = font();
        }
        return shown_->second;
    }

    QString text_;
    // Mutable because const methods such as sizeHint() fill the cache.
    mutable std::optional<std::pair<int, QString>> shown_;
    mutable QFont shownFont_;
    std::optional<IconKind> icon_;
    QColor iconColor_;
    QVariantAnimation *fade_;
    double opacity_ = 0.0;
};

class ToastIcon : public QWidget {
public:
    static constexpr int iconSize = 18;

    ToastIcon(IconKind kind, QWidget *parent)
        : QWidget(parent)
        , kind_(kind) {
        setFixedSize(iconSize, iconSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read on each paint, so the icon follows a theme change while the card
        // shows.
        paintIcon(painter, kind_, QRectF(rect()), themeOf(this).primary);
    }

private:
    IconKind kind_;
};

class ThemedToastCard : public QWidget {
public:
    ThemedToastCard(QWidget *parent, const ThemedToast &toast)
        : QWidget(parent)
        , icon_(toast.icon)
        , placement_(toast.placement) {
        // A toast stands above every dialog for seconds: one with nothing to press lets presses
        // through to what it covers, a dialog's buttons above all.
        if (toast.actionText.isEmpty())
            setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        // Level with the title's first line.
        if (icon_)
            row->addWidget(new ToastIcon(*icon_, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(4);
        // Created without a parent, like the description and the button; the card takes them over
        // once they are in its layout.
        title_ = messageLabel(toast.title);
        QFont titleFont = title_->font();
        titleFont.setPixelSize(14);
        titleFont.setBold(true);
        title_->setFont(titleFont);
        texts->addWidget(title_);
        if (!toast.description.isEmpty()) {
            description_ = messageLabel(toast.description);
            QFont f = description_->font();
            f.setPixelSize(13);
            description_->setFont(f);
            description_->setForegroundRole(QPalette::PlaceholderText);
            // However long a name in it, the description wraps within the card's width; a new
            // policy would drop the label's height-for-width, and the card would take the height
            // of its unwrapped hint, cutting the first and last lines.
            QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            policy.setHeightForWidth(true);
            description_->setSizePolicy(policy);
            texts->addWidget(description_);
        }
        row->addLayout(texts, 1);
        if (!toast.actionText.isEmpty()) {
            auto *button = new Button(toast.actionText, toast.actionVariant);
            button->setButtonSize(ButtonSize::small);
            // Level with the title: the action keeps its place whatever the texts' lengths.
            row->addWidget(button, 0, Qt::AlignTop);
            // The callback is copied into the handler, since toast is only a reference and the
            // press comes long after this constructor.
            connect(button, &QAbstractButton::clicked, this, [this, onAction = toast.onAction] {
                if (onAction)
                    onAction();
                // The press closes the card with or without a callback. Deletion must wait,
                // because the button whose click is being handled is a child of this card.
                deleteLater();
            });
        }
    }

    std::optional<IconKind> icon() const { return icon_; }
    ToastPlacement placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        if (!t.dark) {
            paintCard(painter, rect(), t, metrics::radius);
            return;
        }
        const ToastSurface surface = darkToastSurface(t);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(surface.border, 1));
        painter.setBrush(surface.fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::radius,
                                metrics::radius);
    }

private:
    std::optional<IconKind> icon_;
    ToastPlacement placement_;
    QLabel *title_;
    QLabel *description_ = nullptr;
};

}  // namespace

// ---- ToastLayer --------------------------------------------------------------------------

ToastLayer::ToastLayer(QWidget *window, Timings timings)
    : QWidget(window->window())
    , timings_(timings) {
    // The layer spans the whole window and would otherwise swallow every press in it. The
    // attribute covers its children too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lets of() find the layer from any widget in the window; a second layer on the same window
    // takes over the entry.
    parentWidget()->setProperty(layerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    // The window's resizes and new children arrive in eventFilter() below.
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
    QWidget::show();
    keepAboveOverlays(this);
}

ToastLayer *ToastLayer::of(const QWidget *widget) {
    if (!widget)
        return nullptr;
    // A window without a layer has no such property, and the cast of the null pointer gives null.
    return qobject_cast<ToastLayer *>(widget->window()->property(layerProperty).value<QObject *>());
}

QWidget *ToastLayer::showToast(const QString &text, std::optional<IconKind> icon,
                               const QColor &iconColor) {
    auto *toast = new PlainToast(this, text, timings_, icon, iconColor);
    toasts_.append(toast);
    // The signal comes from inside the toast's destruction, so the others close up only once
    // control is back in the event loop. The timer is bound to the layer, and a layer deleted
    // meanwhile cancels it.
    connect(toast, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { relayout(); }); });
    toast->show();
    raise();
    relayout();
    return toast;
}

std::optional<IconKind> ToastLayer::iconOf(const QWidget *toast) {
    // PlainToast has no Q_OBJECT, so qobject_cast can't identify it. An empty result means a toast
    // without an icon, another kind of widget or null.
    const auto *plain = dynamic_cast<const PlainToast *>(toast);
    return plain ? plain->icon() : std::nullopt;
}

QList<QWidget *> ToastLayer::toasts() const {
    QList<QWidget *> result;
    for (const auto &toast : toasts_)
        if (toast)
            result.append(toast);
    return result;
}

bool ToastLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Follow the window first: relayout() centres the toasts in the layer's own size.
        setGeometry(parentWidget()->rect());
        relayout();
    }
    // The event arrives while the child is still being added, so raising waits for the event loop;
    // the layer then ends up above the newcomer.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        QTimer::singleShot(0, this, [this] { raise(); });
    return QWidget::eventFilter(watched, event);
}

void ToastLayer::relayout() {
    toasts_.removeAll(nullptr);
    const QList<QWidget *> list = toasts();
    int total = 0;
    // Each toast brings a gap of 8, the last one included. In a height of 600, two toasts of 40
    // make 96: they start at 252 and 300 and end at 340, so the stack sits 4 pixels above the
    // exact middle.
    for (QWidget *toast : list)
        total += toast->sizeHint().height() + 8;
    int y = (height() - total) / 2;
    for (QWidget *toast : list) {
        // Asked again on each pass, because the allowed width, and with it the wrapping, depends
        // on the window.
        const QSize size = toast->sizeHint();
        toast->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
        y += size.height() + 8;
    }
}

// ---- ToastArea ---------------------------------------------------------------------------

ToastArea::ToastArea(QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The cards are children of the window, not of the area, so they would outlive it. Those already
// gone are null, and deleting null does nothing. The destroyed handlers only queue work, so the
// list stays unchanged during the loop.
ToastArea::~ToastArea() {
    for (const QPointer<QWidget> &toast : std::as_const(toasts_))
        delete toast.data();
}

ToastArea *ToastArea::of(const QWidget *widget) {
    // Starts at the widget itself, so an area finds itself, and the nearest of nested areas wins.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *area = qobject_cast<ToastArea *>(const_cast<QWidget *>(w)))
            return area;
    return nullptr;
}

void ToastArea::setChild(QWidget *child) {
    if (child_)
        child_->deleteLater();
    // The layout makes the area the child's parent and so its owner; the previous child goes when
    // control returns to the event loop.
    child_ = child;
    layout()->addWidget(child);
}

QWidget *ToastArea::showToast(const ThemedToast &toast) {
    // In the window rather than the area, which lies below the window's dialogs and sheets.
    auto *card = new ThemedToastCard(window(), toast);
    keepAboveOverlays(card);
    toasts_.append(card);
    connect(card, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { relayout(); }); });
    // Bound to the card: if its action closes it earlier, the timer goes too.
    QTimer::singleShot(toast.durationMs.value_or(defaultDurationMs_), card, &QObject::deleteLater);
    // Toasts already deleted must not count towards the limit below.
    toasts_.removeAll(nullptr);
    // The oldest toasts give way when too many show.
    while (toasts_.size() > maxVisible) {
        // New cards are appended, so the first is the oldest. It leaves the list at once and
        // relayout() gives its place away, although the widget itself is deleted a little later.
        QPointer<QWidget> oldest = toasts_.takeFirst();
        if (oldest)
            oldest->deleteLater();
    }
    card->show();
    relayout();
    return card;
}

std::optional<IconKind> ToastArea::iconOf(const QWidget *toast) {
    const auto *card = dynamic_cast<const ThemedToastCard *>(toast);
    return card ? card->icon() : std::nullopt;
}

QList<QWidget *> ToastArea::toasts() const {
    QList<QWidget *> result;
    for (const auto &toast : toasts_)
        if (toast)
            result.append(toast);
    return result;
}

void ToastArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages the cards, so a change of the area's size or position has to move them
    // explicitly.
    relayout();
}

void ToastArea::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    relayout();
}

void ToastArea::keepClearOf(QWidget *widget) {
    // Null and widgets already registered are ignored; a second entry would connect the destroyed
    // handler twice.
    keptClear_.removeAll(nullptr);
    if (!widget || keptClear_.contains(widget))
        return;
    keptClear_.append(widget);
    widget->installEventFilter(this);
    // A widget that goes away frees its room, so the cards move back down.
    connect(widget, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { relayout(); }); });
    relayout();
}

bool ToastArea::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // A filter sees the event before the widget does; the queued pass runs after the widget
        // has handled it.
        if (keptClear_.contains(qobject_cast<QWidget *>(watched)))
            QTimer::singleShot(0, this, [this] { relayout(); });
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ToastArea::relayout() {
    toasts_.removeAll(nullptr);
    keptClear_.removeAll(nullptr);
    // At least 16 stay free on either side: an area 300 wide allows cards of 268 at most.
    const int width = std::min(toastWidth, this->width() - 32);
    int bottom = height() - 16;
    // In an area 800 high the cards end at 784; a visible widget whose top is at 700 lifts that to
    // 684. The highest such widget decides. Hidden ones take no room, and the ancestor test comes
    // first because mapTo() needs an ancestor.
    for (const QPointer<QWidget> &widget : keptClear_)
        if (widget->isVisible() && isAncestorOf(widget))
            bottom = std::min(bottom, widget->mapTo(this, QPoint(0, 0)).y() - 16);
    // Newest at the bottom.
    for (auto it = toasts_.crbegin(); it != toasts_.crend(); ++it) {
        QWidget *toast = *it;
        // Wrapped texts make the height depend on the width. Without such a dependency the call
        // gives -1, and the size hint serves instead.
        const int h = toast->heightForWidth(width) > 0 ? toast->heightForWidth(width)
                                                       : toast->sizeHint().height();
        const auto *card = dynamic_cast<const ThemedToastCard *>(toast);
        const int x = card && card->placement() == ToastPlacement::bottomCentre
                          ? (this->width() - width) / 2
                          : this->width() - 16 - width;
        // The area's corner, in the window that holds the toast.
        const QPoint origin =
            toast->parentWidget() == this ? QPoint() : mapTo(toast->parentWidget(), QPoint());
        // An area at (200, 50) in the window puts a card meant for (16, 624) at (216, 674).
        toast->setGeometry(QRect(origin + QPoint(x, bottom - h), QSize(width, h)));
        toast->raise();
        // The next older card ends 8 above this one: after a card of 60 that ended at 684, at 616.
        bottom -= h + 8;
    }
}

}  // namespace ui
