#include "widgets/platform/app_file_saver.h"

#include "lib/files/durable_write.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace app {

FileSaveResult AppFileSaver::writeTextFile(const QString &path, const QString &text) {
    try {
        files::writeDurably(path, text.toUtf8());
    } catch (const files::WriteError &error) {
        // The user chose the path; the temporary file's name would only confuse.
        return FileSaveError{error.reason()};
    }
    return FileSavedExternal{path};
}

QCoro::Task<FileSaveResult> AppFileSaver::saveTextFile(QString text, QString fileName,
                                                       QWidget *parent) const {
    QStringList paths;
    try {
        // On the heap: the parent may go while the dialog is open.
        QPointer<QFileDialog> dialog = new QFileDialog(parent, QStringLiteral("保存 CSV"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilters({QStringLiteral("CSV (*.csv)")});
        // The dialog adds the suffix before it asks about replacing a file, so typing "report"
        // over an existing report.csv is asked about.
        dialog->setDefaultSuffix(QStringLiteral("csv"));
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        dialog->selectFile(fileName);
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
        path += QStringLiteral(".csv");
    co_return writeTextFile(path, text);
}

}  // namespace app
