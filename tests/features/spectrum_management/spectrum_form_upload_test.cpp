// The header image's upload against two fake servers, the service and object storage: one row
// per outcome of the upload-URL call and of the PUT, with the same invariants checked on every
// row (what was announced, what was sent, what was said, what is stored, the flag at rest).

#include "services/core/app_log.h"
#include "spectrum_list_fixture.h"

#include <QTcpServer>

namespace spectrum_list_test {
namespace {

using spectrum_management::SpectrumHeaderImageNotifier;
using spectrum_management::spectrumHeaderImageProvider;

// Each test starts with one loaded spectrum, id 9, and a live header image provider. A test
// scripts a file with pickFile(), has the notifier take it in with pickImage(), and then awaits
// uploadImage(), which returns the stored address or nothing.
class SpectrumFormUploadTest : public SpectrumListFixture {
protected:
    void SetUp() override {
        SpectrumListFixture::SetUp();
        server.replyAlways("cos", "getSpectrumThemePicSignedUrl",
                           {.body = R"("https://oss.example/read/9.png?sig=read")"});
        start(QList<EditSpectrumPtr>{editRecord(9, "A")});
        showWindow();
        // The listener does nothing; its subscription is what keeps the provider alive. Without it
        // the picked file could be dropped between pickImage() and uploadImage().
        holds.push_back(root->listen(spectrumHeaderImageProvider, [](auto, auto &) {}));
        ASSERT_TRUE(waitUntil([&] { return root->read(spectrumHeaderImageProvider).hasData(); }));
    }
    SpectrumHeaderImageNotifier &notifier() { return root->notifier(spectrumHeaderImageProvider); }
    bool uploading() { return root->read(spectrumHeaderImageProvider).value()->isUploading; }
    // An address on loopback where nothing listens.
    static QString refusedUrl() {
        // listen() without a port lets the system choose a free one. Closing the probe leaves that
        // port without a listener, so a PUT to it is refused rather than left waiting.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/bucket/head.png?sig=x").arg(port);
    }

    const QString objectPath = QStringLiteral("bucket/head.png");
    // The %2F is there to be preserved: an upload that decoded or encoded the address again would
    // send / or %252F and fail the comparison of put.path.
    const QString query = QStringLiteral("?X-Signature=abc%2Fdef&Expires=99");
};

TEST_F(SpectrumFormUploadTest, EachOutcomeOfTheUploadEndsInOneMessageAndAStoredUrlOnlyOn200Or201) {
    // answer replies with the row's status, refused points the address at a closed port, and stall
    // takes the request but stays silent until the fake clock reaches the limit.
    enum class Storage { answer, refused, stall };
    const QString ok = QStringLiteral("上传成功|题谱头图已更新");
    const QString network = QStringLiteral("上传失败|网络或OSS异常");
    const struct Row {
        const char *name;
        QString fileName;          // empty: nothing picked
        QByteArray uploadUrlBody;  // "URL" is replaced by the storage address with its query
        Storage storage;
        // 200 and 201 store the image. 204 is also a success in HTTP but gets a message of its
        // own, while 403, 500, the refused port and the stall share one. The rows whose PUT gets
        // no answer carry 0.
        int status;
        // Taken after the last dot with its case kept, so a.b.PNG gives PNG; a name without a dot
        // gives jpg, even though the content type announced is still image/png.
        QString extension;
        QString message;  // "title|description"; empty: none
        bool stored;
    } rows[] = {
        {"a name without a dot, 200 with a query", "photo", "URL", Storage::answer, 200, "jpg", ok,
         true},
        {"several dots and capitals, 201", "a.b.PNG", "URL", Storage::answer, 201, "PNG", ok, true},
        {"204", "c.png", "URL", Storage::answer, 204, "png", "上传失败|图片上传响应异常", false},
        {"403", "c.png", "URL", Storage::answer, 403, "png", network, false},
        {"500", "c.png", "URL", Storage::answer, 500, "png", network, false},
        {"a refused port", "c.png", "URL", Storage::refused, 0, "png", network, false},
        {"a PUT without progress for 60 s", "c.png", "URL", Storage::stall, 0, "png", network,
         false},
        {"a null upload URL", "c.png", "null", Storage::answer, 200, "png",
         "上传失败|未获取到上传地址", false},
        {"an empty upload URL", "c.png", R"("")", Storage::answer, 200, "png",
         "上传失败|未获取到上传地址", false},
        {"nothing picked", "", "URL", Storage::answer, 200, "", "", false},
    };
    const QByteArray bytes = pngBytes();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh form for each row: the file a row picked goes with it.
        holds.clear();
        // Dropping the only listener lets the provider go once pending events have run. If it
        // survived, the last row, which picks nothing, would still find the file of the row
        // before.
        test_support::drainEvents();
        ASSERT_FALSE(root->holds(spectrumHeaderImageProvider));
        holds.push_back(root->listen(spectrumHeaderImageProvider, [](auto, auto &) {}));
        ASSERT_TRUE(waitUntil([&] { return root->read(spectrumHeaderImageProvider).hasData(); }));
        app_test::LogCapture log;
        app_test::clearToasts(area);
        // The fake servers keep the requests of all rows, so each row compares its counts with
        // those taken here, after the form has loaded.
        const int urlCallsBefore = calls("getSpectrumThemePicUploadUrl").size();
        const int signedCallsBefore = calls("getSpectrumThemePicSignedUrl").size();
        const int putsBefore = puts().size();
        const QString uploadUrl =
            row.storage == Storage::refused ? refusedUrl() : storage.url() + objectPath + query;
        // Only the marker URL is turned into a JSON string with the real address; null and the
        // empty string go out as the raw JSON they already are.
        server.replyAlways("cos", "getSpectrumThemePicUploadUrl",
                           {.body = row.uploadUrlBody == "URL"
                                        ? json(protocol::Json(uploadUrl.toStdString()))
                                        : row.uploadUrlBody});
        storage.replyOnPath(
            "/" + objectPath.toUtf8(),
            {.status = row.status, .body = "", .silent = row.storage == Storage::stall});
        if (!row.fileName.isEmpty()) {
            pickFile(row.fileName, bytes);
            ASSERT_TRUE(awaitTask(notifier().pickImage(pager())));
        }

        auto upload = notifier().uploadImage(pager());
        if (row.storage == Storage::stall) {
            // The clock moves only after the PUT has arrived and its events have run, so the limit
            // counts from there: 59,999 ms leave the upload waiting and 1 ms more, 60,000 in all,
            // ends it.
            ASSERT_TRUE(waitUntil([&] { return puts().size() == putsBefore + 1; }));
            test_support::drainEvents();
            clock.advance(59'999ms);
            test_support::drainEvents();
            EXPECT_TRUE(uploading()) << "still waiting before the limit";
            clock.advance(1ms);
        }
        const std::optional<QString> result = awaitTask(std::move(upload));

        // The result is the upload address cut before the question mark: the signed query belongs
        // to the upload and is not stored.
        const QString cut = storage.url() + objectPath;
        EXPECT_EQ(result, row.stored ? std::optional<QString>(cut) : std::nullopt);
        EXPECT_FALSE(uploading());
        const QStringList toasts = areaToasts();
        if (row.message.isEmpty()) {
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join('/').toStdString();
        } else {
            ASSERT_EQ(toasts.size(), 1) << toasts.join('/').toStdString();
            EXPECT_EQ(toasts.first() + "|" + areaDescriptions().first(), row.message);
        }
        // Only a picked file asks for an address, announcing the name's extension as it is.
        const auto urlCalls = calls("getSpectrumThemePicUploadUrl");
        // Without a file there is no request and no image, so the checks below, which expect both,
        // are skipped.
        if (row.fileName.isEmpty()) {
            EXPECT_EQ(urlCalls.size(), urlCallsBefore);
            EXPECT_EQ(puts().size(), putsBefore);
            continue;
        }
        ASSERT_EQ(urlCalls.size(), urlCallsBefore + 1);
        EXPECT_EQ(urlCalls.last().body,
                  QByteArray(R"({"spectrumId":9,"fileExtension":")") + row.extension.toUtf8() +
                      R"(","contentType":"image/png","method":"getSpectrumThemePicUploadUrl"})");
        // The stalled PUT counts, because the server did receive it. A refused one never reaches
        // the fake server, and a null or empty address ends the upload before any PUT.
        const bool putSent = row.uploadUrlBody == "URL" && row.storage != Storage::refused;
        ASSERT_EQ(puts().size(), putsBefore + (putSent ? 1 : 0));
        if (putSent) {
            const FakeServer::Request put = puts().last();
            EXPECT_EQ(put.verb, "PUT");
            EXPECT_EQ(put.path, "/" + objectPath.toUtf8() + query.toUtf8());
            EXPECT_EQ(put.headers.value("content-type"), "image/png");
            EXPECT_EQ(put.body, bytes);
        }
        // A stored image is shown again through a fresh signed URL.
        EXPECT_EQ(calls("getSpectrumThemePicSignedUrl").size() - signedCallsBefore,
                  row.stored ? 1 : 0);
        if (row.stored) {
            EXPECT_EQ(root->read(spectrumHeaderImageProvider).value()->imageUrl,
                      QStringLiteral("https://oss.example/read/9.png?sig=read"));
        }
        // The picked file stays on screen whatever happened.
        ASSERT_TRUE(root->read(spectrumHeaderImageProvider).value()->image.has_value());
        EXPECT_EQ(root->read(spectrumHeaderImageProvider).value()->image->bytes, bytes);
        // A signed query grants access to the object, so no outcome may leave one in the log. sig=
        // covers the refused and the read address, X-Signature the upload address.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains("sig=") || line.contains("X-Signature"))
                << line.toStdString();
    }
}

TEST_F(SpectrumFormUploadTest, AFailingUploadUrlCallIsLoggedAndToldWithItsText) {
    app_test::LogCapture log;
    server.replyAlways("cos", "getSpectrumThemePicUploadUrl", {.status = 500, .body = "down"});
    pickFile(QStringLiteral("c.png"), pngBytes());
    ASSERT_TRUE(awaitTask(notifier().pickImage(pager())));
    EXPECT_EQ(awaitTask(notifier().uploadImage(pager())), std::nullopt);
    EXPECT_FALSE(uploading());
    ASSERT_EQ(areaToasts(), QStringList{QStringLiteral("上传失败")});
    EXPECT_FALSE(areaDescriptions().first().isEmpty());
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("⚠️ Header image upload error: "));
    }));
}

