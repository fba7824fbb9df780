#pragma once

// The dialogs of the media intake: the compression choice, the upload refusal, the large-video
// warning, the fee confirmation, and the hints and fee table they open. Each opens over the
// context's window and counts a dismissal as a refusal.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace rich_content {

QCoro::Task<void> showUploadBlockedDialog(std::int64_t size, QPointer<QWidget> context);
// True only for "继续上传".
QCoro::Task<bool> showLargeVideoWarningDialog(std::int64_t size, QPointer<QWidget> context,
                                              int fee);
// True only for "确认上传".
QCoro::Task<bool> showUploadFeeConfirmDialog(std::int64_t size, QPointer<QWidget> context, int fee);
// The chosen variant's bytes; none when the author cancels. The variants are made before the
// dialog opens.
QCoro::Task<std::optional<QByteArray>> showImageCompressDialog(QString mimeType,
                                                               QPointer<QWidget> context,
                                                               QString fileName, QByteArray bytes);

namespace detail {
QCoro::Task<void> showCompressHint(QPointer<QWidget> context);
QCoro::Task<void> showVideoCompressHint(QPointer<QWidget> context);
QCoro::Task<void> showMediaFeeStandardDialog(QPointer<QWidget> context);
}  // namespace detail

}  // namespace rich_content
