/*
 * Builds the messages of the sync and media upload failures and hands them, with any cause and
 * stack trace, to the base exceptions. The balance failures name the points needed when that
 * number is known, and the pending media failure picks its text from its reason. The two sync
 * failures at the end are plain runtime errors whose text is stored as UTF-8.
 */
#include "shared/authoring/model/edit_mindmap_exceptions.h"

namespace authoring {

// The amount appears only from 1 up: 5 puts "5" in the text, while 0 or less gives a request to
// top up instead.
MediaUploadInsufficientBalance::MediaUploadInsufficientBalance(int requiredPoints,
                                                               std::exception_ptr cause,
                                                               std::optional<QString> stackTrace)
    : InsufficientBalanceException(
          requiredPoints, QStringLiteral("余额不足，无法完成媒体上传"),
          requiredPoints >= 1 ? QStringLiteral("媒体上传余额不足，需要 %1 积分").arg(requiredPoints)
                              : QStringLiteral("媒体上传余额不足，请充值后重试"),
          std::move(cause), std::move(stackTrace)) {}

MindmapSyncInsufficientBalance::MindmapSyncInsufficientBalance(int requiredPoints,
                                                               std::exception_ptr cause,
                                                               std::optional<QString> stackTrace)
    : InsufficientBalanceException(
          requiredPoints, QStringLiteral("余额不足，同步已中断"),
          requiredPoints >= 1
              ? QStringLiteral("余额不足（需 %1 积分），同步已中断").arg(requiredPoints)
              : QStringLiteral("余额不足，同步已中断"),
          std::move(cause), std::move(stackTrace)) {}

namespace {

// A free function because the text is needed for the base class, before reason_ is initialised. A
// new reason needs its own case, or it falls through to the upload address text below.
QString pendingMediaText(PendingMediaException::Reason reason) {
    switch (reason) {
    case PendingMediaException::Reason::uploadUrlUnavailable:
        return QStringLiteral("获取上传地址失败");
    case PendingMediaException::Reason::confirmationFailed:
        return QStringLiteral("上传确认失败");
    case PendingMediaException::Reason::localFileMissing:
        return QStringLiteral("本地文件不存在或已被清理");
    }
    return QStringLiteral("获取上传地址失败");
}

}  // namespace

PendingMediaException::PendingMediaException(Reason reason, std::exception_ptr cause,
                                             std::optional<QString> stackTrace)
    : MediaException(pendingMediaText(reason), pendingMediaText(reason), std::move(cause),
                     std::move(stackTrace))
    , reason_(reason) {}

MindmapSyncStaleSnapshot::MindmapSyncStaleSnapshot(std::int64_t serverVersion)
    : std::runtime_error(
          QStringLiteral("本地快照已过期（服务端版本: %1）").arg(serverVersion).toStdString())
    , serverVersion_(serverVersion) {}

MindmapSyncInvalidTagFormat::MindmapSyncInvalidTagFormat()
    : std::runtime_error(QStringLiteral("检测到标签格式不合法，请使用“维度:值”").toStdString()) {}

// Built on the first call, which C++ makes thread-safe for a local static, and kept until the
// program ends.
const MindmapSyncInvalidTagFormat &MindmapSyncInvalidTagFormat::instance() {
    static const MindmapSyncInvalidTagFormat shared;
    return shared;
}

}  // namespace authoring
