/*
 * Leads one image or video from the file picker to a prepared medium, or to a cancelled,
 * unsupported or error result. pickAndPreparePendingMedia is a coroutine that runs its steps in a
 * fixed order: pick, refuse an oversized video, offer compression, check the limit, confirm the
 * cost. Limit and fee are judged on the bytes left after compression, so those checks must stay
 * behind it. The builders then turn the prepared medium into an upload and its list entry, joined
 * by the embed id.
 */
#include "shared/rich_content/pending_media/media_intake.h"

#include "protocol/features/storage/storage.h"
#include "shared/rich_content/pending_media/media_intake_dialogs.h"

#include <QUuid>

namespace rich_content {
namespace {

// An exact match on two types; other images skip compression and go on to the limit and fee checks
// with their original bytes.
bool supportsCompression(const QString &mimeType) {
    const QString type = mimeType.toLower();
    return type == QStringLiteral("image/jpeg") || type == QStringLiteral("image/png");
}

// Shows the refusal while the view is there; the intake ends cancelled either way.
QCoro::Task<MediaPrepareResult> blocked(QPointer<QWidget> context, std::int64_t size) {
    if (context)
        co_await showUploadBlockedDialog(size, context);
    co_return MediaPrepareCancelled{};
}

}  // namespace

// Two calls for the same medium give two uploads with different ids, so the id must be taken from
// the returned upload and not from a second call.
node_editing::PendingMediaUpload pendingUploadOf(const PreparedPendingMedia &media) {
    node_editing::PendingMediaUpload upload;
    upload.embedId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    upload.kind = media.kind;
    upload.mimeType = media.mimeType;
    upload.fileName = media.fileName;
    upload.bytes = media.bytes;
    upload.localPath = media.localPath;
    upload.status = node_editing::PendingMediaStatus::awaitingSync;
    return upload;
}

std::shared_ptr<protocol::CosIndex> pendingCosIndexOf(const QString &embedId,
                                                      node_editing::PendingMediaKind kind) {
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = embedId;
    item->contentType = kind == node_editing::PendingMediaKind::video ? QStringLiteral("video")
                                                                      : QStringLiteral("image");
    return item;
}

// Tiers are in units of 1,048,576 bytes: 5,242,880 bytes is exactly 5 and costs 1 point, one byte
// more costs 3. Sizes over the upload limit are not rejected here; they get the top fee of 20.
int mediaUploadFeePoints(std::int64_t size) {
    const double mebibytes = double(size) / 1'048'576.0;
    if (mebibytes <= 1)
        return 0;
    if (mebibytes <= 5)
        return 1;
    if (mebibytes <= 20)
        return 3;
    if (mebibytes <= 50)
        return 8;
    if (mebibytes <= 100)
        return 15;
    return 20;
}

QString formatFeeLabel(int points) {
    return points > 0 ? QString::number(points) + QStringLiteral(" 积分") : QStringLiteral("免费");
}

// The unit is chosen before rounding, so 1,048,575 bytes reads "1024.00KB" and not "1.00MB".
QString formatBytes(std::int64_t bytes) {
    if (bytes >= 1'048'576)
        return QString::number(double(bytes) / 1'048'576.0, 'f', 2) + QStringLiteral("MB");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    return QString::number(double(bytes) / 1024.0, 'f', 2) + QStringLiteral("KB");
}

// The view can be destroyed during any co_await, so the context is a QPointer that is tested again
// after each wait before it is used. The picker is taken by value and lives in the coroutine's
// frame.
QCoro::Task<MediaPrepareResult> pickAndPreparePendingMedia(QPointer<QWidget> context, bool isVideo,
                                                           app::AppMediaPicker picker) {
    // A video over the limit is refused by its size alone, unread.
    const app::MediaPickResult pickedResult =
        co_await picker.pickMedia(isVideo, context, mediaUploadLimitBytes);
    if (std::holds_alternative<app::MediaPickCancelled>(pickedResult))
        co_return MediaPrepareCancelled{};
    if (std::holds_alternative<app::MediaPickUnsupported>(pickedResult))
        co_return MediaPrepareUnsupported{};
    if (const auto *error = std::get_if<app::MediaPickError>(&pickedResult))
        co_return MediaPrepareError{error->error};
    const app::MediaPicked picked = std::get<app::MediaPicked>(pickedResult);

    // Uses the picker's reported size: a video refused by size arrives unread, so its bytes would
    // not show how large it is.
    if (isVideo && picked.size > mediaUploadLimitBytes) {
        MediaPrepareResult result = co_await blocked(context, picked.size);
        co_return result;
    }

    QByteArray bytes = picked.bytes;
    if (!isVideo && supportsCompression(picked.contentType) &&
        bytes.size() > mediaCompressionThresholdBytes) {
        if (!context)
            co_return MediaPrepareCancelled{};
        const std::optional<QByteArray> chosen =
            co_await showImageCompressDialog(picked.contentType, context, picked.name, bytes);
        // None means the author backed out. Keeping the original is a choice too and returns its
        // bytes.
        if (!chosen)
            co_return MediaPrepareCancelled{};
        bytes = *chosen;
    }

    // Measured afresh, since the bytes may now be a smaller variant. An image above the limit can
    // therefore still pass once compressed, while one that was offered no compression is refused
    // here.
    const std::int64_t size = bytes.size();
    if (size > mediaUploadLimitBytes) {
        MediaPrepareResult result = co_await blocked(context, size);
        co_return result;
    }
    const int fee = mediaUploadFeePoints(size);

    // The warning counts as the fee's confirmation.
    if (isVideo && size > largeVideoThresholdBytes) {
        if (!context || !co_await showLargeVideoWarningDialog(size, context, fee))
            co_return MediaPrepareCancelled{};
    } else if (fee > 0) {
        if (!context || !co_await showUploadFeeConfirmDialog(size, context, fee))
            co_return MediaPrepareCancelled{};
    }

    PreparedPendingMedia media;
    media.kind =
        isVideo ? node_editing::PendingMediaKind::video : node_editing::PendingMediaKind::image;
    media.bytes = bytes;
    // Stays true after compression: only JPEG and PNG get that far, and each is re-encoded in its
    // own format.
    media.mimeType = picked.contentType;
    media.fileName = picked.name;
    if (!picked.path.isEmpty())
        media.localPath = picked.path;
    co_return MediaPrepared{media};
}

}  // namespace rich_content
