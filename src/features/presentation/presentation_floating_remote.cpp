/*
 * Draws a small card over a page body and turns presses on it into requests. The step and mode
 * buttons call the owner's callbacks, and the display changes once the owner answers with
 * setPresentationState. That call and the controller's change signal both end in refreshControls,
 * which derives the counter, the enabled buttons and the quick button's look from the stored
 * state. The position is held as two fractions of the free travel, so place can work out the
 * pixels again after a drag, a body resize or a step of the size animation. The fractions are read
 * on the first show and saved when a drag ends.
 */
#include "features/presentation/presentation_floating_remote.h"

#include "features/presentation/blackboard/remote_blackboard_tools.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QStringList>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace presentation {

using presentation_state::BlackboardMode;

namespace {

constexpr int cardPadding = 8;
constexpr QRgb amber = 0xFFFFC107;

// The 'f' format rules out an exponent, and QString::number ignores the system locale, so the text
// holds no comma that could clash with the one formatPosition puts between the two values. A value
// of 1 comes out as "1" and gets its ".0" below.
QString shortestDecimal(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

namespace detail {

// The accent dot, above the button so the button's own painting does not cover it.
class AccentDot : public QWidget {
public:
    // The dot reads the accent from its owner at paint time and keeps no copy, so a change of
    // accent needs an update() of the dot. The owner is also its parent, which keeps the bare
    // pointer valid.
    explicit AccentDot(const RemoteIconButton *owner, QWidget *parent)
        : QWidget(parent)
        , owner_(owner) {
        // Presses on the corner that the dot covers go through to the button below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!owner_->accent())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::themeOf(this).card, 1.5));
        painter.setBrush(*owner_->accent());
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    const RemoteIconButton *owner_;
};

RemoteIconButton::RemoteIconButton(const QString &label, ui::IconKind icon, RemoteButtonTone tone,
                                   QWidget *parent)
    : QWidget(parent)
    , button_(new ui::IconButton(icon,
                                 tone == RemoteButtonTone::primary ? ui::ButtonVariant::primary
                                                                   : ui::ButtonVariant::outline,
                                 this))
    , dot_(nullptr)
    , tooltip_(new ui::Tooltip(button_, label))
    , icon_(icon) {
    dot_ = new AccentDot(this, this);
    button_->setButtonSize(ui::ButtonSize::small);
    button_->setAccessibleName(label);
    // Taken after setButtonSize, so the fixed size is that of the small button.
    setFixedSize(button_->sizeHint());
    connect(button_, &ui::Button::clicked, this, [this] {
        if (action_)
            action_();
    });
    button_->setEnabled(false);
}

void RemoteIconButton::setLabel(const QString &label) {
    tooltip_->setText(label);
    button_->setAccessibleName(label);
}

QString RemoteIconButton::label() const {
    return tooltip_->text();
}

void RemoteIconButton::setIcon(ui::IconKind icon) {
    icon_ = icon;
    button_->setIconKind(icon);
}

// An empty function clears the action as well as disabling the button, which is how
// refreshControls turns off a step that cannot be taken.
void RemoteIconButton::setAction(std::function<void()> action) {
    action_ = std::move(action);
    button_->setEnabled(bool(action_));
}

void RemoteIconButton::setAccent(std::optional<QColor> accent) {
    if (accent == accent_)
        return;
    accent_ = accent;
    dot_->update();
}

void RemoteIconButton::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    button_->setGeometry(rect());
    // A 9 by 9 square, one pixel in from the top and the right: in a button 32 wide it covers x 22
    // to 30.
    dot_->setGeometry(width() - 10, 1, 9, 9);
    dot_->raise();
}

RemoteDragHandle::RemoteDragHandle(std::function<void(QPointF)> onDragUpdate,
                                   std::function<void()> onDragEnd, QWidget *parent)
    : QWidget(parent)
    , onDragUpdate_(std::move(onDragUpdate))
    , onDragEnd_(std::move(onDragEnd)) {
    setFixedSize(sizeHint());
    setCursor(Qt::SizeAllCursor);
    new ui::Tooltip(this, QStringLiteral("拖拽遥控器"));
}

void RemoteDragHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ui::paintIcon(painter, ui::IconKind::move, QRectF(rect()).adjusted(7, 7, -7, -7),
                  ui::themeOf(this).mutedForeground);
}

void RemoteDragHandle::mousePressEvent(QMouseEvent *event) {
    // Global coordinates are needed because the handle moves along with the remote, which would
    // shift positions measured inside it. A set last_ also marks that a drag is under way.
    if (event->button() == Qt::LeftButton)
        last_ = event->globalPosition();
}

void RemoteDragHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!last_)
        return;
    const QPointF delta = event->globalPosition() - *last_;
    // Stored before the callback moves the remote: going from x 500 to 497 reports -3, and the
    // next delta starts at 497.
    last_ = event->globalPosition();
    if (onDragUpdate_)
        onDragUpdate_(delta);
}

