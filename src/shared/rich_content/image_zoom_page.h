#pragma once

// The full-window page that shows one image of an embed, to look at closely: a plain bar with
// the back button over a viewer that fits the image at first, zooms with the wheel about the
// pointer and pans with a drag.

#include "lib/ui/overlays.h"
#include "shared/rich_content/image_source.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace app {
class FBackButton;
}

class QLabel;

namespace rich_content {

// An image drawn at `scale` with its top-left corner at `offset` in the viewport.
struct ZoomGeometry {
    double scale = 1;
    QPointF offset;
    friend bool operator==(const ZoomGeometry &, const ZoomGeometry &) = default;
};

// The image contained in the viewport and centred (small images grow to fit too).
ZoomGeometry fitImage(QSizeF image, QSizeF viewport);
// An image smaller than the viewport along an axis stays centred along it; a larger one covers
// it, never showing space beyond its edge.
ZoomGeometry keepInView(ZoomGeometry geometry, QSizeF image, QSizeF viewport);
// Zooms by `factor` about a viewport point, which keeps showing the same spot of the image;
// the scale stays within [minScale, maxScale].
ZoomGeometry zoomAbout(ZoomGeometry geometry, QPointF anchor, double factor, double minScale,
                       double maxScale, QSizeF image, QSizeF viewport);

class ImageZoomView : public QWidget {
    Q_OBJECT

public:
    enum class Status { loading, shown, failed };
    // The viewer zooms from the fitted scale up to this many times it.
    static constexpr double maxZoom = 10;

    explicit ImageZoomView(ImageSource source, QWidget *parent = nullptr);

    Status status() const { return status_; }
    // "图片加载失败: " and the reason, once failed.
    QString errorText() const;
    const ZoomGeometry &geometry() const { return geometry_; }
    QSize imageSize() const { return image_.size(); }
    double fittedScale() const;

signals:
    void statusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> load(ImageSource source);
    void placeIndicators();

    Status status_ = Status::loading;
    QImage image_;
    ZoomGeometry geometry_;
    // The user zoomed or panned: resizing keeps their view rather than fitting again.
    bool moved_ = false;
    std::optional<QPointF> dragFrom_;
    QWidget *spinner_;
    QLabel *error_;
};

// The page, as an overlay over the whole window (see showEmbedImageZoomPage).
class EmbedImageZoomPage : public ui::Overlay {
    Q_OBJECT

public:
    EmbedImageZoomPage(QWidget *window, ImageSource source);
    ImageZoomView *viewer() const { return viewer_; }
    app::FBackButton *backButton() const { return back_; }

protected:
    void layoutContent() override;

private:
    ImageZoomView *viewer_;
    app::FBackButton *back_;
};

// Shows the page over the context's window; completes when it is closed (its back button or
// Escape).
QCoro::Task<void> showEmbedImageZoomPage(QWidget *context, ImageSource source);

}  // namespace rich_content
