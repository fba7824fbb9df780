/*
 * Asks the user for one file and turns the chosen path into a MediaPickResult. Both public pickers
 * build a name filter and hand over to pick, which first checks that a dialog can be shown, then
 * configures one and awaits a runner for the chosen paths. The first path goes to readPickedFile,
 * which loads the bytes, or just the head of an oversized video, and has resolveMime choose the
 * type. A refusal, a cancel, a read error or a standard exception comes back as a value of the
 * result.
 */
#include "widgets/platform/app_media_picker.h"

#include "widgets/platform/app_media_picker_internal.h"
#include "widgets/platform/mime_signature.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>

#include <cstdio>

namespace app {
namespace {

// Builds the text QFileDialog takes its patterns from: "Images" with bmp and gif gives "Images
// (*.bmp *.gif)".
QString filterOf(const QString &label, const QStringList &extensions) {
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

}  // namespace

const QStringList AppMediaPicker::imageExtensions{"bmp", "gif", "jpeg", "jpg", "png", "webp"};
const QStringList AppMediaPicker::videoExtensions{"avi", "flv",  "mkv",  "mov",
                                                  "mp4", "mpeg", "webm", "wmv"};
// The six image extensions plus tif, tiff and apng.
const QStringList AppMediaPicker::galleryExtensions{"jpg", "jpeg", "png",  "bmp", "webp",
                                                    "gif", "tif",  "tiff", "apng"};

// The dialog comes by reference and must be alive at the call; it may be destroyed during the
// wait, which the guard detects.
QCoro::Task<QStringList> runFileDialog(QFileDialog &dialog) {
    QPointer<QFileDialog> guard(&dialog);
    dialog.open();
    // open() returns at once, so the coroutine suspends here and the event loop goes on until the
    // dialog reports its result code.
    const int code = co_await qCoro(&dialog, &QDialog::finished);
    // The guard is tested first: with the dialog gone, the reference must not be used for
    // selectedFiles.
    if (!guard || code != QDialog::Accepted)
        co_return QStringList();
    co_return dialog.selectedFiles();
}

bool fileDialogAvailable() {
    // QFileDialog is a widget: a plain or GUI-only application cannot make one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    if (!QGuiApplication::primaryScreen())
        return false;
    // Platforms without a display: a dialog there would wait for an answer no one can give.
    // Every other platform has at least Qt's own dialog when its theme brings no native one.
    static const QStringList withoutDisplay{QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                            QStringLiteral("minimalegl")};
    return !withoutDisplay.contains(QGuiApplication::platformName());
}

// Content outranks the name: PNG bytes in a file called "a.jpg" give image/png.
QString detail::resolveMime(const QString &name, const QByteArray &bytes, bool isVideo) {
    if (std::optional<QString> bySignature = mimeTypeBySignature(bytes))
        return *bySignature;
    static const QMimeDatabase database;
    const QMimeType byName = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The database answers an unknown extension with its default type, application/octet-stream.
    // That counts as no answer here, so the image or video fallback applies.
    if (byName.isValid() && !byName.isDefault())
        return byName.name();
    return isVideo ? QStringLiteral("video/mp4") : QStringLiteral("image/jpeg");
}

MediaPickResult readPickedFile(const QString &path, bool isVideo,
                               std::optional<qint64> unreadVideoAbove) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MediaPickError{file.errorString()};
    const QString name = QFileInfo(path).fileName();
    const qint64 size = file.size();
    // The limit itself is still read: with a limit of 100, a video of 100 bytes is loaded and one
    // of 101 is not. Without a limit, or for an image, the whole file is read.
    if (isVideo && unreadVideoAbove && size > *unreadVideoAbove) {
        // Twelve bytes are as many as mimeTypeBySignature looks at, so the type is the same as
        // after a full read.
        const QByteArray head = file.read(12);
        return MediaPicked{{}, name, detail::resolveMime(name, head, isVideo), path, size};
    }
    const QByteArray bytes = file.readAll();
    // readAll has no error return of its own and may hand back partial data, so the file's error
    // state decides.
    if (file.error() != QFileDevice::NoError)
        return MediaPickError{file.errorString()};
    return MediaPicked{bytes, name, detail::resolveMime(name, bytes, isVideo), path, bytes.size()};
}

// The strings and filters are taken by value because they live on in the coroutine's frame across
// the wait. Nothing after the co_await touches a member of the picker.
QCoro::Task<MediaPickResult> AppMediaPicker::pick(QStringList filters, bool isVideo,
                                                  QString pickerName, QWidget *parent,
                                                  std::optional<qint64> unreadAbove) const {
    // A runner of its own stands for the dialog unless a probe says otherwise.
    const bool available = available_ ? available_() : (runner_ || fileDialogAvailable());
    if (!available)
        co_return MediaPickUnsupported{};
    try {
        // On the heap: the parent may go while the dialog is open.
        QPointer<QFileDialog> dialog = new QFileDialog(parent);
        // The dialog has to survive its own closing, since the selection is read after it has
        // finished.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters(filters);
        // A named task: GCC 12 mishandles a co_await on a conditional of two temporaries.
        QCoro::Task<QStringList> running = runner_ ? runner_(*dialog) : runFileDialog(*dialog);
        const QStringList paths = co_await std::move(running);
        // Null if the parent took the dialog with it. Otherwise deletion is deferred, because this
        // code may be running inside the dialog's finished signal.
        if (dialog)
            dialog->deleteLater();
        if (paths.isEmpty() || paths.first().isEmpty())
            co_return MediaPickCancelled{};
        MediaPickResult result = readPickedFile(paths.first(), isVideo, unreadAbove);
        if (const auto *error = std::get_if<MediaPickError>(&result))
            std::fprintf(stderr, "⚠️ %s failed: %s\n", qPrintable(pickerName),
                         qPrintable(error->error));
        co_return result;
    } catch (const std::exception &error) {
        // An exception thrown inside the runner's task is rethrown by the co_await and ends here
        // too.
        std::fprintf(stderr, "⚠️ %s failed: %s\n", qPrintable(pickerName), error.what());
        co_return MediaPickError{QString::fromLocal8Bit(error.what())};
    }
}

// The limit is passed on for images as well, where readPickedFile ignores it.
QCoro::Task<MediaPickResult>
AppMediaPicker::pickMedia(bool isVideo, QWidget *parent,
                          std::optional<qint64> unreadVideoAbove) const {
    return pick({isVideo ? filterOf(QStringLiteral("Videos"), videoExtensions)
                         : filterOf(QStringLiteral("Images"), imageExtensions)},
                isVideo, QStringLiteral("File picker"), parent, unreadVideoAbove);
}

QCoro::Task<MediaPickResult> AppMediaPicker::pickGalleryImage(QWidget *parent) const {
    return pick({filterOf(QStringLiteral("Images"), galleryExtensions)}, false,
                QStringLiteral("Image picker"), parent, std::nullopt);
}

}  // namespace app
