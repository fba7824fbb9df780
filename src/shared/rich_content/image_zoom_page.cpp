/*
 * Shows one image over the whole window and lets the user zoom and pan it. The free functions
 * compute a scale and offset from plain sizes; the viewer stores the result, replaces it on load,
 * resize, wheel and drag, and paints the image through it. Loading starts in the viewer's
 * constructor and ends once, in shown or failed; until there is an image, wheel and drag leave the
 * geometry alone. The page puts the viewer under a header with a back button.
 */
#include "shared/rich_content/image_zoom_page.h"

#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace rich_content {

namespace {

// Works on one axis. In a viewport of 1000, an image scaled to 400 sits at 300 whatever the
// offset; one scaled to 1500 keeps its offset within -500 to 0. The early return also keeps the
// clamp's bounds in order, as std::clamp requires.
double axisOffset(double offset, double scaled, double viewport) {
    if (scaled <= viewport)
        return (viewport - scaled) / 2;
    return std::clamp(offset, viewport - scaled, 0.0);
}

}  // namespace

ZoomGeometry fitImage(QSizeF image, QSizeF viewport) {
    // Avoids dividing by zero; the result is scale 1 at the origin.
    if (image.isEmpty() || viewport.isEmpty())
        return {};
    // The smaller ratio wins so that both sides fit: 4000 × 3000 in 1000 × 600 gives 0.25 and 0.2,
    // so the scale is 0.2 and the 800 × 600 result is centred at (100, 0).
    const double scale =
        std::min(viewport.width() / image.width(), viewport.height() / image.height());
    return keepInView({scale, {}}, image, viewport);
}

ZoomGeometry keepInView(ZoomGeometry geometry, QSizeF image, QSizeF viewport) {
    geometry.offset = {
        axisOffset(geometry.offset.x(), image.width() * geometry.scale, viewport.width()),
        axisOffset(geometry.offset.y(), image.height() * geometry.scale, viewport.height())};
    return geometry;
}

ZoomGeometry zoomAbout(ZoomGeometry geometry, QPointF anchor, double factor, double minScale,
                       double maxScale, QSizeF image, QSizeF viewport) {
    // The offset below uses this clamped scale, not the raw factor, so zooming on at a limit does
    // not shift the image.
    const double scale = std::clamp(geometry.scale * factor, minScale, maxScale);
    // The image point under the anchor stays under it.
    const QPointF spot = (anchor - geometry.offset) / geometry.scale;
    // From scale 0.2 and offset (100, 0), doubling about (500, 300) finds the spot (2000, 1500)
    // and gives scale 0.4 and offset (-300, -300). Near an edge, keepInView may still move the
    // spot away from the anchor.
    return keepInView({scale, anchor - spot * scale}, image, viewport);
}

// ---- The viewer

ImageZoomView::ImageZoomView(ImageSource source, QWidget *parent)
    : QWidget(parent)
    , spinner_(new ui::CircularProgress(36, this))
    , error_(ui::plainLabel(QString(), this)) {
    // Without tracking, move events come only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    QPalette onBlack = error_->palette();
    onBlack.setColor(QPalette::WindowText, Qt::white);
    error_->setPalette(onBlack);
    error_->hide();
    // Comes last because an in-memory source can finish loading within this call, and load uses
    // both the spinner and the label. Its statusChanged then fires before a caller can connect, so
    // callers should also read status().
    load(std::move(source));
}

QString ImageZoomView::errorText() const {
    return error_->text();
}

// Computed from the current size, so it changes with the window; it is 1 while there is no image.
double ImageZoomView::fittedScale() const {
    return fitImage(image_.size(), size()).scale;
}

