/*
 * Shows modal layers inside a window: a base overlay covers the whole window, holds one content
 * widget, keeps Tab within it and ends once with a result. Dialogs, sheets and popovers build a
 * card, hand it to setContent and override layoutContent to place it; open then lays it out, shows
 * it and moves the focus. Every ending, by button, Escape, outside press or deletion, comes out as
 * the finished signal, which the awaitable result turns into a coroutine's return value. Tooltips
 * stand apart: they watch a target widget's events and show a bubble that takes neither focus nor
 * mouse, sharing only the popover's placement.
 */
#include "lib/ui/overlays.h"

#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace ui {
namespace {

const char *const overlayMarker = "ui_overlay";
// Set by keepAboveOverlays and read by raiseKeptAbove, which looks only at direct children of the
// overlay's parent.
const char *const aboveOverlaysMarker = "ui_above_overlays";

// Raises the window's widgets that stay above overlays, keeping their order among themselves.
void raiseKeptAbove(QWidget *window) {
    if (!window)
        return;
    // Raising reorders the children: go through them as they were.
    const QObjectList children = window->children();
    // With children a, x, b of which a and b are marked, raising a gives x, b, a and raising b
    // then gives x, a, b: the marked ones end on top in their old order.
    for (QObject *child : children)
        if (child->isWidgetType() && child->property(aboveOverlaysMarker).toBool())
            static_cast<QWidget *>(child)->raise();
}

// Supplies both the first focus and the Tab ring of an overlay. Visibility is asked relative to
// the root, so a root not yet shown still yields its widgets.
QList<QWidget *> focusableChildren(QWidget *root) {
    QList<QWidget *> result;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // A widget with a focus proxy hands its focus on, so focusWidget() would never name it and
        // the Tab ring could not find its place; it is left out.
        if (w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            result.append(w);
    }
    // Reading order: top to bottom, then left to right.
    std::stable_sort(result.begin(), result.end(), [root](QWidget *a, QWidget *b) {
        // Positions are mapped into the root because the widgets may have different parents. Rows
        // are compared by exact y: (200,10), (20,10), (0,11) sorts to (20,10), (200,10), (0,11).
        const QPoint pa = a->mapTo(root, QPoint()), pb = b->mapTo(root, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return result;
}

// The card every overlay kind draws its content on.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent = nullptr, int radius = 12)
        : QWidget(parent)
        , radius_(radius) {}
    void setCorners(bool topLeft, bool topRight, bool bottomRight, bool bottomLeft) {
        corners_[0] = topLeft;
        corners_[1] = topRight;
        corners_[2] = bottomRight;
        corners_[3] = bottomLeft;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset centres the one pixel border on the pixel grid and keeps it inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double rad = radius_;
        // The outline runs clockwise from the top left. A rounded corner stops short by the radius
        // and curves with the corner itself as control point; a square one runs straight into the
        // corner.
        QPainterPath path;
        path.moveTo(r.left() + (corners_[0] ? rad : 0), r.top());
        path.lineTo(r.right() - (corners_[1] ? rad : 0), r.top());
        if (corners_[1])
            path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rad));
        path.lineTo(r.right(), r.bottom() - (corners_[2] ? rad : 0));
        if (corners_[2])
            path.quadTo(r.bottomRight(), QPointF(r.right() - rad, r.bottom()));
        path.lineTo(r.left() + (corners_[3] ? rad : 0), r.bottom());
        if (corners_[3])
            path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rad));
        path.lineTo(r.left(), r.top() + (corners_[0] ? rad : 0));
        if (corners_[0])
            path.quadTo(r.topLeft(), QPointF(r.left() + rad, r.top()));
        painter.setPen(QPen(t.border, 1));
        painter.setBrush(t.card);
        painter.drawPath(path);
    }

private:
    int radius_;
    bool corners_[4] = {true, true, true, true};
};

}  // namespace

// ---- Overlay -----------------------------------------------------------------------------

