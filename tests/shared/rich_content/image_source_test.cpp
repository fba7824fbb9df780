// Image sources: fetching over loopback HTTP from the fake server, and decoding under the
// allocation limit, including pictures made to decode into gigabytes.

#include "shared/rich_content/image_source.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/png_fill_bytes.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using rich_content::ImageLoadError;
using rich_content::ImageSource;
using test_support::awaitTask;
using test_support::FakeServer;
using test_support::filledPngBytes;
using test_support::waitUntil;

// ---- A PNG of zero pixels written by hand, so that a huge one costs little to make: its
// deflate stream repeats "258 more of the same" in 13 bits.

quint32 crc32(const QByteArray &bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray &out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data) {
    appendBigEndian(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

class BitWriter {
public:
    // Huffman codes go most significant bit first, everything else least significant first.
    void code(quint32 bits, int length) {
        for (int i = length - 1; i >= 0; --i)
            bit((bits >> i) & 1);
    }
    void value(quint32 bits, int length) {
        for (int i = 0; i < length; ++i)
            bit((bits >> i) & 1);
    }
    QByteArray finish() {
        if (used_ > 0)
            bytes_.append(char(current_));
        return bytes_;
    }

private:
    void bit(quint32 b) {
        current_ |= quint8(b << used_);
        if (++used_ == 8) {
            bytes_.append(char(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    QByteArray bytes_;
    quint8 current_ = 0;
    int used_ = 0;
};

// A zlib stream of `count` zero bytes (one fixed-Huffman block).
QByteArray zlibZeros(quint64 count) {
    BitWriter bits;
    bits.value(1, 1);  // the final block
    bits.value(1, 2);  // fixed Huffman codes
    quint64 left = count;
    if (left > 0) {
        bits.code(0x30, 8);  // the literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        bits.code(0xC5, 8);  // length 258
        bits.code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        bits.code(0x30, 8);
    bits.code(0, 7);  // end of block
    QByteArray stream("\x78\x01", 2);
    stream += bits.finish();
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    appendBigEndian(stream, quint32((count % 65521) << 16 | 1));
    return stream;
}

// An 8-bit grey PNG of the size whose data holds `rows` rows of zeros (all rows when none).
QByteArray zeroPng(quint32 width, quint32 height, std::optional<quint32> rows = std::nullopt) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append("\x08\x00\x00\x00\x00", 5);  // depth 8, grey, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    // Each row is a filter byte (0: none) and its pixels.
    appendChunk(png, "IDAT", zlibZeros(quint64(rows.value_or(height)) * (width + 1)));
    appendChunk(png, "IEND", {});
    return png;
}

// ---- Decoding

TEST(DecodeImage, DecodesPicturesAndRefusesWhatIsNoneOrTooLarge) {
    struct Row {
        const char *name;
        QByteArray bytes;
        std::optional<QSize> decoded;  // none: ImageLoadError
    };
    const std::vector<Row> rows = {
        {"a PNG", filledPngBytes({3, 2}, Qt::darkCyan), QSize(3, 2)},
        {"the hand-made PNG", zeroPng(64, 48), QSize(64, 48)},
        {"no bytes", QByteArray(), std::nullopt},
        {"text", QByteArray("not an image at all"), std::nullopt},
        {"half a PNG", filledPngBytes({40, 40}, Qt::darkCyan).left(60), std::nullopt},
        // Just above the limit: without it these decode, taking 269 MB.
        {"a complete bomb of 16400 x 16400", zeroPng(16400, 16400), std::nullopt},
        {"a header claiming 60000 x 60000", zeroPng(60000, 60000, 4), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.decoded) {
            EXPECT_EQ(rich_content::decodeImage(row.bytes).size(), *row.decoded);
        } else {
            EXPECT_THROW(rich_content::decodeImage(row.bytes), ImageLoadError);
        }
    }
    // The bomb is small on the wire.
    EXPECT_LT(zeroPng(16400, 16400).size(), 2 * 1024 * 1024);
}

// ---- Fetching

class ImageFetchTest : public ::testing::Test {
protected:
    QUrl urlOf(const char *path) const { return QUrl(server.url() + QLatin1String(path + 1)); }

    FakeServer server;
};

TEST_F(ImageFetchTest, OnlyAWholeOkReplyGivesBytesAndOnlyAnImageDecodes) {
    const QByteArray png = filledPngBytes({5, 4}, Qt::darkCyan);
    const QByteArray bomb = zeroPng(16400, 16400);
    struct Row {
        const char *path;
        FakeServer::Reply reply;
        std::optional<QByteArray> bytes;
        std::optional<QSize> image;  // none: loadImage throws ImageLoadError
    };
    const std::vector<Row> rows = {
        {"/ok.png", {.status = 200, .body = png}, png, QSize(5, 4)},
        {"/missing.png", {.status = 404, .body = png}, std::nullopt, std::nullopt},
        {"/error.png", {.status = 500, .body = png}, std::nullopt, std::nullopt},
        {"/text.png",
         {.status = 200, .body = "plain words"},
         QByteArray("plain words"),
         std::nullopt},
        {"/cut.png",
         {.status = 200, .body = png, .closeAfterBytes = 20},
         std::nullopt,
         std::nullopt},
        {"/dropped.png", {.drop = true}, std::nullopt, std::nullopt},
        {"/bomb.png", {.status = 200, .body = bomb}, bomb, std::nullopt},
    };
    for (const Row &row : rows)
        server.replyOnPath(row.path, row.reply);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const QUrl url = urlOf(row.path);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromNetworkUrl(url)), row.bytes);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromImageProvider(ImageSource::web(url))),
                  row.bytes);
        if (row.image) {
            EXPECT_EQ(awaitTask(rich_content::loadImage(ImageSource::web(url))).size(), *row.image);
        } else {
            EXPECT_THROW(awaitTask(rich_content::loadImage(ImageSource::web(url))), ImageLoadError);
        }
    }
    // Qt asks again once when a connection drops before any reply.
    EXPECT_GE(server.requests().size(), 3 * qsizetype(rows.size()));
    for (const FakeServer::Request &request : server.requests())
        EXPECT_EQ(request.verb, "GET");
}

TEST_F(ImageFetchTest, AReplyThatComesLateIsWaitedFor) {
    const QByteArray png = filledPngBytes({7, 3}, Qt::darkCyan);
    server.replyOnPath("/late.png", {.status = 200, .body = png, .held = true});
    auto bytes = rich_content::loadBytesFromNetworkUrl(urlOf("/late.png"));
    auto image = rich_content::loadImage(ImageSource::web(urlOf("/late.png")));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 2; }));
    EXPECT_FALSE(bytes.isReady());
    EXPECT_FALSE(image.isReady());
    server.releaseHeld();
    EXPECT_EQ(awaitTask(std::move(bytes)), png);
    EXPECT_EQ(awaitTask(std::move(image)).size(), QSize(7, 3));
}

TEST(ImageSourceKinds, InMemoryBytesAreTheirOwnAndOnlyWebAddressesAreFetched) {
    const QByteArray png = filledPngBytes({2, 2}, Qt::darkCyan);
    EXPECT_EQ(awaitTask(rich_content::loadBytesFromImageProvider(ImageSource::memory(png))), png);
    EXPECT_EQ(awaitTask(rich_content::loadImage(ImageSource::memory(png))).size(), QSize(2, 2));
    EXPECT_THROW(awaitTask(rich_content::loadImage(ImageSource::memory({}))), ImageLoadError);
    for (const char *url : {"file:///etc/hostname", "ftp://127.0.0.1/x.png", "no address"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromNetworkUrl(QUrl(url))), std::nullopt);
        EXPECT_THROW(awaitTask(rich_content::loadImage(ImageSource::web(QUrl(url)))),
                     ImageLoadError);
    }
}

}  // namespace
