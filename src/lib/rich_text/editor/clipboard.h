#pragma once

// The clipboard as the editors and the paste hooks see it. The default reads and writes the
// system clipboard; tests install one of their own (ScopedClipboard) to script what a paste
// finds, make a read fail or make it wait.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace rich_text {

class Clipboard {
public:
    virtual ~Clipboard();

    // What the clipboard holds now; null when it holds nothing. The editor's own paste takes
    // what it needs from it before its first wait.
    virtual const QMimeData *mimeData() const;
    // Takes ownership.
    virtual void setMimeData(QMimeData *data);
    void setText(const QString &text);

    // What this platform's clipboard offers; the readers below return none where it does not.
    virtual bool canReadHtml() const { return true; }
    virtual bool canReadImage() const { return true; }
    virtual bool canCopyImage() const { return true; }

    // Reads may fail (another program holding the clipboard): they then throw.
    virtual QCoro::Task<std::optional<QString>> readHtml();
    virtual QCoro::Task<std::optional<QString>> readText();
    // An image's encoded bytes: as the clipboard holds them, else encoded as PNG.
    virtual QCoro::Task<std::optional<QByteArray>> readImage();
    virtual QCoro::Task<void> copyImage(QByteArray bytes);
};

// The clipboard every editor and hook uses: the system's unless one is installed.
Clipboard &clipboard();

// Installs a clipboard for its lifetime; the one before comes back when it ends.
class ScopedClipboard {
public:
    explicit ScopedClipboard(std::shared_ptr<Clipboard> clipboard);
    ~ScopedClipboard();
    ScopedClipboard(const ScopedClipboard &) = delete;
    ScopedClipboard &operator=(const ScopedClipboard &) = delete;

private:
    std::shared_ptr<Clipboard> previous_;
};

// A copied image as the clipboard holds it: encoded bytes in one of the usual formats, or an
// image encoded as PNG only when asked. Both are implicitly shared, so taking them early (before
// the clipboard can change) is cheap.
struct ClipboardImage {
    QByteArray bytes;
    QImage image;

    static ClipboardImage of(const QMimeData &mime);
    // Empty without an image.
    QByteArray encoded() const;
};

}  // namespace rich_text
