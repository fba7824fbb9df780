// The special-character panel and the two buttons that open it, on real widgets: where the panel
// goes, inserting a tapped character at the caret of an editor, and the barrier dismissing it.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/theme.h"
#include "shared/rich_content/toolbar/special_character_buttons.h"
#include "shared/rich_content/toolbar/special_character_panel.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using delta::Delta;
using rich_content::CharTile;
using rich_content::SpecialCharacterPanel;
using rich_text::TextSelection;
using test_support::drainEvents;

// `above` tells which side of the button was chosen, which the rectangle alone does not say once
// it has been clamped.
struct PlacementCase {
    const char *name;
    QRect button;
    QSize window;
    QRect expected;
    bool above;
};

// The gap to the button and the margin to the window edge are both 8. Below: 100 + 32 + 8 = 140.
// Above: below would end at 860, past 592, so the top is 500 - 8 - 320 = 172. At the right edge
// centring asks for 784 - 180 = 604, but 800 - 8 - 360 = 432 is the furthest allowed.
TEST(PlaceSpecialCharacterPanelTest, BelowFlippedOrClampedEightInside) {
    const QSize panel(360, 320);
    const QSize window(800, 600);
    const std::vector<PlacementCase> cases{
        // Centres meet: 316 is the button's centre and 136 + 180 the panel's.
        {"below, centred", {300, 100, 32, 32}, window, {136, 140, 360, 320}, false},
        {"above when no room below", {300, 500, 32, 32}, window, {136, 172, 360, 320}, true},
        {"kept 8 from the left edge", {0, 100, 32, 32}, window, {8, 140, 360, 320}, false},
        {"kept 8 from the right edge", {768, 100, 32, 32}, window, {432, 140, 360, 320}, false},
        // 284 high at most; below has more room, and the bottom edge pushes it up to 8.
        {"no room either side", {100, 100, 32, 32}, {400, 300}, {8, 8, 360, 284}, false},
    };
    for (const PlacementCase &row : cases) {
        // The bounds start at the origin, so the button and the resulting rectangle share the
        // window's coordinates.
        const ui::PopoverPlacement placement = rich_content::placeSpecialCharacterPanel(
            row.button, panel, QRect(QPoint(), row.window));
        EXPECT_EQ(placement.rect, row.expected) << row.name;
        EXPECT_EQ(placement.above, row.above) << row.name;
    }
}

TEST(SpecialCharacterPanelTest, ShowsTheThreeGroupsAsOneCharacterTiles) {
    SpecialCharacterPanel panel({});
    // The sections are indexed below, so a wrong number has to stop the test first.
    ASSERT_EQ(panel.sections().size(), 3u);
    const std::vector<std::pair<QString, int>> expected{
        {QStringLiteral("希腊字母（小写）"), 24},
        {QStringLiteral("希腊字母（大写）"), 24},
        {QStringLiteral("常用符号"), 29},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(panel.sections()[i]->title(), expected[i].first);
        EXPECT_EQ(int(panel.sections()[i]->tiles().size()), expected[i].second);
        // Counting code points rather than UTF-16 units keeps a character stored as a surrogate
        // pair at one.
        for (const CharTile *tile : panel.sections()[i]->tiles())
            EXPECT_EQ(tile->character().toUcs4().size(), 1) << tile->character().toStdString();
    }
    // The final form of sigma is left out, which is why the lowercase group has 24 tiles, one for
    // each letter of the alphabet.
    EXPECT_EQ(panel.tileOf(QStringLiteral("ς")), nullptr);
    EXPECT_NE(panel.tileOf(QStringLiteral("⇔")), nullptr);
    EXPECT_LE(panel.sizeHint().width(), SpecialCharacterPanel::maxWidth);
    EXPECT_LE(panel.sizeHint().height(), SpecialCharacterPanel::maxHeight);
}

// Picks the button under test: `symbol` is a class of its own, while the other two are one class
// with the `iconOnly` option on or off.
enum class Kind { symbol, iconOnly, withLabel };

class SpecialCharacterButtonTest : public ::testing::Test {
protected:
    // The window goes while the fixture is still whole, because the dismissal callback points into
    // it.
    void TearDown() override { window.reset(); }

    // May be called repeatedly in one test: the new window replaces the old one together with its
    // controller, editor and button. `dismissals` is not reset and adds up across calls.
    void open(Kind kind, ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        controller = new rich_text::Controller(Delta().insert(QStringLiteral("0123456789\n")),
                                               TextSelection::collapsed(0), window.get());
        editor = new rich_text::Editor(controller, rich_text::EditorConfig{});
        if (kind == Kind::symbol) {
            button = new rich_content::QuillSymbolPortalButton(controller);
        } else {
            rich_content::QuillSpecialCharacterPortalButton::Options options;
            options.iconOnly = kind == Kind::iconOnly;
            // Only this class of button is given the callback, so the counter says nothing about
            // the symbol button.
            options.onDismissed = [this] { ++dismissals; };
            button = new rich_content::QuillSpecialCharacterPortalButton(controller, options);
        }
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(button, 0, Qt::AlignLeft);
        layout->addWidget(editor, 1);
        window->resize(640, 480);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The editor has the focus before any click, so a button that took it away would be
        // noticed.
        editor->setFocus();
        drainEvents();
    }