QCoro::Task<void> ImageZoomView::load(ImageSource source) {
    // The view may be destroyed during the fetch. No member may be touched after the wait until
    // this pointer has been checked.
    const QPointer<ImageZoomView> self(this);
    QImage image;
    QString failure;
    // Nobody awaits this task, so an exception has to be turned into text here to reach the user.
    try {
        image = co_await loadImage(std::move(source));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (image.isNull()) {
        status_ = Status::failed;
        error_->setText(QStringLiteral("图片加载失败: ") + failure);
    } else {
        status_ = Status::shown;
        image_ = image;
        geometry_ = fitImage(image_.size(), size());
    }
    placeIndicators();
    update();
    // Emitted last, so that listeners find the status, geometry and indicators already settled.
    emit statusChanged();
}

void ImageZoomView::placeIndicators() {
    spinner_->setVisible(status_ == Status::loading);
    error_->setVisible(status_ == Status::failed);
    const QSize spinner = spinner_->sizeHint();
    spinner_->setGeometry((width() - spinner.width()) / 2, (height() - spinner.height()) / 2,
                          spinner.width(), spinner.height());
    // Leaves 24 pixels on either side; the height then follows from how the text wraps at that
    // width.
    const int errorWidth = std::max(0, width() - 48);
    const int errorHeight = error_->heightForWidth(errorWidth);
    error_->setGeometry(24, (height() - errorHeight) / 2, errorWidth, errorHeight);
}

void ImageZoomView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // A photo shows on black, whatever the theme.
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform transform;
    // Qt applies the later call first: an image point is scaled, then moved. In the other order
    // the offset would be scaled too.
    transform.translate(geometry_.offset.x(), geometry_.offset.y());
    transform.scale(geometry_.scale, geometry_.scale);
    painter.setTransform(transform);
    painter.drawImage(QPointF(0, 0), image_);
}

void ImageZoomView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Runs before the image check because the spinner and the error text are needed just when
    // there is no image.
    placeIndicators();
    if (image_.isNull())
        return;
    // Fitted until the user zooms or pans; then a new size keeps their view.
    geometry_ =
        moved_ ? keepInView(geometry_, image_.size(), size()) : fitImage(image_.size(), size());
}

void ImageZoomView::wheelEvent(QWheelEvent *event) {
    if (image_.isNull())
        return;
    const double fitted = fittedScale();
    // A usual wheel notch of 120 gives about 1.2, and -120 gives its inverse, so equal turns back
    // and forth cancel out unless a limit is hit.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    geometry_ = zoomAbout(geometry_, event->position(), factor, fitted, fitted * maxZoom,
                          image_.size(), size());
    moved_ = true;
    update();
    event->accept();
}

void ImageZoomView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ImageZoomView::mouseMoveEvent(QMouseEvent *event) {
    if (!dragFrom_ || image_.isNull())
        return;
    ZoomGeometry moved = geometry_;
    moved.offset += event->position() - *dragFrom_;
    geometry_ = keepInView(moved, image_.size(), size());
    // Each move is measured from the previous event, not from the press, so after pushing against
    // an edge the image follows as soon as the pointer turns back.
    dragFrom_ = event->position();
    moved_ = true;
    update();
}

void ImageZoomView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
}

// ---- The page

EmbedImageZoomPage::EmbedImageZoomPage(QWidget *window, ImageSource source)
    : Overlay(window, {.dismissible = true, .shade = false})
    , viewer_(new ImageZoomView(std::move(source)))
    , back_(new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }})) {
    auto *header = new ui::Header();
    header->addLeading(back_);
    auto *page = new ui::Scaffold();
    page->setHeader(header);
    page->setBody(viewer_);
    setContent(page);
}

void EmbedImageZoomPage::layoutContent() {
    content()->setGeometry(rect());
}

// A full-window overlay rather than a route of the router: the route table belongs to the
// application, while this page serves any editor, under a router or not, needs no location and
// holds one image for as long as it is open. It covers the window as a pushed page would, and
// its back button or Escape closes it.
QCoro::Task<void> showEmbedImageZoomPage(QWidget *context, ImageSource source) {
    if (!context)
        co_return;
    // Capturing the source by reference works because the parameter lives in this coroutine's
    // frame, which lasts until the awaited dialog has closed.
    const auto build = [&source](QWidget *window) -> ui::Overlay * {
        return new EmbedImageZoomPage(window, source);
    };
    co_await app::showAppDialog(context, build);
}

}  // namespace rich_content