TEST_F(SpectrumFormUploadTest, WithoutASpectrumIdNothingIsAskedAndTheFormIsNotReady) {
    pickFile(QStringLiteral("c.png"), pngBytes());
    ASSERT_TRUE(awaitTask(notifier().pickImage(pager())));
    // The spectrum passed to uploadImage() goes before the loaded one: 9 is available from the
    // list, yet a passed record without an id stops the upload before the first request.
    auto noId = spectrumRecord(9, "A");
    noId->id.reset();
    EXPECT_EQ(awaitTask(notifier().uploadImage(pager(), noId)), std::nullopt);
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("上传失败")});
    EXPECT_EQ(areaDescriptions(), QStringList{QStringLiteral("题谱信息未就绪")});
    EXPECT_TRUE(calls("getSpectrumThemePicUploadUrl").isEmpty());
}

TEST_F(SpectrumFormUploadTest, AnInsertedSpectrumIsTheOneUploadedFor) {
    server.replyAlways("cos", "getSpectrumThemePicUploadUrl",
                       {.body = json(protocol::Json((storage.url() + objectPath).toStdString()))});
    storage.replyOnPath("/" + objectPath.toUtf8(), {.status = 200, .body = ""});
    pickFile(QStringLiteral("c.png"), pngBytes());
    ASSERT_TRUE(awaitTask(notifier().pickImage(pager())));
    EXPECT_EQ(awaitTask(notifier().uploadImage(pager(), spectrumRecord(77, "new"))),
              storage.url() + objectPath);
    EXPECT_TRUE(
        calls("getSpectrumThemePicUploadUrl").last().body.startsWith(R"({"spectrumId":77,)"));
}

