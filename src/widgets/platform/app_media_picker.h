#pragma once

// Picks one image or video file and hands back its bytes with a MIME type. Every outcome is a
// value of MediaPickResult; nothing throws.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

class QFileDialog;
class QWidget;

namespace app {

struct MediaPicked {
    // Empty for a video left unread because it is over the caller's limit.
    QByteArray bytes;
    QString name;
    QString contentType;
    QString path;
    // The file's size, read or not.
    qint64 size = 0;
};
struct MediaPickCancelled {};
struct MediaPickUnsupported {};
struct MediaPickError {
    QString error;
};
using MediaPickResult =
    std::variant<MediaPicked, MediaPickCancelled, MediaPickUnsupported, MediaPickError>;

// Shows a configured file dialog and gives the chosen paths (empty when cancelled).
using FileDialogRunner = std::function<QCoro::Task<QStringList>(QFileDialog &dialog)>;
// The default: the dialog opened window-modal, its selection when accepted.
QCoro::Task<QStringList> runFileDialog(QFileDialog &dialog);

// Whether a file dialog can be shown to anyone: a widget application with a screen, on a
// platform that draws where a user sees it (not "offscreen" or "minimal").
bool fileDialogAvailable();
using FileDialogProbe = std::function<bool()>;

class AppMediaPicker {
public:
    AppMediaPicker() = default;
    // Tests drive the dialog themselves; the probe tells whether there is one (default: yes).
    explicit AppMediaPicker(FileDialogRunner runner, FileDialogProbe available = {})
        : runner_(std::move(runner))
        , available_(std::move(available)) {}

    // A video larger than `unreadVideoAbove` is not read: its size alone decides its fate, and
    // reading hundreds of megabytes to refuse them would hold the interface that long.
    QCoro::Task<MediaPickResult> pickMedia(bool isVideo, QWidget *parent = nullptr,
                                           std::optional<qint64> unreadVideoAbove = {}) const;
    QCoro::Task<MediaPickResult> pickGalleryImage(QWidget *parent = nullptr) const;

    static const QStringList imageExtensions;
    static const QStringList videoExtensions;
    static const QStringList galleryExtensions;

private:
    QCoro::Task<MediaPickResult> pick(QStringList filters, bool isVideo, QString pickerName,
                                      QWidget *parent, std::optional<qint64> unreadAbove) const;

    FileDialogRunner runner_;
    FileDialogProbe available_;
};

// Reads a picked file into a result: the name by the platform's path rules. A video larger than
// `unreadVideoAbove` (by the file's metadata) is given with its size and no bytes.
MediaPickResult readPickedFile(const QString &path, bool isVideo,
                               std::optional<qint64> unreadVideoAbove = {});

}  // namespace app
