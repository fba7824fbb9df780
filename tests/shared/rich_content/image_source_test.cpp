// Image sources: fetching over loopback HTTP from the fake server, and decoding under the
// allocation limit, including pictures made to decode into gigabytes.

#include "shared/rich_content/image_source.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/png_fill_bytes.h"
#include "support/zero_png.h"

#include <QImage>

#include <gtest/gtest.h>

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
using test_support::PngColour;
using test_support::waitUntil;
using test_support::zeroPng;

// ---- Decoding

TEST(DecodeImage, DecodesPicturesAndRefusesWhatIsNoneOrTooLarge) {
    struct Row {
        const char *name;
        QByteArray bytes;
        std::optional<QSize> decoded;  // none: ImageLoadError
    };
    // The limit is counted in decoded bytes: 8192 x 8192 x 4 is 268,435,456, which still passes,
    // while one more column makes 268,468,224 and is refused. The one-channel grey rows show that
    // the file's own depth does not lower that count.
    const std::vector<Row> rows = {
        {"a PNG", filledPngBytes({3, 2}, Qt::darkCyan), QSize(3, 2)},
        {"the hand-made PNG", zeroPng(64, 48), QSize(64, 48)},
        {"no bytes", QByteArray(), std::nullopt},
        {"text", QByteArray("not an image at all"), std::nullopt},
        {"half a PNG", filledPngBytes({40, 40}, Qt::darkCyan).left(60), std::nullopt},
        // The reader counts four bytes a pixel, whatever the format: 8192 x 8192 takes all of
        // our 256 MB, twice Qt's own limit.
        {"grey at the limit", zeroPng(8192, 8192), QSize(8192, 8192)},
        {"grey a column past it", zeroPng(8193, 8192), std::nullopt},
        {"colour a row past it", zeroPng(8192, 8193, PngColour::rgb), std::nullopt},
        // Without a limit this decodes, taking 269 MB.
        {"a complete bomb of 16400 x 16400", zeroPng(16400, 16400), std::nullopt},
        {"a header claiming 60000 x 60000", zeroPng(60000, 60000, PngColour::grey, 4),
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A throw leaves the image null with size 0 x 0, so the size check then fails too and the
        // loop still goes on to the remaining rows.
        if (row.decoded) {
            QImage image;
            EXPECT_NO_THROW(image = rich_content::decodeImage(row.bytes));
            EXPECT_EQ(image.size(), *row.decoded);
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
    // The path must begin with a slash, because its first character is dropped unseen: "/ok.png"
    // adds "ok.png" to the server's address. An empty path would read past its end.
    QUrl urlOf(const char *path) const { return QUrl(server.url() + QLatin1String(path + 1)); }

    // The fixture is built anew for each test, so registered replies and the list of requests
    // never carry over from one test to another.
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
    // The 404 and 500 rows carry a valid PNG, so only the status can be the reason they give
    // nothing. The text and bomb rows part the two stages: their bytes arrive whole, and the
    // failure comes at decoding.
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
    // Replies are registered before the first fetch, so no request can reach a path that has no
    // answer yet.
    for (const Row &row : rows)
        server.replyOnPath(row.path, row.reply);
    // Each row fetches its address three times: as plain bytes, through the provider, and as an
    // image. Seven rows therefore leave at least 21 requests on the server.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const QUrl url = urlOf(row.path);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromNetworkUrl(url)), row.bytes);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromImageProvider(ImageSource::web(url))),
                  row.bytes);
        if (row.image) {
            EXPECT_EQ(awaitTask(rich_content::loadImage(ImageSource::web(url))).size(), *row.image);
        } else {
            // A failed fetch is an empty optional for the two byte loaders but an exception here,
            // where it has the same type as a decoding failure.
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
    // Both tasks are started before either is awaited, so the two requests are outstanding
    // together.
    auto bytes = rich_content::loadBytesFromNetworkUrl(urlOf("/late.png"));
    auto image = rich_content::loadImage(ImageSource::web(urlOf("/late.png")));
    // Without this wait the readiness checks could pass merely because nothing had been sent. Two
    // held replies prove that both requests arrived and that only the answers are lacking.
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
    // Empty bytes in memory go the way of a failed decode: the task throws and gives no null
    // image.
    EXPECT_THROW(awaitTask(rich_content::loadImage(ImageSource::memory({}))), ImageLoadError);
    // The first two addresses have a scheme other than HTTP, and the last parses as a relative URL
    // with no scheme at all. The byte loader answers each with an empty optional, the image loader
    // with an exception.
    for (const char *url : {"file:///etc/hostname", "ftp://127.0.0.1/x.png", "no address"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(awaitTask(rich_content::loadBytesFromNetworkUrl(QUrl(url))), std::nullopt);
        EXPECT_THROW(awaitTask(rich_content::loadImage(ImageSource::web(QUrl(url)))),
                     ImageLoadError);
    }
}

}  // namespace
