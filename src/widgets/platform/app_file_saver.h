#pragma once

// Saves a text file where the user chooses. Every outcome is a value of FileSaveResult.

#include "widgets/platform/app_media_picker.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <variant>

namespace app {

struct FileSavedExternal {
    QString path;
};
struct FileSaveCancelled {};
struct FileSaveError {
    QString error;
};
using FileSaveResult = std::variant<FileSavedExternal, FileSaveCancelled, FileSaveError>;

class AppFileSaver {
public:
    AppFileSaver() = default;
    explicit AppFileSaver(FileDialogRunner runner)
        : runner_(std::move(runner)) {}

    // Asks where to save a CSV file (fileName suggested) and writes text there as UTF-8.
    QCoro::Task<FileSaveResult> saveTextFile(QString text, QString fileName,
                                             QWidget *parent = nullptr) const;

    // Writes text to path, replacing the file only once the new content is on disk.
    static FileSaveResult writeTextFile(const QString &path, const QString &text);

private:
    FileDialogRunner runner_;
};

}  // namespace app
