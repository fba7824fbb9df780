// The publish dialog and the moderation rejection, light and dark, for review by eye: loading,
// the advice with the quote running, the quoted fee, the counts and the fee unavailable while a
// publish runs, the rejection.

#include "publish_dialog_fixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>

namespace publish_test {
namespace {

using spectrum_management::PublishSpectrumDialog;

// Each scene scripts its replies, opens a dialog, waits for the exact state to be pictured, saves
// it and clears up with closeAll(). The checks guard the state being shown; the look itself is
// left to the eye.
class PublishGalleryTest : public PublishDialogFixture {
protected:
    void shoot(const QString &name, ui::Brightness brightness) {
        test_support::drainEvents();
        QApplication::processEvents();
        // Twice the pixels with a device pixel ratio of 2: a window of 900 by 860 becomes an image
        // of 1800 by 1720 with the layout unchanged.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window->render(&image);
        const QString folder = QStringLiteral(GALLERY_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file =
            QStringLiteral("%1/zinc-%2-%3.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light", name);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    void closeAll() {
        // Overlays are closed before held replies are released, so a late reply meets no open
        // dialog. Releasing them also matters for the next scene, which waits for an exact number
        // of held replies.
        for (ui::Overlay *overlay : overlays())
            overlay->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return overlays().isEmpty(); }));
        server.releaseHeld();
        test_support::drainEvents();
    }
    static std::shared_ptr<protocol::Spectrum> described() {
        auto spectrum = spectrumOf({2, 1, 0, 3});
        spectrum->description = QStringLiteral(
            R"([{"insert":"本题谱梳理导数的定义、几何意义与常见应用，"},)"
            R"({"insert":"适合高二复习使用。","attributes":{"bold":true}},{"insert":"\n"}])");
        return spectrum;
    }
};

TEST_F(PublishGalleryTest, GalleryOfThePublishDialogAndTheRejection) {
    // All three nodes have problems without a flow, so the advice lists each of them, the overlong
    // title included.
    const auto incomplete = editSpectrumJson(
        {node(1, QStringLiteral("导数的定义"), 2), node(2, QStringLiteral("切线方程"), 1),
         node(3,
              QStringLiteral("一个标题非常长的节点，用来看看单行显示时末尾是否被省略号截断而不"
                             "是换行"),
              1)});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // open() reuses a window that exists and would ignore the new brightness, so each theme
        // starts from a fresh window.
        window.reset();
        showWindow(brightness, {900, 860});

        scriptFetches({.held = true}, {.held = true});
        ASSERT_NE(open(described(), brightness), nullptr);
        // Two held replies mean that both fetches have arrived and neither is answered, which
        // keeps the loading state still for the picture.
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 2; }));
        shoot(QStringLiteral("publish-dialog-loading"), brightness);
        closeAll();

        scriptFetches({.body = incomplete}, {.held = true});
        PublishSpectrumDialog *shownDialog = open(described(), brightness);
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return shownDialog->adviceAlert() != nullptr && server.heldReplies() == 1; }));
        shoot(QStringLiteral("publish-dialog-advice"), brightness);
        closeAll();

        // Sections alone: nothing to advise on, the rows in view.
        scriptFetches({.body = editSpectrumJson(spectrumOf({0, 0, 0, 0})->nodes)},
                      {.body = quoteJson(35, 5)});
        open(described(), brightness);
        ASSERT_TRUE(fetched());
        shoot(QStringLiteral("publish-dialog-quoted"), brightness);
        closeAll();

        // A null spectrum leaves the counts without figures, and with the quote failing as well
        // there is nothing to base a fee on.
        scriptFetches({.body = "null"},
                      {.status = 500, .body = serverException("x", "InvalidOperationError")});
        shownDialog = open(described(), brightness);
        ASSERT_TRUE(fetched());
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("节点数量")),
                  PublishSpectrumDialog::countsFailedText);
        EXPECT_TRUE(shownDialog->rowValue(QStringLiteral("席位费（积分）"))
                        .contains(QStringLiteral("精算暂不可用")));
        server.replyAlways("spectrumProduct", "publishProduct",
                           {.body = resultJson(), .held = true});
        shownDialog->confirmButton()->click();
        // Neither fetch is held in this scene, so the one held reply is that of the publish: a
        // null spectrum does not keep it from being sent.
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
        shoot(QStringLiteral("publish-dialog-unavailable-publishing"), brightness);
        closeAll();

        scriptFetches({.body = "null"}, {.body = quoteJson(35, 5)});
        QList<std::shared_ptr<PublishModerationViolation>> findings;
        // Seven findings are one more than the rejection lists, so the picture includes the line
        // that counts the rest. Odd values of i give three problem findings, even ones four title
        // findings.
        for (int i = 0; i < 7; ++i) {
            auto one =
                finding(i % 2 ? QStringLiteral("problem") : QStringLiteral("title"), idOf(i + 1));
            one->keywords = {QStringLiteral("违规词"), QStringLiteral("敏感词")};
            one->snippet = QStringLiteral("……这里是命中的片段……");
            findings.push_back(one);
        }
        server.replyAlways("spectrumProduct", "publishProduct", {.body = rejectedJson(findings)});
        shownDialog = open(described(), brightness);
        ASSERT_TRUE(fetched());
        // Called directly instead of through the button, to have a task to await. It ends after
        // the rejection is closed, hence the press on the first action before awaiting it; the
        // last action would start the jump to the editor.
        auto publishing = shownDialog->handlePublish();
        ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
        shoot(QStringLiteral("publish-rejected-dialog"), brightness);
        rejectedDialog()->actions().first()->click();
        test_support::awaitTask(std::move(publishing));
        closeAll();
    }
}

}  // namespace
}  // namespace publish_test
