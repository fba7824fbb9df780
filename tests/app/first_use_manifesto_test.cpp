/*
 * Runs the manifesto from the check that decides whether to open it, through the dialog, to the
 * key stored on closing, and compares the wording with what the labels render. Tests of a shown
 * dialog start the check as a task, wait for the overlay, close it and then await the task,
 * because the key is read back only after the task has ended. A device is just an INI file in the
 * fixture's temporary folder: openers with the same name share what was remembered, openers with
 * different names do not. The text tests work without a window, and the gallery test builds its
 * own to save pictures.
 */
#include "app/home/first_use_manifesto.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/theme.h"
#include "protocol/features/user/user.h"
#include "services/contacts/notification_helpers.h"
#include "support/await_task.h"
#include "support/image_checks.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using app::FirstUseManifestoDialog;
using app::ManifestoEmphasis;
using app::ManifestoSpan;
using test_support::awaitTask;
using test_support::meanLightness;
using test_support::waitUntil;

namespace app {

// Failures show the span, not its bytes.
void PrintTo(const ManifestoSpan &span, std::ostream *out) {
    *out << '{' << span.text.toStdString() << ", " << int(span.emphasis) << '}';
}

}  // namespace app

namespace {

// An id left out stays absent rather than becoming a null QUuid, so a test states exactly which
// roles and identity its user has.
std::shared_ptr<protocol::User> userWith(std::optional<QUuid> id, std::optional<QUuid> authorId,
                                         std::optional<QUuid> viewerId = std::nullopt) {
    auto user = std::make_shared<protocol::User>();
    user->id = id;
    user->authorId = authorId;
    user->viewerId = viewerId;
    return user;
}

// Both ids are new on each call, so two authors share neither a stored key nor a check in flight.
// A test that needs the same user twice must keep the pointer or copy its id.
std::shared_ptr<const protocol::User> author() {
    return userWith(QUuid::createUuid(), QUuid::createUuid());
}

// Dereferences the optional, so the user must have an id. The form without braces is the one used
// in the stored key.
QString idOf(const std::shared_ptr<const protocol::User> &user) {
    return user->id->toString(QUuid::WithoutBraces);
}

// The stored key is this prefix followed by the user's id. It is spelled out here, so a key
// renamed in the app, which would show the manifesto again to those who have seen it, fails the
// tests.
const QString shownPrefix = QStringLiteral("first_use_manifesto_shown_");

// Gives the tests an active window with a theme host and one child widget, the context that a
// check is started from.
class FirstUseManifestoTest : public test_support::TempDirTest {
protected:
    // The base sets up first and tears down last, so the window lives entirely within the
    // temporary folder's fixture.
    void SetUp() override {
        TempDirTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1000, 720);
        host = new ui::ThemeHost(window.get());
        auto *layout = new QVBoxLayout(window.get());
        context = new QWidget();
        // The layout gives context to the window as its child. A test may still delete it early,
        // since a deleted QObject leaves its parent's list and is not deleted again.
        layout->addWidget(context);
        window->show();
        window->activateWindow();
        // Being visible is not enough: the Escape case sends its key to the application's focus
        // widget, which needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        TempDirTest::TearDown();
    }

    // Each device keeps its preferences in its own file.
    QString deviceFile(const QString &device) const { return path(device + ".ini"); }
    // The opener makes a new QSettings on each call and holds the file name by value, so it stays
    // usable after this call has returned and its argument is gone.
    app::PreferencesOpener device(const QString &name) const {
        const QString file = deviceFile(name);
        return [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
    }
    // Returns an invalid QVariant when the key is missing, so isValid() tells "not remembered"
    // from a stored false. QSettings objects on the same file share their data within a process,
    // so this alone does not prove what is on disk.
    QVariant shown(const QString &deviceName, const QString &id) const {
        return QSettings(deviceFile(deviceName), QSettings::IniFormat).value(shownPrefix + id);
    }

    // Keeps the order of the open overlays and skips those of other kinds. The tests take last()
    // as the dialog on top.
    QList<FirstUseManifestoDialog *> dialogs() const {
        QList<FirstUseManifestoDialog *> result;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *dialog = qobject_cast<FirstUseManifestoDialog *>(overlay))
                result.append(dialog);
        return result;
    }
    // Waits for the count of open manifestos; the check opens one a turn after it is asked.
    bool waitForDialogs(int count) {
        return waitUntil([&] { return dialogs().size() == count; });
    }
    // ASSERT_EQ needs a function returning void, and its failure leaves this helper, not the
    // calling test.
    static void pressStart(FirstUseManifestoDialog *dialog) {
        ASSERT_EQ(dialog->actions().size(), 1);
        QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    }