Overlay::Overlay(QWidget *window, OverlayOptions options)
    : QWidget(window ? window->window() : nullptr)
    , window_(window ? window->window() : nullptr)
    , dismissible_(options.dismissible)
    , shade_(options.shade) {
    setProperty(overlayMarker, true);
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the overlay from appearing together with its window if that is shown
    // later; only open shows it.
    hide();
    // Parented to the window, the overlay sits outside the provider scopes of the page below;
    // what is inside it reads the providers the widget that opened it reads.
    if (window) {
        // Here `window` is the widget that opened the overlay, which may lie deep in a page;
        // window_ is its top-level window.
        try {
            state::Container::attach(this, state::Container::of(window));
        } catch (const state::StateError &) {
            // Opened outside any scope (a bare window): there is none to take.
        }
    }
    if (window_) {
        // The filter lets the overlay follow the window's size, since no layout manages it.
        window_->installEventFilter(this);
        setGeometry(window_->rect());
    }
    // A focused widget of the content that goes (a list rebuilt under it) leaves the window with
    // no focus at all, and Escape and Tab with it: the overlay takes the keyboard back.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            // Only a focus that left this overlay's inside for nothing at all matters; a move to
            // another widget is left alone.
            if (finished_ || now || !old || !isAncestorOf(old))
                return;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Asked again from the event loop, when a move of focus in progress has
                    // settled. An inactive window still remembers its focusWidget(), so switching
                    // to another application does not make the overlay take the focus.
                    if (!finished_ && isVisible() && !this->window()->focusWidget())
                        setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
        });
}

Overlay::~Overlay() {
    // Its children go after this body: what they give up is no longer the overlay's business.
    disconnect(focusWatch_);
    // An overlay deleted without done, for example along with its window, still reports an end
    // with a null result, so listeners hear of it exactly once.
    if (!finished_) {
        finished_ = true;
        emit finished(QVariant());
    }
}

// The overlay becomes the content's parent and so its owner. Subclasses call this in their
// constructors, because their layoutContent uses the content without a null check.
void Overlay::setContent(QWidget *content) {
    content_ = content;
    content_->setParent(this);
}

void Overlay::open() {
    // Read before anything is shown or focused, as the focus moves to the overlay below; done
    // gives it back.
    previousFocus_ = QApplication::focusWidget();
    if (window_)
        setGeometry(window_->rect());
    // Placed before it is shown, so that the content does not first appear at a default position.
    layoutContent();
    show();
    raise();
    if (QWidget *first = initialFocus())
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

// An overlay without focusable content yields null here, and open then focuses the overlay itself
// so that Escape still arrives.
QWidget *Overlay::initialFocus() const {
    const QList<QWidget *> focusable = content_ ? focusableChildren(content_) : QList<QWidget *>{};
    return focusable.value(0);
}

void Overlay::done(const QVariant &result) {
    if (finished_)
        return;
    // Set before hiding: the focus watch and any nested call of done see the overlay as finished
    // and do nothing.
    finished_ = true;
    hide();
    // The focus goes back before the signal, so a listener that opens another overlay or focuses a
    // widget has the last word.
    if (previousFocus_)
        previousFocus_->setFocus(Qt::PopupFocusReason);
    emit finished(result);
    // Deferred because the call often comes from a button inside this overlay, whose click handler
    // is still running.
    deleteLater();
}

void Overlay::dismiss() {
    // An overlay that is not dismissible ignores the request, though the key or press that caused
    // it has already been accepted.
    if (dismissible_)
        done();
}

QList<Overlay *> Overlay::openOverlays(const QWidget *window) {
    QList<Overlay *> result;
    if (!window)
        return result;
    // Follows the window's child order, so the topmost overlay comes last. Overlays built but not
    // yet opened are included, since only finished ones are dropped.
    for (QObject *child : window->window()->children()) {
        auto *overlay = qobject_cast<Overlay *>(child);
        if (overlay && !overlay->isFinished())
            result.append(overlay);
    }
    return result;
}

// The widget itself counts, and the nearest overlay wins. Null gives null, which holdingFocus
// relies on when nothing has the focus.
Overlay *Overlay::enclosing(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *overlay = qobject_cast<Overlay *>(const_cast<QWidget *>(w)))
            return overlay;
    return nullptr;
}

