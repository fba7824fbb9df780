// The zoom page: its geometry, loading over loopback HTTP, zooming, panning and leaving; and its
// gallery.

#include "image_action_fixture.h"
#include "lib/ui/progress.h"
#include "shared/rich_content/image_zoom_page.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace image_actions_test {
namespace {

using rich_content::EmbedImageZoomPage;
using rich_content::ImageSource;
using rich_content::ImageZoomView;
using rich_content::ZoomGeometry;
using test_support::awaitTask;
using test_support::drainEvents;
using test_support::waitUntil;

constexpr double tolerance = 1e-6;

// Both coordinates are checked even if the first is off. A failure is reported at these lines and
// not at the caller's, so the values have to tell which call it was.
void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// ---- Geometry

TEST(ZoomGeometry, FittingCentresTheWholeImage) {
    struct Row {
        QSizeF image, viewport;
        double scale;
        QPointF offset;
    };
    // The smaller of the two ratios sets the scale, and the spare room is halved. For 400 x 200 in
    // 800 x 600 the ratios are 2 and 3, so the image becomes 800 x 400 with 100 left above it. An
    // empty image gets scale 1 at the origin.
    const std::vector<Row> rows = {
        {{400, 200}, {800, 600}, 2, {0, 100}},
        {{200, 400}, {800, 600}, 1.5, {250, 0}},
        {{1600, 1200}, {800, 600}, 0.5, {0, 0}},
        {{0, 0}, {800, 600}, 1, {0, 0}},
    };
    for (const Row &row : rows) {
        const ZoomGeometry fitted = rich_content::fitImage(row.image, row.viewport);
        EXPECT_NEAR(fitted.scale, row.scale, tolerance);
        expectNear(fitted.offset, row.offset);
    }
}

TEST(ZoomGeometry, ZoomingKeepsTheSpotUnderThePointerAndTheImageInView) {
    const QSizeF image(400, 200);
    const QSizeF viewport(800, 600);
    const ZoomGeometry fitted = rich_content::fitImage(image, viewport);
    const QPointF pointer(600, 250);
    // This is the pointer's place in image coordinates: (600 - 0, 250 - 100) / 2 gives (300, 75).
    const QPointF spot = (pointer - fitted.offset) / fitted.scale;
    // The arguments after the pointer are the factor, then the lowest and highest scale. Scale 2
    // doubled is 4, and holding the spot at (600, 250) puts the offset at (-600, -50), which needs
    // no correction because the 1600 x 800 image still covers the viewport.
    const ZoomGeometry zoomed = rich_content::zoomAbout(fitted, pointer, 2, 2, 20, image, viewport);
    EXPECT_NEAR(zoomed.scale, 4, tolerance);
    expectNear(zoomed.offset + spot * zoomed.scale, pointer);
    // Out again, not below the fitted scale: back to the fitted place.
    const ZoomGeometry back =
        rich_content::zoomAbout(zoomed, pointer, 0.01, 2, 20, image, viewport);
    // 4 x 0.01 would be 0.04, so the lower bound of 2 takes over. The offset comes out as (0, 100)
    // again, and the comparison is exact.
    EXPECT_EQ(back, fitted);
    // Far past an edge, the image stays covering the viewport.
    const ZoomGeometry dragged = rich_content::keepInView(
        {zoomed.scale, zoomed.offset + QPointF(5000, -5000)}, image, viewport);
    // The raw offset would be (4400, -5050). At scale 4 the image is 800 high, so its top may go
    // no higher than 600 - 800 = -200, and its left edge no further right than 0.
    expectNear(dragged.offset, QPointF(0, 600 - 800));
}

// ---- The page

QByteArray gradientPng(QSize size) {
    // A new QImage holds undefined pixels; the gradient is opaque and fills the whole rectangle,
    // so none of them remain.
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x26, 0x46, 0x53));
    gradient.setColorAt(0.5, QColor(0x2a, 0x9d, 0x8f));
    gradient.setColorAt(1, QColor(0xe9, 0xc4, 0x6a));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRect(QPoint(0, 0), size).adjusted(20, 20, -20, -20));
    // Painting has to end before the image is saved, as the painter is still active on it until
    // then.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

