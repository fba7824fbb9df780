/*
 * Turns the bytes of one picked image into a list of upload choices, starting with the untouched
 * original. The bytes are decoded once under pixel and memory limits; each preset then scales that
 * decoded picture, encodes it and wraps the result with its fee, blocked flag and size note. PNG
 * output goes straight through libpng, other output through Qt's JPEG writer. An encoder reports
 * failure with an empty array, which costs that one choice and not the list.
 */
#include "shared/rich_content/pending_media/image_compression.h"

#include "shared/rich_content/image_source.h"
#include "shared/rich_content/pending_media/media_intake.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <png.h>

namespace rich_content::detail {
namespace {

struct Preset {
    const char16_t *label;
    double scale;
    int quality;
};

constexpr Preset presets[] = {
    {u"高质量（85%）", 0.9, 85},
    {u"中等质量（70%）", 0.75, 70},
    {u"低质量（50%）", 0.6, 50},
};

// The inner max keeps clamp's upper bound at 1 or more, as clamp is undefined when the bounds
// cross. A side of 1000 at 0.75 gives 750; a side of 1 at 0.6 rounds to 1.
int scaledSide(int side, double scale) {
    return std::clamp(int(std::lround(side * scale)), 1, std::max(1, side));
}

// PNG is lossless, so the preset's quality picks only the zlib effort: 85 gives level 6, 70 gives
// 8 and 50 gives 9. Scaling does the rest of the shrinking.
int pngLevelFor(int quality) {
    return quality < 60 ? 9 : quality < 80 ? 8 : 6;
}

// Subtracts the smaller from the larger so that formatBytes gets a positive number. A re-encoded
// picture can come out larger than a well-compressed original.
QString sizeNote(qsizetype picked, qsizetype encoded) {
    if (encoded == picked)
        return QStringLiteral("体积不变");
    if (encoded < picked)
        return QStringLiteral("体积减少 ") + formatBytes(picked - encoded);
    return QStringLiteral("体积增加 ") + formatBytes(encoded - picked);
}

QByteArray encodeJpeg(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

CompressionOption optionOf(QString label, QByteArray bytes, std::optional<QString> note) {
    CompressionOption option;
    option.label = std::move(label);
    option.fee = mediaUploadFeePoints(bytes.size());
    option.blocked = bytes.size() > mediaUploadLimitBytes;
    // Moved last: the fee and the limit check above still need the size.
    option.bytes = std::move(bytes);
    option.note = std::move(note);
    return option;
}

// None for bytes that do not decode, or would decode past the pixel or memory limits.
std::optional<QImage> decodeBounded(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(imageAllocationLimitMb);
    const QSize size = reader.size();
    // Checked from the header, before memory is spent on decoding. The qint64 cast matters: 50,000
    // by 50,000 is 2.5 billion and overflows int. Formats that report no size up front are caught
    // by the same check after the read.
    if (size.isValid() && qint64(size.width()) * size.height() > maxCompressionPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull() ||
        qint64(image.width()) * image.height() > maxCompressionPixels)
        return std::nullopt;
    return image;
}

// Called by libpng many times per picture with successive pieces, hence append. The io pointer is
// the array given to png_set_write_fn.
void writeToArray(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

// Must be passed even though it is empty: given null, libpng uses its stdio flush and would treat
// the array as a FILE.
void flushNothing(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor may live across the setjmp.
bool writePng(const QImage &rows, bool alpha, int level, QByteArray *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Returns 0 at first; a later libpng error lands here with a nonzero value. png and info are
    // not reassigned after this point, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, writeToArray, flushNothing);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    // QImage pads scan lines to four bytes (an RGB888 row 5 pixels wide fills 15 of 16), so each
    // row is fetched by its own pointer.
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(rows.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Created on first use and never deleted, so no destructor waits at exit for a running decode.
QThreadPool &compressionWorkers() {
    static QThreadPool *const workers = [] {
        auto *pool = new QThreadPool;
        // One picture at a time: each may take gigabytes while it decodes.
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *workers;
}

QByteArray encodePngWithPaethFilter(const QImage &image, int level) {
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    // Both formats store bytes in R, G, B(, A) order on every platform, matching the colour type
    // writePng declares. The image and the output array live here, outside the setjmp frame, so a
    // jump skips no destructor.
    const QImage rows =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray out;
    if (!writePng(rows, alpha, std::clamp(level, 0, 9), &out))
        return {};
    return out;
}

std::vector<CompressionOption> buildCompressionOptions(const QString &mimeType,
                                                       const QByteArray &bytes) {
    std::vector<CompressionOption> options;
    options.push_back(optionOf(QStringLiteral("原图"), bytes, std::nullopt));
    const std::optional<QImage> decoded = decodeBounded(bytes);
    if (!decoded)
        return options;
    const bool png = mimeType.toLower().contains(QStringLiteral("png"));
    for (const Preset &preset : presets) {
        // Each variant starts from the full decoded picture, not from the previous variant, so
        // losses do not add up. 4000 by 3000 becomes 3600 by 2700, 3000 by 2250 and 2400 by 1800.
        const QSize target(scaledSide(decoded->width(), preset.scale),
                           scaledSide(decoded->height(), preset.scale));
        const QImage resized =
            decoded->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray encoded = png ? encodePngWithPaethFilter(resized, pngLevelFor(preset.quality))
                                 : encodeJpeg(resized, preset.quality);
        // An encoder failure offers one variant fewer, never an empty file.
        if (encoded.isEmpty())
            continue;
        QString note = sizeNote(bytes.size(), encoded.size());
        options.push_back(
            optionOf(QString::fromUtf16(preset.label), std::move(encoded), std::move(note)));
    }
    return options;
}

}  // namespace rich_content::detail
