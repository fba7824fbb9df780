#pragma once

// Images and videos inserted into node content wait here, bytes and all, until the draft has
// been synchronised and the server knows the problem content they belong to; the uploader then
// drives each one to its end. One store for the whole run, shared by every open editor; every
// change publishes a new map, so watchers never see an upload change in place. The uploads are
// also kept on disk (PendingMediaStorage): their embeds stay in saved documents, so an upload
// must outlive the run that inserted it. Uploads read back from disk leave their bytes there
// until they are needed.

#include "lib/state/state.h"
#include "protocol/generated/model_fwd.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace protocol {
struct ProblemContent;
struct ServerNode;
}  // namespace protocol

namespace node_editing {

enum class PendingMediaKind { image, video };

enum class PendingMediaStatus {
    awaitingSync,
    waitingForProblemId,
    readyToUpload,
    uploading,
    failed
};

// "awaitingSync", "waitingForProblemId", "readyToUpload", "uploading", "failed".
QString pendingMediaStatusName(PendingMediaStatus status);

// Where an editor inserts; by position the document types problemContent, problemAnswer and
// introBody.
enum class MediaDeltaTarget { content, answer, introBody };

protocol::DeltaType deltaTypeOf(MediaDeltaTarget target);

struct PendingMediaUpload {
    QString embedId;
    QUuid nodeId;
    std::int64_t spectrumId = 0;
    std::optional<QString> problemTempId;
    std::optional<QUuid> problemContentId;
    protocol::DeltaType deltaType = protocol::DeltaType::problemContent;
    PendingMediaKind kind = PendingMediaKind::image;
    QString mimeType;
    QString fileName;
    QByteArray bytes;
    std::optional<QString> localPath;
    // The file of the pending-media folder that holds the bytes of an upload read back at start,
    // whose `bytes` stay empty; read before `localPath`, which may name the uncompressed file.
    std::optional<QString> storedPath;
    PendingMediaStatus status = PendingMediaStatus::awaitingSync;
    std::optional<QString> error;

    // `problemContentId`: none keeps the current one. `error`: none clears it.
    PendingMediaUpload copyWith(PendingMediaStatus nextStatus,
                                std::optional<QUuid> nextProblemContentId = std::nullopt,
                                std::optional<QString> nextError = std::nullopt) const;
    bool isSectionMedia() const { return deltaType == protocol::DeltaType::introBody; }
    // By the content's server id when it has one, else by its temporary id.
    bool matchesProblemContent(const protocol::ProblemContent &content) const;
    bool matchesSectionNode(const QUuid &id) const;

    friend bool operator==(const PendingMediaUpload &, const PendingMediaUpload &) = default;
};

// Equality that takes bytes sharing one buffer as equal without reading them: uploads are
// copied from change to change with their bytes shared, and the bytes may be hundreds of MB.
bool sameUpload(const PendingMediaUpload &a, const PendingMediaUpload &b);

// The bytes of an upload: its own, else the stored file's, else the picked file's; none when
// neither file can be read. Reads whole files: call it where the bytes are needed, not before.
std::optional<QByteArray> readUploadBytes(const PendingMediaUpload &upload);

// Uploads by embed id, in insertion order.
class PendingMediaMap {
public:
    int size() const { return int(order_.size()); }
    bool empty() const { return order_.isEmpty(); }
    bool contains(const QString &embedId) const { return items_.contains(embedId); }
    const PendingMediaUpload *find(const QString &embedId) const;
    QList<PendingMediaUpload> values() const;
    const QList<QString> &keys() const { return order_; }

    // An existing key keeps its place.
    void put(PendingMediaUpload upload);
    void erase(const QString &embedId);

    friend bool operator==(const PendingMediaMap &, const PendingMediaMap &) = default;

private:
    QList<QString> order_;
    QHash<QString, PendingMediaUpload> items_;
};

class PendingMediaStorage;

class PendingMedia : public state::Notifier<PendingMediaMap> {
public:
    void registerUpload(PendingMediaUpload upload);
    void remove(const QString &embedId);
    void markReady(const QString &embedId);
    void markUploading(const QString &embedId);
    void markFailed(const QString &embedId, const QString &error);
    // Ready uploads that can go now: section media, or problem media with a server content id.
    QList<PendingMediaUpload> readyForUpload() const;
    // Hands out the ids of a finished synchronisation: problem media the server still expects
    // (embed id → problem content id) and section media of the synced nodes become ready.
    void markSyncCompleted(const QHash<QString, QUuid> &problemIdsByEmbedId,
                           const QSet<QUuid> &syncedNodeIds);
    // Drops the uploads of a saved node whose embed none of its documents holds any more: the
    // author deleted it by editing, so nothing will ever upload or show it.
    void removeUploadsMissingFrom(const protocol::ServerNode &node);

protected:
    // The uploads kept on disk.
    PendingMediaMap build(state::Ref &ref) override;

private:
    // Writes what changed to the storage, then publishes.
    void publish(PendingMediaMap next);
    void change(const QString &embedId, PendingMediaStatus status,
                std::optional<QString> error = std::nullopt);

    std::shared_ptr<PendingMediaStorage> storage_;
};

inline const state::NotifierProvider<PendingMedia> pendingMediaProvider("pendingMediaProvider",
                                                                        state::Lifetime::keepAlive);

}  // namespace node_editing
