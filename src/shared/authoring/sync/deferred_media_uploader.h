#pragma once

// Uploads the media that a sync released: for each ready item, one after another, a pre-signed
// upload URL from the server, an HTTP PUT of the bytes to object storage, a signed read URL, and
// the server's confirmation (which charges the fee). Only a want of balance reaches the caller;
// every other failure marks its item failed and the next one is tried. Signed URLs go nowhere:
// not into logs, not into an item's error.

#include "lib/state/state.h"
#include "services/node_editing/pending_media.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace authoring {

struct DeferredMediaUploaderConfig {
    // A PUT that moves no byte either way for this long fails its item.
    std::chrono::milliseconds stallTimeout{60'000};
};

extern const state::Provider<DeferredMediaUploaderConfig> deferredMediaUploaderConfigProvider;

class DeferredMediaUploader {
public:
    // Reads the client and the pending-media store through the reference.
    DeferredMediaUploader(state::Ref &ref, DeferredMediaUploaderConfig config);
    ~DeferredMediaUploader();

    // Every item ready at the moment of the call, in store order; an item that is no longer
    // ready when its turn comes (another run took it) is skipped. Throws
    // MediaUploadInsufficientBalance, after which the remaining items wait.
    QCoro::Task<void> flushReadyUploads();

private:
    QCoro::Task<void> _uploadSingle(node_editing::PendingMediaUpload upload);
    // The held bytes, else the local file's; throws PendingMediaException when neither exists.
    static QByteArray _resolveBytes(const node_editing::PendingMediaUpload &upload);
    QCoro::Task<void> put(QString url, QByteArray bytes, QString contentType);

    state::Ref &ref_;
    DeferredMediaUploaderConfig config_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

extern const state::Provider<std::shared_ptr<DeferredMediaUploader>> deferredMediaUploaderProvider;

}  // namespace authoring