Overlay *Overlay::holdingFocus() {
    Overlay *overlay = enclosing(QApplication::focusWidget());
    return overlay && !overlay->isFinished() && overlay->isVisible() ? overlay : nullptr;
}

namespace {

// Waits for an overlay's result. The waiting coroutine is resumed by a queued call to an object
// of its own, never to the overlay: a finished overlay deletes itself later, and a deletion that
// comes first (or one without any result) would otherwise drop the call and strand the caller.
class OverlayResult {
public:
    explicit OverlayResult(Overlay *overlay)
        : overlay_(overlay)
        , waiting_(std::make_unique<Waiting>()) {}

    // With no overlay, or one already finished, the wait ends at once with a null QVariant: a
    // result emitted earlier is not recovered, so waiting must begin before the overlay ends.
    bool await_ready() const { return !overlay_ || overlay_->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        // What the connections reach lives on the heap: GCC 12 moves the awaiter it is given.
        Waiting *state = waiting_.get();
        // Reached by whichever signal comes first. It cuts both connections before anything else,
        // because done is followed by the overlay's destruction and resuming the handle twice
        // would be undefined behaviour.
        const auto settle = [state, waiting](const QVariant &value) {
            QObject::disconnect(state->finished);
            QObject::disconnect(state->destroyed);
            state->value = value;
            // Queued, so the caller continues after done has returned rather than in the middle of
            // its signal. If the waiting coroutine is destroyed first, the context goes with it
            // and takes the pending call along.
            QMetaObject::invokeMethod(
                &state->context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        state->finished = QObject::connect(overlay_, &Overlay::finished, &state->context, settle);
        state->destroyed = QObject::connect(overlay_, &QObject::destroyed, &state->context,
                                            [settle] { settle(QVariant()); });
    }

    QVariant await_resume() { return std::move(waiting_->value); }

private:
    struct Waiting {
        QObject context;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        QVariant value;
    };

    // Becomes null if the overlay is deleted before the wait begins, which await_ready treats as
    // ended.
    QPointer<Overlay> overlay_;
    std::unique_ptr<Waiting> waiting_;
};

}  // namespace

// A QCoro task starts running when called, so the wait is in place from then on even if the caller
// awaits the task later.
QCoro::Task<QVariant> Overlay::result(Overlay *overlay) {
    co_return co_await OverlayResult(overlay);
}

bool Overlay::event(QEvent *event) {
    // The base class handles the event first, so visibility and stacking are already up to date in
    // the check below.
    const bool handled = QWidget::event(event);
    // Shown or raised (opened, or back from under a page): what stays above overlays goes above
    // this one again.
    if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && isVisible())
        raiseKeptAbove(parentWidget());
    return handled;
}

// The widget has to be a direct child of the window: the mark is looked for only among the
// overlay's siblings.
void keepAboveOverlays(QWidget *widget) {
    widget->setProperty(aboveOverlaysMarker, true);
    widget->raise();
}

void Overlay::paintEvent(QPaintEvent *) {
    if (!shade_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this).barrier);
}

void Overlay::mousePressEvent(QMouseEvent *event) {
    // Accepted whether or not it dismisses, so no press travels on to the parent window.
    event->accept();
    // A press on the content's labels and gaps is passed up to here too: only one that fell
    // outside the content reached the barrier. The mouse's back button leaves from anywhere.
    if (event->button() != Qt::BackButton && content_ && content_->isVisible() &&
        content_->geometry().contains(event->position().toPoint()))
        return;
    dismiss();
}

