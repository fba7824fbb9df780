#pragma once

// The choices of the image compression dialog, made before it opens so that every tile shows
// the real size and fee: the picked file, then three smaller, re-encoded variants.

#include <QByteArray>
#include <QImage>
#include <QString>

class QThreadPool;

#include <optional>
#include <vector>

namespace rich_content::detail {

struct CompressionOption {
    QString label;
    QByteArray bytes;
    int fee = 0;
    // Over the upload limit: shown, not selectable.
    bool blocked = false;
    // How the size changed; none for the picked file.
    std::optional<QString> note;
};

// Images with more pixels get no compressed variants: decoding them would take gigabytes.
inline constexpr qint64 maxCompressionPixels = 100'000'000;

// "原图" first; then, when the bytes decode within the limits, "高质量（85%）", "中等质量（70%）"
// and "低质量（50%）": scaled by 0.9, 0.75 and 0.6 and encoded as PNG when the type names png,
// else as JPEG at that quality.
std::vector<CompressionOption> buildCompressionOptions(const QString &mimeType,
                                                       const QByteArray &bytes);

// The threads the variants are made on: their own, since a decode may take many seconds and
// Qt's global pool is the one painting large images waits for.
QThreadPool &compressionWorkers();

// PNG with every row filtered by Paeth at zlib level `level` (0 to 9); empty on failure.
QByteArray encodePngWithPaethFilter(const QImage &image, int level);

}  // namespace rich_content::detail
