/*
 * Turns the image and video embeds of a rich text document into editor views. getEmbedBuilder
 * makes the set: one snapshot of signed URLs is shared by the direct image builder and the video
 * configuration, and the builders of stored media each hold their own record. When an embed is
 * built, its value and attributes are read into a source and a size, and a view is chosen:
 * picture, player, loading box or failure box. Image views also get a tap closure that carries
 * copies of everything the action menu needs, so the menu does not lean on the view.
 */
#include "shared/rich_content/media_embed_builders.h"

#include "lib/rich_text/json_text.h"
#include "protocol/features/storage/storage.h"
#include "shared/rich_content/image_embed_actions.h"
#include "shared/rich_content/image_embed_view.h"
#include "shared/rich_content/media_scheme_internal.h"
#include "shared/rich_content/media_source.h"
#include "shared/rich_content/player_video_view.h"
#include "widgets/platform/app_video_player.h"

#include <QEvent>
#include <QResizeEvent>

#include <cmath>

namespace rich_content {

using delta::Json;

namespace {

using detail::cosScheme;

// A value that is not text reads as empty. For an image this ends in the failure box, unless a
// resolver supplies a picture, because empty text is neither a web address nor Base64 with bytes
// in it.
QString dataText(const rich_text::EmbedValue &value) {
    return value.data.is_string() ? rich_text::jsonText(value.data.get<std::string>()) : QString();
}

// Attributes that are no object, and a "style" that is missing or no text, all come out as empty
// text, so the size readers have a single form of input to deal with.
QString styleOf(const Json &attributes) {
    if (!attributes.is_object())
        return {};
    const auto style = attributes.find("style");
    if (style == attributes.end() || !style->is_string())
        return {};
    return rich_text::jsonText(style->get<std::string>());
}

// An attribute's value as text read as a decimal number; absent when it does not read.
std::optional<double> numberAttribute(const Json &attributes, const char *name) {
    if (!attributes.is_object())
        return std::nullopt;
    const auto found = attributes.find(name);
    if (found == attributes.end())
        return std::nullopt;
    // A JSON number is taken as it is; only text goes through the parsing below.
    if (found->is_number())
        return found->get<double>();
    if (!found->is_string())
        return std::nullopt;
    bool ok = false;
    const double value = rich_text::jsonText(found->get<std::string>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Base64 that decodes to at least one byte; none for anything else.
std::optional<QByteArray> base64Bytes(const QString &source) {
    // Without the abort flag Qt skips characters outside the alphabet, and ordinary text would
    // decode into meaningless bytes instead of being refused. Empty text decodes without error,
    // hence the separate check for an empty result.
    const auto decoded = QByteArray::fromBase64Encoding(
        source.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters beyond Latin-1 into "?", which no Base64 holds.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

// The last resort, once the resolver has given nothing. The web test comes before Base64 because
// letters alone can be valid Base64: "http" by itself would decode to three bytes. The prefix also
// covers "https".
ImageSource fallbackSource(const QString &source) {
    if (source.startsWith(QLatin1String("http")))
        return ImageSource::web(QUrl(source));
    if (const auto bytes = base64Bytes(source))
        return ImageSource::memory(*bytes);
    // Cannot be decoded: the view shows its failure box.
    return ImageSource::memory({});
}

// The embed context as a tap hands it on: without the view's own hooks, which end with the view,
// while a menu may outlive it.
rich_text::EmbedContext tapContext(rich_text::EmbedContext context) {
    // The context came in by value, so clearing the hooks here leaves the one the view works with
    // untouched.
    context.repaint = nullptr;
    context.relayout = nullptr;
    return context;
}

// An empty callback has to stay an empty function. Wrapped in a lambda it would look set to
// whoever tests it, and then throw std::bad_function_call when called.
std::function<void()> bindRemoval(const ImageRemovedCallback &callback, const QString &argument) {
    if (!callback)
        return {};
    return [callback, argument] { callback(argument); };
}

// Holds a video player: one that plays takes the line's width at the height it asks for, a
// refusal or a placeholder its own fixed size. When the player asks for a new height, the editor
// lays the embed out again.
class VideoEmbedHost final : public QWidget {
public:
    VideoEmbedHost(const std::function<QWidget *(QWidget *)> &makePlayer,
                   std::function<void()> relayout)
        : relayout_(std::move(relayout)) {
        // The host is passed as the parent, so a player that takes it is deleted along with the
        // host. The factory may also return null; the host then has height 0 and places nothing.
        player_ = makePlayer(this);
    }

    // The width is cut to whole pixels, so a line of 640.8 asks the player for its height at 640.
    // A player without height-for-width reports its size hint whatever the line width.
    qreal heightFor(qreal lineWidth) const {
        if (!player_)
            return 0;
        if (player_->hasHeightForWidth())
            return player_->heightForWidth(int(lineWidth));
        return player_->sizeHint().height();
    }

protected:
    // Qt posts LayoutRequest to the parent when a visible child calls updateGeometry and the
    // parent has no layout. The host sets none, so a player's new height is noticed here and
    // passed to the editor's relayout hook, which then asks size() again.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest && relayout_)
            relayout_();
        return QWidget::event(event);
    }
    // Has to branch on the same test as heightFor, or the space the editor reserves and the area
    // the player covers would differ. A fixed-size player stays at the top left and does not
    // stretch when the line is wider than its size hint.
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (!player_)
            return;
        if (player_->hasHeightForWidth())
            player_->setGeometry(rect());
        else
            player_->setGeometry(QRect(QPoint(0, 0), player_->sizeHint()));
    }

private:
    QWidget *player_ = nullptr;
    std::function<void()> relayout_;
};

// Joins the editor's view interface to the host widget. The host is created without a parent and
// calls the player factory at once, so the player exists before the editor first asks for a size.
class VideoEmbedView final : public rich_text::EmbedView {
public:
    VideoEmbedView(const std::function<QWidget *(QWidget *)> &makePlayer,
                   const rich_text::EmbedContext &context)
        : host_(new VideoEmbedHost(makePlayer, context.relayout)) {}
    // Claims the whole line width even when the player is narrower. Once the host is gone the
    // height is 0.
    QSizeF size(qreal lineWidth) override {
        return {lineWidth, host_ ? host_->heightFor(lineWidth) : 0};
    }
    // The editor owns the widget from here.
    QWidget *widget() override { return host_; }

private:
    // A QPointer because the editor owns the widget and may delete it before this view; it then
    // turns null instead of dangling.
    QPointer<VideoEmbedHost> host_;
};

}  // namespace

// ---- the signed-URL snapshot

SignedUrlMap::SignedUrlMap(const CosIndexes &cosIndexes) {
    // Null records and those without a URL add nothing, so a later record lacking a URL does not
    // wipe out the URL an earlier one gave for the same key.
    for (const auto &record : cosIndexes)
        if (record && record->stringUrl && !record->stringUrl->isEmpty())
            urls_.insert(record->stringUuidKey, *record->stringUrl);
}

std::optional<QString> SignedUrlMap::resolveCosSchemeToSignedUrl(const QString &source) const {
    const std::optional<CosReference> reference = readCosReference(source);
    if (!reference)
        return std::nullopt;
    const auto found = urls_.constFind(reference->mediaKey);
    if (found == urls_.cend())
        return std::nullopt;
    return *found;
}

std::optional<ImageSource> SignedUrlMap::resolveImageProvider(const rich_text::EmbedContext &,
                                                              const QString &source) const {
    if (const auto signedUrl = resolveCosSchemeToSignedUrl(source))
        return ImageSource::web(QUrl(*signedUrl));
    if (source.startsWith(QLatin1String("http")))
        return ImageSource::web(QUrl(source));
    return std::nullopt;
}

// ---- readings

QString standardizeImageSource(const QString &data) {
    // "data:image/png;base64,AAAA" becomes "AAAA". Base64 holds no comma, so the last one is where
    // the data begins, even if the header before it has commas of its own.
    if (data.startsWith(QLatin1String("data:")) && data.contains(QLatin1String("base64,")))
        return data.mid(data.lastIndexOf(u',') + 1);
    return data;
}

// Each dimension is replaced on its own: attributes of 300 by 200 with a style that gives only a
// width of 150 read as 150 by 200.
CssImageSize readStandardImageSize(const Json &attributes) {
    CssImageSize size{numberAttribute(attributes, "width"), numberAttribute(attributes, "height")};
    const CssImageSize styled = readCssImageSize(styleOf(attributes));
    if (styled.width)
        size.width = styled.width;
    if (styled.height)
        size.height = styled.height;
    return size;
}

// The "width" and "height" attributes are not consulted here, unlike for a standard image; only
// the style counts.
CssImageSize readCosImageSize(const Json &attributes) {
    const QString style = styleOf(attributes);
    return {parseStyleValue(style, QStringLiteral("width")),
            parseStyleValue(style, QStringLiteral("height"))};
}

// ---- StandardImageEmbedBuilder

StandardImageEmbedBuilder::StandardImageEmbedBuilder(ImageResolver resolver,
                                                     ImageRemovedCallback onStandardImageRemoved,
                                                     ImageTapHandler onTap)
    : resolver_(std::move(resolver))
    , onStandardImageRemoved_(std::move(onStandardImageRemoved))
    , onTap_(std::move(onTap)) {}

QString StandardImageEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return QStringLiteral("[图片]");
}

// Tries the resolver first, then the loading placeholder, then the fallback reading. The
// standardised source is used throughout, so the resolver, the tap and the removal callback all
// see the same text.
std::unique_ptr<rich_text::EmbedView>
StandardImageEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    const QString source = standardizeImageSource(dataText(context.node->value()));
    const CssImageSize size = readStandardImageSize(context.node->attributes());
    const std::optional<ImageSource> resolved =
        resolver_ ? resolver_(context, source) : std::nullopt;
    if (!resolved && source.startsWith(cosScheme))
        return std::make_unique<ImageLoadingPlaceholderView>(size.width, size.height, context);
    const ImageSource shown = resolved ? *resolved : fallbackSource(source);

