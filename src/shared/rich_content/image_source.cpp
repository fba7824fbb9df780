/*
 * Turns an image source into bytes or into a decoded picture. Web sources pass through one fetch
 * coroutine that returns either the body or a reason; the byte loaders drop the reason, while
 * loadImage throws it as an ImageLoadError. In-memory sources skip the network, and both kinds
 * decode through decodeImage.
 */
#include "shared/rich_content/image_source.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace rich_content {

namespace {

// Holds bytes or a failure text. An empty body with status 200 still counts as bytes, and is
// refused only by decodeImage.
struct Fetched {
    std::optional<QByteArray> bytes;
    QString failure;
};

// The URL is taken by value because the coroutine's frame must own it across the wait.
QCoro::Task<Fetched> fetch(QUrl url) {
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        co_return Fetched{std::nullopt, QStringLiteral("not a web address")};
    QNetworkRequest request(url);
    request.setTransferTimeout(int(imageStallTimeout.count()));
    const auto deleteLater = [](QNetworkReply *reply) { reply->deleteLater(); };
    // The reply is freed through deleteLater on every way out, since the coroutine can resume
    // inside one of the reply's own signals, where deleting it directly would be unsafe.
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(imageNetwork().get(request),
                                                                deleteLater);
    co_await reply.get();
    // Any error fails, a 200 too: its body broke off or stalled, and part of an image is none.
    if (reply->error() != QNetworkReply::NoError)
        co_return Fetched{std::nullopt, reply->errorString()};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return Fetched{std::nullopt, QStringLiteral("HTTP %1").arg(status)};
    co_return Fetched{reply->readAll(), {}};
}

}  // namespace

QImage decodeImage(const QByteArray &bytes) {
    if (bytes.isEmpty())
        throw ImageLoadError("no image data");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // This setting is static in Qt: it applies to other image readers in the process too, and must
    // be in place before read().
    reader.setAllocationLimit(imageAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageLoadError(reader.errorString().toStdString());
    return image;
}

QCoro::Task<std::optional<QByteArray>> loadBytesFromNetworkUrl(QUrl url) {
    Fetched fetched = co_await fetch(std::move(url));
    co_return std::move(fetched.bytes);
}

QCoro::Task<std::optional<QByteArray>> loadBytesFromImageProvider(ImageSource source) {
    if (source.kind == ImageSource::Kind::memory)
        co_return source.bytes;
    co_return co_await loadBytesFromNetworkUrl(source.url);
}

QCoro::Task<QImage> loadImage(ImageSource source) {
    if (source.kind == ImageSource::Kind::memory)
        co_return decodeImage(source.bytes);
    const Fetched fetched = co_await fetch(source.url);
    if (!fetched.bytes)
        throw ImageLoadError(fetched.failure.toStdString());
    co_return decodeImage(*fetched.bytes);
}

QNetworkAccessManager &imageNetwork() {
    // Owned by the application: a manager left alive at exit keeps its network thread working
    // while the application is torn down.
    static QPointer<QNetworkAccessManager> network;
    // The QPointer turns null when the application deletes the manager, so a later call makes a
    // new one instead of returning a dangling reference.
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return *network;
}

}  // namespace rich_content
