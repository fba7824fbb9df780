/*
 * Shows media uploads as block embeds in a rich text document and keeps them in step with the
 * store of pending uploads. insertPendingMediaEmbed() writes an embed keyed by the upload's id,
 * and a builder with the same key makes the view for it. The view starts from the builder's copy
 * of the upload, then follows the store entry once the editor's state container can be found. A
 * change there may decode a new picture, starts or stops the spinner, and ends in a relayout or a
 * repaint. Measuring and painting both go through content() and contentSize(), so they agree on
 * what is shown. A tap opens a menu whose removal action reports the embed id to the callback
 * given to the builder.
 */
#include "shared/rich_content/pending_media/pending_media_embed.h"

#include "lib/rich_text/block_embed.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/state/state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/pressable.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/image_action_dialogs.h"
#include "shared/rich_content/image_embed_actions.h"
#include "shared/rich_content/image_embed_view.h"
#include "shared/rich_content/image_size_style.h"
#include "shared/rich_content/media_embed_builders.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace rich_content {
namespace {

using node_editing::PendingMediaKind;
using node_editing::PendingMediaStatus;
using node_editing::PendingMediaUpload;

const QString removedFeedback = QStringLiteral("已移除待同步媒体");
const QString copiedFileName = QStringLiteral("已复制文件名");
const QString loadFailedPrefix = QStringLiteral("图片加载失败: ");
// What a picture takes before its size is known, and a failure box without a given size.
constexpr qreal defaultImageWidth = 240;
constexpr qreal defaultImageHeight = 160;
constexpr qreal cardMaxWidth = 320;
constexpr qreal cardHeight = 52;
constexpr qreal badgeInset = 4;

// A kind other than video counts as an image, the same split insertPendingMediaEmbed() makes for
// the stored type.
QString kindName(PendingMediaKind kind) {
    return kind == PendingMediaKind::video ? QStringLiteral("video") : QStringLiteral("image");
}

// Takes the font by value, so the font in the view's context keeps its own size.
QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// ---- Writing the embed

void insertPendingMediaEmbed(rich_text::Controller &controller, const QString &embedId,
                             PendingMediaKind kind) {
    // The last character stays behind the embed, so the furthest insert position is length - 1.
    // With a length of 10, last is 9, and a selection from 4 to 10 becomes index 4 and length 5
    // instead of 6. For a length of 0 the max keeps the position at 0.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    const rich_text::TextSelection selection = controller.selection();
    qsizetype index = last;
    qsizetype length = 0;
    // A negative end means there is no selection: nothing is replaced and the embed goes in at
    // last.
    if (selection.base >= 0 && selection.extent >= 0) {
        index = std::clamp<qsizetype>(selection.start(), 0, last);
        length = std::clamp<qsizetype>(selection.end() - selection.start(), 0, last - index);
    }
    // The data is nested as text twice. The inner object is dumped to a string and stored under
    // the embed id, then that envelope is dumped again and stored under "custom". The id used here
    // must equal the builder's key_, which is made from the same embedId, or the embed and its
    // builder would not match.
    delta::Json data = delta::Json::object();
    data["type"] = kind == PendingMediaKind::video ? "video" : "image";
    delta::Json envelope = delta::Json::object();
    envelope[embedId.toStdString()] = data.dump();
    delta::Json embed = delta::Json::object();
    embed["custom"] = envelope.dump();
    rich_text::insertBlockEmbed(controller, index, length, embed,
                                rich_text::CaretPlacement::afterEmbed,
                                rich_text::ChangeOrigin::program);
}

// ---- Builders

PendingMediaEmbedBuilder::PendingMediaEmbedBuilder(PendingMediaUpload upload,
                                                   PendingMediaRemoval onRemove,
                                                   ImageActionServices services)
    : upload_(std::move(upload))
    , key_(upload_.embedId.toStdString())
    , onRemove_(std::move(onRemove))
    , services_(std::move(services)) {}

// The embed's own value is ignored: the kind comes from the upload this builder was made for.
QString PendingMediaEmbedBuilder::toPlainText(const rich_text::EmbedValue &) const {
    return QStringLiteral("[pending_media:") + kindName(upload_.kind) + QStringLiteral("]");
}

std::unique_ptr<rich_text::EmbedView>
PendingMediaEmbedBuilder::build(const rich_text::EmbedContext &context) const {
    // The upload, callback and services are copied out of the builder, so an upload that occurs
    // twice in the document gets two views with their own state.
    return std::make_unique<PendingMediaEmbedView>(upload_, context, onRemove_, services_);
}

rich_text::EmbedBuilders pendingMediaEmbedBuilders(const QList<PendingMediaUpload> &uploads,
                                                   PendingMediaRemoval onRemove,
                                                   ImageActionServices services) {
    rich_text::EmbedBuilders builders;
    builders.reserve(std::size_t(uploads.size()));
    // The callback and the services are copied on every turn, not moved, because the next upload's
    // builder needs them too.
    for (const PendingMediaUpload &upload : uploads)
        builders.push_back(std::make_shared<PendingMediaEmbedBuilder>(upload, onRemove, services));
    return builders;
}

// ---- The badge

namespace detail {

// Failed is tested first and takes the error colours; waiting and uploading share the primary ones
// and differ in the mark alone.
void paintPendingBadge(QPainter &painter, const QRectF &box, PendingMediaStatus status,
                       const ui::Theme &theme) {
    const bool failed = status == PendingMediaStatus::failed;
    const QColor ground = failed ? theme.destructive : theme.primary;
    const QColor mark = failed ? theme.destructiveForeground : theme.primaryForeground;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A thin ring of the card colour keeps the badge apart from any picture under it.
    painter.setPen(QPen(theme.card, 1.5));
    painter.setBrush(ground);
    painter.drawEllipse(box);
    painter.restore();
    // A badge of 22 leaves a square of 14 for the icon. The spinner is drawn one further in on
    // each side, so it gets 12.
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    if (status == PendingMediaStatus::uploading)
        paintSpinner(painter, inner.adjusted(1, 1, -1, -1), 2, mark);
    else
        ui::paintIcon(painter, failed ? ui::IconKind::alertCircle : ui::IconKind::cloudUpload,
                      inner, mark);
}

}  // namespace detail

// ---- The view

struct PendingMediaEmbedView::Watch {
    // Members are destroyed in reverse order, so the subscription ends while the container is
    // still held here.
    std::shared_ptr<state::Container> container;
    state::Subscription subscription;
};

// shown_ is copied from builderCopy_, which is declared before it and so is ready by then.
// builderCopy_ is not changed afterwards and supplies the embed id for store lookups. The store is
// asked before the picture is loaded and the spinner set, so both start from the store's entry
// when there is one.
PendingMediaEmbedView::PendingMediaEmbedView(PendingMediaUpload upload,
                                             rich_text::EmbedContext context,
                                             PendingMediaRemoval onRemove,
                                             ImageActionServices services)
    : builderCopy_(std::move(upload))
    , shown_(builderCopy_)
    , context_(std::move(context))
    , onRemove_(std::move(onRemove))
    , services_(std::move(services)) {
    syncSizeFromNode();
    startWatching();
    watchPicture();
    updateSpinner();
}

// Defined here because the header only declares Watch and QTimer, and unique_ptr needs the
// complete types to delete them.
PendingMediaEmbedView::~PendingMediaEmbedView() = default;

// Runs from the constructor, size() and paint() until it succeeds. After that watch_ is set and
// further calls return at once, so there is one subscription per view.
void PendingMediaEmbedView::startWatching() {
    if (watch_ || !context_.editor)
        return;
    // The editor may build its views before it joins the window its container is attached to:
    // then this runs again when the view is first measured.
    std::shared_ptr<state::Container> container;
    try {
        container = state::Container::of(context_.editor);
    } catch (const state::StateError &) {
        // With no container found yet, watch_ stays empty and the next size() or paint() tries
        // again. Until then the view shows the builder's copy without a badge.
        return;
    }
    if (container->disposed())
        return;
    watch_ = std::make_unique<Watch>();
    watch_->container = container;
    // Only this upload's entry counts: another entry's change leaves the view as it is.
    watch_->subscription =
        container->listen(node_editing::pendingMediaProvider,
                          [this](const node_editing::PendingMediaMap *,
                                 const node_editing::PendingMediaMap &map) { follow(map); });
    // The entry as it stands now is taken over directly. Unlike follow(), this asks for no
    // relayout or repaint, since it can run in the middle of measuring or painting.
    const node_editing::PendingMediaMap &map = container->read(node_editing::pendingMediaProvider);
    if (const PendingMediaUpload *entry = map.find(builderCopy_.embedId)) {
        // A change of status or error alone does not need the picture decoded again.
        const bool newBytes =
            entry->bytes != shown_.bytes || entry->storedPath != shown_.storedPath;
        shown_ = *entry;
        inStore_ = true;
        if (newBytes)
            watchPicture();
        updateSpinner();
    }
}

// Handles a change of the whole upload map, but acts on this view's entry alone. When the entry
// disappears, next equals shown_ and only inStore_ differs: the picture is left alone, the spinner
// stops and a repaint removes the badge.
void PendingMediaEmbedView::follow(const node_editing::PendingMediaMap &map) {
    const PendingMediaUpload *entry = map.find(builderCopy_.embedId);
    const bool inStore = entry != nullptr;
    // Gone from the store: the last picture stays, the badge goes.
    const PendingMediaUpload next = entry ? *entry : shown_;
    if (inStore == inStore_ && next == shown_)
        return;
    // Copies of a QByteArray share one buffer until one is changed, so equal pointers settle the
    // question without comparing the contents of a large picture.
    const bool newBytes =
        (next.bytes.constData() != shown_.bytes.constData() && next.bytes != shown_.bytes) ||
        next.storedPath != shown_.storedPath;
    shown_ = next;
    inStore_ = inStore;
    if (newBytes)
        watchPicture();
    updateSpinner();
    // New bytes can change the picture's size, so the line must be measured again. Other changes
    // fit in the same box and need just a repaint, which also serves when no relayout callback is
    // set.
    if (newBytes && context_.relayout)
        context_.relayout();
    else if (context_.repaint)
        context_.repaint();
}

// The size comes from the document node, not the upload. It is read again on each measurement, so
// an edited style takes effect at the next layout; without a node the last known size stays.
void PendingMediaEmbedView::syncSizeFromNode() {
    if (!context_.node)
        return;
    const CssImageSize size = readCosImageSize(context_.node->attributes());
    if (size.width != width_ || size.height != height_) {
        width_ = size.width;
        height_ = size.height;
    }
}

// Chooses the picture for shown_. A video yields no bytes and so ends as a card, as does an image
// whose bytes can't be read.
void PendingMediaEmbedView::watchPicture() {
    // Bytes kept on disk since an earlier run are read when the picture is first shown.
    const QByteArray bytes = shown_.kind == PendingMediaKind::image
                                 ? node_editing::readUploadBytes(shown_).value_or(QByteArray())
                                 : QByteArray();
    // Without picture_, content() reports a card.
    if (bytes.isEmpty()) {
        picture_.reset();
        waiting_.reset();
        return;
    }
    // An image that finished decoding after the last call here has not been stored in frame_ yet.
    // Saving it before picture_ is replaced lets the old picture stay up while the new bytes
    // decode; otherwise the box would fall back to the placeholder size for that time.
    if (picture_ && picture_->state() == detail::DecodedImage::State::ready)
        frame_ = picture_->image();
    picture_ = detail::decodedImage(ImageSource::memory(bytes));
    // A picture that is ready at once goes straight into frame_. One still loading asks for a
    // relayout when done, because its real size may differ from the box measured in the meantime.
    if (picture_->state() == detail::DecodedImage::State::loading)
        waiting_ = picture_->whenLoaded([this] {
            if (context_.relayout)
                context_.relayout();
        });
    else if (picture_->state() == detail::DecodedImage::State::ready)
        frame_ = picture_->image();
}

// The timer exists only during an upload held by the store. One already running is kept, so
// repeated updates don't restart the animation.
void PendingMediaEmbedView::updateSpinner() {
    const bool spinning = inStore_ && shown_.status == PendingMediaStatus::uploading;
    if (!spinning)
        spin_.reset();
    else if (!spin_)
        spin_ = detail::spinTimer(context_);
}

PendingMediaEmbedView::Content PendingMediaEmbedView::content() const {
    if (!picture_)
        return Content::card;
    // If newer bytes fail to decode, the earlier frame is still shown as an image. The failure box
    // appears when there is no frame to fall back on.
    if (picture_->state() == detail::DecodedImage::State::failed && frame_.isNull())
        return Content::failedImage;
    return Content::image;
}

QString PendingMediaEmbedView::failure() const {
    return picture_ ? picture_->failure() : QString();
}

// Shared by size() and paint(), so the box painted is worked out the same way as the box measured.
QSizeF PendingMediaEmbedView::contentSize(qreal lineWidth) const {
    switch (content()) {
    case Content::card:
        return {std::min(cardMaxWidth, lineWidth), cardHeight};
    case Content::failedImage:
        // Without a given size the box is 240 by 80, half the placeholder's height. The line
        // limits the width but not a given height.
        return {std::min<qreal>(width_.value_or(defaultImageWidth), lineWidth),
                height_.value_or(defaultImageHeight / 2)};
    case Content::image:
        break;
    }
    const QImage &image =
        picture_->state() == detail::DecodedImage::State::ready ? picture_->image() : frame_;
    // Nothing is decoded yet, so the placeholder of 240 by 160 stands in for the picture's own
    // size, still subject to the document's width and height.
    if (image.isNull())
        return imageBoxSize(QSizeF(defaultImageWidth, defaultImageHeight), width_, height_,
                            lineWidth);
    // A given width and height make a box the picture is fitted into.
    if (width_ && height_)
        return {std::min<qreal>(*width_, lineWidth), *height_};
    return imageBoxSize(QSizeF(image.size()), width_, height_, lineWidth);
}

// The order matters: joining the store can replace the upload and its picture, and the node can
// change the given size, so both come before measuring.
QSizeF PendingMediaEmbedView::size(qreal lineWidth) {
    startWatching();
    syncSizeFromNode();
    return contentSize(lineWidth);
}

void PendingMediaEmbedView::paint(QPainter &painter, const QRectF &rect) {
    startWatching();
    const ui::Theme &theme = ui::themeOf(context_.editor);
    // A block embed gets the whole line; the content keeps its own size at the start of it.
    const QRectF box(rect.topLeft(), contentSize(rect.width()).boundedTo(rect.size()));
    switch (content()) {
    case Content::image: {
        const QImage &image =
            picture_->state() == detail::DecodedImage::State::ready ? picture_->image() : frame_;
        // While the first decode is running there is no image, and the box stays empty apart from
        // the badge.
        if (!image.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(containedImageRect(QSizeF(image.size()), box), image);
            painter.restore();
        }
        break;
    }
    case Content::failedImage:
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.muted);
        // Moving the edges in by half a pixel centres the 1 wide outline on whole pixels and keeps
        // it inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(theme.destructive);
        painter.setFont(sized(context_.font, 12));
        painter.drawText(box.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap,
                         loadFailedPrefix + failure());
        painter.restore();
        break;
    case Content::card: {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.muted);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const bool video = shown_.kind == PendingMediaKind::video;
        constexpr qreal icon = 24;
        ui::paintIcon(painter, video ? ui::IconKind::video : ui::IconKind::image,
                      QRectF(box.left() + 12, box.center().y() - icon / 2, icon, icon),
                      theme.mutedForeground);
        // The name starts 46 from the left (12 + 24 + 10) and leaves 34 free at the right (12 +
        // 22). A card of 320 gives it 240; at 80 or less the width is 0 rather than negative.
        const QFont font = sized(context_.font, 14);
        painter.setFont(font);
        painter.setPen(theme.foreground);
        // Reserve the badge's corner so the name never runs under it.
        const QRectF text(
            box.left() + 12 + icon + 10, box.top(),
            std::max<qreal>(0, box.width() - (12 + icon + 10) - 12 - detail::pendingBadgeDiameter),
            box.height());
        // Drawn as plain text, whatever the name holds.
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(shown_.fileName, Qt::ElideRight, text.width()));
        painter.restore();
        break;
    }
    }
    // Painted last so it lies over the content. On a card of 320 by 52 the badge starts at 294
    // across and 26 down.
    if (inStore_) {
        const qreal d = detail::pendingBadgeDiameter;
        detail::paintPendingBadge(
            painter, QRectF(box.right() - d - badgeInset, box.bottom() - d - badgeInset, d, d),
            shown_.status, theme);
    }
}

