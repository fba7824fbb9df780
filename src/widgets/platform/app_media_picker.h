#pragma once

// Picks one image or video file and hands back its bytes with a MIME type. Every outcome is a
// value of MediaPickResult; nothing throws.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

class QFileDialog;
class QWidget;

namespace app {

struct MediaPicked {
    QByteArray bytes;
    QString name;
    QString contentType;
    QString path;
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

class AppMediaPicker {
public:
    AppMediaPicker() = default;
    // Tests drive the dialog themselves.
    explicit AppMediaPicker(FileDialogRunner runner)
        : runner_(std::move(runner)) {}

    QCoro::Task<MediaPickResult> pickMedia(bool isVideo, QWidget *parent = nullptr) const;
    QCoro::Task<MediaPickResult> pickGalleryImage(QWidget *parent = nullptr) const;

    static const QStringList imageExtensions;
    static const QStringList videoExtensions;
    static const QStringList galleryExtensions;

private:
    QCoro::Task<MediaPickResult> pick(QStringList filters, bool isVideo, QString pickerName,
                                      QWidget *parent) const;

    FileDialogRunner runner_;
};

// Reads a picked file into a result: the name by the platform's path rules.
MediaPickResult readPickedFile(const QString &path, bool isVideo);

}  // namespace app
