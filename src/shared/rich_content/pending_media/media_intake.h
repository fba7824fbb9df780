#pragma once

// The one step an image or a video passes before it becomes a pending upload: the picker, the
// upload limit, compressed variants of large JPEG and PNG images, the large-video warning and the
// confirmation of the upload fee. It registers nothing and writes nothing into a document.

#include "lib/state/state.h"
#include "services/node_editing/pending_media.h"
#include "widgets/platform/app_media_picker.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace protocol {
struct CosIndex;
}  // namespace protocol

namespace rich_content {

// A file of exactly this size may still be uploaded.
inline constexpr std::int64_t mediaUploadLimitBytes = 838'860'800;
// JPEG and PNG images larger than this are offered compressed variants.
inline constexpr std::int64_t mediaCompressionThresholdBytes = 1'048'576;
// Larger videos get the large-video warning.
inline constexpr std::int64_t largeVideoThresholdBytes = 20'971'520;
// From this fee on the dialogs add a warning line.
inline constexpr int highMediaFeePoints = 20;

struct PreparedPendingMedia {
    node_editing::PendingMediaKind kind = node_editing::PendingMediaKind::image;
    // Compressed when the author chose a compressed variant.
    QByteArray bytes;
    // The picker's, unchanged by compression.
    QString mimeType;
    QString fileName;
    std::optional<QString> localPath;
};

struct MediaPrepared {
    PreparedPendingMedia media;
};
// The author backed out, a dialog was refused, or the calling view is gone.
struct MediaPrepareCancelled {};
struct MediaPrepareUnsupported {};
struct MediaPrepareError {
    QString error;
};
using MediaPrepareResult =
    std::variant<MediaPrepared, MediaPrepareCancelled, MediaPrepareUnsupported, MediaPrepareError>;

// An upload of the prepared medium under a new random embed id (UUID version 4), waiting for
// the next sync; the caller says whose it is (node, spectrum, document, problem).
node_editing::PendingMediaUpload pendingUploadOf(const PreparedPendingMedia &media);
// The media list's entry for such an upload: keyed by its embed id, with no URL until it is
// uploaded.
std::shared_ptr<protocol::CosIndex> pendingCosIndexOf(const QString &embedId,
                                                      node_editing::PendingMediaKind kind);

// The points the server charges for uploading a file of this size; a bound belongs to the
// lower tier.
int mediaUploadFeePoints(std::int64_t size);
// "3 积分", or "免费" for none.
QString formatFeeLabel(int points);
// "1.00MB", "1.50KB", "1023B".
QString formatBytes(std::int64_t bytes);

// The picker of the editors' media insertion; tests drive its file dialog.
inline const state::Provider<app::AppMediaPicker>
    mediaPickerProvider("mediaPickerProvider", [](state::Ref &) { return app::AppMediaPicker(); });

// Every dialog step asks `context` anew and ends the intake cancelled once the view is gone.
QCoro::Task<MediaPrepareResult> pickAndPreparePendingMedia(QPointer<QWidget> context, bool isVideo,
                                                           app::AppMediaPicker picker = {});

}  // namespace rich_content