// An error kept in shown_ after the entry has left the store is not reported, in line with the
// missing badge.
QString PendingMediaEmbedView::toolTip() const {
    return inStore_ ? shown_.error.value_or(QString()) : QString();
}

void PendingMediaEmbedView::tap(const QPointF &) {
    openMenu();
}

// The removal callback and the embed id are copied into the closure instead of capturing this, so
// a removal doesn't depend on this view still existing when the menu is answered.
void PendingMediaEmbedView::openMenu() {
    const QString embedId = builderCopy_.embedId;
    const PendingMediaRemoval onRemove = onRemove_;
    auto removed = [onRemove, embedId] {
        if (onRemove)
            onRemove(embedId);
    };
    if (shown_.kind == PendingMediaKind::video) {
        // The closure passed to the menu shares ownership of the coordinator, which therefore
        // lives until the menu has been answered.
        auto coordinator = std::make_shared<ImageEmbedActionCoordinator>(
            QPointer<QWidget>(context_.editor), context_, context_.readOnly, removed,
            removedFeedback, services_);
        showPendingVideoMenu(context_.editor, shown_.fileName, context_.readOnly,
                             [coordinator] { coordinator->removeEmbed(); });
        return;
    }
    ImageActionTarget target;
    target.context = context_;
    target.view = context_.editor;
    target.onRemoved = removed;
    // Read once for both the loader and the zoomed picture, so they work on the same bytes even if
    // the entry changes while the menu is open.
    const QByteArray bytes = node_editing::readUploadBytes(shown_).value_or(QByteArray());
    target.loadBytes = [bytes]() -> QCoro::Task<std::optional<QByteArray>> {
        std::optional<QByteArray> copy = bytes;
        co_return copy;
    };
    target.onUnavailableCopyText = shown_.fileName;
    target.zoomSource = ImageSource::memory(bytes);
    target.suggestedFileNameFrom = shown_.fileName;
    target.currentWidth = width_;
    target.currentHeight = height_;
    target.removedFeedback = removedFeedback;
    openImageEmbedActions(std::move(target), services_);
}

