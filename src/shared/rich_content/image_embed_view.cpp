/*
 * Draws images inside the editor, with their loading and failure states, and the boxes that stand
 * in for media not yet there. An ImageEmbedView asks decodedImage for a picture; views of an equal
 * source share the cached one, which load fills once. DecodedImage::finish then calls the waiting
 * views, and each drops its token and spinner and asks for a new layout, after which size and
 * paint follow the new phase. When a load ends, trim discards unheld pictures, oldest request
 * first, until the rest fit the budget.
 */
#include "shared/rich_content/image_embed_view.h"

#include "lib/ui/icons.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <list>

namespace rich_content {

namespace {

// What a view without a given size takes while it loads, and the height of a failure box or a
// placeholder without one.
constexpr qreal defaultBoxExtent = 80;
constexpr int spinnerFrameMs = 50;
// Decoded pictures no view holds stay cached up to this many bytes.
constexpr qsizetype unusedPictureBudgetBytes = qsizetype(96) * 1024 * 1024;

const QString loadFailedText = QStringLiteral("Image load failed");
const QString placeholderText = QStringLiteral("图片加载中...");
const QString mediaLoadingText = QStringLiteral("加载中...");
const QString tapToolTip = QStringLiteral("点击图片查看更多操作");

QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

// In a line of 300, a width of 500 gives 300, no width gives the fallback under the same cap, and
// a negative width gives 0.
qreal boxWidth(std::optional<double> width, qreal fallback, qreal lineWidth) {
    return std::max<qreal>(0, std::min<qreal>(width.value_or(fallback), lineWidth));
}

// The prefix keeps the two kinds apart. An in-memory image is keyed by its contents, so equal
// bytes share one picture, at the price of hashing them at each request.
QString cacheKey(const ImageSource &source) {
    if (source.kind == ImageSource::Kind::web)
        return QStringLiteral("web:") + source.url.toString(QUrl::FullyEncoded);
    return QStringLiteral("memory:") +
           QString::fromLatin1(
               QCryptographicHash::hash(source.bytes, QCryptographicHash::Sha1).toHex());
}

}  // namespace

namespace detail {

// The turn of every spinner, from one clock, so that views drawn together turn together.
static qreal spinnerAngle() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.elapsed() % 1000) * 360.0 / 1000.0;
}

void paintSpinner(QPainter &painter, const QRectF &box, qreal stroke, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on each side of the path; a stroke of 2 is moved in by 1 to stay
    // inside the box.
    const qreal inset = stroke / 2;
    // Qt's angles run counter-clockwise in sixteenths of a degree; the arc turns clockwise.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), int(-spinnerAngle() * 16),
                    270 * 16);
    painter.restore();
}

// A timer that draws a spinning view again while it waits; null when there is no editor.
std::unique_ptr<QTimer> spinTimer(const rich_text::EmbedContext &context) {
    if (!context.repaint)
        return nullptr;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(spinnerFrameMs);
    // The connection ends with the timer, so a view stops its repaints by dropping the pointer.
    QObject::connect(timer.get(), &QTimer::timeout, context.repaint);
    timer->start();
    return timer;
}

}  // namespace detail

using detail::paintSpinner;
using detail::spinTimer;

// For a picture of 400 by 200 in a line of 300: no sizes give 300 by 150, a width of 200 gives 200
// by 100, and a height of 100 gives 200 by 100.
QSizeF imageBoxSize(QSizeF natural, std::optional<double> width, std::optional<double> height,
                    qreal lineWidth) {
    if (natural.isEmpty())
        return {boxWidth(width, 0, lineWidth), std::max<qreal>(0, height.value_or(0))};
    const qreal aspect = natural.width() / natural.height();
    if (width && height)
        return {boxWidth(width, 0, lineWidth), std::max<qreal>(0, *height)};
    if (width) {
        const qreal w = boxWidth(width, 0, lineWidth);
        return {w, w / aspect};
    }
    // Only the width is capped, so the box can lose the picture's shape: a height of 200 for 400
    // by 200 in a line of 300 gives 300 by 200. containedImageRect then centres the picture in it,
    // with 25 free above and below.
    if (height)
        return {boxWidth(*height * aspect, 0, lineWidth), std::max<qreal>(0, *height)};
    const qreal w = std::min(natural.width(), lineWidth);
    return {w, w / aspect};
}

