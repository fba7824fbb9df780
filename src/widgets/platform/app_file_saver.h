#pragma once

// Saves a file where the user chooses: a CSV text or an image's bytes. Every outcome is a value of
// FileSaveResult.

#include "widgets/platform/app_media_picker.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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

    // Asks where to save a CSV file (fileName suggested, in the user's documents folder, else
    // the home folder) and writes text there as UTF-8.
    QCoro::Task<FileSaveResult> saveTextFile(QString text, QString fileName,
                                             QWidget *parent = nullptr) const;

    // Asks where to save an image, suggesting "<baseName>.<extension>", and writes the bytes
    // there as they are. A chosen name without a suffix gets the extension.
    QCoro::Task<FileSaveResult> saveImageFile(QByteArray bytes, QString baseName, QString extension,
                                              QWidget *parent = nullptr) const;

    // Writes text to path, replacing the file only once the new content is on disk.
    static FileSaveResult writeTextFile(const QString &path, const QString &text);
    static FileSaveResult writeFile(const QString &path, const QByteArray &bytes);

private:
    struct SaveDialog {
        QString title;
        QStringList nameFilters;
        QString suffix;
        QString fileName;
        // Where the dialog opens; empty: wherever Qt starts it.
        QString directory;
    };
    // The chosen path with the suffix added where it has none; none when cancelled.
    QCoro::Task<std::variant<QString, FileSaveCancelled, FileSaveError>>
    askPath(SaveDialog request, QWidget *parent) const;

    FileDialogRunner runner_;
};

}  // namespace app