void RemoteDragHandle::mouseReleaseEvent(QMouseEvent *event) {
    if (!last_ || event->button() != Qt::LeftButton)
        return;
    // The drag is over before the callback runs. A press and release without any movement ends
    // here too and also calls onDragEnd_.
    last_.reset();
    if (onDragEnd_)
        onDragEnd_();
}

RemoteCounter::RemoteCounter(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RemoteCounter::setText(const QString &text) {
    if (text == text_)
        return;
    text_ = text;
    // sizeHint depends on the text, so the layout has to ask for it again: going from "9 / 12" to
    // "10 / 12" adds a cell.
    updateGeometry();
    update();
}

namespace {
QFont counterFont(const QWidget *widget) {
    return ui::withPixelSize(widget->font(), 13);
}
double cellWidth(const QFontMetricsF &metrics) {
    double widest = 0;
    for (QChar digit = QLatin1Char('0'); digit <= QLatin1Char('9');
         digit = QChar(digit.unicode() + 1))
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    return widest;
}
// Digits take one cell each; the spaces and the slash their own advance.
double advanceOf(QChar character, const QFontMetricsF &metrics, double cell) {
    // With cells of 8 pixels, "3 / 12" takes three cells, 24 pixels, plus the natural widths of
    // the two spaces and the slash.
    return character.isDigit() ? cell : metrics.horizontalAdvance(character);
}
}  // namespace

QSize RemoteCounter::sizeHint() const {
    const QFontMetricsF metrics(counterFont(this));
    const double cell = cellWidth(metrics);
    double width = 0;
    for (const QChar character : text_)
        width += advanceOf(character, metrics, cell);
    // The 4 extra pixels are the 2 on either side that paintEvent counts on by starting at x = 2;
    // rounding up keeps the last character from being cut.
    return {int(std::ceil(width)) + 4, int(std::ceil(metrics.height()))};
}

void RemoteCounter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(counterFont(this));
    painter.setPen(ui::themeOf(this).mutedForeground);
    const QFontMetricsF metrics(painter.font());
    const double cell = cellWidth(metrics);
    double x = 2;
    for (const QChar character : text_) {
        const double advance = advanceOf(character, metrics, cell);
        painter.drawText(QRectF(x, 0, advance, height()), Qt::AlignCenter, QString(character));
        x += advance;
    }
}

}  // namespace detail

