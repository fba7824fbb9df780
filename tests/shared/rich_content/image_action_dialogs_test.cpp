// The image's menu and its removal question, the wiring of a tap to the actions, and the
// gallery of the menu and the resize dialog.

#include "image_action_fixture.h"
#include "lib/ui/buttons.h"
#include "lib/ui/pressable.h"
#include "shared/rich_content/image_action_dialogs.h"
#include "shared/rich_content/image_embed_actions.h"
#include "shared/rich_content/image_zoom_page.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace image_actions_test {
namespace {

using test_support::awaitTask;
using test_support::drainEvents;

// Drives the image's menu with simulated clicks and key presses on an open editor, then checks
// what the dialogs show and which action runs when. ImageMenuTest hands the menu callbacks that
// just count, while the test built on openImageEmbedActions follows a chosen entry to its effect
// on the document, clipboard, file or zoom page. The usual path is to open the editor, start the
// menu's task, act on the topmost dialog, await the task and drain events, because an entry's
// action runs on a later turn. The last test renders the dialogs to PNG files in both
// brightnesses.
QStringList entryTexts(const ui::Dialog *menu) {
    QStringList texts;
    for (const ui::Pressable *entry : menu->findChildren<ui::Pressable *>())
        texts.append(entry->text());
    return texts;
}

// Searches the dialog's whole widget tree and compares the full text, so an entry is found by
// exactly what the user reads. Null when no entry has that text.
ui::Pressable *entryOf(const ui::Dialog *menu, const QString &text) {
    for (ui::Pressable *entry : menu->findChildren<ui::Pressable *>())
        if (entry->text() == text)
            return entry;
    return nullptr;
}

// Looks at the dialog's own action buttons, where entryOf looks at entries anywhere inside it. The
// removal question needs this one for its 删除 and 取消.
ui::Button *actionOf(const ui::Dialog *dialog, const QString &text) {
    for (ui::Button *button : dialog->actions())
        if (button->text() == text)
            return button;
    return nullptr;
}

class ImageMenuTest : public ImageActionTest {
protected:
    // Opens the menu over the image; every entry's action counts its calls.
    QCoro::Task<void> showMenu(bool readOnly) {
        // Cleared on every call, so a loop can show the menu once per row and find only that row's
        // calls.
        calls.clear();
        const auto count = [this](const char *name) { return [this, name] { ++calls[name]; }; };
        // Needs the image at offset 0 of the document. The callbacks go in as copy, remove,
        // resize, save, zoom, which is not the order in which the entries are shown.
        return rich_content::showQuillImageOptionsMenu(viewOf(nodeAt(0)), count("copy"),
                                                       count("remove"), count("resize"),
                                                       count("save"), count("zoom"), readOnly);
    }

