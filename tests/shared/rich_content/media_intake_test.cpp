// The media intake: fees and labels at their bounds, the compressed variants, and the intake as
// an author goes through it, with a scripted picker on real files and scripted dialog answers.

#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/pending_media/image_compression.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/media_intake_dialogs.h"
#include "support/await_task.h"
#include "support/busy_thread_pool.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "support/zero_png.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace rich_content;
using test_support::awaitTask;
using test_support::drainEvents;

constexpr std::int64_t MiB = 1'048'576;

TEST(MediaFees, PointsLabelsAndSizesAtTheirBounds) {
    struct Row {
        std::int64_t size;
        int points;
    };
    const std::vector<Row> rows = {
        {0, 0},
        {MiB, 0},
        {MiB + 1, 1},
        {5 * MiB, 1},
        {5 * MiB + 1, 3},
        {20 * MiB, 3},
        {20 * MiB + 1, 8},
        {50 * MiB, 8},
        {50 * MiB + 1, 15},
        {100 * MiB, 15},
        {100 * MiB + 1, 20},
        {900 * MiB, 20},
    };
    for (const Row &row : rows)
        EXPECT_EQ(mediaUploadFeePoints(row.size), row.points) << row.size;

    EXPECT_EQ(formatFeeLabel(0), "免费");
    EXPECT_EQ(formatFeeLabel(3), "3 积分");
    EXPECT_EQ(formatFeeLabel(-1), "免费");

    EXPECT_EQ(formatBytes(1'048'576), "1.00MB");
    EXPECT_EQ(formatBytes(1'023), "1023B");
    EXPECT_EQ(formatBytes(1'024), "1.00KB");
    EXPECT_EQ(formatBytes(1'536), "1.50KB");
    EXPECT_EQ(formatBytes(0), "0B");
    EXPECT_EQ(formatBytes(900 * MiB), "900.00MB");
    EXPECT_EQ(formatBytes(mediaUploadLimitBytes), "800.00MB");
}

// ---- Images made for the tests

QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Noise compresses badly: a few hundred kilopixels make files of megabytes.
QImage noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// A real JPEG made exactly `size` bytes long: decoders stop at its end marker.
QByteArray jpegOfSize(std::int64_t size) {
    QByteArray bytes = encoded(noise(64, 48, 5), "JPEG", 90);
    bytes.append(QByteArray(qsizetype(size) - bytes.size(), '\0'));
    return bytes;
}

std::vector<detail::CompressionOption> optionsOf(const QString &mime, const QByteArray &bytes) {
    return detail::buildCompressionOptions(mime, bytes);
}

QSize sizeOf(const QByteArray &bytes) {
    return QImage::fromData(bytes).size();
}

TEST(CompressionOptions, OriginalFirstThenThreeScaledVariantsWithTheirNotes) {
    const QByteArray jpeg = encoded(noise(400, 300, 1), "JPEG", 100);
    const auto options = optionsOf(QStringLiteral("image/jpeg"), jpeg);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].label, "原图");
    EXPECT_EQ(options[0].bytes, jpeg);  // unchanged
    EXPECT_FALSE(options[0].note);
    EXPECT_EQ(options[0].fee, 0);
    EXPECT_FALSE(options[0].blocked);
    const QStringList labels{"高质量（85%）", "中等质量（70%）", "低质量（50%）"};
    const QList<QSize> sizes{{360, 270}, {300, 225}, {240, 180}};
    for (int index = 1; index < 4; ++index) {
        const auto &option = options[std::size_t(index)];
        EXPECT_EQ(option.label, labels[index - 1]);
        EXPECT_EQ(sizeOf(option.bytes), sizes[index - 1]);
        EXPECT_TRUE(option.bytes.startsWith("\xff\xd8"));
        ASSERT_TRUE(option.note);
        EXPECT_EQ(*option.note, "体积减少 " + formatBytes(jpeg.size() - option.bytes.size()));
        EXPECT_LT(option.bytes.size(), options[std::size_t(index - 1)].bytes.size());
    }
}

TEST(CompressionOptions, PngIsReencodedAsPngAndAGrowthIsNoted) {
    // One bit per pixel: re-encoded as 24-bit colour the variants grow.
    QImage mono(300, 200, QImage::Format_Mono);
    mono.fill(0);
    QRandomGenerator random(3);
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x)
            mono.setPixel(x, y, random.bounded(2));
    const QByteArray png = encoded(mono, "PNG");
    const auto options = optionsOf(QStringLiteral("IMAGE/PNG"), png);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(sizeOf(options[1].bytes), QSize(270, 180));
    for (std::size_t index = 1; index < 4; ++index) {
        EXPECT_TRUE(options[index].bytes.startsWith("\x89PNG"));
        ASSERT_TRUE(options[index].note);
        EXPECT_EQ(*options[index].note,
                  "体积增加 " + formatBytes(options[index].bytes.size() - png.size()));
    }
}

TEST(CompressionOptions, PaethFilterIsOnEveryRowAtTheLevelOfEachPreset) {
    const QImage image = noise(16, 4, 9);
    const QByteArray bytes = detail::encodePngWithPaethFilter(image, 9);
    ASSERT_FALSE(bytes.isEmpty());
    // The rows, inflated from the IDAT data, each start with filter type 4 (Paeth).
    const qsizetype idat = bytes.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + idat - 4);
    // zlib stream: qUncompress wants the expected size first.
    QByteArray stream = QByteArray(4, '\0') + bytes.mid(idat + 4, length);
    const quint32 rowBytes = 16 * 3 + 1;
    qToBigEndian<quint32>(rowBytes * 4, stream.data());
    const QByteArray rows = qUncompress(stream);
    ASSERT_EQ(rows.size(), qsizetype(rowBytes * 4));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(int(rows[row * rowBytes]), 4) << row;
    // It decodes to the same pixels.
    EXPECT_EQ(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32), image);
    // The zlib header's level field: 9 → 3 (best), 6 → 2 (default); 8 also reads 3.
    EXPECT_EQ((quint8(bytes[idat + 5]) >> 6), 3);
    const QByteArray six = detail::encodePngWithPaethFilter(image, 6);
    EXPECT_EQ((quint8(six[six.indexOf("IDAT") + 5]) >> 6), 2);
}

TEST(CompressionOptions, OnePixelSidesStayOnePixelAndUndecodableBytesOfferOnlyTheOriginal) {
    for (const QSize size : {QSize(1, 1), QSize(7, 1), QSize(1, 9)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        for (const char *format : {"PNG", "JPEG"}) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            const auto options = optionsOf(
                format == std::string("PNG") ? "image/png" : "image/jpeg", encoded(image, format));
            ASSERT_EQ(options.size(), 4u);
            for (std::size_t index = 1; index < 4; ++index) {
                const QSize scaled = sizeOf(options[index].bytes);
                EXPECT_GE(scaled.width(), 1);
                EXPECT_GE(scaled.height(), 1);
                if (size.height() == 1) {
                    EXPECT_EQ(scaled.height(), 1);
                }
                if (size.width() == 1) {
                    EXPECT_EQ(scaled.width(), 1);
                }
            }
        }
    }
    const auto broken = optionsOf(QStringLiteral("image/png"), QByteArray("\x89PNG broken"));
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].label, "原图");
}

