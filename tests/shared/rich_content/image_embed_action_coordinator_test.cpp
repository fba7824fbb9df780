// The image actions on a real editor: finding the embed, removing and resizing it, saving and
// copying its bytes, and what each tells the user.

#include "image_action_fixture.h"
#include "lib/rich_text/json_text.h"
#include "shared/rich_content/image_embed_action_coordinator.h"
#include "support/await_task.h"
#include "support/drain_events.h"

#include <QFile>
#include <QLabel>
#include <QSlider>

#include <chrono>
#include <functional>
#include <vector>

namespace image_actions_test {
namespace {

using rich_content::ImageEmbedActionCoordinator;
using rich_text::TextSelection;
using test_support::awaitTask;

// Runs ImageEmbedActionCoordinator on the fixture's live editor and reads the outcome from the
// document, the clipboard, the disk and the toasts. A coordinator is made for a node as a tap
// would make it; some tests then change the document first, so that it has to find the image again
// or say that it cannot. Saving and copying are awaited to their end, while resizing is examined
// with its dialog still open and awaited once that is closed. Tables hold the variants, and rows
// that share the clipboard, the folder or a counter reset it themselves. The file name functions
// at the end need no editor.
Json styled(const char *style) {
    return Json{{"style", style}};
}

// ---- Finding the embed and removing it

TEST_F(ImageActionTest, RemovingFindsTheTappedImageByIdentityThenByItsOnlyEqual) {
    // The tapped node itself is looked for first. If the editor no longer holds it, an equal image
    // is taken when there is exactly one; with none or several the document stays as it is.
    struct Row {
        const char *name;
        Delta document;
        // Offset in the document, where an embed counts as one character: in image, a, image the
        // second image is at 2.
        qsizetype tapped;
        // Changes made after the menu opened.
        std::function<void(rich_text::Controller &)> meanwhile;
        // The view outlives its node (a node the editor no longer holds); otherwise the view
        // goes with its node.
        bool viewOutlivesNode;
        // The document in the form shapeOf gives it, with an embed's style after the bar.
        std::string after;
        // How often onRemoved runs: 1 when the last equal image went, 0 when another is left or
        // nothing was removed.
        int removals;
        QStringList toasts;
        // Where the caret stands after a removal, which is the offset the removed image had. Null
        // when nothing is removed.
        std::optional<qsizetype> caret;
    };
    // Deletes the image at offset 0 and inserts count equal ones at offset 1, behind the a. With
    // count 1, image and a become a and image: an equal image is there, but the node from the tap
    // is not.
    const auto replaceWithEquals = [](int count) {
        return [count](rich_text::Controller &c) {
            c.replace(0, 1, Delta(), std::nullopt);
            for (int i = 0; i < count; ++i)
                c.replace(1, 0, Delta().insertEmbed(imageX), std::nullopt);
        };
    };
    // The first two rows give the equal images different styles. The style shows which one went,
    // and the 0 removals show that it plays no part in the comparison.
    const std::vector<Row> rows = {
        {"two identical images: the tapped second one goes, the media stays",
         Delta()
             .insertEmbed(imageX, styled("width: 10; height: 10;"))
             .insert("a")
             .insertEmbed(imageX, styled("width: 20; height: 20;"))
             .insert("\n"),
         2,
         {},
         false,
         "[image:https://img.test/x.png|width: 10; height: 10;]a⏎",
         0,
         {"已移除图片"},
         2},
        {"two identical images: the tapped first one goes",
         Delta()
             .insertEmbed(imageX, styled("width: 10; height: 10;"))
             .insert("a")
             .insertEmbed(imageX, styled("width: 20; height: 20;"))
             .insert("\n"),
         0,
         {},
         false,
         "a[image:https://img.test/x.png|width: 20; height: 20;]⏎",
         0,
         {"已移除图片"},
         0},
        {"the only image: its media goes with it",
         Delta().insert("a").insertEmbed(imageX).insert("b\n"),
         1,
         {},
         false,
         "ab⏎",
         1,
         {"已移除图片"},
         1},
        {"a stale node and one equal image: that image goes",
         Delta().insertEmbed(imageX).insert("a\n"),
         0,
         replaceWithEquals(1),
         true,
         "a⏎",
         1,
         {"已移除图片"},
         1},
        {"a stale node whose view went with it: the image goes, nothing is said",
         Delta().insertEmbed(imageX).insert("a\n"),
         0,
         replaceWithEquals(1),
         false,
         "a⏎",
         1,
         {},
         1},
        {"a stale node and two equal images: nothing changes",
         Delta().insertEmbed(imageX).insert("a\n"),
         0,
         replaceWithEquals(2),
         true,
         "a[image:https://img.test/x.png][image:https://img.test/x.png]⏎",
         0,
         {"无法定位要操作的媒体"},
         std::nullopt},
        {"a stale node and no equal image: nothing changes",
         Delta().insertEmbed(imageX).insert("a\n"),
         0,
         replaceWithEquals(0),
         true,
         "a⏎",
         0,
         {"无法定位要操作的媒体"},
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(row.document);
        // The counter belongs to the fixture and open() does not touch it, so each row starts it
        // again.
        removals = 0;
        // Not tied to any embed, so it stays when the tapped image's view goes. Declared before
        // the coordinator, it also outlives it.
        QWidget standIn;
        const rich_text::EmbedNode *node = nodeAt(row.tapped);
        ASSERT_NE(node, nullptr);
        if (row.viewOutlivesNode)
            standIn.setParent(editor);
        // Null makes coordinatorFor use the embed's own view, which is destroyed together with its
        // node.
        auto coordinator = coordinatorFor(node, row.viewOutlivesNode ? &standIn : nullptr);
        // Comes after the coordinator was made, as an edit between the tap and the chosen entry
        // would. Rows with an empty function skip it.
        if (row.meanwhile)
            row.meanwhile(*controller);

        coordinator->removeEmbed();
        EXPECT_EQ(shapeOf(controller->document()), row.after);
        EXPECT_EQ(removals, row.removals);
        EXPECT_EQ(toasts(), row.toasts);
        if (row.caret) {
            EXPECT_EQ(controller->selection(), TextSelection::collapsed(*row.caret));
            // In the rows without an edit in between, the removal is the sole change, so it must
            // itself have entered the history.
            EXPECT_TRUE(controller->canUndo());
        }
        // A parent deletes its children, so a widget on the stack must not still belong to the
        // editor when the editor goes.
        standIn.setParent(nullptr);
    }
}

TEST_F(ImageActionTest, TheMediaGoesOnlyWithTheLastOfTwoIdenticalImages) {
    open(Delta().insertEmbed(imageX).insert("a").insertEmbed(imageX).insert("\n"));
    // The coordinator lives for this one statement, which is enough because removeEmbed has
    // finished when it returns.
    coordinatorFor(nodeAt(2))->removeEmbed();
    EXPECT_EQ(removals, 0);
    auto last = coordinatorFor(nodeAt(0));
    // The tapped image counts too as long as it is in the document: true here with one image left,
    // false after it is removed.
    EXPECT_TRUE(last->hasRemainingEquivalentEmbed());
    last->removeEmbed();
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(shapeOf(controller->document()), "a⏎");
    EXPECT_FALSE(last->hasRemainingEquivalentEmbed());
    EXPECT_EQ(toasts(), (QStringList{"已移除图片", "已移除图片"}));
}

// An embed in the custom envelope is the same embed as the direct one; nothing else is.
TEST_F(ImageActionTest, OnlyOneEntryMapsOfTheSameTypeAndDataAreEquivalent) {
    // JSON inside JSON: the value of custom is a text that itself reads as a one-entry map. The
    // fixture registers a builder for k1, which is how this embed gets a context.
    const Json tapped = Json{{"custom", R"({"k1":"D"})"}};
    struct Row {
        const char *name;
        Json other;
        bool equivalent;
    };
    // An envelope's text is parsed before it is compared, so spaces in it do not matter. Type and
    // data must then both match, and the kind of data counts: the text D is not an array holding
    // D.
    const std::vector<Row> rows = {
        {"the direct form", Json{{"k1", "D"}}, true},
        {"the same envelope", Json{{"custom", R"({"k1":"D"})"}}, true},
        {"the envelope with spaces in its JSON", Json{{"custom", R"({ "k1" : "D" })"}}, true},
        {"other data", Json{{"k1", "E"}}, false},
        {"another type", Json{{"k2", "D"}}, false},
        {"data that is no text but reads the same", Json{{"k1", Json::array({"D"})}}, false},
        {"an envelope of a two-entry map", Json{{"custom", R"({"k1":"D","x":"y"})"}}, false},
        {"an envelope that does not parse", Json{{"custom", R"({"k1":"D")"}}, false},
        {"an envelope of other data", Json{{"custom", R"({"k1":"E"})"}}, false},
        {"an envelope that is no text", Json{{"custom", Json{{"k1", "D"}}}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(Delta().insertEmbed(tapped).insert("a").insertEmbed(row.other).insert("\n"));
        removals = 0;
        auto coordinator = coordinatorFor(nodeAt(0));
        // True in every row, since the tapped embed is still there and counts itself. Only the
        // check after the removal depends on the other embed.
        EXPECT_TRUE(coordinator->hasRemainingEquivalentEmbed());
        coordinator->removeEmbed();
        EXPECT_EQ(coordinator->hasRemainingEquivalentEmbed(), row.equivalent);
        EXPECT_EQ(removals, row.equivalent ? 0 : 1);
        // One embed is gone from four positions: the a, the other embed and the line feed remain,
        // equivalent or not.
        EXPECT_EQ(controller->document().length(), 3);
    }
}

// Each call that would change the document gives up quietly: the size calls return false, resize
// opens no dialog, and no toast explains why.
TEST_F(ImageActionTest, AReadOnlyEditorIsNeitherChangedNorAskedToResize) {
    const Delta document =
        Delta().insertEmbed(imageX, styled("width: 10; height: 10;")).insert("\n");
    open(document, true);
    auto coordinator = coordinatorFor(nodeAt(0));
    coordinator->removeEmbed();
    EXPECT_FALSE(coordinator->tryApplySize(300, 200));
    EXPECT_FALSE(coordinator->tryResetAdaptiveSize());
    auto resizing = coordinator->resize(10, 10);
    // The task is finished on return, so a caller that awaits it is not held up.
    EXPECT_TRUE(resizing.isReady());
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(controller->document(), document);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(toasts().isEmpty());
}

// ---- Resizing

TEST_F(ImageActionTest, TheResizeDialogStartsFromTheCurrentSizeWithinTheScreen) {
    struct Row {
        std::optional<double> width, height;
        // What the sliders must show. A missing width starts at the screen's 1280 and a missing
        // height at 400. Given sizes are rounded and kept between 60 and the screen: 320.4 x 180.6
        // becomes 320 x 181, 20 becomes 60, and 5000 x 5000 becomes 1280 x 800.
        int startWidth, startHeight;
    };
    // The screen is 1280 x 800 (services()).
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, 1280, 400},
        {20, 20, 60, 60},
        {320.4, 180.6, 320, 181},
        {5000, 5000, 1280, 800},
        {std::nullopt, 90, 1280, 90},
    };
    // Opened once for all rows. That works because no row may change the document, which the end
    // of the loop checks.
    open(Delta().insertEmbed(imageX).insert("\n"));
    for (const Row &row : rows) {
        // -1 stands for a missing size in the trace.
        SCOPED_TRACE(testing::Message()
                     << row.width.value_or(-1) << " x " << row.height.value_or(-1));
        auto coordinator = coordinatorFor(nodeAt(0));
        auto resizing = coordinator->resize(row.width, row.height);
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("调整大小"));
        auto *widthSlider = dialog->findChild<QSlider *>("widthSlider");
        auto *heightSlider = dialog->findChild<QSlider *>("heightSlider");
        ASSERT_TRUE(widthSlider && heightSlider);
        EXPECT_EQ(widthSlider->minimum(), 60);
        EXPECT_EQ(widthSlider->maximum(), 1280);
        EXPECT_EQ(heightSlider->minimum(), 60);
        EXPECT_EQ(heightSlider->maximum(), 800);
        EXPECT_EQ(widthSlider->value(), row.startWidth);
        EXPECT_EQ(heightSlider->value(), row.startHeight);
        EXPECT_EQ(dialog->findChild<QLabel *>("widthValue")->text(),
                  QString::number(row.startWidth));
        EXPECT_EQ(dialog->findChild<QLabel *>("heightValue")->text(),
                  QString::number(row.startHeight));
        // One button is enough to leave the dialog, as sizes are applied while the sliders move
        // and not on closing.
        ASSERT_EQ(dialog->actions().size(), 1);
        EXPECT_EQ(dialog->actions().first()->text(), QStringLiteral("确定"));
        QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
        awaitTask(std::move(resizing));
        // Opening and closing the dialog changes nothing.
        EXPECT_EQ(shapeOf(controller->document()), "[image:https://img.test/x.png]⏎");
    }
}

TEST_F(ImageActionTest, TheImageResizesWhileTheSlidersMoveAndCanGoBackToItsOwnSize) {
    open(Delta().insert("a").insertEmbed(imageX).insert("\n"));
    auto coordinator = coordinatorFor(nodeAt(1));
    auto resizing = coordinator->resize(320, 180);
    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // Only the width moves, yet the style gets both numbers: 500 from the slider and 180 from the
    // size passed to resize().
    dialog->findChild<QSlider *>("widthSlider")->setValue(500);
    EXPECT_EQ(shapeOf(controller->document()),
              "a[image:https://img.test/x.png|width: 500; height: 180;]⏎");
    dialog->findChild<QSlider *>("heightSlider")->setValue(250);
    EXPECT_EQ(shapeOf(controller->document()),
              "a[image:https://img.test/x.png|width: 500; height: 250;]⏎");
    EXPECT_EQ(dialog->findChild<QLabel *>("widthValue")->text(), QStringLiteral("500"));
    // Applying sizes does not end the dialog; its task stays pending until the dialog is closed.
    EXPECT_FALSE(resizing.isReady());

    ui::Button *reset = nullptr;
    // The reset button is not one of the dialog's actions, so it is searched for by its text in
    // the whole widget tree.
    for (ui::Button *button : dialog->findChildren<ui::Button *>())
        if (button->text() == QStringLiteral("恢复自适应"))
            reset = button;
    ASSERT_NE(reset, nullptr);
    // The reset takes the style away and also closes the dialog, so 确定 is not pressed.
    QTest::mouseClick(reset, Qt::LeftButton);
    awaitTask(std::move(resizing));
    EXPECT_EQ(shapeOf(controller->document()), "a[image:https://img.test/x.png]⏎");
    EXPECT_TRUE(overlays().isEmpty());
    // Each size was a change of the document's history.
    EXPECT_TRUE(controller->undo());
    EXPECT_EQ(shapeOf(controller->document()),
              "a[image:https://img.test/x.png|width: 500; height: 250;]⏎");
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(ImageActionTest, SizesOfAnImageThatCannotBeFoundChangeNothing) {
    open(Delta().insertEmbed(imageX).insert("\n"));
    // A child of the editor but local to the test, so it is destroyed before TearDown deletes the
    // window.
    QWidget standIn(editor);
    auto coordinator = coordinatorFor(nodeAt(0), &standIn);
    // Two equal images take the place of the tapped one: its node is gone, and the search for a
    // single equal image cannot decide.
    controller->replace(0, 1, Delta().insertEmbed(imageX).insertEmbed(imageX), std::nullopt);
    const Delta before = controller->document();
    EXPECT_FALSE(coordinator->tryApplySize(300, 200));
    EXPECT_FALSE(coordinator->tryResetAdaptiveSize());
    EXPECT_EQ(controller->document(), before);
    // One toast for each of the two refused calls.
    EXPECT_EQ(toasts(), (QStringList{"无法定位要操作的媒体", "无法定位要操作的媒体"}));
}

// ---- Saving

TEST_F(ImageActionTest, SavingSaysSavedOnlyOnceTheFileIsWritten) {
    const QByteArray png = pngBytes();
    const QString missingFolder = path(QStringLiteral("missing/picture.png"));
    // The reason for a failed write is the system's text, so it is taken from a real failed open
    // of the same path. QFile does not create the folder, hence the failure.
    QString writeFailure;
    {
        QFile probe(missingFolder);
        EXPECT_FALSE(probe.open(QIODevice::WriteOnly));
        writeFailure = probe.errorString();
    }
    struct Row {
        const char *name;
        // Null and empty are handled alike: both mean that there is no image to save.
        std::optional<QByteArray> bytes;
        QString chosen;  // null: the dialog is cancelled
        QString dialogFailure;
        QStringList toasts;
        bool written;
    };
    const std::vector<Row> rows = {
        {"written", png, path(QStringLiteral("saved.png")), {}, {"已保存图片"}, true},
        {"cancelled", png, QString(), {}, {}, false},
        {"the write fails", png, missingFolder, {}, {"保存失败: " + writeFailure}, false},
        {"the dialog fails",
         png,
         QString(),
         QStringLiteral("no dialog here"),
         {"保存失败: no dialog here"},
         false},
        {"no bytes",
         std::nullopt,
         path(QStringLiteral("saved.png")),
         {},
         {"图片数据不可用"},
         false},
        {"empty bytes",
         QByteArray(),
         path(QStringLiteral("saved.png")),
         {},
         {"图片数据不可用"},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so the file written by the first row would otherwise still be
        // there when a later row expects none. A missing file is no problem; the result is
        // ignored.
        QFile::remove(path(QStringLiteral("saved.png")));
        open(Delta().insertEmbed(imageX).insert("\n"));
        chosenPath = row.chosen;
        dialogFailure = row.dialogFailure;
        dialogs = 0;
        auto coordinator = coordinatorFor(nodeAt(0));
        awaitTask(coordinator->saveImageBytes(bytesLoader(row.bytes), QStringLiteral("photo.jpg")));
        EXPECT_EQ(toasts(), row.toasts);
        // The bytes are loaded before the user is asked, so without any the dialog does not open
        // and the row's chosen path goes unused.
        EXPECT_EQ(dialogs, row.bytes && !row.bytes->isEmpty() ? 1 : 0);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("saved.png"))), row.written);
        if (row.written) {
            EXPECT_EQ(readFile(QStringLiteral("saved.png")), png);
        }
    }
}

TEST_F(ImageActionTest, TheSaveDialogSuggestsTheNameAndExtensionOfTheSource) {
    // The name used when the source gives none: IMG_ and the clock's time in milliseconds. The
    // fixture's clock is not advanced here, so it still stands at its start.
    const QString stamp =
        QStringLiteral("IMG_%1").arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         test_support::FakeClock::start.time_since_epoch())
                                         .count());
    struct Row {
        QString suggested;
        QString offered;
    };
    // An extension in the name is kept, even jpg for bytes that are PNG; otherwise png is added.
    // The leading dot of .bashrc starts no extension, a trailing dot is dropped, and a blank name
    // becomes the time stamp.
    const std::vector<Row> rows = {
        {"photo.jpg", "photo.jpg"}, {"a.b.png", "a.b.png"},   {".bashrc", ".bashrc.png"},
        {"photo.", "photo.png"},    {"  name  ", "name.png"}, {"", stamp + ".png"},
        {"   ", stamp + ".png"},
    };
    open(Delta().insertEmbed(imageX).insert("\n"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.suggested.toStdString());
        // Null cancels the dialog. The fixture notes the suggested name before it answers, so the
        // name can be checked without writing a file.
        chosenPath = QString();
        auto coordinator = coordinatorFor(nodeAt(0));
        awaitTask(coordinator->saveImageBytes(bytesLoader(pngBytes()), row.suggested));
        // The dialog reports a full path, so only the part after the last slash is compared.
        EXPECT_TRUE(suggested.endsWith(QLatin1Char('/') + row.offered)) << suggested.toStdString();
    }
}