void Overlay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepted even when the overlay cannot be dismissed, so that Escape does not go on to a
        // handler further up.
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::focusNextPrevChild(bool next) {
    const QList<QWidget *> focusable = content_ ? focusableChildren(content_) : QList<QWidget *>{};
    // Returning true without moving tells Qt that Tab was dealt with; its own search would carry
    // the focus out to the page below.
    if (focusable.isEmpty())
        return true;
    int index = int(focusable.indexOf(QApplication::focusWidget()));
    // When the focus is on none of the listed widgets, the start is chosen so that Tab lands on
    // the first and Shift+Tab on the last: with three widgets, -1 + 1 gives 0, and 0 - 1 + 3 gives
    // 2.
    if (index < 0)
        index = next ? -1 : 0;
    // Adding the size keeps the remainder from going negative, so stepping back from the first
    // wraps to the last.
    index = (index + (next ? 1 : -1) + int(focusable.size())) % int(focusable.size());
    focusable.at(index)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        // The base result is returned afterwards, so the window still handles its own resize.
        setGeometry(window_->rect());
        layoutContent();
    }
    return QWidget::eventFilter(watched, event);
}

void Overlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before setContent was called.
    if (content_)
        layoutContent();
}

// ---- Dialog ------------------------------------------------------------------------------

Dialog::Dialog(QWidget *window, const QString &title, QWidget *body, bool dismissible)
    : Overlay(window, {.dismissible = dismissible, .shade = true})
    , title_(messageLabel(title))
    , body_(body) {
    auto *card = new Card();
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    actionRow_ = new QHBoxLayout();
    actionRow_->setSpacing(space::sm);
    // The leading stretch pushes the buttons to the right; addAction appends after it, so they
    // stand left to right in the order added.
    actionRow_->addStretch(1);
    // Only the body has a stretch factor, so height beyond what the title and buttons need goes to
    // it.
    column({title_, Item(body_, 1), Gap{space::sm}, actionRow_})
        .spacing(space::lg)
        .margins(space::xxl)
        .layout(card);
    // Only once it has a parent: shown before, it would open as a window of its own.
    title_->setVisible(!title.isEmpty());
    setContent(card);
    // Content that grows or shrinks while open (an error shown, a section hidden) resizes the
    // card rather than being squeezed or leaving a gap.
    card->installEventFilter(this);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event) {
    // The same filter also receives the window's events, installed by the base class; those pass
    // through to Overlay::eventFilter, which follows the resizes.
    if (watched == content() && event->type() == QEvent::LayoutRequest && isVisible())
        layoutContent();
    return Overlay::eventFilter(watched, event);
}

Button *Dialog::addAction(const QString &text, ButtonVariant variant, const QVariant &result) {
    auto *button = new Button(text, variant);
    actionRow_->addWidget(button);
    actions_.append(button);
    // Each action ends the dialog with its own copy of the result, which is what a waiting
    // coroutine receives.
    connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
    return button;
}

// The body's first input is preferred, so typing can begin at once. Without one the action added
// last gets the focus, which makes the order of addAction calls matter.
QWidget *Dialog::initialFocus() const {
    if (body_)
        if (QWidget *input = focusableChildren(body_).value(0))
            return input;
    return actions_.isEmpty() ? nullptr : actions_.last();
}

int Dialog::cardWidth(int preferred, int windowWidth) {
    const int width = std::clamp(preferred, minWidth, maxWidth);
    // The window has the final say, even over minWidth: 300 wide leaves at most 268, that is 16 on
    // each side. Below 32 the width is 0, not negative.
    return std::max(0, std::min(width, windowWidth - 32));
}

