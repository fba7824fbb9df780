/*
 * Tracks the media embedded in node documents until it can be uploaded, in an insertion-ordered
 * map keyed by embed id. Each change edits a copy of the current map and passes it to publish,
 * which brings the storage in line before setState shows the new map. A completed sync makes
 * matching uploads ready and supplies problem ids; readyForUpload then lists those that can go,
 * and the mark methods record how each one fares. Free functions beside the store compare uploads
 * and read their bytes from memory or disk.
 */
#include "services/node_editing/pending_media.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/pending_media_storage.h"

#include <QFile>
#include <QStringList>

namespace node_editing {

protocol::DeltaType deltaTypeOf(MediaDeltaTarget target) {
    // There is no default case, so a compiler can warn when a new target is not handled; introBody
    // leaves the switch for the return below it.
    switch (target) {
    case MediaDeltaTarget::content:
        return protocol::DeltaType::problemContent;
    case MediaDeltaTarget::answer:
        return protocol::DeltaType::problemAnswer;
    case MediaDeltaTarget::introBody:
        break;
    }
    return protocol::DeltaType::introBody;
}

PendingMediaUpload PendingMediaUpload::copyWith(PendingMediaStatus nextStatus,
                                                std::optional<QUuid> nextProblemContentId,
                                                std::optional<QString> nextError) const {
    PendingMediaUpload copy = *this;
    copy.status = nextStatus;
    // The two optionals differ when absent: no problem id keeps the current one, while no error
    // clears the old one. Marking a failed upload ready thus drops its message but not its problem
    // id.
    if (nextProblemContentId)
        copy.problemContentId = nextProblemContentId;
    copy.error = std::move(nextError);
    return copy;
}

bool PendingMediaUpload::matchesProblemContent(const protocol::ProblemContent &content) const {
    // A content's permanent id decides alone, with no fallback to the temporary one: an upload
    // that knows only the temporary id does not match here. A content with neither id matches
    // nothing, so two absent ids are not taken for a match.
    if (content.id)
        return problemContentId == content.id;
    if (content.tempId)
        return problemTempId == content.tempId;
    return false;
}

bool PendingMediaUpload::matchesSectionNode(const QUuid &id) const {
    // The second test is needed because problem media carries its node's id as well.
    return nodeId == id && isSectionMedia();
}

bool sameUpload(const PendingMediaUpload &a, const PendingMediaUpload &b) {
    // Copies of a QByteArray share their data until one is changed, so equal pointers with equal
    // sizes settle the question without reading the contents. Only separate buffers of the same
    // size are compared byte by byte.
    const bool sameBytes = a.bytes.size() == b.bytes.size() &&
                           (a.bytes.constData() == b.bytes.constData() || a.bytes == b.bytes);
    if (!sameBytes)
        return false;
    // The other fields, without the bytes.
    PendingMediaUpload left = a;
    PendingMediaUpload right = b;
    // Clearing detaches only these copies; a and b keep their bytes. With both sides empty, the
    // equality below turns on the remaining fields.
    left.bytes.clear();
    right.bytes.clear();
    return left == right;
}

std::optional<QByteArray> readUploadBytes(const PendingMediaUpload &upload) {
    // Bytes in memory win over both paths, so the disk is read only when there are none.
    if (!upload.bytes.isEmpty())
        return upload.bytes;
    // A stored file that cannot be read is not replaced by the picked one: that one may be the
    // uncompressed original, a different file from the one the author chose.
    const std::optional<QString> &path = upload.storedPath ? upload.storedPath : upload.localPath;
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // readAll reports no failure itself and may return just the part read before one, so the error
    // is checked afterwards. An empty file that reads without error gives an empty array, not
    // nullopt.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

const PendingMediaUpload *PendingMediaMap::find(const QString &embedId) const {
    const auto found = items_.constFind(embedId);
    // The pointer leads into this map and must not be used after the map is changed or destroyed.
    return found == items_.constEnd() ? nullptr : &*found;
}

QList<PendingMediaUpload> PendingMediaMap::values() const {
    QList<PendingMediaUpload> result;
    result.reserve(order_.size());
    // The order comes from order_, since the lookup container is not relied on for it.
    for (const auto &key : order_)
        result.append(items_.value(key));
    return result;
}

void PendingMediaMap::put(PendingMediaUpload upload) {
    const QString key = upload.embedId;
    // A key enters order_ once, so replacing an upload keeps its place: putting a, b and then a
    // again lists the new a before b.
    if (!items_.contains(key))
        order_.append(key);
    items_.insert(key, std::move(upload));
}

void PendingMediaMap::erase(const QString &embedId) {
    // order_ is touched only when an item was really removed, which keeps the two containers
    // holding the same keys.
    if (items_.remove(embedId))
        order_.removeOne(embedId);
}

void PendingMedia::removeUploadsMissingFrom(const protocol::ServerNode &node) {
    // An embed id is a UUID, which JSON never escapes: finding its text in a document's JSON is
    // finding the embed, without building the document.
    QStringList problemDocuments;
    bool everyProblemLoaded = true;
    for (const auto &problem : node.problems) {
        if (!problem || !problem->content) {
            // The flag covers the whole node: if one of three problems has no content, no problem
            // upload of this node is dropped, whatever the other two documents hold.
            everyProblemLoaded = false;
            continue;
        }
        problemDocuments << problem->content->content << problem->content->answer;
    }
    const auto heldBy = [](const QStringList &documents, const QString &embedId) {
        for (const QString &document : documents)
            if (document.contains(embedId))
                return true;
        return false;
    };
    // Entries are erased from this copy while the loop reads state(), so the upload pointers found
    // there stay usable until publish.
    PendingMediaMap next = state();
    bool changed = false;
    for (const QString &key : state().keys()) {
        const PendingMediaUpload *upload = state().find(key);
        if (upload->nodeId != node.id)
            continue;
        // A document the saved node does not carry may still hold the embed.
        const bool held =
            upload->isSectionMedia()
                ? !node.introBody || heldBy(QStringList{*node.introBody}, upload->embedId)
                : !everyProblemLoaded || heldBy(problemDocuments, upload->embedId);
        if (held)
            continue;
        next.erase(key);
        changed = true;
    }
    // Publishing only on a real change spares the watchers a notification for nothing.
    if (changed)
        publish(std::move(next));
}

PendingMediaMap PendingMedia::build(state::Ref &ref) {
    storage_ = ref.read(pendingMediaStorageProvider);
    // Without a storage the store starts empty and works in memory alone; publish tests the same
    // pointer.
    if (!storage_)
        return {};
    // The folder is this store's for as long as the store lives, not as long as the storage.
    ref.onDispose([storage = storage_] { storage->release(); });
    // The loaded uploads become the first state directly, not through publish, so they are not
    // written back.
    return storage_->load();
}

void PendingMedia::publish(PendingMediaMap next) {
    // The storage receives only the difference: going from {a, b} to {b, c} with b unchanged
    // erases a and stores c. This has to come before setState, because previous refers to the
    // state being replaced.
    if (storage_) {
        const PendingMediaMap &previous = state();
        for (const QString &key : previous.keys())
            if (!next.contains(key))
                storage_->erase(key);
        for (const QString &key : next.keys()) {
            const PendingMediaUpload *now = next.find(key);
            const PendingMediaUpload *before = previous.find(key);
            if (!before || !sameUpload(*before, *now))
                storage_->store(*now);
        }
    }
    setState(std::move(next));
}

void PendingMedia::registerUpload(PendingMediaUpload upload) {
    PendingMediaMap next = state();
    next.put(std::move(upload));
    publish(std::move(next));
}

void PendingMedia::remove(const QString &embedId) {
    // An unknown id ends here, with no storage work and no notification.
    if (!state().contains(embedId))
        return;
    PendingMediaMap next = state();
    next.erase(embedId);
    publish(std::move(next));
}

void PendingMedia::change(const QString &embedId, PendingMediaStatus status,
                          std::optional<QString> error) {
    const PendingMediaUpload *current = state().find(embedId);
    // A status that arrives for an upload already removed is dropped; it does not bring the entry
    // back.
    if (!current)
        return;
    PendingMediaMap next = state();
    // Passing no problem id keeps the one the upload has, and an error left out clears the earlier
    // message.
    next.put(current->copyWith(status, std::nullopt, std::move(error)));
    publish(std::move(next));
}

void PendingMedia::markReady(const QString &embedId) {
    change(embedId, PendingMediaStatus::readyToUpload);
}

void PendingMedia::markUploading(const QString &embedId) {
    change(embedId, PendingMediaStatus::uploading);
}

void PendingMedia::markFailed(const QString &embedId, const QString &error) {
    change(embedId, PendingMediaStatus::failed, error);
}

QList<PendingMediaUpload> PendingMedia::readyForUpload() const {
    QList<PendingMediaUpload> ready;
    // Problem media also needs its problem's id: marked ready too early, it stays off this list
    // until markSyncCompleted supplies the id. Section media needs only the status.
    for (const auto &upload : state().values())
        if (upload.status == PendingMediaStatus::readyToUpload &&
            (upload.isSectionMedia() || upload.problemContentId))
            ready.append(upload);
    return ready;
}

void PendingMedia::markSyncCompleted(const QHash<QString, QUuid> &problemIdsByEmbedId,
                                     const QSet<QUuid> &syncedNodeIds) {
    if (state().empty())
        return;
    PendingMediaMap next = state();
    bool changed = false;
    for (const auto &upload : state().values()) {
        if (upload.isSectionMedia()) {
            // Section media moves on only from a waiting status, so one that is uploading or has
            // failed is left alone even when its node was synced.
            const bool waiting = upload.status == PendingMediaStatus::awaitingSync ||
                                 upload.status == PendingMediaStatus::waitingForProblemId;
            if (waiting && syncedNodeIds.contains(upload.nodeId)) {
                next.put(upload.copyWith(PendingMediaStatus::readyToUpload));
                changed = true;
            }
            continue;
        }
        // Problem media is matched by embed id, whatever its status; a synced node id alone does
        // not make it ready. An upload without an entry here stays as it is.
        const auto found = problemIdsByEmbedId.constFind(upload.embedId);
        if (found == problemIdsByEmbedId.constEnd())
            continue;
        // A failed upload the server still expects is tried again.
        next.put(upload.copyWith(PendingMediaStatus::readyToUpload, *found));
        changed = true;
    }
    if (changed)
        publish(std::move(next));
}

}  // namespace node_editing