TEST_F(ImageActionTest, NothingIsSaidOnceTheImageIsGone) {
    open(Delta().insertEmbed(imageX).insert("\n"));
    chosenPath = path(QStringLiteral("saved.png"));
    auto coordinator = coordinatorFor(nodeAt(0));
    // The image leaves the document while its bytes load: its view goes with it.
    rich_text::Controller *target = controller;
    const auto loader = [target]() -> QCoro::Task<std::optional<QByteArray>> {
        // On the first call the length is 2, image and line feed, and the image is deleted. On the
        // second it is 1, and the document is left alone.
        if (target->length() > 1)
            target->replace(0, 1, Delta(), std::nullopt);
        co_return pngBytes();
    };
    awaitTask(coordinator->saveImageBytes(loader, QStringLiteral("photo.png")));
    // The action itself still finishes after the view has gone; only the message is left out.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("saved.png"))));
    // The same coordinator again, now with its view gone from the start.
    awaitTask(coordinator->copyImageBytes(loader));
    EXPECT_TRUE(clipboard->copied.has_value());
    EXPECT_TRUE(toasts().isEmpty());
}

// ---- Copying

TEST_F(ImageActionTest, CopyingPutsTheImageOrItsNameOnTheClipboardAndSaysWhich) {
    const QByteArray png = pngBytes();
    struct Row {
        const char *name;
        bool supported;
        QString copyFailure;
        std::optional<QByteArray> bytes;
        // A text to copy when the image cannot be copied. Null and empty both mean that there is
        // none, and the failure is then told instead.
        std::optional<QString> fallback;
        QString toast;
        bool imageCopied;
        // Empty and not "before" in the rows without a name: with a URL given, the old text is
        // replaced even if copying the image fails.
        QString clipboardText;
    };
    // The two failure texts differ in their colon: the plain one is followed by the exception's
    // message, the full-width one belongs to the fixed text about missing bytes.
    const std::vector<Row> rows = {
        {"copied", true, {}, png, std::nullopt, "已复制图片", true, ""},
        {"the copy fails", true, "clipboard busy", png, std::nullopt, "复制失败: clipboard busy",
         false, ""},
        {"the copy fails, the name goes instead", true, "clipboard busy", png, "photo.png",
         "已复制文件名", false, "photo.png"},
        {"no bytes", true, {}, std::nullopt, std::nullopt, "复制失败：图片数据不可用", false, ""},
        {"empty bytes",
         true,
         {},
         QByteArray(),
         std::nullopt,
         "复制失败：图片数据不可用",
         false,
         ""},
        {"no bytes, the name goes instead",
         true,
         {},
         std::nullopt,
         "photo.png",
         "已复制文件名",
         false,
         "photo.png"},
        {"unsupported", false, {}, png, std::nullopt, "当前运行环境不支持复制图片", false, ""},
        {"unsupported, the name goes instead",
         false,
         {},
         png,
         "photo.png",
         "已复制文件名",
         false,
         "photo.png"},
        {"unsupported, an empty name is no name",
         false,
         {},
         png,
         "",
         "当前运行环境不支持复制图片",
         false,
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open(
            Delta().insert("a").insertEmbed(imageX, styled("width: 30; height: 20;")).insert("\n"));
        // The clipboard belongs to the fixture and outlives open(), so each row sets all of its
        // state again.
        clipboard->copies = row.supported;
        clipboard->copyFailure = row.copyFailure;
        clipboard->copied.reset();
        clipboard->mime->setText(QStringLiteral("before"));
        auto coordinator = coordinatorFor(nodeAt(1));
        awaitTask(coordinator->copyImageBytes(
            bytesLoader(row.bytes), QStringLiteral("https://img.test/x.png"), row.fallback));
        EXPECT_EQ(toasts(), QStringList{row.toast});
        EXPECT_EQ(clipboard->copied.has_value(), row.imageCopied);
        if (row.imageCopied) {
            EXPECT_EQ(*clipboard->copied, png);
        }
        EXPECT_EQ(clipboard->mime->text(), row.clipboardText);
        // The editor's own paste inserts the same image at the same size, whatever happened.
        ASSERT_TRUE(controller->copiedImage().has_value());
        EXPECT_EQ(controller->copiedImage()->url, QStringLiteral("https://img.test/x.png"));
        // The call passes just the URL, so the size must come from the tapped embed.
        EXPECT_EQ(controller->copiedImage()->style, QStringLiteral("width: 30; height: 20;"));
    }
}

TEST_F(ImageActionTest, CopyingWithoutAUrlRemembersNothingOnTheController) {
    open(Delta().insertEmbed(imageX).insert("\n"));
    auto coordinator = coordinatorFor(nodeAt(0));
    awaitTask(coordinator->copyImageBytes(bytesLoader(pngBytes())));
    EXPECT_FALSE(controller->copiedImage().has_value());
    // Still the text from SetUp: without a URL the old clipboard text is not replaced, in contrast
    // to the test above.
    EXPECT_EQ(clipboard->mime->text(), QStringLiteral("before"));
    EXPECT_EQ(toasts(), QStringList{"已复制图片"});
}

// ---- Without a toast area

TEST_F(ImageActionTest, OutsideAToastAreaTheWindowsToastLayerTells) {
    // Built by hand because open() puts the editor inside a ToastArea. The area pointer stays null
    // here, so the toasts are read from the layer and not through toasts().
    window = std::make_unique<QWidget>();
    contexts->clear();
    auto *layout = new QVBoxLayout(window.get());
    controller = new rich_text::Controller(Delta().insertEmbed(imageX).insert("\n"),
                                           TextSelection::collapsed(0), window.get());
    rich_text::EditorConfig config;
    config.embedBuilders = {std::make_shared<RecordingBuilder>("image", contexts)};
    editor = new rich_text::Editor(controller, std::move(config), window.get());
    layout->addWidget(editor);
    // Belongs to the window and is not an ancestor of the editor, so the message has to find it by
    // way of the window.
    auto *layer = new ui::ToastLayer(window.get());
    window->resize(400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    coordinatorFor(nodeAt(0))->removeEmbed();
    ASSERT_EQ(layer->toasts().size(), 1);
    EXPECT_EQ(layer->toasts().first()->accessibleName(), QStringLiteral("已移除图片"));
}

// ---- File names

TEST(ImageFileNames, BaseNamesExtensionsAndSuggestions) {
    struct Row {
        QString name;
        std::optional<QString> base;
        std::optional<QString> extension;
    };
    // The name is trimmed and split at its last dot: a.b.png gives a.b and png. A dot at the start
    // does not split, one at the end gives no extension, and a blank name gives neither part.
    const std::vector<Row> rows = {
        {"photo.jpg", "photo", "jpg"},
        {"a.b.png", "a.b", "png"},
        {".bashrc", ".bashrc", std::nullopt},
        {"photo.", "photo", std::nullopt},
        {" photo.jpg ", "photo", "jpg"},
        {"photo", "photo", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {".", ".", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(rich_content::extractFileNameWithoutExtension(row.name), row.base);
        EXPECT_EQ(rich_content::extractFileExtension(row.name), row.extension);
    }

    test_support::FakeClock clock;
    // Moves the clock off its start, so the expected stamp matches only if the current time is
    // read.
    clock.advance(std::chrono::milliseconds(1234));
    const QString stamp = QStringLiteral("IMG_%1").arg(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
            .count());
    struct Suggestion {
        QString source;
        QString name;
    };
    // The name is the last segment of the path, without query or fragment. It is decoded after the
    // split, so %2F becomes a slash within the name and does not cut it. A source with no last
    // segment, or one that does not parse, gives the stamp, here without an extension.
    const std::vector<Suggestion> suggestions = {
        {"https://img.test/a/photo.jpg?sig=abc#top", "photo.jpg"},
        {"https://img.test/a/%E5%9B%BE%20%2F1.png", "图 /1.png"},
        {"cos://scope/key-1", "key-1"},
        {"https://img.test/a/", stamp},
        {"https://img.test", stamp},
        {"", stamp},
        {"http://[::1", stamp},
    };
    for (const Suggestion &suggestion : suggestions) {
        SCOPED_TRACE(suggestion.source.toStdString());
        EXPECT_EQ(rich_content::suggestedImageFileName(suggestion.source, clock), suggestion.name);
    }
}

}  // namespace
}  // namespace image_actions_test