TEST(CompressionOptions, OnlyImagesWithinTheDecodingBoundsGetVariants) {
    // Whole, valid files of black pixels: only a bound keeps one from being decoded. The reader
    // counts four bytes a pixel, whatever the format.
    using test_support::PngColour;
    using test_support::zeroPng;
    struct Row {
        const char *name;
        QByteArray png;
        std::size_t options;
    };
    const std::vector<Row> rows = {
        // 128.3 megabytes: just past Qt's own limit, well within ours.
        {"grey 5800 x 5800", zeroPng(5800, 5800), 4},
        // 120 megapixels: past the pixel bound and the memory limit.
        {"grey 20000 x 6000", zeroPng(20000, 6000), 1},
        // 81 megapixels: within the pixel bound, past the memory limit at 324 MB.
        {"colour 9000 x 9000", zeroPng(9000, 9000, PngColour::rgb), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto options = optionsOf(QStringLiteral("image/png"), row.png);
        ASSERT_FALSE(options.empty());
        EXPECT_EQ(options.size(), row.options);
        EXPECT_EQ(options[0].bytes, row.png);
    }
}

// ---- The intake as an author goes through it

// What a dialog showed: its title and every text on it.
struct Shown {
    QString title;
    QStringList texts;
    // Every text on it drawn as plain text: file names may look like markup.
    bool plain = true;
};

// The answer to a dialog with that title: a button's text, or the tile to choose.
struct Answer {
    QString title;
    QString press;
    QString tile;
};

class MediaIntakeTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        view = new QWidget;
        layout->addWidget(view);
        window->resize(640, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        TempDirTest::TearDown();
    }

    // A file of that size: the bytes given, then zeros (sparse on disk).
    QString file(const QString &name, const QByteArray &head, std::int64_t size) {
        const QString path = this->path(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(head);
        EXPECT_TRUE(out.resize(size));
        return path;
    }

    ui::Dialog *topDialog() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }

    // The spinner shown while the compressed variants are made.
    bool preparing() const {
        for (const ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (!overlay->isFinished() &&
                dynamic_cast<const ui::CircularProgress *>(overlay->content()))
                return true;
        return false;
    }

    static QStringList textsOf(const ui::Dialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->card()->findChildren<QLabel *>())
            if (label != dialog->titleLabel() && !label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }

    void respond(ui::Dialog *dialog, const Answer &answer) {
        if (!answer.tile.isEmpty()) {
            for (QWidget *tile :
                 dialog->findChildren<QWidget *>(QStringLiteral("compressionTile"))) {
                bool mine = false;
                for (const QLabel *label : tile->findChildren<QLabel *>())
                    mine = mine || label->text() == answer.tile;
                if (!mine)
                    continue;
                for (ui::Button *button : tile->findChildren<ui::Button *>())
                    if (button->text() == answer.press) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        return;
                    }
            }
            ADD_FAILURE() << "no " << answer.press.toStdString() << " on tile "
                          << answer.tile.toStdString();
            dialog->dismiss();
            return;
        }
        for (ui::Button *button : dialog->actions())
            if (button->text() == answer.press) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        // No such button: closed as a click outside does.
        dialog->dismiss();
    }

    // Runs the intake on the picked path, answering each dialog in turn; records what showed.
    MediaPrepareResult run(const QString &picked, bool isVideo, std::vector<Answer> answers,
                           std::function<void()> whilePicking = {}) {
        shown.clear();
        app::AppMediaPicker picker(
            [picked, whilePicking](QFileDialog &) -> QCoro::Task<QStringList> {
                if (whilePicking)
                    whilePicking();
                co_return picked.isEmpty() ? QStringList() : QStringList{picked};
            });
        auto task = pickAndPreparePendingMedia(view, isVideo, picker);
        std::size_t next = 0;
        for (int guard = 0; guard < 10; ++guard) {
            // The compressed variants are made on a worker; their dialog follows.
            EXPECT_TRUE(test_support::waitUntil([this] { return !preparing(); }));
            drainEvents();
            ui::Dialog *dialog = topDialog();
            if (!dialog)
                break;
            bool plain = true;
            for (const QLabel *label : dialog->card()->findChildren<QLabel *>())
                plain = plain && label->textFormat() == Qt::PlainText;
            shown.push_back({dialog->titleLabel()->text(), textsOf(dialog), plain});
            EXPECT_TRUE(shown.back().plain) << shown.back().title.toStdString();
            if (next < answers.size()) {
                EXPECT_EQ(dialog->titleLabel()->text(), answers[next].title);
                respond(dialog, answers[next++]);
            } else {
                dialog->dismiss();
            }
        }
        EXPECT_EQ(next, answers.size()) << "dialogs answered";
        return awaitTask(std::move(task));
    }

    QStringList titles() const {
        QStringList result;
        for (const Shown &dialog : shown)
            result.append(dialog.title);
        return result;
    }

    std::unique_ptr<QWidget> window;
    QPointer<QWidget> view;
    std::vector<Shown> shown;
};