// ---- The video menu

QCoro::Task<void> showPendingVideoMenu(QPointer<QWidget> context, QString fileName, bool readOnly,
                                       std::function<void()> onRemove) {
    // The parameters are taken by value because this coroutine outlives the call that started it.
    // A widget already gone means no menu.
    if (!context)
        co_return;
    enum Choice { copy = 1, remove = 2 };
    const auto build = [readOnly](QWidget *window) -> ui::Overlay * {
        auto *body = new QWidget;
        auto *rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        auto *dialog = new ui::Dialog(window, QStringLiteral("视频"), body);
        // The dialog has to exist before the rows, since a click closes it with the row's choice.
        // It is also the connection's context, so the connection ends with it.
        const auto entry = [rows, dialog](const QString &text, ui::IconKind icon, bool destructive,
                                          int choice) {
            ui::Pressable *row = detail::makeMenuEntry(text, icon, destructive);
            rows->addWidget(row);
            QObject::connect(row, &QAbstractButton::clicked, dialog,
                             [dialog, choice] { dialog->done(choice); });
        };
        entry(QStringLiteral("复制"), ui::IconKind::copy, false, copy);
        if (!readOnly)
            entry(QStringLiteral("删除"), ui::IconKind::trash, true, remove);
        return dialog;
    };
    const QVariant answer = co_await app::showAppDialog(context, build);
    // The dialog has closed by now: the action runs after it.
    if (answer == QVariant(int(copy))) {
        rich_text::clipboard().setText(fileName);
        // The widget may have been deleted while the menu was open, which clears the QPointer. The
        // name is copied even then; just the message is left out.
        if (context && !app::showThemedToast(context, copiedFileName))
            app::showPlainToast(context, copiedFileName);
    } else if (answer == QVariant(int(remove)) && !readOnly && onRemove) {
        onRemove();
    }
}

}  // namespace rich_content