class ZoomPageTest : public ImageActionTest {
protected:
    // The topmost overlay is looked up afresh on each call. The result is null when nothing is
    // open or when the last overlay is of another type, and it must not be kept once the page has
    // closed.
    EmbedImageZoomPage *page() const {
        const auto open = overlays();
        return open.isEmpty() ? nullptr : qobject_cast<EmbedImageZoomPage *>(open.last());
    }

    test_support::FakeServer server;
};

TEST_F(ZoomPageTest, ThePageLoadsFitsZoomsPansAndLeavesWithItsBackButton) {
    // The reply is held back so that the loading state can be seen before the picture arrives.
    server.replyOnPath("/photo.png",
                       {.status = 200, .body = gradientPng({400, 200}), .held = true});
    open(Delta().insertEmbed(imageX).insert("\n"));
    auto coordinator = coordinatorFor(nodeAt(0));
    auto zoom = coordinator->zoomWithImageProvider(
        ImageSource::web(QUrl(server.url() + QStringLiteral("photo.png"))));
    ASSERT_NE(page(), nullptr);
    ImageZoomView *viewer = page()->viewer();
    EXPECT_EQ(page()->geometry(), window->rect());
    EXPECT_EQ(viewer->status(), ImageZoomView::Status::loading);
    EXPECT_TRUE(viewer->findChild<ui::CircularProgress *>()->isVisible());

    // The request must have reached the server before the release, so that there is a reply to let
    // go.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    // Waiting for the end of loading, and not for success, lets a failed load show up at once in
    // the next assertion instead of using up the wait.
    ASSERT_TRUE(waitUntil([&] { return viewer->status() != ImageZoomView::Status::loading; }));
    ASSERT_EQ(viewer->status(), ImageZoomView::Status::shown);
    EXPECT_FALSE(viewer->findChild<ui::CircularProgress *>()->isVisible());
    EXPECT_EQ(viewer->imageSize(), QSize(400, 200));
    const ZoomGeometry fitted = rich_content::fitImage({400, 200}, viewer->size());
    EXPECT_EQ(viewer->geometry(), fitted);

    // The wheel zooms about the pointer.
    const QPointF pointer(viewer->width() * 0.7, viewer->height() * 0.5);
    const QPointF spot = (pointer - fitted.offset) / fitted.scale;
    // An angle delta of 240 is two ordinary wheel notches of 120. The expected factor, 1.0015 to
    // the power 240, is about 1.433.
    QWheelEvent wheel(pointer, viewer->mapToGlobal(pointer), {}, {0, 240}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the new geometry can be read on the next
    // line.
    QApplication::sendEvent(viewer, &wheel);
    const ZoomGeometry zoomed = viewer->geometry();
    EXPECT_NEAR(zoomed.scale, fitted.scale * std::pow(1.0015, 240), tolerance);
    expectNear(zoomed.offset + spot * zoomed.scale, pointer);

    // A drag pans, as far as the image reaches.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // The buttons argument is the state after the event, which is why the release passes none
        // while the press and the move pass the left button.
        QMouseEvent event(type, at, viewer->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewer, &event);
    };
    mouse(QEvent::MouseButtonPress, pointer, Qt::LeftButton);
    mouse(QEvent::MouseMove, pointer + QPointF(-30, -10), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointer + QPointF(-30, -10), Qt::NoButton);
    // The drag is added to the offset in widget pixels, undivided by the scale, and then limited
    // by the same function the geometry test covers.
    EXPECT_EQ(viewer->geometry(),
              rich_content::keepInView({zoomed.scale, zoomed.offset + QPointF(-30, -10)},
                                       {400, 200}, viewer->size()));
    // This rules out a drag that was wholly swallowed by the limits, in which case the check above
    // would pass without any movement.
    EXPECT_NE(viewer->geometry(), zoomed);

    // The task stays pending for as long as the page is open; the click on the back button is what
    // completes it.
    EXPECT_FALSE(zoom.isReady());
    QTest::mouseClick(page()->backButton()->button(), Qt::LeftButton);
    awaitTask(std::move(zoom));
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(ZoomPageTest, AnImageThatDoesNotLoadSaysWhyAndEscapeLeaves) {
    const QByteArray notAnImage("no picture here");
    QString reason;
    // The expected reason is taken from the decoder itself, so the test does not depend on its
    // wording. If nothing were thrown, the reason would stay empty and the assertion below would
    // stop the test.
    try {
        rich_content::decodeImage(notAnImage);
    } catch (const rich_content::ImageLoadError &error) {
        reason = QString::fromUtf8(error.what());
    }
    ASSERT_FALSE(reason.isEmpty());
    // The body is a valid PNG, so the failure can only come from the status.
    server.replyOnPath("/missing.png", {.status = 404, .body = gradientPng({10, 10})});
    struct Row {
        const char *name;
        ImageSource source;
        std::optional<QString> text;  // none: any reason
    };
    const std::vector<Row> rows = {
        {"bytes that are no image", ImageSource::memory(notAnImage), "图片加载失败: " + reason},
        {"a missing image", ImageSource::web(QUrl(server.url() + QStringLiteral("missing.png"))),
         std::nullopt},
    };
    open(Delta().insertEmbed(imageX).insert("\n"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto zoom = rich_content::showEmbedImageZoomPage(editor, row.source);
        ASSERT_NE(page(), nullptr);
        ImageZoomView *viewer = page()->viewer();
        ASSERT_TRUE(waitUntil([&] { return viewer->status() == ImageZoomView::Status::failed; }));
        if (row.text) {
            EXPECT_EQ(viewer->errorText(), *row.text);
        } else {
            EXPECT_TRUE(viewer->errorText().startsWith(QStringLiteral("图片加载失败: ")));
            // Being longer than the prefix means that some reason follows it.
            EXPECT_GT(viewer->errorText().size(), QStringLiteral("图片加载失败: ").size());
        }
        auto *label = viewer->findChild<QLabel *>();
        EXPECT_TRUE(label->isVisible());
        // Plain text keeps a reason that contains markup characters from being rendered as rich
        // text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The key goes to whichever widget has the focus, so this also needs the page to have
        // taken the focus when it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The page must be gone before the next row opens its own, because the lookup takes the
        // last overlay.
        awaitTask(std::move(zoom));
        EXPECT_TRUE(overlays().isEmpty());
    }
}

TEST_F(ZoomPageTest, GalleryOfTheZoomPageLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Shot {
        const char *name;
        ImageSource source;
    };
    const std::vector<Shot> shots = {
        {"zoom", ImageSource::memory(gradientPng({480, 320}))},
        {"zoom-failed", ImageSource::memory("no picture here")},
    };
    // Two brightnesses and two shots give four files, such as image-actions-zoom-light.png. The
    // editor is opened anew for each one.
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        for (const Shot &shot : shots) {
            open(Delta().insertEmbed(imageX).insert("\n"), false, brightness);
            auto zoom = rich_content::showEmbedImageZoomPage(editor, shot.source);
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            // Queued events are handled before the window is rendered, so that pending updates are
            // in the picture.
            drainEvents();
            // The image has twice the window's size and a pixel ratio of 2, so an 800 x 600 window
            // fills 1600 x 1200 pixels. Without the ratio it would be drawn into one quarter only.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString file =
                QStringLiteral("%1/image-actions-%2-%3.png")
                    .arg(folder, QLatin1String(shot.name),
                         brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                            : QStringLiteral("light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // Ending the page completes its task, which is awaited before the next shot reopens
            // the editor.
            page()->done();
            awaitTask(std::move(zoom));
        }
    }
}

}  // namespace
}  // namespace image_actions_test