PresentationFloatingRemote::PresentationFloatingRemote(
    presentation_state::BlackboardController *controller, Callbacks callbacks, QWidget *body,
    app::PreferencesOpener opener)
    : QWidget(body)
    , controller_(controller)
    , callbacks_(std::move(callbacks))
    , body_(body)
    , opener_(std::move(opener))
    , content_(new QWidget(this)) {
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(8);
    // The content is held at its layout's own size whatever the size of the remote. While the
    // remote grows or shrinks, its edge uncovers or cuts the content instead of squeezing it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *row = new QWidget();
    row->setFixedWidth(rowWidth);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // The travel is asked for at each movement, since it depends on the current sizes of the body
    // and the remote. Saving waits for the end of the drag.
    handle_ = new detail::RemoteDragHandle(
        [this](QPointF delta) { updateByDragDelta(delta, maxTravelX(), maxTravelY()); },
        [this] { persistPosition(); });
    rowLayout->addWidget(handle_);
    rowLayout->addStretch(1);
    previous_ = new detail::RemoteIconButton(QStringLiteral("上一步"), ui::IconKind::skipBack,
                                             detail::RemoteButtonTone::outline);
    counter_ = new detail::RemoteCounter();
    next_ = new detail::RemoteIconButton(QStringLiteral("下一步"), ui::IconKind::skipForward,
                                         detail::RemoteButtonTone::primary);
    rowLayout->addWidget(previous_);
    rowLayout->addWidget(counter_);
    rowLayout->addWidget(next_);
    rowLayout->addStretch(1);
    quick_ = new detail::RemoteIconButton(QStringLiteral("展开面板"), ui::IconKind::brush,
                                          detail::RemoteButtonTone::outline);
    quick_->setAction([this] { onTopRightQuickToggle(); });
    rowLayout->addWidget(quick_);
    column->addWidget(row);

    divider_ = new QWidget();
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    divider_->setHidden(true);
    column->addWidget(divider_);

    sizeAnimation_ = new QVariantAnimation(this);
    sizeAnimation_->setDuration(resizeMs);
    sizeAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // place() works from the body's right and bottom edges and the remote's size, so a new size
    // without a new place would let a remote in its home corner grow past the margin.
    connect(sizeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        setFixedSize(value.toSize());
        place();
    });

    if (controller)
        connect(controller, &presentation_state::BlackboardController::changed, this,
                &PresentationFloatingRemote::refreshControls);
    body->installEventFilter(this);
    content_->adjustSize();
    setFixedSize(sizeHint());
    refreshControls();
    place();
}

QSize PresentationFloatingRemote::sizeHint() const {
    return content_->sizeHint();
}

void PresentationFloatingRemote::setPresentationState(
    const presentation_state::PresentationState &state) {
    // Compared before the old state is replaced. A hidden mode is not stored as the last shown
    // one, so there is a visible mode to go back to; if the first state is already hidden, that is
    // the default, preserveScroll.
    const bool modeChanged = !state_ || state_->blackboardMode() != state.blackboardMode();
    state_ = state;
    if (modeChanged && state.blackboardMode() != BlackboardMode::hidden)
        lastShownMode_ = state.blackboardMode();
    if (tools_)
        tools_->setMode(state.blackboardMode());
    refreshControls();
}

void PresentationFloatingRemote::refreshControls() {
    const int total = state_ ? state_->totalRenderableSegments() : 0;
    // Clamped so the counter stays within its total: 7 revealed of 5 reads "5 / 5".
    const int shown = state_ ? std::clamp(state_->revealedSegmentCount(), 0, total) : 0;
    counter_->setText(QStringLiteral("%1 / %2").arg(shown).arg(total));
    previous_->setAction(state_ && state_->canRevealPrevious() ? callbacks_.previous
                                                               : std::function<void()>());
    next_->setAction(state_ && state_->canRevealNext() ? callbacks_.next : std::function<void()>());

    const BlackboardMode mode = state_ ? state_->blackboardMode() : BlackboardMode::preserveScroll;
    // Hidden is checked before the panel, in the same order as in onTopRightQuickToggle, so the
    // label names what a press will do even when the panel is open.
    if (mode == BlackboardMode::hidden) {
        quick_->setLabel(QStringLiteral("取消隐藏"));
        quick_->setIcon(ui::IconKind::eyeOff);
    } else if (panelOpen_) {
        quick_->setLabel(QStringLiteral("收起面板"));
        quick_->setIcon(ui::IconKind::doubleArrowUp);
    } else {
        quick_->setLabel(QStringLiteral("展开面板"));
        quick_->setIcon(ui::IconKind::brush);
    }
    const ui::Theme &t = ui::themeOf(this);
    quick_->setAccent(mode == BlackboardMode::drawing          ? t.primary
                      : mode == BlackboardMode::preserveScroll ? QColor::fromRgba(amber)
                                                               : t.border);
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::Window, t.border);
    divider_->setPalette(dividerPalette);
}

