#pragma once

// A pending upload in its document: a custom block embed whose type is the upload's embed id.
// Its view shows the local file (the picture from memory, or a card with the file name) with a
// badge telling where the upload stands, and opens the image's menu, or a small video menu, on
// a tap. Once the upload has left the store the view keeps its picture and drops the badge.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/pending_media.h"
#include "shared/rich_content/image_embed_action_coordinator.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace rich_text {
class Controller;
}

namespace ui {
struct Theme;
}

namespace rich_content {

// Called with the embed id when the last embed of an upload has been removed.
using PendingMediaRemoval = std::function<void(const QString &embedId)>;

// Writes the embed over the selection (at the end without one) and puts the caret after it.
void insertPendingMediaEmbed(rich_text::Controller &controller, const QString &embedId,
                             node_editing::PendingMediaKind kind);

class PendingMediaEmbedBuilder : public rich_text::EmbedBuilder {
public:
    PendingMediaEmbedBuilder(node_editing::PendingMediaUpload upload, PendingMediaRemoval onRemove,
                             ImageActionServices services = {});
    std::string key() const override { return key_; }
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    // "[pending_media:image]" or "[pending_media:video]".
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

    const node_editing::PendingMediaUpload &upload() const { return upload_; }

private:
    node_editing::PendingMediaUpload upload_;
    std::string key_;
    PendingMediaRemoval onRemove_;
    ImageActionServices services_;
};

// One builder per upload, in order, sharing the removal callback.
rich_text::EmbedBuilders
pendingMediaEmbedBuilders(const QList<node_editing::PendingMediaUpload> &uploads,
                          PendingMediaRemoval onRemove, ImageActionServices services = {});

namespace detail {
class DecodedImage;

// The round status badge (22 across): cloud-upload on the primary colour while waiting, a
// spinner while uploading, an error mark on the error colour when failed.
inline constexpr qreal pendingBadgeDiameter = 22;
void paintPendingBadge(QPainter &painter, const QRectF &box,
                       node_editing::PendingMediaStatus status, const ui::Theme &theme);
}  // namespace detail

// The view of one occurrence of a pending embed. It follows its own upload's store entry (the
// store of the editor's provider container) and the document's "style" for its size.
class PendingMediaEmbedView : public rich_text::EmbedView {
public:
    PendingMediaEmbedView(node_editing::PendingMediaUpload upload, rich_text::EmbedContext context,
                          PendingMediaRemoval onRemove, ImageActionServices services);
    ~PendingMediaEmbedView() override;

    // The upload as the store holds it, else the builder's copy.
    const node_editing::PendingMediaUpload &upload() const { return shown_; }
    // Whether the store holds the upload (and the badge shows).
    bool showsBadge() const { return inStore_; }
    std::optional<double> width() const { return width_; }
    std::optional<double> height() const { return height_; }
    // What the content shows.
    enum class Content { image, failedImage, card };
    Content content() const;
    QString failure() const;

    QSizeF size(qreal lineWidth) override;
    void paint(QPainter &painter, const QRectF &rect) override;
    bool isTappable() const override { return true; }
    void tap(const QPointF &point) override;
    QString toolTip() const override;

    // The menu a tap opens.
    void openMenu();

private:
    // Follows the store of the editor's container once the editor is in its window.
    void startWatching();
    void follow(const node_editing::PendingMediaMap &map);
    void syncSizeFromNode();
    void watchPicture();
    QSizeF contentSize(qreal lineWidth) const;
    void updateSpinner();

    node_editing::PendingMediaUpload builderCopy_;
    node_editing::PendingMediaUpload shown_;
    bool inStore_ = false;
    rich_text::EmbedContext context_;
    PendingMediaRemoval onRemove_;
    ImageActionServices services_;
    std::optional<double> width_;
    std::optional<double> height_;
    std::shared_ptr<detail::DecodedImage> picture_;
    std::shared_ptr<const std::function<void()>> waiting_;
    // The last picture shown, kept while new bytes decode.
    QImage frame_;
    struct Watch;
    std::unique_ptr<Watch> watch_;
    std::unique_ptr<QTimer> spin_;
};

// The video's menu: "复制" copies the file name; "删除", in an editable document, removes the
// embed without asking.
QCoro::Task<void> showPendingVideoMenu(QPointer<QWidget> context, QString fileName, bool readOnly,
                                       std::function<void()> onRemove);

}  // namespace rich_content
