#pragma once

// Where an image embed's picture comes from, and how it is fetched and decoded. Images load
// through one network manager made at first use; bytes decode under an allocation limit, so a
// small file that would decode to gigabytes of pixels fails like any broken image.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace rich_content {

struct ImageSource {
    enum class Kind { web, memory };
    Kind kind = Kind::memory;
    QUrl url;          // web
    QByteArray bytes;  // memory

    static ImageSource web(QUrl url) { return {Kind::web, std::move(url), {}}; }
    static ImageSource memory(QByteArray bytes) { return {Kind::memory, {}, std::move(bytes)}; }
    friend bool operator==(const ImageSource &, const ImageSource &) = default;
};

// Why an image could not be shown; the text is for logs and the zoom page's error line.
class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decoded pixels may take at most this much memory: twice Qt's default, so that the full
// 48- and 50-megapixel photos of phone cameras (192-200 MB) still show and can be compressed,
// while a small file that would decode into more is refused before anything is allocated.
inline constexpr int imageAllocationLimitMb = 256;
// A fetch that receives nothing for this long fails.
inline constexpr std::chrono::milliseconds imageStallTimeout{30000};

// Throws ImageLoadError for bytes that are no image or would decode past the limit.
QImage decodeImage(const QByteArray &bytes);

// A GET of the URL; none for a status other than 200, a network error or a stall.
QCoro::Task<std::optional<QByteArray>> loadBytesFromNetworkUrl(QUrl url);
// The bytes of an in-memory source, or of a web source fetched; none on failure.
QCoro::Task<std::optional<QByteArray>> loadBytesFromImageProvider(ImageSource source);
// The picture of a source, fetched and decoded; throws ImageLoadError.
QCoro::Task<QImage> loadImage(ImageSource source);

// The manager every image fetch goes through, made at first use on the GUI thread.
QNetworkAccessManager &imageNetwork();

}  // namespace rich_content