    // Opens the panel by a real click. A failed check ends only this helper, so the caller goes
    // on.
    void openPanel() {
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
        ASSERT_TRUE(button->isPanelOpen());
        ASSERT_NE(button->panel(), nullptr);
    }

    std::unique_ptr<QWidget> window;
    rich_text::Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
    // The common base of both button classes, which lets the tests drive all kinds through the
    // same calls.
    rich_content::detail::CharacterPortalButton *button = nullptr;
    int dismissals = 0;
};

TEST_F(SpecialCharacterButtonTest, ATappedCharacterReplacesTheSelectionAndClosesThePanel) {
    for (const Kind kind : {Kind::symbol, Kind::iconOnly, Kind::withLabel}) {
        SCOPED_TRACE(int(kind));
        open(kind);
        controller->updateSelection({3, 7});
        openPanel();
        const QRect panel = button->panel()->geometry();
        const QPoint buttonBottom = button->mapTo(window.get(), QPoint(0, button->height()));
        // The mapped point is one row below the button's last, so the distance to the panel's top
        // is exactly the gap of 8 used by the placement.
        EXPECT_EQ(panel.top(), buttonBottom.y() + 8);

        CharTile *pi = button->panel()->tileOf(QStringLiteral("π"));
        ASSERT_NE(pi, nullptr);
        QTest::mouseClick(pi, Qt::LeftButton);
        drainEvents();

        EXPECT_EQ(controller->document().plainText(), QStringLiteral("012π789\n"));
        // The text replaced began at 3 and the character is one unit long, so the caret is at 4 in
        // the controller and must be there in the text widget too.
        EXPECT_EQ(controller->selection(), TextSelection::collapsed(4));
        EXPECT_EQ(editor->textEdit()->textCursor().position(), 4);
        EXPECT_FALSE(button->isPanelOpen());
        // Looks at the window's overlays as well as the button's own flag, so an invisible barrier
        // left behind would be caught.
        EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
        // Choosing a character closes the panel without counting as a dismissal.
        EXPECT_EQ(dismissals, 0);
    }
}

// The button does not take the keyboard from the editor: once a character is chosen, the keys
// typed next follow it.
TEST_F(SpecialCharacterButtonTest, KeysTypedAfterAChoiceFollowTheCharacter) {
    open(Kind::withLabel);
    window->activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->setFocus();
    controller->updateSelection(TextSelection::collapsed(3));
    openPanel();
    QTest::mouseClick(button->panel()->tileOf(QStringLiteral("π")), Qt::LeftButton);
    drainEvents();
    ASSERT_FALSE(button->isPanelOpen());
    EXPECT_EQ(QApplication::focusWidget(), editor->textEdit());
    // The keys go to whatever holds the focus, not straight to the editor. The caret was at 3, so
    // "π" and then "ab" stand between "012" and "3456789".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    drainEvents();
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("012πab3456789\n"));
}

TEST_F(SpecialCharacterButtonTest, ATapOnTheBarrierHidesThePanelAndReportsTheDismissal) {
    open(Kind::withLabel);
    controller->updateSelection({3, 7});
    openPanel();
    // The overlay holding the panel is also the barrier, so the click is sent to it and not to the
    // editor beneath.
    ui::Overlay *barrier = button->popover();
    // Far from the panel, over the editor.
    const QPoint outside(window->width() - 4, window->height() - 4);
    ASSERT_FALSE(button->panel()->geometry().contains(outside));
    QTest::mouseClick(barrier, Qt::LeftButton, {}, outside);
    drainEvents();

    EXPECT_FALSE(button->isPanelOpen());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(controller->document().plainText(), QStringLiteral("0123456789\n"));
    // The range is still selected, so the tap did not reach the editor. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(controller->selection(), (TextSelection{3, 7}));
}

// ---- Gallery

TEST_F(SpecialCharacterButtonTest, GalleryOfTheOpenPanelLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        open(Kind::withLabel, brightness);
        openPanel();
        // Without focus no blinking caret can make two renderings differ.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        drainEvents();
        // Twice the pixels with a device pixel ratio of 2: a 640 by 480 window gives a sharp 1280
        // by 960 image.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds uninitialised memory, so it is cleared before anything is painted
        // over it.
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/special-characters-%2.png")
                .arg(folder, brightness == ui::Brightness::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // Closes the panel before the next pass replaces the window.
        button->togglePanel();
        drainEvents();
    }
}

}  // namespace
