/*
 * Wraps a scrolling view and turns F5 or a pull at its top into a call of onRefresh_. An event
 * filter on the viewport measures wheel and drag movement and feeds it to pull, which gathers
 * pixels in pulled_ and calls refresh at pullDistance. refresh sets refreshing_, shows the spinner
 * and starts run; when that task ends, the flag and spinner are cleared and refreshFinished is
 * emitted. While refreshing_ is set, further pulls and refreshes are ignored.
 */
#include "widgets/shared/refresh_area.h"

#include "lib/ui/progress.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {

namespace {

// What one wheel notch (120 eighths of a degree) pulls: three lines of 20 pixels.
constexpr int pixelsPerNotch = 60;

}  // namespace

RefreshArea::RefreshArea(QAbstractScrollArea *view, std::function<QCoro::Task<>()> onRefresh,
                         QWidget *parent)
    : QWidget(parent)
    , view_(view)
    , onRefresh_(std::move(onRefresh))
    , spinner_(new ui::CircularProgress(24)) {
    setObjectName(QStringLiteral("RefreshArea"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    spinner_->setObjectName(QStringLiteral("refreshSpinner"));
    spinner_->hide();
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    layout->addWidget(view_, 1);
    // A scroll area gets its mouse and wheel events on the viewport, so the filter sits there and
    // not on the view.
    view_->viewport()->installEventFilter(this);
}

bool RefreshArea::atTop() const {
    const QScrollBar *bar = view_->verticalScrollBar();
    return !bar || bar->value() <= bar->minimum();
}

void RefreshArea::pull(int pixels) {
    if (refreshing_)
        return;
    pulled_ += pixels;
    // The surplus is dropped: 60 gathered and 60 more make 120, which runs one refresh and leaves
    // 0. Clearing dragY_ ends the drag, so the rest of the same movement does not start a new
    // pull.
    if (pulled_ >= pullDistance) {
        pulled_ = 0;
        dragY_.reset();
        refresh();
    }
}

bool RefreshArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched != view_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Pixel deltas are taken where the device gives them, else the angle is converted: one
        // notch of 120 gives 60 pixels, so a second notch passes the 80 needed.
        const int up = wheel->pixelDelta().y() != 0
                           ? wheel->pixelDelta().y()
                           : wheel->angleDelta().y() * pixelsPerNotch / 120;
        if (up > 0 && atTop())
            pull(up);
        else if (up < 0)
            pulled_ = 0;
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        pulled_ = 0;
        if (press->button() == Qt::LeftButton && atTop())
            dragY_ = int(press->position().y());
        break;
    }
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (dragY_ && (move->buttons() & Qt::LeftButton)) {
            const int y = int(move->position().y());
            const int down = y - *dragY_;
            // The base moves with each event, so upward movement subtracts nothing: going 100,
            // 130, 120, 150 gathers 30 + 30 = 60.
            dragY_ = y;
            if (down > 0)
                pull(down);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        dragY_.reset();
        pulled_ = 0;
        break;
    default:
        break;
    }
    // The base filter does not consume the event, so the view still scrolls and handles the mouse
    // as usual.
    return QWidget::eventFilter(watched, event);
}

void RefreshArea::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        refresh();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RefreshArea::refresh() {
    if (refreshing_ || !onRefresh_)
        return;
    // Set before run is called, because a QCoro task starts at once and onRefresh_ could call
    // refresh again before it first suspends.
    refreshing_ = true;
    spinner_->show();
    QCoro::connect(run(), this, [this] {
        refreshing_ = false;
        spinner_->hide();
        emit refreshFinished();
    });
}

QCoro::Task<> RefreshArea::run() {
    try {
        co_await onRefresh_();
    } catch (...) {
        // A refresh reports its own failures; the spinner must end all the same.
    }
}

}  // namespace app