const PreparedPendingMedia *prepared(const MediaPrepareResult &result) {
    const auto *done = std::get_if<MediaPrepared>(&result);
    return done ? &done->media : nullptr;
}

bool cancelled(const MediaPrepareResult &result) {
    return std::holds_alternative<MediaPrepareCancelled>(result);
}

TEST_F(MediaIntakeTest, ImagesAtTheThresholdAndOneByteOver) {
    // Exactly 1 MiB: no compression, free, no dialog at all.
    const QString exact = file(QStringLiteral("exact.jpg"), jpegOfSize(MiB), MiB);
    auto result = run(exact, false, {});
    ASSERT_TRUE(prepared(result));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(prepared(result)->bytes.size(), MiB);
    EXPECT_EQ(prepared(result)->mimeType, "image/jpeg");
    EXPECT_EQ(prepared(result)->fileName, "exact.jpg");
    EXPECT_EQ(prepared(result)->localPath, exact);
    EXPECT_EQ(prepared(result)->kind, node_editing::PendingMediaKind::image);

    // One byte more: the compression dialog; "原图" keeps the bytes and costs 1 point.
    const QByteArray over = jpegOfSize(MiB + 1);
    result = run(file(QStringLiteral("over.jpg"), over, MiB + 1), false,
                 {{"图片压缩", "选择", "原图"}, {"确认上传", "确认上传"}});
    ASSERT_TRUE(prepared(result));
    EXPECT_EQ(prepared(result)->bytes, over);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].texts.contains("文件：")) << shown[0].texts.join('|').toStdString();
    EXPECT_TRUE(shown[0].texts.contains("over.jpg"));
    EXPECT_TRUE(shown[0].texts.contains("大小：1.00MB"));
    EXPECT_TRUE(shown[0].texts.contains("费用：1 积分"));
    EXPECT_EQ(shown[0].texts.filter("体积减少 ").size(), 3);
    EXPECT_EQ(shown[1].texts, (QStringList{"文件大小：1.00MB", "上传将消耗：1 积分"}));

    // A compressed variant within 1 MiB needs no confirmation; its bytes replace the file's.
    result = run(file(QStringLiteral("over2.jpg"), over, MiB + 1), false,
                 {{"图片压缩", "选择", "低质量（50%）"}});
    ASSERT_TRUE(prepared(result));
    EXPECT_LT(prepared(result)->bytes.size(), 10'000);
    EXPECT_EQ(prepared(result)->mimeType, "image/jpeg");
    EXPECT_EQ(sizeOf(prepared(result)->bytes), QSize(38, 29));

    // Cancelling or dismissing the compression dialog, or refusing the fee, ends it.
    EXPECT_TRUE(cancelled(
        run(file(QStringLiteral("<b>粗 &lt;.jpg"), over, MiB + 1), false, {{"图片压缩", "取消"}})));
    EXPECT_TRUE(shown[0].texts.contains("<b>粗 &lt;.jpg"));
    EXPECT_TRUE(cancelled(
        run(file(QStringLiteral("d.jpg"), over, MiB + 1), false, {{"图片压缩", "dismiss"}})));
    EXPECT_TRUE(cancelled(run(file(QStringLiteral("e.jpg"), over, MiB + 1), false,
                              {{"图片压缩", "选择", "原图"}, {"确认上传", "取消"}})));
}