    std::function<void()> tap;
    if (onTap_) {
        ImageTap image;
        image.kind = ImageTap::Kind::standard;
        image.context = tapContext(context);
        image.view = context.editor;
        image.source = source;
        image.shown = shown;
        image.width = size.width;
        image.height = size.height;
        image.onRemoved = bindRemoval(onStandardImageRemoved_, source);
        // Handler and tap data are captured by value, so the closure stays usable after this
        // builder has been replaced by a new set.
        tap = [handler = onTap_, image] { handler(image); };
    }
    return std::make_unique<ImageEmbedView>(shown, size.width, size.height,
                                            ImageEmbedView::Look{60}, context, std::move(tap));
}

// ---- CosImageEmbedBuilder

CosImageEmbedBuilder::CosImageEmbedBuilder(std::shared_ptr<const protocol::CosIndex> record,
                                           ImageRemovedCallback onCosImageRemoved,
                                           ImageTapHandler onTap)
    : record_(std::move(record))
    , key_(record_ ? record_->stringUuidKey.toStdString() : std::string())
    , onCosImageRemoved_(std::move(onCosImageRemoved))
    , onTap_(std::move(onTap)) {}

QString CosImageEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return QStringLiteral("[cos_image]");
}

std::unique_ptr<rich_text::EmbedView>
CosImageEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    // The URL is read from the shared record at each build, not from the snapshot that direct
    // images use.
    if (!record_->stringUrl || record_->stringUrl->isEmpty())
        return std::make_unique<MediaLoadingBoxView>(context);
    const QString url = *record_->stringUrl;
    const CssImageSize size = readCosImageSize(context.node->attributes());

    std::function<void()> tap;
    if (onTap_) {
        ImageTap image;
        image.kind = ImageTap::Kind::cos;
        image.context = tapContext(context);
        image.view = context.editor;
        // The menu gets the media key as the source and the URL separately, because the key
        // identifies the image to its owner while the bytes are fetched by URL.
        image.source = record_->stringUuidKey;
        image.shown = ImageSource::web(QUrl(url));
        image.signedUrl = url;
        image.width = size.width;
        image.height = size.height;
        image.onRemoved = bindRemoval(onCosImageRemoved_, record_->stringUuidKey);
        tap = [handler = onTap_, image] { handler(image); };
    }
    return std::make_unique<ResizableImageWrapper>(QUrl(url), size.width, size.height, context,
                                                   std::move(tap));
}