    // Calls by action name. A name that never ran has no key, so an empty map means that no action
    // ran at all.
    std::map<std::string, int> calls;
};

TEST_F(ImageMenuTest, TheMenuListsItsEntriesInOrderAndAReadOnlyEditorOnlyTheHarmlessOnes) {
    struct Row {
        bool readOnly;
        QStringList entries;
    };
    // Read-only drops the two entries that would change the document, 调整大小 and 删除, and keeps the
    // order of the other three.
    const std::vector<Row> rows = {
        {false, {"调整大小", "复制", "删除", "保存", "放大"}},
        {true, {"复制", "保存", "放大"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.readOnly ? "read-only" : "editable");
        open(Delta().insertEmbed(imageX).insert("\n"), row.readOnly);
        // Narrow enough that the inset, not the card's own width, decides.
        window->resize(400, 480);
        auto menu = showMenu(row.readOnly);
        // The dialog is already open when showMenu returns, so it can be examined while its task
        // is still pending.
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("图片"));
        EXPECT_EQ(entryTexts(dialog), row.entries);
        // 50 pixels from each side of the window at most.
        EXPECT_EQ(dialog->card()->geometry().left(), 50);
        // QRect::right() is left + width - 1, hence the + 1: in the 400 pixel window the card ends
        // at 350.
        EXPECT_EQ(dialog->card()->geometry().right() + 1, window->width() - 50);
        // Sent to the widget that has the focus and not to the dialog, as a real key press would
        // be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        awaitTask(std::move(menu));
        drainEvents();
        // Checked after draining, since an action queued by the dismissal would not have run any
        // earlier.
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(overlays().isEmpty());
    }
}

TEST_F(ImageMenuTest, AnEntryClosesTheMenuFirstAndRunsItsActionOnALaterTurn) {
    // 删除 is not in this table: it asks a question before its callback runs, which the next test
    // covers.
    const std::vector<std::pair<QString, std::string>> rows = {
        {"调整大小", "resize"}, {"复制", "copy"}, {"保存", "save"}, {"放大", "zoom"}};
    open(Delta().insertEmbed(imageX).insert("\n"));
    for (const auto &[entry, action] : rows) {
        SCOPED_TRACE(action);
        auto menu = showMenu(false);
        ui::Dialog *dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(entryOf(dialog, entry), Qt::LeftButton);
        // Together with the two checks below this fixes the order: no call on the click, none when
        // the menu's task ends, one after events are drained.
        EXPECT_TRUE(calls.empty());
        awaitTask(std::move(menu));
        EXPECT_TRUE(calls.empty());
        drainEvents();
        // Comparing the whole map also rules out a second action: for 复制 it must be exactly copy
        // with 1.
        EXPECT_EQ(calls, (std::map<std::string, int>{{action, 1}}));
        EXPECT_TRUE(overlays().isEmpty());
    }
}

TEST_F(ImageMenuTest, RemovingAsksFirstAndOnlyAYesRemoves) {
    struct Row {
        const char *name;
        // Closes the question in one of three ways. It gets the question's dialog, though the
        // Escape row has no use for it.
        std::function<void(ui::Dialog *)> answer;
        int removes;
    };
    const std::vector<Row> rows = {
        {"删除", [](ui::Dialog *d) { QTest::mouseClick(actionOf(d, "删除"), Qt::LeftButton); }, 1},
        {"取消", [](ui::Dialog *d) { QTest::mouseClick(actionOf(d, "取消"), Qt::LeftButton); }, 0},
        {"dismissed",
         [](ui::Dialog *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, 0},
    };
    open(Delta().insertEmbed(imageX).insert("\n"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto menu = showMenu(false);
        // This is the menu's entry. The button with the same text in the question is pressed
        // later, by the row's answer.
        QTest::mouseClick(entryOf(topDialog(), QStringLiteral("删除")), Qt::LeftButton);
        awaitTask(std::move(menu));
        drainEvents();
        ui::Dialog *question = topDialog();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->titleLabel()->text(), QStringLiteral("确认删除图片"));
        auto *body = qobject_cast<QLabel *>(question->body());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text(), QStringLiteral("删除后将从当前内容中移除此图片。"));
        // An assertion that stops the test, because the next lines index the list.
        ASSERT_EQ(question->actions().size(), 2);
        EXPECT_EQ(question->actions()[0]->text(), QStringLiteral("取消"));
        EXPECT_EQ(question->actions()[1]->text(), QStringLiteral("删除"));
        EXPECT_TRUE(calls.empty());
        row.answer(question);
        drainEvents();
        // operator[] yields 0 for a name that never ran, so the same comparison serves the rows
        // without a removal.
        EXPECT_EQ(calls["remove"], row.removes);
        EXPECT_TRUE(overlays().isEmpty());
    }
}

// ---- A tap's entry point: each entry runs its action on this image

TEST_F(ImageActionTest, EachEntryOfATapsMenuRunsItsActionOnTheTappedImage) {
    const QByteArray png = pngBytes({40, 30});
    struct Row {
        QString entry;
        // Runs once the entry's action has started. It must close whatever it finds open, as the
        // loop expects no overlay afterwards.
        std::function<void()> check;
    };
    // The lambdas read the fixture's fields when they run, so they see the editor opened for their
    // own row.
    const std::vector<Row> rows = {
        {"调整大小",
         [&] {
             ui::Dialog *dialog = topDialog();
             ASSERT_NE(dialog, nullptr);
             EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("调整大小"));
             // 320 is the target's currentWidth; the embed itself carries no style.
             EXPECT_EQ(dialog->findChild<QSlider *>("widthSlider")->value(), 320);
             // Moving one slider writes both numbers to the document at once: the height becomes
             // 99 and the width stays 320.
             dialog->findChild<QSlider *>("heightSlider")->setValue(99);
             EXPECT_EQ(shapeOf(controller->document()),
                       "a[image:https://img.test/a/photo.jpg|width: 320; height: 99;]⏎");
             QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
         }},
        {"复制",
         [&] {
             EXPECT_EQ(clipboard->copied, png);
             EXPECT_EQ(controller->copiedImage()->url,
                       QStringLiteral("https://img.test/a/photo.jpg"));
             EXPECT_EQ(toasts(), QStringList{"已复制图片"});
         }},
        {"删除",
         [&] {
             QTest::mouseClick(actionOf(topDialog(), QStringLiteral("删除")), Qt::LeftButton);
             drainEvents();
             EXPECT_EQ(shapeOf(controller->document()), "a⏎");
             // The removed image was the only one in the document, so onRemoved runs.
             EXPECT_EQ(removals, 1);
             EXPECT_EQ(toasts(), QStringList{"已移除"});
         }},
        {"保存",
         [&] {
             // The name comes from suggestedFileNameFrom without its query: photo.jpg, not
             // photo.jpg?sig=1.
             EXPECT_TRUE(suggested.endsWith(QStringLiteral("/photo.jpg")));
             // The file lands on the path the dialog answers, saved.jpg, whatever name was
             // suggested.
             EXPECT_EQ(readFile(QStringLiteral("saved.jpg")), png);
             EXPECT_EQ(toasts(), QStringList{"已保存图片"});
         }},
        {"放大",
         [&] {
             ASSERT_FALSE(overlays().isEmpty());
             // Taken from the overlay list, because topDialog() gives null for an overlay that is
             // not a dialog.
             auto *page = qobject_cast<rich_content::EmbedImageZoomPage *>(overlays().last());
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->viewer()->imageSize(), QSize(40, 30));
             // Fitted to the page as laid out, though the bytes decoded before it was.
             EXPECT_EQ(page->viewer()->geometry(),
                       rich_content::fitImage({40, 30}, page->viewer()->size()));
             // The page keeps 56 pixels of the height for itself: in the fixture's 640 x 420
             // window the viewer is 640 x 364.
             EXPECT_EQ(page->viewer()->size(), QSize(window->width(), window->height() - 56));
             QTest::mouseClick(page->backButton()->button(), Qt::LeftButton);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry.toStdString());
        open(Delta()
                 .insert("a")
                 .insertEmbed(Json{{"image", "https://img.test/a/photo.jpg"}})
                 .insert("\n"));
        // open() replaces the editor but leaves this counter alone, so a removal in one row would
        // still count in the next.
        removals = 0;
        chosenPath = path(QStringLiteral("saved.jpg"));
        const rich_text::EmbedNode *node = nodeAt(1);
        rich_content::ImageActionTarget target;
        target.context = contextOf(node);
        target.view = viewOf(node);
        target.onRemoved = [this] { ++removals; };
        target.loadBytes = bytesLoader(png);
        target.copiedImageUrl = QStringLiteral("https://img.test/a/photo.jpg");
        target.zoomSource = rich_content::ImageSource::memory(png);
        target.suggestedFileNameFrom = QStringLiteral("https://img.test/a/photo.jpg?sig=1");
        target.currentWidth = 320;
        // Differs from the text coordinatorFor uses, so the toast proves that the target's own
        // wording is shown.
        target.removedFeedback = QStringLiteral("已移除");
        rich_content::openImageEmbedActions(target, services());
        ui::Dialog *menu = topDialog();
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(entryOf(menu, row.entry), Qt::LeftButton);
        drainEvents();
        row.check();
        // Lets the dialog or page that the check closed go away before the overlays are counted.
        drainEvents();
        EXPECT_TRUE(overlays().isEmpty());
    }
}

