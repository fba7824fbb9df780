/*
 * Sends pending media files to object storage one at a time and settles each with the server.
 * flushReadyUploads takes the list of ready items and passes those still ready to _uploadSingle,
 * which gets a signed URL, PUTs the bytes, requests a read URL and asks for confirmation. The
 * pending-media store carries the progress: an item is marked uploading before the first await,
 * then removed, marked failed, or made ready again when the balance is short. That last case is
 * thrown to the caller and ends the run.
 */
#include "shared/authoring/sync/deferred_media_uploader.h"

#include "protocol/client/client.h"
#include "protocol/client/http_request.h"
#include "protocol/features/storage/storage.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "shared/authoring/model/edit_mindmap_exceptions.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace authoring {

namespace {

using node_editing::PendingMediaStatus;
using node_editing::PendingMediaUpload;

// A storage PUT that failed; its text names no address.
class StorageUploadFailure : public std::runtime_error {
public:
    explicit StorageUploadFailure(const QString &text)
        : std::runtime_error(text.toStdString()) {}
};

QString itemErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const app::AppException &exception) {
        return exception.userMessage();
    } catch (...) {
        return app::errorText(error);
    }
}

}  // namespace

const state::Provider<DeferredMediaUploaderConfig>
    deferredMediaUploaderConfigProvider("deferredMediaUploaderConfigProvider",
                                        [](state::Ref &) { return DeferredMediaUploaderConfig{}; });

const state::Provider<std::shared_ptr<DeferredMediaUploader>>
    deferredMediaUploaderProvider("deferredMediaUploaderProvider", [](state::Ref &ref) {
        return std::make_shared<DeferredMediaUploader>(
            ref, ref.read(deferredMediaUploaderConfigProvider));
    });

DeferredMediaUploader::DeferredMediaUploader(state::Ref &ref, DeferredMediaUploaderConfig config)
    : ref_(ref)
    , config_(config)
    , network_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header just forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
DeferredMediaUploader::~DeferredMediaUploader() = default;

QCoro::Task<void> DeferredMediaUploader::flushReadyUploads() {
    const QList<PendingMediaUpload> ready =
        ref_.notifier(node_editing::pendingMediaProvider).readyForUpload();
    for (const PendingMediaUpload &item : ready) {
        // Two runs may overlap (a retry after a recharge): each item is paid for once.
        const PendingMediaUpload *current =
            ref_.read(node_editing::pendingMediaProvider).find(item.embedId);
        if (!current || current->status != PendingMediaStatus::readyToUpload)
            continue;
        // Passed by value: current points into the store, which may change while the upload
        // awaits.
        co_await _uploadSingle(*current);
    }
}

QByteArray DeferredMediaUploader::_resolveBytes(const PendingMediaUpload &upload) {
    if (std::optional<QByteArray> bytes = node_editing::readUploadBytes(upload))
        return *std::move(bytes);
    throw PendingMediaException(PendingMediaException::Reason::localFileMissing);
}

QCoro::Task<void> DeferredMediaUploader::put(QString url, QByteArray bytes, QString contentType) {
    QNetworkRequest request = protocol::httpRequest(QUrl(url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // 0 turns off Qt's own transfer timeout; the stall timer below decides instead.
    request.setTransferTimeout(0);
    // The coroutine resumes from the reply's finished signal, and Qt forbids deleting the reply
    // directly inside a slot of that signal, hence deleteLater.
    const auto deleteLater = [](QNetworkReply *finished) { finished->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(network_->put(request, bytes),
                                                                deleteLater);
    bool stalled = false;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    // abort() makes the reply finish, which wakes the co_await below; stalled then tells this case
    // from a network error.
    QObject::connect(&stallTimer, &QTimer::timeout, reply.get(), [&] {
        stalled = true;
        reply->abort();
    });
    // Progress in either direction restarts the full wait. With 60 s, an upload of ten minutes
    // passes if no gap between signals reaches 60 s; the limit is on silence, not on total time.
    const auto progressed = [&](qint64, qint64) { stallTimer.start(config_.stallTimeout); };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &stallTimer, progressed);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &stallTimer, progressed);
    // Started here as well, so that a connection that reports no progress at all still times out.
    stallTimer.start(config_.stallTimeout);

    co_await reply.get();

    if (stalled)
        throw StorageUploadFailure(
            QStringLiteral("上传超时：%1 秒内没有进展").arg(config_.stallTimeout.count() / 1000.0));
    // No status means that no HTTP response came; with one, 204 passes and 403 throws.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw StorageUploadFailure(
            QStringLiteral("上传失败：无法连接存储服务（网络错误 %1）").arg(int(reply->error())));
    if (status.toInt() < 200 || status.toInt() > 299)
        throw StorageUploadFailure(
            QStringLiteral("上传失败：存储服务返回 HTTP %1").arg(status.toInt()));
}