// ---- CosVideoEmbedBuilder

CosVideoEmbedBuilder::CosVideoEmbedBuilder(std::optional<std::int64_t> spectrumId,
                                           std::shared_ptr<const protocol::CosIndex> record)
    : spectrumId_(spectrumId)
    , record_(std::move(record))
    , key_(record_ ? record_->stringUuidKey.toStdString() : std::string()) {}

QString CosVideoEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return QStringLiteral("[视频]");
}

std::unique_ptr<rich_text::EmbedView>
CosVideoEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    if (!record_->stringUrl || record_->stringUrl->isEmpty())
        return std::make_unique<MediaLoadingBoxView>(context);
    const QString url = *record_->stringUrl;
    // The URL is copied into the factory, and the player is created inside the host, which passes
    // itself as the parent.
    return std::make_unique<VideoEmbedView>(
        [url](QWidget *parent) -> QWidget * {
            return new app::AppVideoPlayer(url, parent, {}, PlayerVideoView::factory());
        },
        context);
}

// ---- VideoEmbedBuilder

VideoEmbedBuilder::VideoEmbedBuilder(const app::VideoEmbedConfig &config)
    : makePlayer_(config.build) {}

std::unique_ptr<rich_text::EmbedView>
VideoEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    const QString stored = dataText(context.node->value());
    return std::make_unique<VideoEmbedView>(
        [make = makePlayer_, stored](QWidget *parent) { return make(stored, parent); }, context);
}

