#pragma once

// The painted views of image embeds. Pictures come from one cache of decoded images keyed by
// their source and shared by every view of every editor: a document of fifty images costs one
// fetch and one decode per picture, typing beside them paints ready pixmaps, and a view built
// again (a palette change, a new size) shows its picture at once. A view that waits for its
// picture is laid out again when the picture arrives.

#include "lib/rich_text/editor/embed_builder.h"
#include "shared/rich_content/image_source.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace rich_content {

// The box a picture of `natural` size takes: the given width and height; one of them, the other
// following the picture's proportions; or the natural size. Never wider than the line.
QSizeF imageBoxSize(QSizeF natural, std::optional<double> width, std::optional<double> height,
                    qreal lineWidth);
// Where a picture of `natural` size lies in `box`: scaled to fit without cropping, centred.
QRectF containedImageRect(QSizeF natural, const QRectF &box);

namespace detail {

// A picture of the shared cache. It loads while anyone holds it; the cache keeps recently used
// pictures for a while after their last view went, a failed one only while it is held.
class DecodedImage {
public:
    enum class State { loading, ready, failed };

    State state() const { return state_; }
    const QImage &image() const { return image_; }
    const QString &failure() const { return failure_; }
    // `arrived` runs once when loading ends, unless the returned token was dropped first.
    std::shared_ptr<const std::function<void()>> whenLoaded(std::function<void()> arrived);

private:
    friend struct ImageCacheAccess;
    void finish(State state, QImage image, QString failure);

    State state_ = State::loading;
    QImage image_;
    QString failure_;
    std::vector<std::weak_ptr<const std::function<void()>>> waiters_;
};

// The cached picture of a source, its loading started when new.
std::shared_ptr<DecodedImage> decodedImage(const ImageSource &source);

// A turning arc, in step with every other spinner drawn.
void paintSpinner(QPainter &painter, const QRectF &box, qreal stroke, const QColor &color);
// A timer that draws a spinning view again while it waits; null when there is no editor.
std::unique_ptr<QTimer> spinTimer(const rich_text::EmbedContext &context);

}  // namespace detail

// A picture in a box of an optional width and height, fitted without cropping. While it loads a
// centred spinner stands in its place; when it cannot be shown, a red box with the white text
// "Image load failed". With a tap handler it takes taps under the tooltip that says so.
class ImageEmbedView : public rich_text::EmbedView {
public:
    enum class Phase { loading, shown, failed };

    struct Look {
        // The red fill of the failure box, 0 to 255.
        int failureAlpha = 60;
    };

    ImageEmbedView(const ImageSource &source, std::optional<double> width,
                   std::optional<double> height, Look look, rich_text::EmbedContext context,
                   std::function<void()> onTap);
    ~ImageEmbedView() override;

    Phase phase() const;
    // Why the picture cannot be shown (empty unless failed).
    const QString &failure() const { return picture_->failure(); }
    std::optional<double> width() const { return width_; }
    std::optional<double> height() const { return height_; }

    QSizeF size(qreal lineWidth) override;
    void paint(QPainter &painter, const QRectF &rect) override;
    bool isTappable() const override { return bool(onTap_); }
    void tap(const QPointF &point) override;
    QString toolTip() const override;

private:
    void arrived();

    std::shared_ptr<detail::DecodedImage> picture_;
    std::shared_ptr<const std::function<void()>> waiting_;
    std::optional<double> width_;
    std::optional<double> height_;
    Look look_;
    rich_text::EmbedContext context_;
    std::function<void()> onTap_;
    std::unique_ptr<QTimer> spin_;
    // The picture scaled for the box it was last painted in.
    QPixmap scaled_;
};

// The view of a stored image: the picture at its signed URL. With a width or a height it sits in
// a box of that size, the other left free; with neither it takes its natural size. Its failure
// box is red at alpha 80.
class ResizableImageWrapper final : public ImageEmbedView {
public:
    ResizableImageWrapper(const QUrl &url, std::optional<double> width,
                          std::optional<double> height, rich_text::EmbedContext context,
                          std::function<void()> onTap);
};

// A "cos://" image whose signed URL the builder set does not know yet: a faint grey box with a
// small spinner and "图片加载中...". It takes no taps.
class ImageLoadingPlaceholderView final : public rich_text::EmbedView {
public:
    ImageLoadingPlaceholderView(std::optional<double> width, std::optional<double> height,
                                rich_text::EmbedContext context);
    ~ImageLoadingPlaceholderView() override;

    QSizeF size(qreal lineWidth) override;
    void paint(QPainter &painter, const QRectF &rect) override;

private:
    std::optional<double> width_;
    std::optional<double> height_;
    rich_text::EmbedContext context_;
    std::unique_ptr<QTimer> spin_;
};

// A stored video, or a stored image, without a signed URL: a 300 × 200 box with a grey video
// camera over the grey text "加载中...".
class MediaLoadingBoxView final : public rich_text::EmbedView {
public:
    explicit MediaLoadingBoxView(rich_text::EmbedContext context);

    QSizeF size(qreal lineWidth) override;
    void paint(QPainter &painter, const QRectF &rect) override;

private:
    rich_text::EmbedContext context_;
};

}  // namespace rich_content