// ---- Gallery

void saveShot(QWidget *window, const QString &name, ui::Brightness brightness) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    // mkpath also succeeds when the folder exists. A failed assertion here leaves this helper but
    // not the test that called it.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Drawn at rest, without a focus ring.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    drainEvents();
    // Twice the pixels at a device pixel ratio of 2 keep the layout and double the detail: a 640 x
    // 420 window gives a 1280 x 840 image.
    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    image.fill(Qt::transparent);
    window->render(&image);
    const QString file = QStringLiteral("%1/image-actions-%2-%3.png")
                             .arg(folder, name,
                                  brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
}

// Writes four pictures for each brightness and compares them with nothing: a picture is there to
// be looked at, and the test fails only when a step or a save fails.
TEST_F(ImageMenuTest, GalleryOfTheMenuTheQuestionAndTheResizeDialogLightAndDark) {
    const Delta document = Delta()
                               .insert(QStringLiteral("题干中的图片："))
                               .insertEmbed(imageX)
                               .insert(QStringLiteral("\n"));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        for (const bool readOnly : {false, true}) {
            open(document, readOnly, brightness);
            // Empty callbacks are enough here, as the menu is dismissed without an entry being
            // chosen.
            auto menu =
                rich_content::showQuillImageOptionsMenu(editor, {}, {}, {}, {}, {}, readOnly);
            saveShot(window.get(),
                     readOnly ? QStringLiteral("menu-read-only") : QStringLiteral("menu"),
                     brightness);
            topDialog()->dismiss();
            awaitTask(std::move(menu));
        }

        open(document, false, brightness);
        // The one callback given is the remove one. It does nothing, and the question is dismissed
        // before it could run.
        auto menu = rich_content::showQuillImageOptionsMenu(
            editor, {}, [] {}, {}, {}, {}, false);
        QTest::mouseClick(entryOf(topDialog(), QStringLiteral("删除")), Qt::LeftButton);
        awaitTask(std::move(menu));
        drainEvents();
        saveShot(window.get(), QStringLiteral("remove-question"), brightness);
        // No task for the question is at hand to await, so draining events is what lets it finish
        // closing.
        topDialog()->dismiss();
        drainEvents();

        auto resize = rich_content::showQuillImageResizeDialog(editor, 320, std::nullopt, {}, {},
                                                               QSize(1280, 800));
        saveShot(window.get(), QStringLiteral("resize"), brightness);
        topDialog()->dismiss();
        awaitTask(std::move(resize));
    }
}

}  // namespace
}  // namespace image_actions_test