QCoro::Task<void> DeferredMediaUploader::_uploadSingle(PendingMediaUpload item) {
    // Content media is addressed by its problemContentId; without one the item is left untouched
    // in the store. Section media goes by nodeId.
    const bool section = item.isSectionMedia();
    if (!section && !item.problemContentId)
        co_return;
    auto &store = ref_.notifier(node_editing::pendingMediaProvider);
    const std::shared_ptr<protocol::Client> client = ref_.read(app::clientProvider);
    // No await lies between the ready check in flushReadyUploads and this line, so an overlapping
    // run finds the item already taken.
    store.markUploading(item.embedId);

    std::exception_ptr failure;
    try {
        std::optional<QString> uploadUrl;
        if (section)
            uploadUrl = co_await client->cos.putSectionContentSignedUrl(
                item.spectrumId, item.nodeId, item.embedId, item.mimeType);
        else
            uploadUrl = co_await client->cos.putSpectrumContentSignedUrl(
                item.spectrumId, *item.problemContentId, item.embedId, item.mimeType);
        if (!uploadUrl || uploadUrl->isEmpty())
            throw PendingMediaException(PendingMediaException::Reason::uploadUrlUnavailable);

        // The same array serves the PUT and the confirmation, so the confirmed size is the size
        // that was sent.
        const QByteArray bytes = _resolveBytes(item);
        co_await put(*uploadUrl, bytes, item.mimeType);

        // Asked for so that the object is readable at once; the URL itself is not kept.
        if (section)
            co_await client->cos.getSectionContentSignedUrl(item.spectrumId, item.nodeId,
                                                            item.embedId);
        else
            co_await client->cos.getSpectrumContentSignedUrl(item.spectrumId,
                                                             *item.problemContentId, item.embedId);

        std::shared_ptr<protocol::ConfirmUploadResult> confirmation;
        if (section)
            confirmation = co_await client->cos.confirmSectionUpload(item.spectrumId, item.nodeId,
                                                                     item.embedId, bytes.size());
        else
            confirmation = co_await client->cos.confirmUpload(
                item.spectrumId, *item.problemContentId, item.embedId, bytes.size());

        if (!confirmation || !confirmation->success) {
            // A missing confirmation gives no code and so ends as confirmationFailed; where a code
            // matches below, confirmation is therefore not null.
            const auto code = confirmation ? confirmation->errorCode : std::nullopt;
            if (code == protocol::SyncErrorCode::insufficientBalance) {
                // Back to ready, not failed, so that a flush after a recharge picks the item up;
                // it then repeats the whole upload, URL request included. A missing price is
                // reported as 0 points.
                store.markReady(item.embedId);
                throw MediaUploadInsufficientBalance(int(confirmation->requiredPoints.value_or(0)));
            }
            if (code == protocol::SyncErrorCode::uploadTooLarge) {
                store.markFailed(item.embedId, QStringLiteral("文件过大，已禁止上传"));
                co_return;
            }
            throw PendingMediaException(PendingMediaException::Reason::confirmationFailed);
        }
        store.remove(item.embedId);
    } catch (const MediaUploadInsufficientBalance &) {
        // Without this handler the catch-all below would mark the item failed, and the caller
        // would not learn of the short balance.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        store.markFailed(item.embedId, itemErrorText(failure));
}

}  // namespace authoring
