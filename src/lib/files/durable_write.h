#pragma once

// The one way user files are written: a crash or a power loss at any moment leaves the old
// content or the new one, whole, under the file's name.

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

namespace files {

// A durable write, or a folder's sync, failed. The message names the step and the file
// ("Cannot replace <path>: <reason>").
class WriteError : public std::runtime_error {
public:
    WriteError(const QString &message, QString reason, int errorNumber = 0);

    // The system's words for the cause alone, e.g. "No space left on device".
    const QString &reason() const { return reason_; }
    // The cause's errno; 0 when the system gave none.
    int errorNumber() const { return errorNumber_; }
    // The disk, or the user's quota on it, is full: freeing space is what helps.
    bool isDiskFull() const;

private:
    QString reason_;
    int errorNumber_ = 0;
};

struct DurableWriteOptions {
    // The new file's access rights, from its creation on (so that secrets are never readable
    // by others, not even for a moment). Unset: those of the file it replaces, or for a new
    // file those of any new file. The umask applies either way.
    std::optional<QFileDevice::Permissions> permissions;
};

// Replaces the file at `path` by `bytes`: they go to a temporary file of a unique name,
// "<file name>.tmp-<8 letters or digits>" in the same folder, which is synced to the disk and
// renamed over the file, then the folder is synced. A symbolic link at `path` stays: the file it
// leads to is replaced. The folder must exist. Throws WriteError, and on every failure removes the
// temporary file; a failure up to the rename leaves the old file as it was, one in the folder's
// sync after it leaves the new content in place, perhaps not yet durable.
void writeDurably(const QString &path, QByteArrayView bytes,
                  const DurableWriteOptions &options = {});

// Makes the folder's entries durable after a file in it was renamed or removed; without it a
// power loss may bring back the folder as it was. Throws WriteError.
void syncDirectory(const QString &directory);

// Removes the temporary files that writes to `path` left when their process was killed. Only for
// a file that no other process writes at the same time: that write would lose its temporary file.
void removeLeftoverTemporaries(const QString &path);

}  // namespace files
