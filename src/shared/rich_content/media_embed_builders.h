#pragma once

// The builders of image and video embeds: direct "image" and "video" inserts, and the custom
// embeds of stored media, keyed by their media key. A set is made at once from a field's media
// list and sees the signed URLs known then; the owner makes a new set when its list changes.
// A tap on an image hands an ImageTap to the handler the set was made with (the image actions).

#include "lib/rich_text/editor/embed_builder.h"
#include "shared/rich_content/image_size_style.h"
#include "shared/rich_content/image_source.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct CosIndex;
}

namespace app {
struct VideoEmbedConfig;
}

namespace rich_content {

using CosIndexes = QList<std::shared_ptr<protocol::CosIndex>>;
// Called when the last embed of an image is removed: with the standardised source text of a
// standard image, with the media key of a stored one.
using ImageRemovedCallback = std::function<void(const QString &)>;

// What a tap on an image hands to its action menu.
struct ImageTap {
    enum class Kind { standard, cos };
    Kind kind = Kind::standard;
    // The editor's controller, the embed's node (found again by identity) and the read-only flag.
    rich_text::EmbedContext context;
    // What the menu and its feedback belong to: the editor widget, image views being painted.
    QPointer<QWidget> view;
    // A standard image's standardised source text; a stored image's media key.
    QString source;
    // The picture the view shows (zoom, and the bytes a standard image saves and copies).
    ImageSource shown;
    // A stored image's signed URL (its bytes, copied URL and file name); none for a standard
    // image, whose actions go by its source text and the picture shown.
    std::optional<QString> signedUrl;
    // The size the builder read: by CSS declarations for a standard image, by the pattern
    // reading for a stored one.
    std::optional<double> width;
    std::optional<double> height;
    // The owner's removal callback with its argument bound; empty when the owner gave none.
    std::function<void()> onRemoved;
};
using ImageTapHandler = std::function<void(const ImageTap &)>;

// The signed URLs of a media list when a set of builders is made: media key → URL for every
// record with a non-empty URL, a later record replacing an earlier one. It does not follow later
// changes of the list or of its records.
class SignedUrlMap {
public:
    SignedUrlMap() = default;
    explicit SignedUrlMap(const CosIndexes &cosIndexes);

    const QHash<QString, QString> &urls() const { return urls_; }
    // The URL of the key a "cos://" reference names; none for any other source or a key the map
    // does not hold.
    std::optional<QString> resolveCosSchemeToSignedUrl(const QString &source) const;
    // A web source of the signed URL when there is one, else of a source starting with "http";
    // else none.
    std::optional<ImageSource> resolveImageProvider(const rich_text::EmbedContext &context,
                                                    const QString &source) const;

private:
    QHash<QString, QString> urls_;
};

// A standard image's source text: the Base64 data after the last "," of a "data:" URL that
// contains "base64,"; any other text unchanged.
QString standardizeImageSource(const QString &data);
// The size of a standard image: the "width" and "height" attributes read as numbers, replaced by
// those of its "style" read as CSS declarations.
CssImageSize readStandardImageSize(const delta::Json &attributes);
// The size of a stored image: its "style" (empty when absent) by the pattern reading.
CssImageSize readCosImageSize(const delta::Json &attributes);

using ImageResolver = std::function<std::optional<ImageSource>(
    const rich_text::EmbedContext &context, const QString &source)>;

// Direct "image" inserts: web addresses, data URLs and Base64 shown in place; "cos://"
// references through the resolver, "图片加载中..." while it knows no URL for them.
class StandardImageEmbedBuilder : public rich_text::EmbedBuilder {
public:
    StandardImageEmbedBuilder(ImageResolver resolver,
                              ImageRemovedCallback onStandardImageRemoved = {},
                              ImageTapHandler onTap = {});
    std::string key() const override { return "image"; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    const ImageTapHandler &onTap() const { return onTap_; }

private:
    ImageResolver resolver_;
    ImageRemovedCallback onStandardImageRemoved_;
    ImageTapHandler onTap_;
};

// The custom embed of a stored image, keyed by its media key: the picture at the record's signed
// URL; without one, the "加载中..." box of a stored video.
class CosImageEmbedBuilder : public rich_text::EmbedBuilder {
public:
    explicit CosImageEmbedBuilder(std::shared_ptr<const protocol::CosIndex> record,
                                  ImageRemovedCallback onCosImageRemoved = {},
                                  ImageTapHandler onTap = {});
    std::string key() const override { return key_; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    const std::shared_ptr<const protocol::CosIndex> &record() const { return record_; }
    const ImageTapHandler &onTap() const { return onTap_; }

private:
    std::shared_ptr<const protocol::CosIndex> record_;
    std::string key_;
    ImageRemovedCallback onCosImageRemoved_;
    ImageTapHandler onTap_;
};

// The custom embed of a stored video (or of any record that is not an image): the player on the
// record's signed URL, on a line of its own; without one, the "加载中..." box.
class CosVideoEmbedBuilder : public rich_text::EmbedBuilder {
public:
    CosVideoEmbedBuilder(std::optional<std::int64_t> spectrumId,
                         std::shared_ptr<const protocol::CosIndex> record);
    std::string key() const override { return key_; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    std::optional<std::int64_t> spectrumId() const { return spectrumId_; }

private:
    std::optional<std::int64_t> spectrumId_;
    std::shared_ptr<const protocol::CosIndex> record_;
    std::string key_;
};

// Direct "video" inserts, on a line of their own, in the player view the configuration makes.
class VideoEmbedBuilder : public rich_text::EmbedBuilder {
public:
    explicit VideoEmbedBuilder(const app::VideoEmbedConfig &config);
    std::string key() const override { return "video"; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

private:
    std::function<QWidget *(const QString &storedUrl, QWidget *parent)> makePlayer_;
};

// One builder per record, in list order: a stored image for contentType "image", a stored video
// for anything else.
rich_text::EmbedBuilders cosImageEmbedBuilders(const CosIndexes &cosIndexes,
                                               ImageRemovedCallback onCosImageRemoved,
                                               std::optional<std::int64_t> spectrumId,
                                               ImageTapHandler onImageTap = {});

// What a tap on an image does unless a caller says otherwise: the image's action menu.
void openImageActionsForTap(const ImageTap &tap);

// The media builders of a field: the standard image builder, the video builder with "cos://"
// references resolved to signed URLs, then one builder per record of the media list. A tap on
// an image opens its action menu (openImageActionsForTap) unless `onImageTap` is given.
rich_text::EmbedBuilders getEmbedBuilder(std::optional<std::int64_t> spectrumId,
                                         const CosIndexes &cosIndexes,
                                         ImageRemovedCallback onCosImageRemoved = {},
                                         ImageRemovedCallback onStandardImageRemoved = {},
                                         ImageTapHandler onImageTap = {});

}  // namespace rich_content
