#pragma once

// Where pending uploads wait across restarts: "pending_media" in the application support
// directory, two files per upload. "<n>.<generation>.bin" holds its bytes and "<n>.json" its
// fields, naming that bytes file; n grows with each new upload, so the names keep the store's
// order. Both go through files::writeDurably, the bytes first: the fields file is the commit,
// and a killed write leaves the upload as it was before or after, whole. A bytes file no fields
// file names is a leftover and goes at the next start.

#include "lib/state/state.h"
#include "services/node_editing/pending_media.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace node_editing {

class PendingMediaStorage {
public:
    // Under the platform's application support directory.
    PendingMediaStorage();
    explicit PendingMediaStorage(QString appSupportDirectory);

    // The folder of the uploads; made when first written to.
    QString directoryPath() const;
    // The folder unreadable entries are moved into.
    QString asideDirectoryPath() const;

    // The uploads on disk, in the order they were first stored; an upload that was uploading
    // when the program ended comes back ready to upload. An entry that cannot be read whole is
    // moved aside with a log line. Also removes what killed writes left.
    PendingMediaMap load();
    // Writes the upload's fields, and its bytes when they are not those already stored. A
    // failure is logged and leaves the upload in memory only.
    void store(const PendingMediaUpload &upload);
    // Deletes the upload's files.
    void erase(const QString &embedId);

private:
    struct Entry {
        std::int64_t number = 0;
        std::int64_t generation = 0;
        // The bytes written last, to tell a change of status from new bytes.
        QByteArray bytes;
    };

    QString fieldsPath(std::int64_t number) const;
    QString bytesPath(std::int64_t number, std::int64_t generation) const;
    void moveAside(const QString &fileName, const QString &reason) const;

    QString directory_;
    QHash<QString, Entry> entries_;
    std::int64_t lastNumber_ = 0;
};

// None keeps the uploads in memory only.
inline const state::Provider<std::shared_ptr<PendingMediaStorage>>
    pendingMediaStorageProvider("pendingMediaStorageProvider", [](state::Ref &) {
        return std::make_shared<PendingMediaStorage>();
    });

}  // namespace node_editing