// Passes the request on; state_ stays as it is until the owner calls setPresentationState with the
// new mode.
void PresentationFloatingRemote::setMode(BlackboardMode mode) {
    if (callbacks_.setMode)
        callbacks_.setMode(mode);
}

void PresentationFloatingRemote::onTopRightQuickToggle() {
    if (state_ && state_->blackboardMode() == BlackboardMode::hidden) {
        setMode(lastShownMode_);
        return;
    }
    setPanelOpen(!panelOpen_);
}

void PresentationFloatingRemote::toggleHiddenFromPanel() {
    const BlackboardMode mode = state_ ? state_->blackboardMode() : BlackboardMode::preserveScroll;
    if (mode == BlackboardMode::hidden) {
        setMode(lastShownMode_);
        return;
    }
    lastShownMode_ = mode;
    setMode(BlackboardMode::hidden);
}

void PresentationFloatingRemote::setPanelOpen(bool open) {
    if (open == panelOpen_)
        return;
    panelOpen_ = open;
    // The tools are built afresh at each opening, from the mode of that moment, and need a live
    // controller. Adding them to the layout makes content_ their parent.
    if (open && controller_) {
        tools_ = new detail::RemoteBlackboardTools(
            controller_, state_ ? state_->blackboardMode() : BlackboardMode::preserveScroll,
            [this](BlackboardMode mode) { setMode(mode); }, [this] { toggleHiddenFromPanel(); });
        static_cast<QVBoxLayout *>(content_->layout())->addWidget(tools_);
        // Shown now, not on the layout's next turn, so the size to animate to includes it.
        tools_->show();
    } else if (tools_) {
        // Deletion waits for the event loop, so the panel must leave the layout and be hidden now,
        // or the size measured below would still include it. Clearing tools_ stops
        // setPresentationState from reaching the old panel.
        tools_->deleteLater();
        content_->layout()->removeWidget(tools_);
        tools_->hide();
        tools_ = nullptr;
    }
    divider_->setVisible(open);
    refreshControls();
    animateToContentSize();
}

void PresentationFloatingRemote::animateToContentSize() {
    content_->adjustSize();
    sizeAnimation_->stop();
    // Starts from the size on screen, so a toggle in the middle of an animation turns around from
    // there without a jump.
    sizeAnimation_->setStartValue(size());
    sizeAnimation_->setEndValue(content_->sizeHint());
    sizeAnimation_->start();
}

// A body 1000 wide with the remote at 316 leaves 1000 - 316 - 24 = 660. A body too small for the
// remote gives 0 rather than a negative travel, which the clamps in updateByDragDelta depend on.
double PresentationFloatingRemote::maxTravelX() const {
    if (!body_)
        return 0;
    return std::max(0, body_->width() - width() - 2 * edgeMargin);
}

double PresentationFloatingRemote::maxTravelY() const {
    if (!body_)
        return 0;
    return std::max(0, body_->height() - height() - 2 * edgeMargin);
}

