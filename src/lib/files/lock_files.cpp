/*
 * Tries the lock without waiting, and only when the file in the way names no process and is old
 * enough removes it and tries once more.
 */
#include "lib/files/lock_files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

namespace files {

bool tryLockBreakingAbandoned(QLockFile &lock) {
    if (lock.tryLock(0))
        return true;
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (lock.getLockInfo(&pid, &hostName, &appName))
        return false;
    const QString path = lock.fileName();
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid() ||
        modified.msecsTo(QDateTime::currentDateTimeUtc()) < unnamedLockAge.count())
        return false;
    // Refuses, on its own, a file that a live owner holds.
    if (!lock.removeStaleLockFile())
        return false;
    // Another process can take the lock right after the removal, so this may still fail.
    return lock.tryLock(0);
}

}  // namespace files
