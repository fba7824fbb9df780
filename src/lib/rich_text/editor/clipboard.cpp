/*
 * Routes clipboard access through one process-wide Clipboard, which starts as the system's and is
 * swapped for as long as a ScopedClipboard lives. The readers look at the data through the virtual
 * mimeData and answer none for a missing format; the writers build a fresh QMimeData and hand it
 * to setMimeData, so overriding those two redirects text, HTML and images alike. ClipboardImage
 * separates taking an image from encoding it.
 */
#include "lib/rich_text/editor/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>
#include <utility>

namespace rich_text {

namespace {

// Returned by reference because ScopedClipboard exchanges the pointer itself. The static is made
// on first use, so the order of static initialisation does not matter.
std::shared_ptr<Clipboard> &current() {
    static std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>();
    return clipboard;
}

}  // namespace

Clipboard::~Clipboard() = default;

const QMimeData *Clipboard::mimeData() const {
    return QGuiApplication::clipboard()->mimeData();
}

void Clipboard::setMimeData(QMimeData *data) {
    QGuiApplication::clipboard()->setMimeData(data);
}

void Clipboard::setText(const QString &text) {
    auto *data = new QMimeData;
    data->setText(text);
    setMimeData(data);
}

QCoro::Task<std::optional<QString>> Clipboard::readHtml() {
    const QMimeData *mime = mimeData();
    if (!canReadHtml() || !mime || !mime->hasHtml())
        co_return std::nullopt;
    co_return mime->html();
}

QCoro::Task<std::optional<QString>> Clipboard::readText() {
    const QMimeData *mime = mimeData();
    if (!mime || !mime->hasText())
        co_return std::nullopt;
    co_return mime->text();
}

QCoro::Task<std::optional<QByteArray>> Clipboard::readImage() {
    const QMimeData *mime = mimeData();
    if (!canReadImage() || !mime)
        co_return std::nullopt;
    QByteArray bytes = ClipboardImage::of(*mime).encoded();
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<void> Clipboard::copyImage(QByteArray bytes) {
    if (!canCopyImage())
        co_return;
    // Decoded before the clipboard is touched: bytes that are no image throw and leave its content
    // alone.
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        throw std::runtime_error("the image to copy cannot be read");
    auto *data = new QMimeData;
    data->setImageData(image);
    setMimeData(data);
}

Clipboard &clipboard() {
    return *current();
}

ScopedClipboard::ScopedClipboard(std::shared_ptr<Clipboard> clipboard)
    : previous_(std::exchange(current(), std::move(clipboard))) {}

// Each scope puts back the pointer it found, so nested scopes must end in reverse order.
ScopedClipboard::~ScopedClipboard() {
    current() = std::move(previous_);
}

ClipboardImage ClipboardImage::of(const QMimeData &mime) {
    // The first format with bytes wins: with both PNG and JPEG on offer, the PNG bytes are taken
    // as they are.
    for (const char *format : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        if (QByteArray bytes = mime.data(QString::fromLatin1(format)); !bytes.isEmpty())
            return {bytes, {}};
    if (!mime.hasImage())
        return {};
    return {{}, qvariant_cast<QImage>(mime.imageData())};
}

QByteArray ClipboardImage::encoded() const {
    if (!bytes.isEmpty() || image.isNull())
        return bytes;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace rich_text