void Dialog::layoutContent() {
    QWidget *card = content();
    const int width = cardWidth(card->sizeHint().width(), this->width());
    // heightForWidth gives -1 when nothing in the card wraps, and the size hint is used instead.
    // The height is also capped to leave 16 above and below.
    const int height = std::min(card->heightForWidth(width) > 0 ? card->heightForWidth(width)
                                                                : card->sizeHint().height(),
                                this->height() - 32);
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void Dialog::showEvent(QShowEvent *event) {
    Overlay::showEvent(event);
    // Repeated after open's first pass, because size hints can change once the widgets have been
    // shown and styled.
    layoutContent();
}

// ---- Sheet -------------------------------------------------------------------------------

QSize sheetMaxSize(SheetSide side, QSize window) {
    if (side == SheetSide::top || side == SheetSide::bottom)
        return {window.width(), int(std::floor(window.height() * 0.8))};
    // Side sheets take a share of the width, held between 280 and 420 but never wider than the
    // window: 500 gives 440, cut to 420; 300 gives 264, raised to 280; 250 ends at 250.
    double w = window.width() * (window.width() >= 600 ? 0.72 : 0.88);
    w = std::clamp(w, 280.0, 420.0);
    w = std::min(w, double(window.width()));
    return {int(std::floor(w)), window.height()};
}

Sheet::Sheet(QWidget *window, SheetSide side, QWidget *content, bool dismissible)
    : Overlay(window, {.dismissible = dismissible, .shade = true})
    , side_(side)
    , inner_(content) {
    // The surface rounds the two corners that face into the window.
    auto *surface = new Card(nullptr, 16);
    // A right sheet, for instance, rounds its top left and bottom left corners; the two on the
    // window's edge stay square.
    surface->setCorners(side == SheetSide::right || side == SheetSide::bottom,
                        side == SheetSide::left || side == SheetSide::bottom,
                        side == SheetSide::left || side == SheetSide::top,
                        side == SheetSide::right || side == SheetSide::top);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    // Content taller (or wider) than the sheet may be scrolls inside it.
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the sheet's size, and scroll bars appear only where its minimum
    // does not fit.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The surface shows through (setWidget turns the fill on).
    content->setAutoFillBackground(false);
    layout->addWidget(scroll);
    setContent(surface);
}

QRect Sheet::panelGeometry() const {
    // Left and right sheets take the full height at the maximum width, whatever they hold; only
    // top and bottom sheets fit themselves to their content.
    const QSize max = sheetMaxSize(side_, size());
    switch (side_) {
    case SheetSide::left:
        return {0, 0, max.width(), height()};
    case SheetSide::right:
        return {width() - max.width(), 0, max.width(), height()};
    case SheetSide::top:
    case SheetSide::bottom: {
        int wanted = inner_->hasHeightForWidth() ? inner_->heightForWidth(width())
                                                 : inner_->sizeHint().height();
        wanted = std::max({wanted, inner_->minimumHeight(), 0});
        // In a window 500 high the limit is 400. Content wanting 300 gets a bottom sheet at y 200;
        // content wanting 900 gets 400 and scrolls.
        const int h = std::min(wanted, max.height());
        return {0, side_ == SheetSide::top ? 0 : height() - h, width(), h};
    }
    }
    return {};
}

void Sheet::layoutContent() {
    content()->setGeometry(panelGeometry());
}

void Sheet::showEvent(QShowEvent *event) {
    Overlay::showEvent(event);
    const QRect end = panelGeometry();
    if (slideMs_ <= 0) {
        content()->setGeometry(end);
        return;
    }
    // The slide begins with the final size, moved just outside the sheet's own edge: a left sheet
    // 280 wide starts at x -280, a right one at the window's width.
    QRect start = end;
    switch (side_) {
    case SheetSide::left:
        start.moveLeft(-end.width());
        break;
    case SheetSide::right:
        start.moveLeft(width());
        break;
    case SheetSide::top:
        start.moveTop(-end.height());
        break;
    case SheetSide::bottom:
        start.moveTop(height());
        break;
    }
    // Parented to the overlay, so a sheet that goes in mid-slide takes the animation with it; one
    // that finishes deletes itself.
    auto *slide = new QPropertyAnimation(content(), "geometry", this);
    slide->setDuration(slideMs_);
    slide->setStartValue(start);
    slide->setEndValue(end);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Popover -----------------------------------------------------------------------------

PopoverPlacement placePopover(const QRect &anchor, QSize size, const QRect &bounds, int gap) {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In an 800 by 600
    // window, an anchor at y 560, 30 high, with gap 4 leaves 6 below and 556 above.
    const int below = bounds.bottom() + 1 - (anchor.bottom() + 1 + gap);
    const int above = anchor.top() - gap - bounds.top();
    PopoverPlacement placement;
    // Below is preferred: the popover goes above only if it does not fit below and there is more
    // room above. A size of 120 in the example goes above, at y 560 - 4 - 120 = 436.
    placement.above = below < size.height() && above > below;
    int x = anchor.left();
    // Moved left to end at the right edge, then held at the left edge. The left limit comes last,
    // so content wider than the bounds keeps its beginning in view.
    x = std::min(x, bounds.right() + 1 - size.width());
    x = std::max(x, bounds.left());
    const int y = placement.above ? anchor.top() - gap - size.height() : anchor.bottom() + 1 + gap;
    placement.rect = QRect(QPoint(x, y), size);
    return placement;
}

// The anchor also serves as the opener, so the popover covers the anchor's window and reads its
// providers. The overlay is there but unshaded: it catches the press outside that closes the
// popover.
Popover::Popover(QWidget *anchor, QWidget *content)
    : Overlay(anchor, {.dismissible = true, .shade = false})
    , anchor_(anchor) {
    auto *card = new Card(nullptr, metrics::radius);
    column({content}).margins(space::lg).layout(card);
    setContent(card);
}

void Popover::layoutContent() {
    // The anchor can go while the popover is open; the card then stays where it was.
    if (!anchor_)
        return;
    // The overlay fills the window from its origin, so window coordinates are valid for the card
    // too.
    const QRect anchorRect(anchor_->mapTo(anchor_->window(), QPoint()), anchor_->size());
    const PopoverPlacement placement =
        placePopover(anchorRect, content()->sizeHint(), rect(), metrics::spacing / 2);
    above_ = placement.above;
    content()->setGeometry(placement.rect);
}

// ---- Tooltip -----------------------------------------------------------------------------

namespace {

class TooltipBubble : public QWidget {
public:
    static constexpr int paddingX = (toolTipWidth - toolTipTextWidth) / 2;
    static constexpr int paddingY = 6;

    TooltipBubble(QWidget *window, const QString &text)
        : QWidget(window) {
        // Without this a bubble under the pointer would draw the mouse away from the target, whose
        // Leave event hides the bubble again.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = font();
        f.setPixelSize(12);
        // Set before the text is prepared, since both toolTipText and sizeHint measure in this
        // font.
        setFont(f);
        // A few lines of its width, however long the text and its words.
        text_ = toolTipText(font(), text);
    }
    QSize sizeHint() const override {
        // Measured with the wrapping used for painting and with no limit on height, so the bubble
        // grows with the number of lines.
        const QRect text = fontMetrics().boundingRect(
            QRect(0, 0, toolTipTextWidth, QWIDGETSIZE_MAX), Qt::TextWordWrap, text_);
        return {text.width() + 2 * paddingX, text.height() + 2 * paddingY};
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        paintCard(painter, rect(), t, 6);
        painter.setPen(t.cardForeground);
        painter.drawText(rect().adjusted(paddingX, paddingY, -paddingX, -paddingY),
                         Qt::AlignCenter | Qt::TextWordWrap, text_);
    }

private:
    QString text_;
};

}  // namespace

// The tooltip belongs to its target and works through an event filter, so the target needs no code
// of its own. Three single-shot timers drive it: one shows after hovering, one shows after a long
// press, one hides after that press ends.
Tooltip::Tooltip(QWidget *target, const QString &text, Timings timings)
    : QObject(target)
    , target_(target)
    , text_(text)
    , timings_(timings)
    , hoverTimer_(new QTimer(this))
    , longPressTimer_(new QTimer(this))
    , hideTimer_(new QTimer(this)) {
    for (QTimer *timer : {hoverTimer_, longPressTimer_, hideTimer_})
        timer->setSingleShot(true);
    hoverTimer_->setInterval(timings_.hoverDelayMs);
    longPressTimer_->setInterval(timings_.longPressMs);
    hideTimer_->setInterval(timings_.hideAfterLongPressMs);
    connect(hoverTimer_, &QTimer::timeout, this, &Tooltip::showBubble);
    connect(longPressTimer_, &QTimer::timeout, this, [this] {
        // Set before showing: while the press is held, the flag keeps Leave from hiding the bubble
        // and tells the release that it was no click.
        longPressShown_ = true;
        showBubble();
    });
    connect(hideTimer_, &QTimer::timeout, this, &Tooltip::hideBubble);
    target->setAttribute(Qt::WA_Hover);
    target->setAccessibleDescription(text);
    target->installEventFilter(this);
}

Tooltip::~Tooltip() {
    // The bubble is a child of the window, not of the tooltip, so it would otherwise outlive it.
    delete bubble_.data();
}

void Tooltip::setText(const QString &text) {
    if (text == text_)
        return;
    text_ = text;
    if (target_)
        target_->setAccessibleDescription(text);
    // A bubble's text is fixed when it is made, so one that is showing is dropped and, with the
    // mouse still over the target, comes back after the hover delay. One held open by a long press
    // is left alone.
    if (isShowing() && !longPressShown_) {
        hideBubble();
        if (target_ && target_->underMouse())
            hoverTimer_->start();
    }
}

bool Tooltip::isShowing() const {
    return bubble_ && bubble_->isVisible();
}

void Tooltip::showBubble() {
    if (!target_ || !target_->isVisible() || text_.isEmpty())
        return;
    // A hide still pending from an earlier long press would cut the new showing short.
    hideTimer_->stop();
    // Made as a child of the window, so that the target's own parents do not clip it.
    if (!bubble_)
        bubble_ = new TooltipBubble(target_->window(), text_);
    // anchorRect_ is in the target's coordinates and narrows the anchor to a part of it; a null
    // one stands for the whole target.
    const QRect local = anchorRect_.isNull() ? target_->rect() : anchorRect_;
    const QRect anchor(target_->mapTo(target_->window(), local.topLeft()), local.size());
    const QSize size = bubble_->sizeHint();
    // Centred under the target; above it when there is no room below.
    QRect centred(anchor.center().x() - size.width() / 2, anchor.top(), size.width(),
                  anchor.height());
    const PopoverPlacement placement =
        placePopover(centred, size, target_->window()->rect(), metrics::spacing / 2);
    bubble_->setGeometry(placement.rect);
    bubble_->show();
    bubble_->raise();
}

void Tooltip::hideBubble() {
    // Stopping every timer also cancels a bubble that was only about to appear, so this is called
    // even when none is showing.
    hoverTimer_->stop();
    longPressTimer_->stop();
    hideTimer_->stop();
    if (bubble_)
        bubble_->deleteLater();
    // Cleared at once although the deletion is deferred, so a showing that follows immediately
    // makes a new bubble.
    bubble_ = nullptr;
}

bool Tooltip::eventFilter(QObject *watched, QEvent *event) {
    if (watched != target_)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        if (!isShowing())
            hoverTimer_->start();
        break;
    case QEvent::Leave:
        if (!longPressShown_)
            hideBubble();
        break;
    case QEvent::MouseButtonPress:
        // A press ends the hover: the pending or visible bubble goes, and only holding on brings
        // one up.
        hoverTimer_->stop();
        if (!longPressShown_ && isShowing())
            hideBubble();
        longPressShown_ = false;
        // Started after hideBubble, which stops this timer along with the others.
        longPressTimer_->start();
        break;
    case QEvent::MouseButtonRelease:
        longPressTimer_->stop();
        if (longPressShown_) {
            longPressShown_ = false;
            hideTimer_->start();
            // A long press shows the tooltip; it is not also a click.
            if (auto *button = qobject_cast<QAbstractButton *>(target_.data()))
                button->setDown(false);
            // The target never sees this release, so no click follows. It did see the press, which
            // is why a button is first set back to its raised state.
            return true;
        }
        break;
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A hidden target may get no Leave event, so its bubble and timers are ended here.
        hideBubble();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace ui
