#pragma once

// Where pending uploads wait across restarts: "pending_media" in the application support
// directory, two files per upload, each named by a UUID of its own: "<entry>.json" holds the
// upload's fields, its place in the store's order and the name of its bytes file
// "<bytes>.bin". New bytes always go to a new bytes file, so no write can be read as another's.
// Both go through files::writeDurably, the bytes first: the fields file is the commit, and a
// killed write leaves the upload as it was before or after, whole.
//
// One process at a time keeps the folder: the store holds a lock file in it for its life. A
// second copy of the program finds the lock taken, says so in one log line and keeps its
// uploads in memory only. Under the lock nothing else writes here, so what no entry names is a
// leftover of an earlier holder and goes.
//
// The writes run in order on a worker thread of the store's own, so that a video of hundreds
// of megabytes never holds the window; start-up reads the fields only, and the bytes stay on
// disk until the upload reads them.

#include "lib/state/state.h"
#include "services/node_editing/pending_media.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

class QLockFile;
class QThreadPool;

namespace node_editing {

class PendingMediaStorage {
public:
    // Under the platform's application support directory.
    PendingMediaStorage();
    // `writer`: the pool the writes run on, one at a time; by default one of the store's own.
    explicit PendingMediaStorage(QString appSupportDirectory,
                                 std::shared_ptr<QThreadPool> writer = {});
    // Waits for the writes still queued, then gives up the folder.
    ~PendingMediaStorage();

    // The folder of the uploads.
    QString directoryPath() const;
    // The folder unreadable entries are moved into.
    QString asideDirectoryPath() const;

    // Takes the folder and reads the uploads on it, in the order they were first stored, with
    // `storedPath` naming their bytes file and `bytes` left empty; an upload that was uploading
    // when the program ended comes back ready to upload. An entry that is not whole is moved
    // aside with a log line; what killed writes left is removed. Without the folder (another
    // process keeps it, or it cannot be made) the store is empty and keeps nothing.
    PendingMediaMap load();
    // Whether load() took the folder.
    bool keepsFolder() const { return lock_ != nullptr; }
    // Queues the write of the upload's fields, and of its bytes when they are not those already
    // stored. A failure is logged and leaves the upload in memory only.
    void store(const PendingMediaUpload &upload);
    // Queues the deletion of the upload's files.
    void erase(const QString &embedId);
    // Returns once every queued write is on disk.
    void waitForWrites();
    // Finishes the queued writes and gives the folder up; a later load() takes it again.
    void release();

private:
    struct Entry {
        QString name;
        QString bytesName;
        std::int64_t sequence = 0;
        std::int64_t byteCount = 0;
        // The bytes stored last, to tell a change of status from new bytes; empty for bytes
        // read back at start, which only `storedPath` names.
        QByteArray bytes;
    };

    QString filePath(const QString &name) const;
    void moveAside(const QString &fileName, const QString &reason) const;
    bool takeFolder();

    QString directory_;
    QHash<QString, Entry> entries_;
    std::int64_t lastSequence_ = 0;
    std::unique_ptr<QLockFile> lock_;
    std::shared_ptr<QThreadPool> writer_;
};

// None keeps the uploads in memory only.
inline const state::Provider<std::shared_ptr<PendingMediaStorage>>
    pendingMediaStorageProvider("pendingMediaStorageProvider", [](state::Ref &) {
        return std::make_shared<PendingMediaStorage>();
    });

}  // namespace node_editing