TEST_F(SpectrumFormUploadTest, ADialogClosedWhileTheBytesTravelEndsTheUploadSilently) {
    server.replyAlways(
        "cos", "getSpectrumThemePicUploadUrl",
        {.body = json(protocol::Json((storage.url() + objectPath + query).toStdString()))});
    // A held reply keeps the PUT open until releaseHeld(), which gives the test time to close the
    // dialog in between.
    storage.replyOnPath("/" + objectPath.toUtf8(), {.status = 200, .body = "", .held = true});
    auto *body = new QLabel(QStringLiteral("form"));
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("配置题谱"), body);
    dialog->open();
    pickFile(QStringLiteral("c.png"), pngBytes());
    // The widget given to the notifier is the dialog's body, not the pager, so the upload is tied
    // to something that closes with the dialog.
    ASSERT_TRUE(awaitTask(notifier().pickImage(body)));
    const int signedBefore = calls("getSpectrumThemePicSignedUrl").size();

    auto upload = notifier().uploadImage(body);
    ASSERT_TRUE(waitUntil([&] { return storage.heldReplies() == 1; }));
    // The order matters: released first, the 200 could finish the upload normally. Closed first,
    // the same 200 gives no result, no toast and no new signed URL, but the flag still falls back.
    dialog->done();
    storage.releaseHeld();
    EXPECT_EQ(awaitTask(std::move(upload)), std::nullopt);
    EXPECT_TRUE(areaToasts().isEmpty());
    EXPECT_TRUE(plainToasts().isEmpty());
    EXPECT_EQ(calls("getSpectrumThemePicSignedUrl").size(), signedBefore);
    EXPECT_FALSE(uploading());
}

}  // namespace
}  // namespace spectrum_list_test