    // Owns the two widgets below; their raw pointers are good until the window is reset or a test
    // deletes context.
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *host = nullptr;
    QWidget *context = nullptr;
};

// ---- Who it is for -------------------------------------------------------------------------

TEST(ShouldShowManifesto, OnlyAnAuthorWithAnId) {
    // One id serves all columns, because the rows differ only in which ids are present.
    const QUuid some = QUuid::createUuid();
    const struct Row {
        const char *name;
        std::optional<QUuid> id, authorId, viewerId;
        bool expected;
    } rows[] = {
        {"author", some, some, std::nullopt, true},
        {"author who is also a learner", some, some, some, true},
        {"learner", some, std::nullopt, some, false},
        {"no role yet", some, std::nullopt, std::nullopt, false},
        {"author without an id", std::nullopt, some, std::nullopt, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(contacts::shouldShowManifesto(*userWith(row.id, row.authorId, row.viewerId)),
                  row.expected)
            << row.name;
}

TEST_F(FirstUseManifestoTest, NeverShowsToALearnerOrToNobody) {
    const QUuid learnerId = QUuid::createUuid();
    // A learner, an author without an id, and no user at all. The last can only be tried here,
    // since shouldShowManifesto takes a reference.
    const std::shared_ptr<const protocol::User> learners[] = {
        userWith(learnerId, std::nullopt, QUuid::createUuid()),
        userWith(std::nullopt, QUuid::createUuid()),
        nullptr,
    };
    // Nobody closes a dialog in this loop, so the await ends only if the check opens none.
    for (const auto &learner : learners)
        awaitTask(app::detail::maybeShowFirstUseManifestoDialog(context, learner, device("one")));

    // Those checks ended without waiting for anything. An author's check on the same device
    // still shows its dialog and writes only its own key.
    auto check = app::detail::maybeShowFirstUseManifestoDialog(context, author(), device("one"));
    ASSERT_TRUE(waitForDialogs(1));
    pressStart(dialogs().first());
    awaitTask(std::move(check));
    // Of the three rejected users only the learner has an id, so this is the one key that could
    // have been written for them.
    EXPECT_FALSE(shown("one", learnerId.toString(QUuid::WithoutBraces)).isValid());
}

// ---- Once per user and device --------------------------------------------------------------

TEST_F(FirstUseManifestoTest, ShowsOncePerDeviceAfterTheFrameAndRemembersItOnClose) {
    const auto user = author();
    // No events run between this call and the next look at the dialogs, so a dialog opened
    // directly inside the call would be caught.
    auto first = app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one"));
    // Not over a home that has not been drawn yet.
    EXPECT_TRUE(dialogs().isEmpty());
    ASSERT_TRUE(waitForDialogs(1));
    // Not remembered while it is still open.
    EXPECT_FALSE(shown("one", idOf(user)).isValid());
    pressStart(dialogs().first());
    // Awaiting comes before reading the key: the press closes the dialog, but the write is known
    // to be over only when the task has ended.
    awaitTask(std::move(first));
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_EQ(shown("one", idOf(user)), QVariant(true));
    // The file holds the key under its exact name (not only what QSettings reads back).
    EXPECT_TRUE(QString::fromUtf8(readFile(QStringLiteral("one.ini")))
                    .contains(shownPrefix + idOf(user) + QStringLiteral("=true")));

    // The same device: done without a dialog.
    awaitTask(app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one")));
    EXPECT_TRUE(dialogs().isEmpty());

    // Another device, or the same one with its preferences cleared: shown again.
    for (const QString &again : {QStringLiteral("two"), QStringLiteral("one")}) {
        // "two" has no file yet, while "one" still holds true from above and must be cleared. The
        // temporary QSettings is destroyed at the end of the statement, which writes the clearing
        // out before the check opens the file.
        if (again == QLatin1String("one"))
            QSettings(deviceFile(again), QSettings::IniFormat).clear();
        auto check = app::detail::maybeShowFirstUseManifestoDialog(context, user, device(again));
        ASSERT_TRUE(waitForDialogs(1)) << again.toStdString();
        pressStart(dialogs().first());
        awaitTask(std::move(check));
        EXPECT_EQ(shown(again, idOf(user)), QVariant(true)) << again.toStdString();
    }
}

TEST_F(FirstUseManifestoTest, AnyWayOfClosingCountsAsShown) {
    const struct Row {
        const char *name;
        std::function<void(FirstUseManifestoDialog *)> close;
    } rows[] = {
        {"开始", [](FirstUseManifestoDialog *dialog) { pressStart(dialog); }},
        {"Escape",
         [](FirstUseManifestoDialog *) {
             // The key goes to whatever has the focus, not to the dialog by name, so this row also
             // needs the open dialog to have taken the focus.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
         }},
        {"click outside",
         [](FirstUseManifestoDialog *dialog) {
             // The dialog's own corner, well away from the card in a window of 1000 by 720.
             QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
         }},
    };
    for (const Row &row : rows) {
        // Each row needs a new author: all rows use device "one", where a user from an earlier row
        // is already remembered and would get no dialog.
        const auto user = author();
        auto check = app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one"));
        ASSERT_TRUE(waitForDialogs(1)) << row.name;
        row.close(dialogs().first());
        awaitTask(std::move(check));
        EXPECT_TRUE(dialogs().isEmpty()) << row.name;
        EXPECT_EQ(shown("one", idOf(user)), QVariant(true)) << row.name;
    }
}

// ---- Checks in flight ----------------------------------------------------------------------

TEST_F(FirstUseManifestoTest, OneCheckPerUserIdAtATimeAndEachAuthorHisOwn) {
    const auto user = author();
    auto first = app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one"));
    ASSERT_TRUE(waitForDialogs(1));
    // Kept to recognise this dialog once a second one is open.
    FirstUseManifestoDialog *mine = dialogs().first();

    // A reload of the same user (a new record, same id) while the dialog is open: nothing.
    const auto reloaded = userWith(*user->id, user->authorId);
    // The await must end while the first dialog is still open: the repeated check returns at once
    // instead of waiting for the one in flight.
    awaitTask(app::detail::maybeShowFirstUseManifestoDialog(context, reloaded, device("one")));

    // Another author gets a dialog of his own, on top.
    const auto other = author();
    auto second = app::detail::maybeShowFirstUseManifestoDialog(context, other, device("one"));
    ASSERT_TRUE(waitForDialogs(2));
    EXPECT_EQ(dialogs().first(), mine);

    pressStart(dialogs().last());
    awaitTask(std::move(second));
    EXPECT_EQ(shown("one", idOf(other)), QVariant(true));
    // The first author's dialog is still open here, so closing the second must store the second's
    // key alone.
    EXPECT_FALSE(shown("one", idOf(user)).isValid());
    pressStart(mine);
    awaitTask(std::move(first));
    EXPECT_EQ(shown("one", idOf(user)), QVariant(true));
}

TEST_F(FirstUseManifestoTest, AContextGoneBeforeTheFrameShowsNothingAndReleasesTheId) {
    const auto user = author();
    auto check = app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one"));
    // Comes before any event is processed, so the check has started but has not reached the turn
    // in which it would open the dialog.
    delete context;
    awaitTask(std::move(check));
    EXPECT_TRUE(dialogs().isEmpty());
    // Stronger than a missing key: the check has not written to the store at all.
    EXPECT_FALSE(QFileInfo::exists(deviceFile(QStringLiteral("one"))));

    // The next home checks again.
    auto *next = new QWidget(window.get());
    // A child added to a window that is already visible stays hidden until it is shown itself.
    next->show();
    // The id is the same as before, so a dialog appears only if the abandoned check gave the id
    // up.
    auto again = app::detail::maybeShowFirstUseManifestoDialog(next, user, device("one"));
    ASSERT_TRUE(waitForDialogs(1));
    pressStart(dialogs().first());
    awaitTask(std::move(again));
    EXPECT_EQ(shown("one", idOf(user)), QVariant(true));
}

// ---- Failures ------------------------------------------------------------------------------

TEST_F(FirstUseManifestoTest, AStoreThatCannotBeOpenedShowsAndWritesNothingAndFailsTheCheck) {
    // A settings path that is a directory can be neither read nor written, even by root.
    const QString blocked = path(QStringLiteral("blocked.ini"));
    // Creates a directory at the very path where QSettings expects its file.
    ASSERT_TRUE(QDir().mkpath(blocked));
    const struct Row {
        const char *name;
        app::PreferencesOpener opener;
        const char *message;
    } rows[] = {
        {"unreadable",
         [blocked] { return std::make_unique<QSettings>(blocked, QSettings::IniFormat); },
         "PreferencesError: the preferences store cannot be read"},
        {"missing", [] { return std::unique_ptr<QSettings>(); },
         "PreferencesError: no preferences store"},
        {"opener fails",
         []() -> std::unique_ptr<QSettings> { throw std::runtime_error("disk gone"); },
         "disk gone"},
    };
    // One user for all rows: if a failed check kept the id, the next one would end quietly as a
    // duplicate and reach ADD_FAILURE.
    const auto user = author();
    for (const Row &row : rows) {
        // The call stands outside the try block, so the failure must arrive through the awaited
        // task, even when the opener itself throws.
        auto check = app::detail::maybeShowFirstUseManifestoDialog(context, user, row.opener);
        try {
            awaitTask(std::move(check));
            ADD_FAILURE() << row.name << ": the check did not fail";
        } catch (const std::runtime_error &error) {
            // The first two messages come from the check, while the opener's own exception passes
            // through with its text unchanged.
            EXPECT_STREQ(error.what(), row.message) << row.name;
        }
        EXPECT_TRUE(dialogs().isEmpty()) << row.name;
        // The directory must still be there and empty, so no settings, lock or temporary file was
        // left in it.
        EXPECT_TRUE(QFileInfo(blocked).isDir()) << row.name;
        EXPECT_TRUE(QDir(blocked).isEmpty()) << row.name;
    }

    // Each failure released the id: the next change of user tries again.
    auto again = app::detail::maybeShowFirstUseManifestoDialog(context, user, device("one"));
    ASSERT_TRUE(waitForDialogs(1));
    pressStart(dialogs().first());
    awaitTask(std::move(again));
    EXPECT_EQ(shown("one", idOf(user)), QVariant(true));
}

// ---- The text --------------------------------------------------------------------------------

QList<ManifestoSpan> emphasised(const app::ManifestoParagraph &paragraph) {
    // Drops the normal spans but keeps the order, so a comparison fixes the wording, kind and
    // sequence of the emphasised parts and leaves the text between them free.
    QList<ManifestoSpan> result;
    for (const ManifestoSpan &span : paragraph)
        if (span.emphasis != ManifestoEmphasis::normal)
            result.append(span);
    return result;
}

TEST(FirstUseManifestoText, ElevenParagraphsThatOpenAsWritten) {
    const auto &paragraphs = app::firstUseManifestoParagraphs();
    // An assertion rather than an expectation, because the fixed indexes below need the paragraphs
    // to exist.
    ASSERT_EQ(paragraphs.size(), 11);
    const auto strong = ManifestoEmphasis::strong;
    const auto accent = ManifestoEmphasis::accent;
    EXPECT_EQ(
        paragraphs[0],
        (app::ManifestoParagraph{
            {QStringLiteral("在这个充斥着碎片化与快餐式学习的时代，我们深信，仍有人在坚持一种"),
             ManifestoEmphasis::normal},
            {QStringLiteral("\"笨拙\""), strong},
            {QStringLiteral("的深耕。"), ManifestoEmphasis::normal}}));
    EXPECT_EQ(emphasised(paragraphs[1]),
              (QList<ManifestoSpan>{{QStringLiteral("线性文档"), strong},
                                    {QStringLiteral("Word/PPT"), strong},
                                    {QStringLiteral("AI"), strong},
                                    {QStringLiteral("严谨理科推演"), strong}}));
    EXPECT_EQ(emphasised(paragraphs[2]),
              (QList<ManifestoSpan>{{QStringLiteral("题谱画布"), accent},
                                    {QStringLiteral("纯粹的幕后工具"), strong}}));
    EXPECT_EQ(emphasised(paragraphs[3]),
              (QList<ManifestoSpan>{{QStringLiteral("标准Vorlin"), accent},
                                    {QStringLiteral("\"万能模版\""), accent}}));
    for (int i = 0; i < paragraphs.size(); ++i) {
        QString text;
        for (const ManifestoSpan &span : paragraphs[i]) {
            // A blank span would have nothing visible to style, and an empty one would break the
            // position arithmetic of the styling test below.
            EXPECT_FALSE(span.text.trimmed().isEmpty()) << "paragraph " << i + 1;
            text += span.text;
        }
        // Each paragraph is a finished sentence.
        EXPECT_TRUE(text.endsWith(u'。')) << "paragraph " << i + 1;
    }
}

// Where each span of a paragraph starts in its text.
QList<int> spanStarts(const app::ManifestoParagraph &paragraph) {
    QList<int> starts;
    // Spans of 3, 5 and 2 characters give the starts 0, 3 and 8. Lengths are in UTF-16 units, the
    // same units that QTextCursor positions use.
    int at = 0;
    for (const ManifestoSpan &span : paragraph) {
        starts.append(at);
        at += int(span.text.size());
    }
    return starts;
}

TEST(FirstUseManifestoText, EachSpanIsStyledByItsEmphasisInTheThemeColours) {
    for (ui::PaletteName palette : {ui::PaletteName::zinc, ui::PaletteName::blue}) {
        for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            // Zinc's dark primary is its foreground; blue tells the accent apart.
            const ui::Theme &theme = ui::themeFor(palette, brightness);
            for (const app::ManifestoParagraph &paragraph : app::firstUseManifestoParagraphs()) {
                QTextDocument document;
                document.setHtml(app::manifestoParagraphHtml(paragraph, theme));
                // Must be a single block: a block break takes up a position of its own and would
                // shift the starts computed from the spans.
                ASSERT_EQ(document.blockCount(), 1);
                QString expectedText;
                for (const ManifestoSpan &span : paragraph)
                    expectedText += span.text;
                // Also shows that the HTML kept each character, with no space collapsed and no
                // quote lost, so span starts can serve as document positions.
                EXPECT_EQ(document.toPlainText(), expectedText);
                const QTextBlockFormat block = document.firstBlock().blockFormat();
                EXPECT_EQ(block.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
                EXPECT_DOUBLE_EQ(block.lineHeight(), 160);

                const QList<int> starts = spanStarts(paragraph);
                for (int i = 0; i < paragraph.size(); ++i) {
                    const ManifestoSpan &span = paragraph[i];
                    // The format of the character after the cursor's position - 1.
                    for (int offset : {0, int(span.text.size()) - 1}) {
                        QTextCursor cursor(&document);
                        // charFormat() describes the character before the cursor, hence the + 1.
                        // For a span starting at 3 with 5 characters the cursor stands at 4 and 8
                        // and reads characters 3 and 7, the first and the last of the span, so a
                        // style that starts late or ends early is caught.
                        cursor.setPosition(starts[i] + offset + 1);
                        const QTextCharFormat format = cursor.charFormat();
                        const bool emphasised = span.emphasis != ManifestoEmphasis::normal;
                        // Strong and accent share the weight 600; only the colour checked next
                        // tells them apart.
                        EXPECT_EQ(format.fontWeight(), emphasised ? 600 : 400)
                            << span.text.toStdString();
                        EXPECT_EQ(format.foreground().color(),
                                  span.emphasis == ManifestoEmphasis::accent ? theme.primary
                                                                             : theme.foreground)
                            << span.text.toStdString();
                        EXPECT_EQ(format.font().pixelSize(), 14) << span.text.toStdString();
                    }
                }
            }
        }
    }
}

// ---- The dialog ------------------------------------------------------------------------------

TEST_F(FirstUseManifestoTest, TheDialogHoldsTheTitleTheParagraphsAndOneAction) {
    // Opened directly, without a check, so no preferences are involved.
    auto *dialog = new FirstUseManifestoDialog(window.get());
    dialog->open();
    // Lets the layout settle; the sizes and positions read below are not final before that.
    QApplication::processEvents();
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("致 Vorlin的独行者"));
    ASSERT_EQ(dialog->actions().size(), 1);
    EXPECT_EQ(dialog->actions().first()->text(), QStringLiteral("开始"));

    QScrollArea *scroll = dialog->scrollArea();
    ASSERT_EQ(dialog->body(), scroll);
    EXPECT_EQ(scroll->maximumSize(), QSize(600, 540));
    EXPECT_LE(scroll->width(), 600);
    EXPECT_LE(scroll->height(), 540);
    // Wider than an ordinary dialog's body, since the window has the room.
    EXPECT_GT(scroll->width(), ui::Dialog::maxWidth - 2 * ui::space::xxl);
    // The text is longer than the body: it scrolls, and only vertically.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

    const auto &paragraphs = app::firstUseManifestoParagraphs();
    ASSERT_EQ(dialog->paragraphLabels().size(), paragraphs.size());
    // Starts at -1 so that a first label at y = 0 passes. QRect::bottom() is the last row inside,
    // so touching labels pass too: a label at 0 with height 40 ends at 39, and the next may begin
    // at 40.
    int previousBottom = -1;
    for (int i = 0; i < paragraphs.size(); ++i) {
        QLabel *label = dialog->paragraphLabels()[i];
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(label->wordWrap());
        // The expected HTML is built with the host's current theme, whose colours it contains;
        // this is the state that the theme change below must replace.
        EXPECT_EQ(label->text(), app::manifestoParagraphHtml(paragraphs[i], host->current()));
        // In reading order, one below the other.
        EXPECT_GT(label->y(), previousBottom);
        previousBottom = label->geometry().bottom();
    }

    // The theme changes while the dialog is open: the text follows.
    host->setTheme(ui::themeFor(ui::PaletteName::blue, ui::Brightness::dark), false);
    QApplication::processEvents();
    for (int i = 0; i < paragraphs.size(); ++i)
        EXPECT_EQ(dialog->paragraphLabels()[i]->text(),
                  app::manifestoParagraphHtml(paragraphs[i], host->current()));

    pressStart(dialog);
    // No wait here: the press alone must take the dialog off the list of open overlays.
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(FirstUseManifestoTest, InANarrowWindowTheTextWrapsWithinTheCard) {
    // The window shrinks, and its events run, before the dialog is built, so this covers opening
    // in a narrow window and not resizing an open dialog.
    window->resize(360, 640);
    QApplication::processEvents();
    auto *dialog = new FirstUseManifestoDialog(window.get());
    dialog->open();
    QApplication::processEvents();
    // The card keeps 32 of the window's 360 pixels free across its width, which leaves 328.
    EXPECT_EQ(dialog->card()->width(), 360 - 32);
    QScrollArea *scroll = dialog->scrollArea();
    // A maximum of 0 means there is nowhere to scroll sideways, so long lines have to wrap to be
    // readable.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (QLabel *label : dialog->paragraphLabels())
        EXPECT_LE(label->geometry().right(), scroll->viewport()->width()) << label->y();
    // 640 is the window's height: a longer text must scroll inside the card instead of pushing it
    // past the bottom edge.
    EXPECT_LE(dialog->card()->geometry().bottom(), 640);
    pressStart(dialog);
}

// Blue as well as zinc: zinc's primary is its foreground, so only blue shows the accent.
TEST(Gallery, RendersTheFirstUseManifestoInLightAndDark) {
    // The folder comes from the build as a macro. mkpath also succeeds when the folder already
    // exists, so repeated runs work.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (ui::PaletteName palette : {ui::PaletteName::zinc, ui::PaletteName::blue}) {
        // Indexed by the dark flag: 0 holds the light rendering, 1 the dark one.
        double lightness[2] = {0, 0};
        for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            // Each combination gets its own window, destroyed at the end of the pass together with
            // its host, so no theme or open dialog carries over into the next picture.
            auto window = std::make_unique<QWidget>();
            window->resize(1000, 720);
            auto *host = new ui::ThemeHost(window.get());
            host->setTheme(ui::themeFor(palette, brightness), false);
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ui::Scaffold());
            window->show();
            // Exposed is enough here, unlike in the fixture, because no keys are sent.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            (new FirstUseManifestoDialog(window.get()))->open();
            QApplication::processEvents();

            // Twice the pixels with a device pixel ratio of 2: the window of 1000 by 720 is
            // painted in its own coordinates and fills an image of 2000 by 1440.
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            // A QImage created from a size holds undefined pixels, which would show wherever the
            // window does not paint and would disturb the measured lightness.
            image.fill(Qt::transparent);
            window->render(&image);
            const bool dark = brightness == ui::Brightness::dark;
            // Palette and brightness are both in the name, so the four pictures do not overwrite
            // one another.
            const QString file =
                QStringLiteral("%1/%2-%3-first-use-manifesto.png")
                    .arg(folder, ui::paletteNameText(palette), dark ? "dark" : "light");
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            lightness[dark] = meanLightness(image);
        }
        // The dark rendering is dark and the light one light, not both the same.
        EXPECT_GT(lightness[0], 0.6);
        EXPECT_LT(lightness[1], 0.3);
    }
}

}  // namespace