// ---- sets

rich_text::EmbedBuilders cosImageEmbedBuilders(const CosIndexes &cosIndexes,
                                               ImageRemovedCallback onCosImageRemoved,
                                               std::optional<std::int64_t> spectrumId,
                                               ImageTapHandler onImageTap) {
    rich_text::EmbedBuilders builders;
    for (const auto &record : cosIndexes) {
        // Null entries get no builder, so the result can be shorter than the list.
        if (!record)
            continue;
        // The comparison is exact, and every other contentType becomes a video.
        // transformCosEmbedsInDeltaOps is stricter: it puts only "image" and "video" items into
        // its key sets.
        if (record->contentType == u"image")
            builders.push_back(
                std::make_shared<CosImageEmbedBuilder>(record, onCosImageRemoved, onImageTap));
        else
            builders.push_back(std::make_shared<CosVideoEmbedBuilder>(spectrumId, record));
    }
    return builders;
}

// Fills the action target from the tap alone. Loading is wrapped in closures that hold copies, so
// no bytes are fetched until an action asks for them.
void openImageActionsForTap(const ImageTap &tap) {
    ImageActionTarget target;
    target.context = tap.context;
    target.view = tap.view;
    target.onRemoved = tap.onRemoved;
    target.currentWidth = tap.width;
    target.currentHeight = tap.height;
    if (tap.kind == ImageTap::Kind::standard) {
        target.loadBytes = [shown = tap.shown] { return loadBytesFromImageProvider(shown); };
        target.copiedImageUrl = tap.source;
        target.zoomSource = tap.shown;
        target.suggestedFileNameFrom = tap.source;
    } else {
        // For a stored image, the bytes, zoom, copied URL and file name all go by the one signed
        // URL.
        const QString url = tap.signedUrl.value_or(QString());
        target.loadBytes = [url] { return loadBytesFromNetworkUrl(QUrl(url)); };
        target.copiedImageUrl = url;
        target.zoomSource = ImageSource::web(QUrl(url));
        target.suggestedFileNameFrom = url;
    }
    openImageEmbedActions(std::move(target));
}

rich_text::EmbedBuilders getEmbedBuilder(std::optional<std::int64_t> spectrumId,
                                         const CosIndexes &cosIndexes,
                                         ImageRemovedCallback onCosImageRemoved,
                                         ImageRemovedCallback onStandardImageRemoved,
                                         ImageTapHandler onImageTap) {
    // Has to happen before any builder is made: each image builder keeps its own copy of the
    // handler, and an empty one means its images do not react to taps.
    if (!onImageTap)
        onImageTap = openImageActionsForTap;
    // Held jointly by the two closures below, so the snapshot lives as long as either of them, and
    // image and video inserts resolve a key to the same URL.
    const auto signedUrls = std::make_shared<const SignedUrlMap>(cosIndexes);
    rich_text::EmbedBuilders builders;
    builders.push_back(std::make_shared<StandardImageEmbedBuilder>(
        [signedUrls](const rich_text::EmbedContext &context, const QString &source) {
            return signedUrls->resolveImageProvider(context, source);
        },
        std::move(onStandardImageRemoved), onImageTap));
    // The editor has no image builder of its own to drop: the standard one above is its image
    // builder, and the video builder comes alone.
    builders.push_back(
        std::make_shared<VideoEmbedBuilder>(app::AppVideoPlayer::quillVideoEmbedConfig(
            [signedUrls](const QString &source) {
                return signedUrls->resolveCosSchemeToSignedUrl(source);
            },
            PlayerVideoView::factory())));
    const rich_text::EmbedBuilders stored =
        cosImageEmbedBuilders(cosIndexes, std::move(onCosImageRemoved), spectrumId, onImageTap);
    builders.insert(builders.end(), stored.begin(), stored.end());
    return builders;
}

}  // namespace rich_content
