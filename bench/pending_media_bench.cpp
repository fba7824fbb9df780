// Pending media: the compressed variants the intake makes of a 4000 × 3000 JPEG before its
// dialog opens (decode, three resizes, three encodes), and the store's start-up read of 20
// uploads of 5 MB from its folder.

#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "shared/rich_content/pending_media/image_compression.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A photograph's stand-in: a gradient under fine noise, so the JPEG is of a photo's size.
QByteArray photoJpeg() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    {
        // Painting sits in its own block so that the painter is gone before the loop below writes
        // to the same pixels.
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(0xf4, 0xa2, 0x61));
        gradient.setColorAt(1, QColor(0x26, 0x46, 0x53));
        painter.fillRect(image.rect(), gradient);
    }
    // The fixed seed gives the same noise, and so the same input, on each run.
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        // The cast relies on Format_RGB32 storing one 32-bit QRgb per pixel.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // bounded(24) yields 0 to 23, so n runs from -12 to 11. One n shifts all three
            // channels, which changes brightness more than hue: the first stop's red, 244, reaches
            // 255 at most, and the last stop's, 38, falls no lower than 26.
            const int n = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

void BM_CompressionOptionsOf4000x3000Jpeg(benchmark::State &state) {
    // The input is encoded once, ahead of the timed loop.
    const QByteArray jpeg = photoJpeg();
    for (auto _ : state) {
        auto options = rich_content::detail::buildCompressionOptions("image/jpeg", jpeg);
        benchmark::DoNotOptimize(options);
        if (options.size() != 4)
            state.SkipWithError("no compressed variants");
    }
    state.counters["jpeg_MB"] = double(jpeg.size()) / 1'048'576.0;
}
BENCHMARK(BM_CompressionOptionsOf4000x3000Jpeg)->Unit(benchmark::kMillisecond);

void BM_StoreStartupOverTwentyFiveMegabyteUploads(benchmark::State &state) {
    QTemporaryDir directory;
    {
        // This container only fills the folder. It is disposed before timing starts, so the loop's
        // containers share no provider state with it.
        auto container =
            state::Container::root({node_editing::pendingMediaStorageProvider.overrideWithValue(
                std::make_shared<node_editing::PendingMediaStorage>(directory.path()))});
        auto &store = container->notifier(node_editing::pendingMediaProvider);
        QRandomGenerator random(7);
        for (int index = 0; index < 20; ++index) {
            node_editing::PendingMediaUpload upload;
            upload.embedId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            upload.nodeId = QUuid::createUuid();
            upload.spectrumId = 1;
            upload.mimeType = "image/jpeg";
            upload.fileName = QStringLiteral("photo-%1.jpg").arg(index);
            // 5 × 1,048,576 bytes are 1,310,720 quint32 words, so fillRange overwrites the whole
            // uninitialised array. Twenty such uploads make the 100 of the stored_MB counter, a
            // literal that must follow a change of count or size.
            upload.bytes = QByteArray(5 * 1024 * 1024, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(upload.bytes.data()),
                             upload.bytes.size() / 4);
            store.registerUpload(upload);
        }
        container->dispose();
    }
    for (auto _ : state) {
        // A new container and a new storage object over the same folder in each iteration make the
        // provider build its map again.
        auto container =
            state::Container::root({node_editing::pendingMediaStorageProvider.overrideWithValue(
                std::make_shared<node_editing::PendingMediaStorage>(directory.path()))});
        // The map is held by reference, so its last use comes before the container is disposed.
        const auto &map = container->read(node_editing::pendingMediaProvider);
        if (map.size() != 20)
            state.SkipWithError("uploads missing");
        benchmark::DoNotOptimize(map);
        container->dispose();
    }
    // The bytes stay on disk: start-up reads the fields only.
    state.counters["stored_MB"] = 100;
}
BENCHMARK(BM_StoreStartupOverTwentyFiveMegabyteUploads)->Unit(benchmark::kMillisecond);

}  // namespace
