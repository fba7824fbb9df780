#include "widgets/platform/app_file_saver.h"

#include "lib/files/durable_write.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace app {

FileSaveResult AppFileSaver::writeFile(const QString &path, const QByteArray &bytes) {
    try {
        files::writeDurably(path, bytes);
    } catch (const files::WriteError &error) {
        // The user chose the path; the temporary file's name would only confuse.
        return FileSaveError{error.reason()};
    }
    return FileSavedExternal{path};
}

FileSaveResult AppFileSaver::writeTextFile(const QString &path, const QString &text) {
    return writeFile(path, text.toUtf8());
}

namespace {

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

}  // namespace

QCoro::Task<std::variant<QString, FileSaveCancelled, FileSaveError>>
AppFileSaver::askPath(SaveDialog request, QWidget *parent) const {
    QStringList paths;
    try {
        // On the heap: the parent may go while the dialog is open.
        QPointer<QFileDialog> dialog = new QFileDialog(parent, request.title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilters(request.nameFilters);
        // The dialog adds the suffix before it asks about replacing a file, so typing "report"
        // over an existing report.csv is asked about.
        dialog->setDefaultSuffix(request.suffix);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!request.directory.isEmpty())
            dialog->setDirectory(request.directory);
        dialog->selectFile(request.fileName);
        // A named task: GCC 12 mishandles a co_await on a conditional of two temporaries.
        QCoro::Task<QStringList> running = runner_ ? runner_(*dialog) : runFileDialog(*dialog);
        paths = co_await std::move(running);
        if (dialog)
            dialog->deleteLater();
    } catch (const std::exception &error) {
        co_return FileSaveError{QString::fromLocal8Bit(error.what())};
    }
    if (paths.isEmpty() || paths.first().isEmpty())
        co_return FileSaveCancelled{};
    QString path = paths.first();
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + request.suffix;
    co_return path;
}

QCoro::Task<FileSaveResult> AppFileSaver::saveTextFile(QString text, QString fileName,
                                                       QWidget *parent) const {
    // Named first: GCC 12 cannot build a braced argument of string literals in a coroutine.
    SaveDialog request;
    request.title = QStringLiteral("保存 CSV");
    request.nameFilters = QStringList{QStringLiteral("CSV (*.csv)")};
    request.suffix = QStringLiteral("csv");
    request.fileName = fileName;
    // Not the working directory, which for a program started from a menu is anywhere.
    request.directory = documentsFolder();
    auto chosen = co_await askPath(std::move(request), parent);
    if (std::holds_alternative<FileSaveCancelled>(chosen))
        co_return FileSaveCancelled{};
    if (auto *failed = std::get_if<FileSaveError>(&chosen))
        co_return FileSaveError{failed->error};
    co_return writeTextFile(std::get<QString>(chosen), text);
}

QCoro::Task<FileSaveResult> AppFileSaver::saveImageFile(QByteArray bytes, QString baseName,
                                                        QString extension, QWidget *parent) const {
    SaveDialog request;
    request.title = QStringLiteral("保存图片");
    request.nameFilters =
        QStringList{QStringLiteral("图片 (*.%1)").arg(extension), QStringLiteral("所有文件 (*)")};
    request.suffix = extension;
    request.fileName = baseName + QLatin1Char('.') + extension;
    auto chosen = co_await askPath(std::move(request), parent);
    if (std::holds_alternative<FileSaveCancelled>(chosen))
        co_return FileSaveCancelled{};
    if (auto *failed = std::get_if<FileSaveError>(&chosen))
        co_return FileSaveError{failed->error};
    co_return writeFile(std::get<QString>(chosen), bytes);
}

}  // namespace app
