/*
 * Locates one image embed in an editor's document and acts on it. The constructor keeps the
 * embed's type, data and style as text, because the node may later leave the document. Removing
 * and resizing take the toast anchor, resolve the offset and then change the document through the
 * controller, in that order. Saving and copying await the image's bytes, with a failed load ending
 * like an empty one, and report the outcome as a toast. The coroutines touch members after they
 * resume, so the coordinator must still exist then.
 */
#include "shared/rich_content/image_embed_action_coordinator.h"

#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/json_text.h"
#include "services/core/app_log.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/image_action_dialogs.h"
#include "shared/rich_content/image_size_style.h"
#include "shared/rich_content/image_zoom_page.h"
#include "widgets/shared/app_controls.h"

#include <QUrl>

#include <chrono>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

namespace rich_content {

namespace {

const QString unresolvedText = QStringLiteral("无法定位要操作的媒体");

// An embed's data "written as text": a text as it is, anything else as compact JSON.
std::string dataText(const delta::Json &data) {
    return data.is_string() ? data.get<std::string>() : rich_text::compactJson(data);
}

// Missing attributes, a missing style and a style that is not a string all read as empty, the same
// value tryResetAdaptiveSize leaves in style_.
QString embedStyleOf(const delta::Json &attributes) {
    if (!attributes.is_object())
        return {};
    const auto style = attributes.find("style");
    return style != attributes.end() && style->is_string()
               ? rich_text::jsonText(style->get<std::string>())
               : QString();
}

qint64 millisecondsSinceEpoch(const async::Clock &clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
        .count();
}

QString fallbackImageName(const async::Clock &clock) {
    return QStringLiteral("IMG_") + QString::number(millisecondsSinceEpoch(clock));
}

QString errorText(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

// A loader's failure counts as no bytes.
QCoro::Task<std::optional<QByteArray>> loadOrNone(ImageBytesLoader loadBytes) {
    if (!loadBytes)
        co_return std::nullopt;
    try {
        // The loader is this coroutine's own parameter, so a lambda and its captures stay alive
        // while the task it returned runs. Awaiting inside the try also catches what the loader
        // throws after it has suspended.
        co_return co_await loadBytes();
    } catch (const std::exception &error) {
        app::logLine(QStringLiteral("[image_actions] loading the image bytes failed: ") +
                     errorText(error));
    }
    co_return std::nullopt;
}

}  // namespace

// controller_ and editor_ are read from context_, since the parameter has been moved from by then;
// context_ must therefore stay declared before them.
ImageEmbedActionCoordinator::ImageEmbedActionCoordinator(
    QPointer<QWidget> view, rich_text::EmbedContext context, bool readOnly,
    std::function<void()> onRemoved, QString removedFeedback, ImageActionServices services)
    : view_(std::move(view))
    , context_(std::move(context))
    , controller_(context_.controller)
    , editor_(context_.editor)
    , readOnly_(readOnly)
    , onRemoved_(std::move(onRemoved))
    , removedFeedback_(std::move(removedFeedback))
    , services_(std::move(services)) {
    if (!services_.clock)
        services_.clock = &async::Clock::system();
    // For another kind of editor widget mirror_ stays null; liveNode then gives none, and removing
    // or resizing reports the embed as not found.
    if (auto *editor = qobject_cast<rich_text::Editor *>(context_.editor))
        mirror_ = &editor->mirror();
    // A removed node reads empty: what the embed was is kept for finding its equivalents.
    if (context_.node) {
        targetType_ = context_.node->value().type;
        targetData_ = dataText(context_.node->value().data);
        style_ = embedStyleOf(context_.node->attributes());
    }
}

// context_.node is a plain pointer and cannot show that its node is gone. mirror_ turns null when
// the mirror is destroyed, so it is tested in the node's place.
const rich_text::EmbedNode *ImageEmbedActionCoordinator::liveNode() const {
    // The mirror owns the nodes; they go with it.
    return mirror_ ? context_.node : nullptr;
}

// ---- Locating the embed

bool ImageEmbedActionCoordinator::opMatchesTargetEmbed(const delta::Json &insert) const {
    // For type image and data a.png, both {"image":"a.png"} and a custom entry whose text is
    // {"image":"a.png"} match; a map with a second entry does not.
    if (!insert.is_object() || insert.size() != 1)
        return false;
    if (const auto direct = insert.find(targetType_);
        direct != insert.end() && dataText(*direct) == targetData_)
        return true;
    const auto custom = insert.find("custom");
    if (custom == insert.end() || !custom->is_string())
        return false;
    const std::optional<delta::Json> inner = rich_text::parseJson(custom->get<std::string>());
    if (!inner || !inner->is_object() || inner->size() != 1)
        return false;
    const auto value = inner->find(targetType_);
    return value != inner->end() && dataText(*value) == targetData_;
}

std::optional<qsizetype> ImageEmbedActionCoordinator::resolveEmbedOffset() const {
    const rich_text::EmbedNode *node = liveNode();
    if (!controller_ || !node)
        return std::nullopt;
    const qsizetype cached = node->offset();
    // The range is checked before embedAt is asked, and the pointer comparison tells our node from
    // an equal image that now stands at that offset.
    if (cached >= 0 && cached < controller_->length() && mirror_->embedAt(cached) == node)
        return cached;
    std::optional<qsizetype> identical;
    std::vector<qsizetype> candidates;
    controller_->document().eachInsert([&](const delta::Op &op, qsizetype offset) {
        if (!op.isEmbed() || !opMatchesTargetEmbed(op.embed.get()))
            return true;
        // Identity wins over equality even after other matches were collected: with equal images
        // at 3 and 9 and our node at 9, 3 becomes a candidate and 9 is returned.
        if (mirror_->embedAt(offset) == node) {
            identical = offset;
            return false;
        }
        candidates.push_back(offset);
        return true;
    });
    if (identical)
        return identical;
    // Several equal images and none of them ours: acting on a guess could hit the wrong one.
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

// Works from the type and data kept by the constructor, so it still answers after our own node has
// been removed.
bool ImageEmbedActionCoordinator::hasRemainingEquivalentEmbed() const {
    if (!controller_)
        return false;
    bool found = false;
    controller_->document().eachInsert([&](const delta::Op &op, qsizetype) {
        found = op.isEmbed() && opMatchesTargetEmbed(op.embed.get());
        return !found;
    });
    return found;
}

// ---- Feedback

QPointer<QWidget> ImageEmbedActionCoordinator::feedbackAnchor() const {
    // The view decides whether feedback appears, the editor where: once the view is gone, the
    // empty anchor silences showFeedbackAt.
    if (!view_)
        return {};
    // The editor holds the view, sits in the same toast area and outlives the view.
    return editor_ ? editor_ : view_;
}

void ImageEmbedActionCoordinator::showFeedbackAt(const QPointer<QWidget> &anchor,
                                                 const QString &text) {
    if (!anchor)
        return;
    if (!app::showThemedToast(anchor, text))
        app::showPlainToast(anchor, text);
}

void ImageEmbedActionCoordinator::showFeedback(const QString &text) {
    showFeedbackAt(feedbackAnchor(), text);
}

// Acts only once view_ has been destroyed. Without it the first applied size could leave
// feedbackAnchor empty, and later failures of the same open dialog would go unreported.
void ImageEmbedActionCoordinator::followRebuiltView() {
    const rich_text::EmbedNode *node = liveNode();
    if (view_ || !node || node->offset() < 0)
        return;
    if (rich_text::EmbedView *rebuilt = mirror_->viewOf(node))
        view_ = rebuilt->widget();
}

// ---- Document changes

void ImageEmbedActionCoordinator::removeEmbed() {
    if (readOnly_)
        return;
    const QPointer<QWidget> anchor = feedbackAnchor();
    const std::optional<qsizetype> offset = resolveEmbedOffset();
    if (!offset) {
        showFeedbackAt(anchor, unresolvedText);
        return;
    }
    // The embed fills one position, and the caret ends where it stood. A refused replacement ends
    // here: the stored media stays and no toast claims a removal. With two equal images, removing
    // one shows the toast but does not call onRemoved_; removing the second calls it.
    if (!controller_->replace(*offset, 1, delta::Delta(),
                              rich_text::TextSelection::collapsed(*offset)))
        return;
    // Equal images share their stored media: it goes only with the last of them.
    if (!hasRemainingEquivalentEmbed() && onRemoved_)
        onRemoved_();
    showFeedbackAt(anchor, removedFeedback_);
}

// The resize dialog calls this through applySize at each slider move, so a drag formats the
// document repeatedly and the offset is looked up each time.
bool ImageEmbedActionCoordinator::tryApplySize(double width, double height) {
    if (readOnly_)
        return false;
    const QPointer<QWidget> anchor = feedbackAnchor();
    const std::optional<qsizetype> offset = resolveEmbedOffset();
    if (!offset) {
        showFeedbackAt(anchor, unresolvedText);
        return false;
    }
    // The node takes the attribute from the change, as the document and its history do.
    const QString style = buildFixedSizeStyle(width, height);
    controller_->format(*offset, 1, delta::Json{{"style", style.toStdString()}});
    // copyImageBytes falls back on this value when the node can no longer be read.
    style_ = style;
    followRebuiltView();
    return true;
}

bool ImageEmbedActionCoordinator::tryResetAdaptiveSize() {
    if (readOnly_)
        return false;
    const QPointer<QWidget> anchor = feedbackAnchor();
    const std::optional<qsizetype> offset = resolveEmbedOffset();
    if (!offset) {
        showFeedbackAt(anchor, unresolvedText);
        return false;
    }
    // In a delta a null attribute value takes the attribute away, so the embed no longer carries a
    // style.
    controller_->format(*offset, 1, delta::Json{{"style", nullptr}});
    style_.clear();
    followRebuiltView();
    return true;
}

QCoro::Task<void> ImageEmbedActionCoordinator::resize(std::optional<double> currentWidth,
                                                      std::optional<double> currentHeight) {
    QWidget *context = view_ ? view_.data() : editor_.data();
    if (readOnly_ || !context)
        co_return;
    const auto reset = [this] { resetAdaptiveSize(); };
    const auto apply = [this](double width, double height) { applySize(width, height); };
    co_await showQuillImageResizeDialog(context, currentWidth, currentHeight, reset, apply,
                                        services_.screenSize);
}

// ---- Bytes

QCoro::Task<void> ImageEmbedActionCoordinator::saveImageBytes(ImageBytesLoader loadBytes,
                                                              QString suggestedFileName) {
    const std::optional<QByteArray> bytes = co_await loadOrNone(std::move(loadBytes));
    if (!bytes || bytes->isEmpty()) {
        showFeedback(QStringLiteral("图片数据不可用"));
        co_return;
    }
    // photo.jpg gives the base photo and the extension jpg, photo gives photo and png, and a blank
    // name gives IMG_ with the milliseconds and png.
    const QString extension =
        extractFileExtension(suggestedFileName).value_or(QStringLiteral("png"));
    const QString baseName = extractFileNameWithoutExtension(suggestedFileName)
                                 .value_or(fallbackImageName(*services_.clock));
    // A desktop saves through a save dialog; it has no photo gallery to save to.
    app::FileSaveResult result = app::FileSaveCancelled{};
    try {
        QWidget *parent = view_ ? view_.data() : editor_.data();
        result = co_await services_.fileSaver.saveImageFile(*bytes, baseName, extension, parent);
    } catch (const std::exception &error) {
        result = app::FileSaveError{errorText(error)};
    }
    if (std::holds_alternative<app::FileSavedExternal>(result))
        showFeedback(QStringLiteral("已保存图片"));
    else if (const auto *failed = std::get_if<app::FileSaveError>(&result))
        showFeedback(QStringLiteral("保存失败: ") + failed->error);
    // Cancelled: the user chose not to save; there is nothing to tell.
}

QCoro::Task<void>
ImageEmbedActionCoordinator::copyImageBytes(ImageBytesLoader loadBytes,
                                            std::optional<QString> copiedImageUrl,
                                            std::optional<QString> onUnavailableCopyText) {
    rich_text::Clipboard &clipboard = rich_text::clipboard();
    // This runs before the first co_await, so the controller is given the image even if the bytes
    // never arrive. style_ is refreshed from a node still in the document; otherwise the last
    // known style is used.
    if (copiedImageUrl) {
        if (const rich_text::EmbedNode *node = liveNode(); node && node->offset() >= 0)
            style_ = embedStyleOf(node->attributes());
        if (controller_)
            controller_->setCopiedImage(rich_text::CopiedImage{*copiedImageUrl, style_});
        // The editor's paste takes the remembered image only while the clipboard holds no
        // newer text of another program.
        clipboard.setText(QString());
    }
    const QString fallback = onUnavailableCopyText.value_or(QString());
    const auto copyFallbackOr = [&](const QString &failure) {
        if (fallback.isEmpty()) {
            showFeedback(failure);
            return;
        }
        rich_text::clipboard().setText(fallback);
        showFeedback(QStringLiteral("已复制文件名"));
    };
    if (!co_await isImageCopyToClipboardSupported()) {
        copyFallbackOr(QStringLiteral("当前运行环境不支持复制图片"));
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await loadOrNone(std::move(loadBytes));
    if (!bytes || bytes->isEmpty()) {
        copyFallbackOr(QStringLiteral("复制失败：图片数据不可用"));
        co_return;
    }
    QString failure;
    try {
        co_await copyImageToClipboard(*bytes);
    } catch (const std::exception &error) {
        failure = errorText(error);
        // An empty failure means success below, so an exception without a message needs some text.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (failure.isEmpty()) {
        showFeedback(QStringLiteral("已复制图片"));
        co_return;
    }
    // Logged here because copyFallbackOr hides the cause when there is a fallback text.
    app::logLine(QStringLiteral("⚠️ copyImageToClipboard failed: ") + failure);
    copyFallbackOr(QStringLiteral("复制失败: ") + failure);
}

// ---- Zoom

QCoro::Task<void> ImageEmbedActionCoordinator::zoomWithImageProvider(ImageSource source) {
    QWidget *context = view_ ? view_.data() : editor_.data();
    if (!context)
        co_return;
    co_await showEmbedImageZoomPage(context, std::move(source));
}

// ---- File names

std::optional<QString> extractFileNameWithoutExtension(const QString &name) {
    // a.tar.gz gives a.tar and photo. gives photo, while .png stays whole because its dot comes
    // first.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? trimmed.left(dot) : trimmed;
}

// a.tar.gz gives gz; photo., .png, a name without a dot and a blank one give none.
std::optional<QString> extractFileExtension(const QString &name) {
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < trimmed.size() - 1)
        return trimmed.mid(dot + 1);
    return std::nullopt;
}

QString suggestedImageFileName(const QString &source, const async::Clock &clock) {
    const QUrl url(source, QUrl::TolerantMode);
    if (url.isValid()) {
        // Split before decoding: an escaped "/" belongs to its segment.
        const QString path = url.path(QUrl::FullyEncoded);
        // The path /a/my%20cat.png gives my cat.png, and /a/b%2Fc.png gives b/c.png. Without a
        // slash lastIndexOf returns -1, so the whole path is taken; a path ending in a slash
        // leaves nothing and falls through.
        const QString last =
            QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
        if (!last.isEmpty())
            return last;
    }
    return fallbackImageName(clock);
}

}  // namespace rich_content
