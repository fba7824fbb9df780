// The gallery of the author's list, light and dark: a card page, the create card, the create,
// copy and edit dialogs with and without a header image, the delete confirmation and the form's
// error view.

#include "lib/ui/text_field.h"
#include "shared/cards/spectrum_card.h"
#include "spectrum_list_fixture.h"
#include "support/scroll_bar_checks.h"

#include <QLineEdit>
#include <QPainter>

namespace spectrum_list_test {
namespace {

using spectrum_management::SpectrumHeaderImageNotifierEditor;

// The returned word goes into the picture's file name, so the dark run of "card-page" ends up as
// spectrum-list-dark-card-page.png and the light run does not overwrite it.
QString modeName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The helpers that use ASSERT return void, so a failed assertion leaves only the helper and the
// test goes on with its next step. waitPicture() returns a bool instead, so the test itself can
// stop on it.
class SpectrumListGalleryTest : public SpectrumListFixture {
protected:
    void save(const QString &name) {
        settle();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        // The picture has two pixels per logical pixel in each direction: a window of 900 by 420
        // gives 1800 by 840. The ratio is set before the painter starts, so the window is drawn in
        // its logical coordinates and still fills the image.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage has undefined pixels, so it is cleared before anything is drawn over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        window->render(&painter);
        painter.end();
        // The mode is read from the theme host rather than passed in, so the name follows the
        // theme that is in force.
        const QString file = QStringLiteral(GALLERY_DIR "/spectrum-list-%1-%2.png")
                                 .arg(modeName(themeHost->current().dark ? ui::Brightness::dark
                                                                         : ui::Brightness::light),
                                      name);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
    void closeOverlays() {
        for (ui::Overlay *overlay : overlays())
            overlay->done();
        settle();
    }
    // Works on the card of the page now shown, so the caller must first page to a spectrum;
    // without a card there the assertion fails.
    void chooseMore(const QString &choice) {
        cards::SpectrumCard *card = pager()->cardAt(pager()->shownPage());
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(buttonNamed(card, QStringLiteral("更多操作")), Qt::LeftButton);
        settle();
        auto *menu = topOverlay<ui::Popover>();
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(buttonNamed(menu, choice), Qt::LeftButton);
        settle();
    }
    // The form is looked up anew on each try, and a missing form counts as not yet ready.
    bool waitPicture() {
        return waitUntil([&] {
            auto *form = waitForForm();
            return form && form->headerEditor()->shown() ==
                               SpectrumHeaderImageNotifierEditor::Shown::picture;
        });
    }
};

TEST_F(SpectrumListGalleryTest, GalleryRendersTheListItsDialogsAndTheFormsErrorView) {
    // An introduction the form can read: a JSON list of inserts, one with the text and one with
    // the line end.
    const QString intro = QStringLiteral(
        R"([{"insert":"从函数的概念出发，梳理定义域、值域与单调性。"},{"insert":"\n"}])");
    storage.replyOnPath("/read/1.png", {.body = pngBytes({640, 360}, QColor(0x0e, 0xa5, 0xe9)),
                                        .contentType = "image/png"});
    // The signed address points at the local storage server, whose reply for /read/1.png is set
    // above. It is given for every request because the card and the dialogs need the picture in
    // both modes.
    server.replyAlways(
        "cos", "getSpectrumThemePicSignedUrl",
        {.body = json(protocol::Json((storage.url() + "read/1.png?sig=g").toStdString()))});
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        SCOPED_TRACE(modeName(brightness).toStdString());
        // The first record has a picture and a readable introduction; the second has no picture
        // and a text that is no document, for the error view.
        start(QList<EditSpectrumPtr>{
            editRecord(1, QStringLiteral("函数与导数"), intro,
                       QStringLiteral("https://oss.example/1.png")),
            editRecord(2, QStringLiteral("数列"), QStringLiteral("not a document"))});
        showWindow(brightness);
        ASSERT_TRUE(waitForPages());
        // Pages can be there before the picture has loaded, so the card's header is awaited too.
        ASSERT_TRUE(waitUntil([&] {
            return pager()->cardAt(0) &&
                   pager()->cardAt(0)->header() == cards::SpectrumCard::Header::picture;
        }));
        save(QStringLiteral("card-page"));

        // The edit dialog of a spectrum with a stored image; the copy dialog, prefilled.
        chooseMore(QStringLiteral("编辑基本信息"));
        ASSERT_TRUE(waitPicture());
        save(QStringLiteral("edit-dialog-with-image"));
        closeOverlays();
        chooseMore(QStringLiteral("拷贝题谱"));
        ASSERT_TRUE(waitPicture());
        // The picture alone does not show that the name is filled in, so the copy's suffix is
        // awaited before the dialog is saved.
        ASSERT_TRUE(waitUntil([&] {
            return formDialog()->form()->nameField()->lineEdit()->text().endsWith("（副本）");
        }));
        save(QStringLiteral("copy-dialog"));
        closeOverlays();
        chooseMore(QStringLiteral("删除题谱"));
        ASSERT_NE(deleteDialog(), nullptr);
        save(QStringLiteral("delete-dialog"));
        closeOverlays();

        // The second spectrum's introduction cannot be read: the form's error view.
        QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
        settle();
        chooseMore(QStringLiteral("编辑基本信息"));
        // formDialog() can still be null on the first tries, hence the check before the form is
        // asked.
        ASSERT_TRUE(waitUntil([&] { return formDialog() && formDialog()->form()->errorView(); }));
        save(QStringLiteral("form-error"));
        closeOverlays();

        // The create card, and its dialog before and after a picture is picked.
        QTest::mouseClick(pager()->nextButton(), Qt::LeftButton);
        settle();
        ASSERT_NE(pager()->createCard(), nullptr);
        save(QStringLiteral("create-card"));
        QTest::mouseClick(pager()->createCard(), Qt::LeftButton);
        auto *form = waitForForm();
        ASSERT_NE(form, nullptr);
        save(QStringLiteral("create-dialog"));
        // The file is made ready before the click on the edit button, since that click is what
        // asks for one.
        pickFile(QStringLiteral("cover.png"), pngBytes({800, 400}, QColor(0xf5, 0x9e, 0x0b)));
        QTest::mouseClick(form->headerEditor()->editButton(), Qt::LeftButton);
        ASSERT_TRUE(waitPicture());
        typeCommitted(form->nameField()->lineEdit(), QStringLiteral("三角函数"));
        save(QStringLiteral("create-dialog-with-image"));

        // In a low window the form's body scrolls, with the theme's bar.
        window->resize(900, 420);
        settle();
        {
            const QList<QScrollBar *> bars = test_support::shownScrollBars(window.get());
            // Without this check an empty list would also pass the test for unthemed bars below.
            ASSERT_FALSE(bars.isEmpty());
            EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) {
                return bar->orientation() == Qt::Vertical && bar->maximum() > 0;
            })) << "at 420 high the form scrolls";
            const QStringList unthemed = test_support::unthemedScrollBars(window.get());
            EXPECT_TRUE(unthemed.isEmpty()) << unthemed.join(u'\n').toStdString();
        }
        save(QStringLiteral("create-dialog-scrolls"));
        closeOverlays();

        // The window goes before the root is disposed, so its widgets do not outlive the state
        // they show. Both are reset so that the dark run starts afresh.
        window.reset();
        root->dispose();
        root.reset();
    }
}

}  // namespace
}  // namespace spectrum_list_test