QRectF containedImageRect(QSizeF natural, const QRectF &box) {
    if (natural.isEmpty() || box.isEmpty())
        return {};
    const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.left() + (box.width() - fitted.width()) / 2,
            box.top() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

// ---- the cache

namespace detail {

// The list holds the token weakly, so the caller owns it, and dropping it cancels the call. The
// state is not looked at here: a token taken after finish waits for a call that has already been
// made, so ask only while the picture is loading.
std::shared_ptr<const std::function<void()>>
DecodedImage::whenLoaded(std::function<void()> arrived) {
    auto token = std::make_shared<const std::function<void()>>(std::move(arrived));
    waiters_.push_back(token);
    return token;
}

// The result is stored before the waiters run, because their new layout reads it through phase and
// size.
void DecodedImage::finish(State state, QImage image, QString failure) {
    state_ = state;
    image_ = std::move(image);
    failure_ = std::move(failure);
    // A waiter may drop other tokens (its view rebuilt): call those alive at each step.
    const auto waiters = std::exchange(waiters_, {});
    // The locked pointer also keeps the function alive while it runs: ImageEmbedView::arrived
    // drops its own token in the middle of this call.
    for (const auto &weak : waiters)
        if (const auto waiter = weak.lock())
            (*waiter)();
}

struct ImageCacheAccess {
    static void finish(DecodedImage &picture, DecodedImage::State state, QImage image,
                       QString failure) {
        picture.finish(state, std::move(image), std::move(failure));
    }
};

namespace {

// Both members hold the same keys: decodedImage adds to both and trim removes from both.
struct ImageCache {
    QHash<QString, std::shared_ptr<DecodedImage>> pictures;
    // Most recently asked for first.
    std::list<QString> recency;

    // Drops the least recently used pictures that nobody holds, past the budget.
    void trim() {
        qsizetype unusedBytes = 0;
        // A count of 1 means that the map alone holds the picture; iterating by reference matters,
        // as a copy would raise the count. A picture still loading is also held by its load
        // coroutine and is not counted.
        for (const auto &picture : std::as_const(pictures))
            if (picture.use_count() == 1)
                unusedBytes += picture->image().sizeInBytes();
        // Walks from the oldest request to the newest. erase returns the entry after the removed
        // one, so the next decrement lands on the one before it. With 100 MiB unheld and 10 MiB in
        // the oldest, dropping that one leaves 90 and ends the loop.
        for (auto key = recency.end();
             key != recency.begin() && unusedBytes > unusedPictureBudgetBytes;) {
            --key;
            const auto found = pictures.constFind(*key);
            if (found == pictures.cend() || found->use_count() > 1)
                continue;
            unusedBytes -= (*found)->image().sizeInBytes();
            pictures.erase(found);
            key = recency.erase(key);
        }
    }
};

ImageCache &imageCache() {
    static ImageCache cache;
    return cache;
}

QCoro::Task<> load(std::shared_ptr<DecodedImage> picture, ImageSource source) {
    try {
        QImage image = co_await loadImage(std::move(source));
        ImageCacheAccess::finish(*picture, DecodedImage::State::ready, std::move(image), {});
    } catch (const std::exception &error) {
        ImageCacheAccess::finish(*picture, DecodedImage::State::failed, {},
                                 QString::fromUtf8(error.what()));
    }
    // A picture's size is known only after decoding, so the budget is checked here. Nothing else
    // trims: pictures released later stay until another load ends.
    imageCache().trim();
}

}  // namespace

std::shared_ptr<DecodedImage> decodedImage(const ImageSource &source) {
    ImageCache &cache = imageCache();
    const QString key = cacheKey(source);
    auto found = cache.pictures.find(key);
    // A failure is kept only while its views live: a view made later tries again.
    if (found != cache.pictures.end() && (*found)->state() == DecodedImage::State::failed &&
        found->use_count() == 1) {
        cache.pictures.erase(found);
        found = cache.pictures.end();
    }
    cache.recency.remove(key);
    cache.recency.push_front(key);
    if (found != cache.pictures.end())
        return *found;
    auto picture = std::make_shared<DecodedImage>();
    // Inserted before the load starts, so a request made meanwhile gets this same picture. The
    // local pointer keeps trim from dropping it when an in-memory load ends inside this function.
    cache.pictures.insert(key, picture);
    // Starts at once; an in-memory source is decoded before this returns.
    load(picture, source);
    return picture;
}

}  // namespace detail

// ---- ImageEmbedView

ImageEmbedView::ImageEmbedView(const ImageSource &source, std::optional<double> width,
                               std::optional<double> height, Look look,
                               rich_text::EmbedContext context, std::function<void()> onTap)
    : picture_(detail::decodedImage(source))
    , width_(width)
    , height_(height)
    , look_(look)
    , context_(std::move(context))
    , onTap_(std::move(onTap)) {
    // A picture that already has its result needs neither token nor timer. The callback holds a
    // bare this; waiting_ is a member, so the callback is dropped with the view.
    if (picture_->state() == detail::DecodedImage::State::loading) {
        waiting_ = picture_->whenLoaded([this] { arrived(); });
        spin_ = spinTimer(context_);
    }
}

ImageEmbedView::~ImageEmbedView() = default;

ImageEmbedView::Phase ImageEmbedView::phase() const {
    switch (picture_->state()) {
    case detail::DecodedImage::State::loading:
        return Phase::loading;
    case detail::DecodedImage::State::ready:
        return Phase::shown;
    case detail::DecodedImage::State::failed:
        break;
    }
    return Phase::failed;
}

void ImageEmbedView::arrived() {
    waiting_.reset();
    spin_.reset();
    // The box now takes the picture's size, or the failure box's.
    if (context_.relayout)
        context_.relayout();
}

// Without given sizes a loading image takes at most 80 by 80, while a failed one spans the line at
// a height of 80. Given heights are not capped.
QSizeF ImageEmbedView::size(qreal lineWidth) {
    switch (phase()) {
    case Phase::loading:
        return {boxWidth(width_, defaultBoxExtent, lineWidth), height_.value_or(defaultBoxExtent)};
    case Phase::shown:
        return imageBoxSize(picture_->image().size(), width_, height_, lineWidth);
    case Phase::failed:
        break;
    }
    return {boxWidth(width_, lineWidth, lineWidth), height_.value_or(defaultBoxExtent)};
}

void ImageEmbedView::paint(QPainter &painter, const QRectF &rect) {
    switch (phase()) {
    case Phase::loading: {
        const qreal diameter = std::min<qreal>({24, rect.width(), rect.height()});
        QColor color = context_.color;
        color.setAlphaF(0.6f);
        paintSpinner(painter,
                     QRectF(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2,
                            diameter, diameter),
                     2.5, color);
        return;
    }
    case Phase::shown: {
        const QImage &image = picture_->image();
        const QRectF target = containedImageRect(image.size(), rect);
        if (target.isEmpty())
            return;
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Scaled in device pixels: a target of 150 by 100 at ratio 2 makes a pixmap of 300 by 200,
        // which setDevicePixelRatio then shows at 150 by 100.
        const QSize pixels = (target.size() * ratio).toSize();
        // The scaled copy is reused until its pixel size changes. Scaling ignores the aspect ratio
        // because target already has the picture's shape and the result must be exactly pixels; a
        // size off by one would be scaled again at each paint.
        if (scaled_.size() != pixels) {
            scaled_ = QPixmap::fromImage(
                image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            scaled_.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(target.topLeft(), scaled_);
        return;
    }
    case Phase::failed:
        break;
    }
    painter.fillRect(rect, QColor(255, 0, 0, look_.failureAlpha));
    painter.save();
    painter.setPen(Qt::white);
    painter.setFont(sized(context_.font, 14));
    painter.drawText(rect, Qt::AlignCenter, loadFailedText);
    painter.restore();
}

void ImageEmbedView::tap(const QPointF &) {
    if (onTap_)
        onTap_();
}

QString ImageEmbedView::toolTip() const {
    return onTap_ ? tapToolTip : QString();
}

ResizableImageWrapper::ResizableImageWrapper(const QUrl &url, std::optional<double> width,
                                             std::optional<double> height,
                                             rich_text::EmbedContext context,
                                             std::function<void()> onTap)
    : ImageEmbedView(ImageSource::web(url), width, height, Look{80}, std::move(context),
                     std::move(onTap)) {}

// ---- placeholders

ImageLoadingPlaceholderView::ImageLoadingPlaceholderView(std::optional<double> width,
                                                         std::optional<double> height,
                                                         rich_text::EmbedContext context)
    : width_(width)
    , height_(height)
    , context_(std::move(context))
    , spin_(spinTimer(context_)) {}

ImageLoadingPlaceholderView::~ImageLoadingPlaceholderView() = default;

QSizeF ImageLoadingPlaceholderView::size(qreal lineWidth) {
    return {boxWidth(width_, lineWidth, lineWidth), height_.value_or(defaultBoxExtent)};
}

void ImageLoadingPlaceholderView::paint(QPainter &painter, const QRectF &rect) {
    painter.fillRect(rect, QColor(0, 0, 0, 18));
    const QFont font = sized(context_.font, 14);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(placeholderText);
    constexpr qreal spinner = 16;
    constexpr qreal gap = 8;
    // Centres spinner, gap and text as one row: a text 96 wide makes a row of 120, which starts 60
    // left of the centre.
    const qreal left = rect.center().x() - (spinner + gap + textWidth) / 2;
    paintSpinner(painter, QRectF(left, rect.center().y() - spinner / 2, spinner, spinner), 2,
                 context_.color);
    painter.save();
    painter.setPen(context_.color);
    painter.setFont(font);
    painter.drawText(QRectF(left + spinner + gap, rect.top(), textWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, placeholderText);
    painter.restore();
}

MediaLoadingBoxView::MediaLoadingBoxView(rich_text::EmbedContext context)
    : context_(std::move(context)) {}

QSizeF MediaLoadingBoxView::size(qreal lineWidth) {
    return {std::min<qreal>(300, lineWidth), 200};
}

void MediaLoadingBoxView::paint(QPainter &painter, const QRectF &rect) {
    // A video stands on a line of its own, which is wider than the box.
    const QRectF box(rect.topLeft(), QSizeF(std::min<qreal>(300, rect.width()), 200));
    painter.fillRect(box, QColor(0, 0, 0, 0x1F));
    const QColor grey(128, 128, 128);
    constexpr qreal icon = 40;
    constexpr qreal gap = 8;
    const QFont font = sized(context_.font, 14);
    const qreal textHeight = QFontMetricsF(font).height();
    // Centres icon, gap and text as one column: a text 17 high makes 65, which starts 67.5 below
    // the top of the box.
    const qreal top = box.center().y() - (icon + gap + textHeight) / 2;
    ui::paintIcon(painter, ui::IconKind::video,
                  QRectF(box.center().x() - icon / 2, top, icon, icon), grey);
    painter.save();
    painter.setPen(grey);
    painter.setFont(font);
    painter.drawText(QRectF(box.left(), top + icon + gap, box.width(), textHeight), Qt::AlignCenter,
                     mediaLoadingText);
    painter.restore();
}

}  // namespace rich_content