void PresentationFloatingRemote::updateByDragDelta(QPointF delta, double maxTravelX,
                                                   double maxTravelY) {
    // Offsets count from the home corner, so left and up are negative while the fractions are
    // positive. With a travel of 660 and a fraction of 0.5, a delta of -33 gives -363 and a
    // fraction of 0.55; a delta of 400 is clamped to 0, the home edge. An axis without travel gets
    // 0 below instead of a division by zero.
    const double offsetX = std::clamp(-position_.x() * maxTravelX + delta.x(), -maxTravelX, 0.0);
    const double offsetY = std::clamp(-position_.y() * maxTravelY + delta.y(), -maxTravelY, 0.0);
    position_ = QPointF(maxTravelX > 0 ? std::clamp(-offsetX / maxTravelX, 0.0, 1.0) : 0.0,
                        maxTravelY > 0 ? std::clamp(-offsetY / maxTravelY, 0.0, 1.0) : 0.0);
    place();
}

void PresentationFloatingRemote::place() {
    if (!body_)
        return;
    // With a body 1000 wide and the remote at 316, fraction 0 gives x = 672, and fraction 1 gives
    // 672 - 660 = 12, the left margin.
    const double x = body_->width() - edgeMargin - width() - position_.x() * maxTravelX();
    const double y = body_->height() - edgeMargin - height() - position_.y() * maxTravelY();
    move(int(std::round(x)), int(std::round(y)));
}

QString PresentationFloatingRemote::formatPosition(QPointF position) {
    return shortestDecimal(position.x()) + QLatin1Char(',') + shortestDecimal(position.y());
}

// Spaces around the parts are allowed and values out of range are pulled in: "0.25, 2" gives
// (0.25, 1). "1,2,3" has three parts and is refused.
std::optional<QPointF> PresentationFloatingRemote::parsePosition(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xRead = false;
    bool yRead = false;
    const double x = parts[0].trimmed().toDouble(&xRead);
    const double y = parts[1].trimmed().toDouble(&yRead);
    // "nan" and "inf" read as numbers but name no place.
    if (!xRead || !yRead || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

void PresentationFloatingRemote::persistPosition() {
    // The end of a drag calls this from a mouse event, and Qt does not support exceptions leaving
    // an event handler, so a failure ends in the log. The remote stays where it was dragged.
    try {
        const auto preferences = app::openPreferencesChecked(opener_);
        preferences->setValue(positionKey, formatPosition(position_));
        app::syncPreferencesChecked(*preferences);
    } catch (...) {
        app::logFailure(QStringLiteral("PresentationFloatingRemote.persistPosition failed: "),
                        std::current_exception());
    }
}

void PresentationFloatingRemote::restorePosition() {
    std::optional<QPointF> restored;
    try {
        const auto preferences = app::openPreferencesChecked(opener_);
        const QVariant stored = preferences->value(positionKey);
        if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray)
            restored = parsePosition(stored.toString());
    } catch (...) {
        app::logFailure(QStringLiteral("PresentationFloatingRemote.restorePosition failed: "),
                        std::current_exception());
    }
    if (!restored)
        return;
    position_ = *restored;
    place();
}

void PresentationFloatingRemote::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Read on the first show alone; reading again later could undo a drag whose position failed to
    // be saved.
    if (!restored_) {
        restored_ = true;
        restorePosition();
    }
    place();
}

bool PresentationFloatingRemote::eventFilter(QObject *watched, QEvent *event) {
    // The filter watches without consuming, so the body still gets its event. The fractions are
    // unchanged, which keeps the remote at the same relative place in the new size.
    if (watched == body_ && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void PresentationFloatingRemote::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The uneven inset leaves room for the shadow: ring 3 spreads the card by 2 at the sides, 1
    // above and 3 below, which fills the whole widget.
    const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -3);
    // A soft shadow under the card.
    for (int ring = 3; ring >= 1; --ring) {
        QColor shade(0, 0, 0, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-ring + 1, -ring + 2, ring - 1, ring), 12 + ring,
                                12 + ring);
    }
    // Opaque: nothing of the page (the canvas's zoom buttons) shows through the remote.
    painter.setPen(QPen(t.border, 1));
    painter.setBrush(t.card);
    painter.drawRoundedRect(card, 12, 12);
}

}  // namespace presentation
