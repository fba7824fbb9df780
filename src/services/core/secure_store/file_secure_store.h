#pragma once

#include "services/core/secure_store/secure_store.h"

namespace app {

// The store of last resort when no keyring answers: one JSON object of texts in one file that
// only the user can read (mode 0600 from its creation). Every write replaces the whole file
// through a temporary file that is flushed to disk and renamed over it, so a crash leaves the
// old file or the new one. The file is read on every access, so two windows see each other's
// writes; "<file>.lock" is held from each read to the write after it, so that processes never
// write over each other's changes. A file that cannot be read is moved aside, never overwritten.
class FileSecureStore : public SecureStore {
public:
    explicit FileSecureStore(QString filePath);

    // "<application support directory>/secure_store.json".
    static QString defaultFilePath();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    const QString &filePath() const { return filePath_; }

private:
    QString filePath_;
};

}  // namespace app