// The variants are made on a worker thread under a spinner: while it works the window's event
// loop goes on, and the dialog opens with every variant once it is done; a view gone meanwhile
// gets no dialog.
TEST_F(MediaIntakeTest, VariantsAreMadeOffTheGuiThreadUnderASpinner) {
    // The spinner turns only when told: draining the events then ends.
    const test_support::FrozenAnimations frozen;
    const QByteArray over = jpegOfSize(MiB + 1);
    for (const bool viewStays : {true, false}) {
        SCOPED_TRACE(viewStays);
        test_support::BusyThreadPool busy(detail::compressionWorkers());
        auto task = showImageCompressDialog(QStringLiteral("image/jpeg"), view,
                                            QStringLiteral("big.jpg"), over);
        bool delivered = false;
        QMetaObject::invokeMethod(
            window.get(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
        drainEvents();
        EXPECT_TRUE(delivered);
        EXPECT_TRUE(preparing());
        EXPECT_EQ(topDialog(), nullptr);
        if (!viewStays) {
            delete view;
            busy.release();
            EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
            EXPECT_FALSE(preparing());
            EXPECT_EQ(topDialog(), nullptr);
            continue;
        }
        busy.release();
        ASSERT_TRUE(test_support::waitUntil([this] { return topDialog() != nullptr; }));
        EXPECT_FALSE(preparing());
        EXPECT_EQ(topDialog()->titleLabel()->text(), "图片压缩");
        EXPECT_EQ(topDialog()->findChildren<QWidget *>(QStringLiteral("compressionTile")).size(),
                  4);
        respond(topDialog(), {"图片压缩", "选择", "原图"});
        EXPECT_EQ(awaitTask(std::move(task)), over);
    }
}

TEST_F(MediaIntakeTest, OtherImagesAndVideosByTheirSizes) {
    struct Row {
        const char *name;
        QByteArray head;
        std::int64_t size;
        bool isVideo;
        std::vector<Answer> answers;
        bool done;
        QStringList firstTexts;
    };
    const std::vector<Row> rows = {
        // A GIF is never compressed, but its fee is confirmed.
        {"anim.gif",
         "GIF89a",
         3 * MiB,
         false,
         {{"确认上传", "确认上传"}},
         true,
         {"文件大小：3.00MB", "上传将消耗：1 积分"}},
        // A large video: the warning is the confirmation; no second dialog.
        {"talk.mp4",
         "",
         25 * MiB,
         true,
         {{"视频文件较大", "继续上传"}},
         true,
         {"文件大小：25.00MB", "预计消耗：8 积分", "建议使用外部工具压缩后再上传"}},
        {"talk2.mp4", "", 25 * MiB, true, {{"视频文件较大", "取消"}}, false, {}},
        {"short.mp4",
         "",
         10 * MiB,
         true,
         {{"确认上传", "确认上传"}},
         true,
         {"文件大小：10.00MB", "上传将消耗：3 积分"}},
        {"long.mp4",
         "",
         150 * MiB,
         true,
         {{"视频文件较大", "继续上传"}},
         true,
         {"文件大小：150.00MB", "预计消耗：20 积分", "建议使用外部工具压缩后再上传",
          "费用较高，请确认是否继续上传"}},
        // Over the limit: refused unread.
        {"huge.mp4",
         "",
         900 * MiB,
         true,
         {{"文件过大", "我知道了"}},
         false,
         {"文件大小：900.00MB", "已超过App限制（800.00MB），无法上传"}},
        // A small video is free: no dialog.
        {"clip.mp4", "", 512 * 1024, true, {}, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result =
            run(file(QString::fromLatin1(row.name), row.head, row.size), row.isVideo, row.answers);
        EXPECT_EQ(bool(prepared(result)), row.done);
        EXPECT_EQ(shown.size(), row.answers.size());
        if (!row.firstTexts.isEmpty() && !shown.empty()) {
            EXPECT_EQ(shown[0].texts, row.firstTexts) << shown[0].texts.join('|').toStdString();
        }
        if (const auto *media = prepared(result)) {
            EXPECT_EQ(media->bytes.size(), row.size);
            EXPECT_EQ(media->kind, row.isVideo ? node_editing::PendingMediaKind::video
                                               : node_editing::PendingMediaKind::image);
        }
    }
}

TEST_F(MediaIntakeTest, HighFeesWarnInTheConfirmation) {
    // An image is never warned as a video is: a high fee shows the confirmation "费用较高".
    const auto result =
        run(file(QStringLiteral("scan.bmp"), "BM", 120 * MiB), false, {{"费用较高", "确认上传"}});
    ASSERT_TRUE(prepared(result));
    EXPECT_EQ(shown[0].texts, (QStringList{"文件大小：120.00MB", "上传将消耗：20 积分",
                                           "该费用偏高，请确认后继续"}));
}

TEST_F(MediaIntakeTest, PickerOutcomesAndAViewThatWentAway) {
    EXPECT_TRUE(cancelled(run(QString(), false, {})));
    const auto error = run(path(QStringLiteral("missing.png")), false, {});
    ASSERT_TRUE(std::holds_alternative<MediaPrepareError>(error));
    EXPECT_FALSE(std::get<MediaPrepareError>(error).error.isEmpty());

    // The view goes while the picker is open: no dialog shows, not even the refusal.
    const QString huge = file(QStringLiteral("huge.mp4"), "", 900 * MiB);
    EXPECT_TRUE(cancelled(run(huge, true, {}, [this] { delete view.data(); })));
    EXPECT_TRUE(shown.empty());
}

TEST_F(MediaIntakeTest, HintsAndTheFeeTableOpenOverTheirDialogs) {
    const QString video = file(QStringLiteral("v.mp4"), "", 30 * MiB);
    app::AppMediaPicker picker(
        [video](QFileDialog &) -> QCoro::Task<QStringList> { co_return QStringList{video}; });
    auto task = pickAndPreparePendingMedia(view, true, picker);
    drainEvents();
    ui::Dialog *warning = topDialog();
    ASSERT_TRUE(warning);
    auto *help = warning->findChild<ui::IconButton *>();
    ASSERT_TRUE(help);
    QTest::mouseClick(help, Qt::LeftButton);
    drainEvents();
    ui::Dialog *hint = topDialog();
    ASSERT_NE(hint, warning);
    EXPECT_EQ(hint->titleLabel()->text(), "视频压缩建议");
    EXPECT_EQ(textsOf(hint).size(), 6);
    QTest::mouseClick(hint->actions().at(0), Qt::LeftButton);  // 查看媒体费率
    drainEvents();
    ui::Dialog *table = topDialog();
    EXPECT_EQ(table->titleLabel()->text(), "费率标准");
    EXPECT_TRUE(textsOf(table).contains("100~800MB：20 积分（封顶）"));
    EXPECT_EQ(textsOf(table).size(), 19);
    table->actions().at(0)->click();
    drainEvents();
    EXPECT_EQ(topDialog(), hint);  // the hint stays under the table
    hint->actions().at(1)->click();
    drainEvents();
    EXPECT_EQ(topDialog(), warning);
    warning->actions().at(1)->click();  // 继续上传
    EXPECT_TRUE(prepared(awaitTask(std::move(task))));
}

}  // namespace
