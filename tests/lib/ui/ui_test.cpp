/*
 * Checks the shared widgets, layouts, overlays, toasts and icons by driving them as a user would
 * and reading back sizes, colours, focus, signals and pixels. The component tests put their
 * widgets into one shown and active window that carries a theme host, while checks of palettes,
 * placement rules, icons and bare layouts mostly do without it. Input is sent synthetically and
 * effects that come later are awaited with waitUntil or let through with drainEvents, so a check
 * placed before that wait proves what must hold at once. For dialogs and popovers the result is
 * asked for before they open, and spies are connected after the setup whose signals should not
 * count.
 */
#include "lib/ui/after_frame.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/pressable.h"
#include "lib/ui/progress.h"
#include "lib/ui/select.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/shown_tool_tip.h"
#include "support/toast_visibility.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using test_support::waitUntil;

namespace {

// A shown window with a theme host: every component test works inside one.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the host and the layout are made as children of the window, and the
        // window is shown and activated before any test body runs.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        host = new ui::ThemeHost(window.get());
        layout = new QVBoxLayout(window.get());
        window->show();
        window->activateWindow();
        // Qt reports keyboard focus for widgets of the active window, so the focus checks below
        // would fail in a window that is merely visible. The assertion stops the test here instead
        // of letting those checks mislead.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Deletes the theme host, the layout and whatever was put into the window with it. The raw
    // pointers below dangle from here on, which is harmless because googletest builds a new
    // fixture object for every test.
    void TearDown() override { window.reset(); }

    // Hands the widget to the window, which owns it from then on, and returns the same pointer
    // with its own type so that a test can create and add in one expression.
    template <class W>
    W *add(W *widget) {
        layout->addWidget(widget);
        widget->show();
        // Adding and showing only post the layout work. Running the events here gives the widget
        // its real geometry before a test clicks at a point in it or measures it.
        QApplication::processEvents();
        return widget;
    }

    std::unique_ptr<QWidget> window;
    // Both pointers are borrowed: the window owns what they point to.
    ui::ThemeHost *host = nullptr;
    QVBoxLayout *layout = nullptr;
};

// ---- Palettes and the theme host ---------------------------------------------------------

TEST(UiPalettes, EveryTextPairOfEveryThemeHasEnoughContrast) {
    // Pairs that fall short are gathered and reported together at the end, so one run names every
    // failing palette and pair with its ratio.
    QStringList failures;
    for (ui::PaletteName palette : ui::allPalettes) {
        for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            const ui::Theme &t = ui::themeFor(palette, brightness);
            const struct {
                const char *name;
                QColor text, ground;
            } pairs[] = {{"foreground", t.foreground, t.background},
                         {"card", t.cardForeground, t.card},
                         {"primary", t.primaryForeground, t.primary},
                         {"secondary", t.secondaryForeground, t.secondary},
                         {"accent", t.accentForeground, t.accent},
                         {"muted on background", t.mutedForeground, t.background},
                         {"destructive", t.destructiveForeground, t.destructive},
                         {"destructive on background", t.destructive, t.background}};
            for (const auto &pair : pairs) {
                const double ratio = ui::contrastRatio(pair.text, pair.ground);
                // 4.5 to 1 is the minimum contrast WCAG asks for text of normal size at level AA.
                if (ratio < 4.5)
                    failures.append(QStringLiteral("%1 %2 %3: %4")
                                        .arg(ui::paletteNameText(palette),
                                             brightness == ui::Brightness::dark ? "dark" : "light",
                                             pair.name)
                                        .arg(ratio, 0, 'f', 2));
            }
            // A theme filed under the wrong palette or brightness could still pass the contrast
            // checks, so its own record of what it is has to match what was asked for.
            EXPECT_EQ(t.palette, palette);
            EXPECT_EQ(t.dark, brightness == ui::Brightness::dark);
            // A ring that cannot be told from the ground would hide keyboard focus.
            EXPECT_GE(ui::contrastRatio(t.ring, t.background), 3.0)
                << ui::paletteNameText(palette).toStdString();
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
}

TEST(UiPalettes, FamiliesDifferAndLightDiffersFromDark) {
    // The set drops duplicates: two palettes with the same light primary count once.
    QSet<QRgb> lightPrimaries;
    for (ui::PaletteName palette : ui::allPalettes) {
        const ui::Theme &light = ui::themeFor(palette, ui::Brightness::light);
        const ui::Theme &dark = ui::themeFor(palette, ui::Brightness::dark);
        EXPECT_NE(light.background, dark.background);
        // Being different is not enough, since the dark ground must also be the darker one;
        // swapped themes fail here.
        EXPECT_LT(dark.background.lightness(), light.background.lightness());
        lightPrimaries.insert(light.primary.rgb());
    }
    // Nine palettes with nine distinct primaries. A palette added with a primary of its own makes
    // this number grow; one that copies another's does not.
    EXPECT_EQ(lightPrimaries.size(), 9);
}

TEST_F(UiTest, ThemeChangesAnimateLinearlyOver200Milliseconds) {
    const ui::Theme &light = ui::themeFor(ui::PaletteName::blue, ui::Brightness::light);
    const ui::Theme &dark = ui::themeFor(ui::PaletteName::blue, ui::Brightness::dark);
    // The second argument turns the animation off, so the start theme is in place at once and the
    // next two checks need no waiting.
    host->setTheme(light, false);
    EXPECT_EQ(host->current(), light);
    EXPECT_FALSE(host->animating());

    // Connected after the first change, so what it records belongs to the animated change alone.
    QSignalSpy changes(host, &ui::ThemeHost::themeChanged);
    host->setTheme(dark);
    EXPECT_TRUE(host->animating());
    EXPECT_EQ(host->animation()->duration(), 200);
    EXPECT_EQ(host->animation()->easingCurve().type(), QEasingCurve::Linear);
    // While the animation runs the host knows two themes: the target is the dark one from the
    // start, and the current one is still on its way there.
    EXPECT_EQ(host->target(), dark);

    // Half-way: each colour half-way between the two themes.
    host->animation()->setCurrentTime(100);
    // 100 of 200 ms on a linear curve is a progress of 0.5, so the red channel must be the mean of
    // both ends. The tolerance of 0.01 covers rounding to 8 bits, where one step is about 0.004.
    const QColor mid = host->current().background;
    EXPECT_NEAR(mid.redF(), (light.background.redF() + dark.background.redF()) / 2, 0.01);
    EXPECT_NE(host->current(), dark);
    // Moving the clock by hand to the full duration ends the animation without waiting for real
    // time.
    host->animation()->setCurrentTime(200);
    EXPECT_TRUE(waitUntil([&] { return !host->animating(); }));
    // The end must equal the target theme exactly, not a blend that comes very close to it.
    EXPECT_EQ(host->current(), dark);
    EXPECT_FALSE(changes.isEmpty());

    // Children see the host's theme; Qt's own widgets get the palette.
    auto *edit = add(new QLineEdit());
    // This widget joins the window after the change, so it must find the current theme by itself
    // instead of relying on a change signal it never saw.
    EXPECT_EQ(ui::themeOf(edit), dark);
    EXPECT_EQ(edit->palette().color(QPalette::Base), dark.background);
    // Without a theme host among its ancestors a widget falls back to light zinc.
    QWidget orphan;
    EXPECT_EQ(ui::themeOf(&orphan), ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light));
}

TEST(UiSystemBrightness, FollowsTheApplicationPalette) {
    // The application palette is shared by the whole process, so it is kept here and put back on
    // the last line. The checks between are expectations, which carry on after a failure, so the
    // restoring line is still reached.
    const QPalette saved = QApplication::palette();
    ui::SystemBrightnessWatcher watcher;
    QSignalSpy spy(&watcher, &ui::SystemBrightnessWatcher::brightnessChanged);
    QPalette dark = saved;
    // The window colour is what differs between the two palettes: nearly black here, nearly white
    // further down. The other roles stay as they were.
    dark.setColor(QPalette::Window, QColor("#101010"));
    QApplication::setPalette(dark);
    EXPECT_TRUE(waitUntil([&] { return watcher.brightness() == ui::Brightness::dark; }));
    EXPECT_EQ(ui::systemBrightness(), ui::Brightness::dark);
    QPalette light = saved;
    light.setColor(QPalette::Window, QColor("#f0f0f0"));
    QApplication::setPalette(light);
    EXPECT_TRUE(waitUntil([&] { return watcher.brightness() == ui::Brightness::light; }));
    // Each of the two palette changes has to be announced, and neither of them twice.
    EXPECT_EQ(spy.count(), 2);
    QApplication::setPalette(saved);
}

// ---- Buttons and small controls ----------------------------------------------------------

TEST_F(UiTest, ButtonsHaveTheirSizesAndPressFromTheKeyboard) {
    auto *button = add(new ui::Button(QStringLiteral("保存")));
    // The three sizes differ in height: 36 by default, 32 when small and 40 when large. The hint
    // is read again after every change, so a height cached from an earlier size would fail.
    EXPECT_EQ(button->sizeHint().height(), 36);
    button->setButtonSize(ui::ButtonSize::small);
    EXPECT_EQ(button->sizeHint().height(), 32);
    button->setButtonSize(ui::ButtonSize::large);
    EXPECT_EQ(button->sizeHint().height(), 40);

    auto *icon = add(new ui::IconButton(ui::IconKind::close));
    EXPECT_EQ(icon->sizeHint(), QSize(36, 36));

    // Connected before the key presses, so the count covers both of them and nothing else.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    // A keyboard press shows the button down for a moment before it clicks, so the two clicks are
    // waited for and not counted at once.
    EXPECT_TRUE(waitUntil([&] { return clicks.count() == 2; }));
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // Gives a late click the chance to arrive, so that an unchanged count of 2 really shows the
    // disabled button ignored the mouse.
    QApplication::processEvents();
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(UiTest, ButtonVariantsTakeTheirColoursFromTheTheme) {
    const ui::Theme &t = ui::themeOf(window.get());
    // Ghost and quiet share a transparent ground and differ in their text colour, so a row is told
    // apart by the pair and not by the ground alone.
    const struct {
        ui::ButtonVariant variant;
        QColor ground, text;
    } rows[] = {{ui::ButtonVariant::primary, t.primary, t.primaryForeground},
                {ui::ButtonVariant::secondary, t.secondary, t.secondaryForeground},
                {ui::ButtonVariant::outline, t.background, t.foreground},
                {ui::ButtonVariant::ghost, Qt::transparent, t.foreground},
                {ui::ButtonVariant::destructive, t.destructive, t.destructiveForeground},
                {ui::ButtonVariant::quiet, Qt::transparent, t.mutedForeground}};
    for (const auto &row : rows) {
        // Added to the window first, so the button takes its colours from the same theme the
        // expected values were read from.
        auto *button = add(new ui::Button(QStringLiteral("x"), row.variant));
        EXPECT_EQ(button->colors().ground, row.ground);
        EXPECT_EQ(button->colors().text, row.text);
    }
}

TEST_F(UiTest, SwitchAndCheckBoxToggleByClickAndSpace) {
    auto *toggle = add(new ui::Switch());
    EXPECT_EQ(toggle->sizeHint(), QSize(36, 20));
    // With no point given, QTest clicks the centre of the widget.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    // Focus is set explicitly so the Space press does not depend on where the click left it.
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());

    auto *box = add(new ui::CheckBox(QStringLiteral("记住密码")));
    // The layout may have stretched the box beyond what it needs. Shrinking it to its hint puts
    // the point 4 pixels from the right edge on the label's side and not in blank space.
    box->resize(box->sizeHint());
    // The label is part of the control.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
}

// Every row goes through the same steps: Space, Return, hover and being held down. Only what
// Return does differs between the rows, and the last column says which way.
TEST_F(UiTest, PressablesTakeSpaceAndOnlyActionsTakeEnter) {
    const struct {
        const char *name;
        // Created without a parent; add() gives each control to the window when its turn comes.
        ui::Pressable *control;
        bool enterPresses;
    } rows[] = {{"button", new ui::Button(QStringLiteral("保存")), true},
                {"tile", new ui::Tile(QStringLiteral("设置")), true},
                {"switch", new ui::Switch(), false},
                {"check box", new ui::CheckBox(QStringLiteral("记住密码")), false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ui::Pressable *control = add(row.control);
        // Strong focus means both Tab and a click can bring the keyboard here.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(control->cursor().shape(), Qt::PointingHandCursor);
        QSignalSpy clicks(control, &QAbstractButton::clicked);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Space);
        // Space clicks on its release, which keyClick sends along with the press, so this count
        // needs no waiting.
        EXPECT_EQ(clicks.count(), 1);
        QTest::keyClick(control, Qt::Key_Return);
        // A keyboard press shows for a moment before it clicks: it is down until then.
        EXPECT_EQ(control->isDown(), row.enterPresses);
        // For actions the click follows once the press has been shown, and it is awaited here. The
        // others have nothing to wait for.
        if (row.enterPresses) {
            EXPECT_TRUE(test_support::waitUntil([&] { return clicks.count() == 2; }));
        }
        // Lets pending events through before the final count, so a switch or check box that
        // wrongly answered Return would show a second click.
        test_support::drainEvents();
        EXPECT_FALSE(control->isDown());
        EXPECT_EQ(clicks.count(), row.enterPresses ? 2 : 1);

        EXPECT_FALSE(control->isHighlighted());
        // Sending the enter event straight to the control makes hovering independent of where the
        // real pointer stands.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(control, &enter);
        EXPECT_TRUE(control->isHovered());
        EXPECT_TRUE(control->isHighlighted());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        EXPECT_FALSE(control->isHovered());
        // The pointer has left by now, so the highlight seen next comes from being down alone.
        control->setDown(true);
        EXPECT_TRUE(control->isHighlighted());
        // Released again by hand, since no key or mouse event will do it.
        control->setDown(false);
    }
}

// ---- Focus rings ---------------------------------------------------------------------------

// A control's own pixels; the same state painted twice gives the same image.
QImage look(QWidget *widget) {
    // Grabbing paints the widget together with its children, so a ring on an inner part, such as
    // the bar inside the tabs, is in the picture as well. What lies over the widget in the window
    // is not.
    return widget->grab().toImage();
}

// For every kind of control this compares three pictures: after a click, after focus is cleared,
// and after Tab. The first two must be equal and the third must differ.
TEST_F(UiTest, AClickFocusesWithoutARingAndTabShowsIt) {
    auto *tabs = new ui::Tabs();
    tabs->addTab(QStringLiteral("数据"), new QWidget);
    tabs->addTab(QStringLiteral("题谱"), new QWidget);
    auto *rulesToggle = new ui::Button(QStringLiteral("查看密码规则"), ui::ButtonVariant::ghost);
    rulesToggle->setButtonSize(ui::ButtonSize::small);
    auto *bar = new ui::NavigationBar();
    bar->addItem(QStringLiteral("数据"), ui::IconKind::menu);
    bar->addItem(QStringLiteral("社交"), ui::IconKind::menu);
    // Checked, so the click unchecks it: a checked box already has the ring's colour.
    auto *box = new ui::CheckBox(QStringLiteral("记住密码"));
    box->setChecked(true);
    // A null focused widget means the control itself takes focus, and an empty clickAt means a
    // click at the centre.
    const struct {
        const char *name;
        QWidget *control;
        QWidget *focused;  // what takes focus: the control or a part of it
        std::function<QPoint()> clickAt;
    } rows[] = {
        {"menu button", new ui::IconButton(ui::IconKind::menu), nullptr, {}},
        {"ghost button", rulesToggle, nullptr, {}},
        {"tile", new ui::Tile(QStringLiteral("设置")), nullptr, {}},
        {"switch", new ui::Switch(), nullptr, {}},
        {"check box", box, nullptr, {}},
        {"unselected tab", tabs, tabs->bar(), [tabs] { return tabs->tabRect(1).center(); }},
        {"navigation bar item", bar, bar->item(1), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A line edit placed before the control gives Tab a known place to start from.
        auto *before = add(new QLineEdit());
        add(row.control);
        // Focus may sit on a part, while the pictures below are still taken of the whole control.
        QWidget *focused = row.focused ? row.focused : row.control;
        // Qt can only order widgets that share a window, so this comes after both have been added.
        QWidget::setTabOrder(before, focused);

        // The click point is computed at this moment: the rectangle of a tab is not settled until
        // the row has been laid out in the window.
        QTest::mouseClick(focused, Qt::LeftButton, {},
                          row.clickAt ? row.clickAt() : focused->rect().center());
        // The navigation bar items do not accept focus by click, the others may. The policy itself
        // says which outcome is right for each row.
        EXPECT_EQ(focused->hasFocus(), bool(focused->focusPolicy() & Qt::ClickFocus));
        EXPECT_FALSE(ui::showsFocusRing(focused));
        // Both pictures are taken after the click has done its work, so a toggled switch or a
        // newly chosen tab looks the same in both and focus is the one thing the test changes
        // between them.
        const QImage clicked = look(row.control);
        focused->clearFocus();
        const QImage unfocused = look(row.control);
        EXPECT_TRUE(clicked == unfocused) << "a click left a focus ring";

        before->setFocus();
        // The key goes to the line edit, and the tab order set above carries focus on to the
        // control.
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(focused->hasFocus());
        EXPECT_TRUE(ui::showsFocusRing(focused));
        // Compared with the picture without focus, so a ring that is reported but not painted
        // fails here.
        EXPECT_TRUE(look(row.control) != unfocused) << "Tab showed no focus ring";
        // Leaves no focus behind for the next row.
        focused->clearFocus();
    }
}

TEST_F(UiTest, AClickElsewhereTakesTheRingOffTheKeyboardFocus) {
    // The bar's items take focus only from the keyboard: a click on another item leaves focus
    // where Tab put it, and the ring must not stay on the item no longer chosen.
    auto *before = add(new QLineEdit());
    // Items are added after the bar is shown, so their layout needs the extra round of events
    // before one of them is pictured.
    auto *bar = add(new ui::NavigationBar());
    bar->addItem(QStringLiteral("数据"), ui::IconKind::menu);
    bar->addItem(QStringLiteral("社交"), ui::IconKind::menu);
    bar->setCurrentIndex(0);
    QApplication::processEvents();
    ui::NavigationBarItem *tabbed = bar->item(0);
    QWidget::setTabOrder(before, tabbed);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    // The rest of the test is about an item that holds focus, so it stops here if Tab did not
    // reach it.
    ASSERT_TRUE(tabbed->hasFocus());
    EXPECT_TRUE(ui::showsFocusRing(tabbed));
    // Kept for later, to show that the item's look changed after the click elsewhere.
    const QImage ringed = look(tabbed);

    QTest::mouseClick(bar->item(1), Qt::LeftButton);
    // Makes the second item the current one, so the pictures that follow are of an item no longer
    // chosen.
    bar->setCurrentIndex(1);
    // Focus must still be where Tab put it; otherwise the missing ring would prove nothing more
    // than lost focus.
    ASSERT_TRUE(tabbed->hasFocus());
    EXPECT_FALSE(ui::showsFocusRing(tabbed));
    const QImage afterClick = look(tabbed);
    // With focus gone there can be no ring, so this gives the picture to compare with.
    tabbed->clearFocus();
    EXPECT_TRUE(afterClick == look(tabbed)) << "the ring stayed on the tab no longer chosen";
    // The earlier picture was taken while the item was also the current one, so this shows that
    // the look changed; the comparison above is what shows that the ring has gone.
    EXPECT_TRUE(ringed != afterClick);

    // Back to the keyboard: the ring returns with the next Tab.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(ui::showsFocusRing(tabbed));
}

TEST_F(UiTest, TilesAndBadgesShowTheirTexts) {
    auto *tile = add(new ui::Tile(QStringLiteral("设置"), QStringLiteral("主题与账户")));
    // A tile with a subtitle is 60 high and one with a title alone is 44.
    EXPECT_EQ(tile->sizeHint().height(), 60);
    // The second tile never enters a window: its size hint must not depend on being shown or on a
    // theme host.
    EXPECT_EQ(ui::Tile(QStringLiteral("t")).sizeHint().height(), 44);
    QSignalSpy clicks(tile, &QAbstractButton::clicked);
    tile->setFocus();
    // Key_Enter is the key of the number pad, which Qt tells apart from Return. An action has to
    // take both.
    QTest::keyClick(tile, Qt::Key_Enter);
    EXPECT_TRUE(waitUntil([&] { return clicks.count() == 1; }));

    auto *badge = add(new ui::Badge(QStringLiteral("审核中")));
    EXPECT_EQ(badge->sizeHint().height(), 22);
    // Widths depend on the font, so the test compares two widths of the same badge and names no
    // pixel count.
    const int narrow = badge->sizeHint().width();
    badge->setText(QStringLiteral("审核中审核中"));
    EXPECT_GT(badge->sizeHint().width(), narrow);
}

TEST_F(UiTest, TextFieldShowsHintUntilAnErrorReplacesIt) {
    // The label holds markup on purpose: the tags must come out as characters, not as bold text.
    auto *field = add(new ui::TextField(QStringLiteral("<b>邮箱</b>")));
    field->setHint(QStringLiteral("用于登录"));
    QApplication::processEvents();
    EXPECT_EQ(field->labelWidget()->textFormat(), Qt::PlainText);
    EXPECT_EQ(field->labelWidget()->text(), QStringLiteral("<b>邮箱</b>"));
    // The buddy link ties the label to its input, for mnemonics and for assistive tools that read
    // the label out.
    EXPECT_EQ(field->labelWidget()->buddy(), field->lineEdit());
    EXPECT_EQ(field->supportWidget()->text(), QStringLiteral("用于登录"));
    EXPECT_TRUE(field->supportWidget()->isVisible());

    // From here the error stands in the place of the hint, in the destructive colour of the theme,
    // and the line edit's own style takes that colour too.
    field->setError(QStringLiteral("请输入邮箱"));
    EXPECT_TRUE(field->hasError());
    EXPECT_EQ(field->supportWidget()->text(), QStringLiteral("请输入邮箱"));
    EXPECT_EQ(field->supportWidget()->palette().color(QPalette::WindowText),
              ui::themeOf(field).destructive);
    // name() gives the colour as #rrggbb, the form in which it is looked for in the style sheet.
    EXPECT_TRUE(field->lineEdit()->styleSheet().contains(ui::themeOf(field).destructive.name()));
    // An empty error clears the state. The hint has to come back without being set again, so the
    // field must keep it while an error shows.
    field->setError({});
    EXPECT_EQ(field->supportWidget()->text(), QStringLiteral("用于登录"));

    QSignalSpy submitted(field, &ui::TextField::submitted);
    // Focus given to the field as a whole has to land on its inner line edit, or typing would go
    // nowhere.
    field->setFocus();
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    QTest::keyClicks(field->lineEdit(), QStringLiteral("a@b.c"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("a@b.c"));
    // One press of Return means one submission; a double connection would show here as 2.
    EXPECT_EQ(submitted.count(), 1);
}

TEST_F(UiTest, TextAreaGrowsWithItsTextUpToItsMaximumLines) {
    auto *area = add(new ui::TextArea(QString(), 2));
    area->setMaxLines(4);
    QApplication::processEvents();
    // Heights are compared as multiples of the font's line spacing, added to the height measured
    // for two lines. Frame and margins are in both heights and cancel out.
    const int lineHeight = area->edit()->fontMetrics().lineSpacing();
    const int twoLines = area->edit()->height();

    const struct {
        int textLines;
        int shownLines;
    } rows[] = {{1, 2}, {3, 3}, {4, 4}, {9, 4}, {2, 2}};
    // The rows run on the same area one after the other, so the last one, 2 lines after 9, also
    // shows that the area shrinks again.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.textLines);
        QStringList lines;
        for (int i = 0; i < row.textLines; ++i)
            lines.append(QStringLiteral("第 %1 行").arg(i + 1));
        area->setText(lines.join(QLatin1Char('\n')));
        QApplication::processEvents();
        // With 9 lines of text and a maximum of 4, the height is that of two lines plus (4 - 2)
        // line spacings. One line of text adds nothing, because the area never goes below the 2
        // lines it was made with.
        EXPECT_EQ(area->edit()->height(), twoLines + (row.shownLines - 2) * lineHeight);
    }
    // Without a maximum the area keeps its lines.
    auto *fixed = add(new ui::TextArea(QString(), 2));
    const int fixedHeight = fixed->edit()->height();
    // Four lines in an area made for two: it keeps its height when no maximum was set.
    fixed->setText(QStringLiteral("一\n二\n三\n四"));
    QApplication::processEvents();
    EXPECT_EQ(fixed->edit()->height(), fixedHeight);
}

TEST_F(UiTest, ATileTakesANewSubtitleAndItsHeight) {
    auto *tile = add(new ui::Tile(QStringLiteral("发布题谱")));
    EXPECT_EQ(tile->sizeHint().height(), 44);
    // The height has to follow a subtitle set later just as one given to the constructor: 44
    // becomes 60, and an empty subtitle takes it back to 44.
    tile->setSubtitle(QStringLiteral("请先同步题谱后再发布"));
    EXPECT_EQ(tile->subtitle(), QStringLiteral("请先同步题谱后再发布"));
    EXPECT_EQ(tile->sizeHint().height(), 60);
    tile->setSubtitle({});
    EXPECT_EQ(tile->sizeHint().height(), 44);
}

TEST_F(UiTest, SelectKeepsValuesBesideTexts) {
    auto *select = add(new ui::Select(QStringLiteral("主题")));
    // Each entry has a text for the reader and a value for the program. The checks read the value,
    // so a translated text would not disturb them.
    select->addItem(QStringLiteral("浅色"), QStringLiteral("light"));
    select->addItem(QStringLiteral("深色"), QStringLiteral("dark"));
    // Connected after the items are in, so the count below is that of the key press alone.
    QSignalSpy changes(select, &ui::Select::currentIndexChanged);
    // Nothing was chosen yet: the first item added is the current one.
    EXPECT_EQ(select->currentValue(), QVariant(QStringLiteral("light")));
    select->setFocus();
    // The key goes to the inner combo box, which is the part that handles it.
    QTest::keyClick(select->comboBox(), Qt::Key_Down);
    EXPECT_EQ(select->currentIndex(), 1);
    EXPECT_EQ(select->currentValue(), QVariant(QStringLiteral("dark")));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(UiTest, TabsSwitchByClickAndArrowKeys) {
    auto *tabs = add(new ui::Tabs());
    QWidget *pages[] = {new QWidget, new QWidget, new QWidget};
    tabs->addTab(QStringLiteral("数据"), pages[0]);
    tabs->addTab(QStringLiteral("题谱"), pages[1]);
    tabs->addTab(QStringLiteral("社交"), pages[2]);
    QApplication::processEvents();
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Connected once the three tabs are in place, so the first tab becoming current is not
    // counted.
    QSignalSpy changes(tabs, &ui::Tabs::currentChanged);
    // The tabs are areas of one bar and not widgets of their own, so the click has to aim at the
    // rectangle the bar reports for the tab.
    QTest::mouseClick(tabs->bar(), Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(tabs->currentIndex(), 2);
    // The index and the page that shows must agree; an index that moves alone would leave the old
    // page up.
    EXPECT_EQ(tabs->pages()->currentWidget(), pages[2]);
    tabs->bar()->setFocus();
    QTest::keyClick(tabs->bar(), Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 0);  // wraps round
    QTest::keyClick(tabs->bar(), Qt::Key_Left);
    EXPECT_EQ(tabs->currentIndex(), 2);
    QTest::keyClick(tabs->bar(), Qt::Key_Home);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The four changes are the click to 2, Right round to 0, Left back to 2, and Home to 0.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(tabs->tabRect(0).intersects(tabs->tabRect(1)));
}

TEST_F(UiTest, ProgressIndicators) {
    auto *spinner = add(new ui::CircularProgress(24));
    EXPECT_EQ(spinner->sizeHint(), QSize(24, 24));
    // The spinner runs while it is visible and stops when hidden, so a hidden one causes no
    // repaints.
    EXPECT_TRUE(spinner->spinning());
    spinner->hide();
    EXPECT_FALSE(spinner->spinning());
    auto *bar = add(new ui::LinearProgress());
    // A bar without a value is a state of its own and differs from a bar at 0.
    EXPECT_FALSE(bar->value().has_value());
    // Values outside 0 to 1 are clamped: 1.7 is kept as 1 and -1 as 0.
    bar->setValue(1.7);
    EXPECT_EQ(bar->value(), 1.0);
    bar->setValue(-1);
    EXPECT_EQ(bar->value(), 0.0);
}

// ---- Tooltip -----------------------------------------------------------------------------

TEST(UiTooltip, DefaultTimings) {
    QWidget target;
    // Declared after its target, so it is destroyed first and never outlives the widget it was
    // given.
    ui::Tooltip tip(&target, QStringLiteral("返回"));
    EXPECT_EQ(tip.timings().hoverDelayMs, 500);
    EXPECT_EQ(tip.timings().hideAfterLongPressMs, 1500);
    // The text is set as the accessible description as well, so a screen reader has it without any
    // hovering.
    EXPECT_EQ(target.accessibleDescription(), QStringLiteral("返回"));
}

TEST_F(UiTest, TooltipShowsAfterHoverAndHidesOnLeave) {
    auto *button = add(new ui::IconButton(ui::IconKind::arrowLeft));
    // Short timings in place of the defaults keep the test quick.
    auto *tip = new ui::Tooltip(button, QStringLiteral("返回"), {30, 30, 30});
    // The events are sent directly to the button, so the result does not depend on the real
    // pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(tip->isShowing());  // not at once
    // The bubble geometry is read next, so a tooltip that never shows has to end the test here.
    ASSERT_TRUE(waitUntil([&] { return tip->isShowing(); }));
    // The bubble sits in the window, clear of the target.
    EXPECT_FALSE(tip->bubble()->geometry().intersects(
        QRect(button->mapTo(window.get(), QPoint()), button->size())));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    // Leaving hides the bubble at once, with no round of events in between.
    EXPECT_FALSE(tip->isShowing());

    // A target that goes while its tooltip shows takes the bubble with it.
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(waitUntil([&] { return tip->isShowing(); }));
    // The guarded pointer becomes null when the bubble is destroyed, which allows a look after the
    // deletion. The tip itself must not be touched once the button has gone.
    QPointer<QWidget> bubble = tip->bubble();
    delete button;
    EXPECT_TRUE(bubble.isNull());
}

TEST_F(UiTest, TooltipLongPressShowsWithoutClickingThenHides) {
    auto *button = add(new ui::IconButton(ui::IconKind::arrowLeft));
    // The first timing lies far beyond the time this test needs, so the bubble it sees comes from
    // the held press.
    auto *tip = new ui::Tooltip(button, QStringLiteral("返回"), {10'000, 30, 60});
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // A press without its release: the button stays down until the bubble has come up.
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tip->isShowing(); }));
    // The release that ends a long press must not count as a click, or looking at a tooltip would
    // also run the button's action.
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(tip->isShowing());  // stays for a while after the press ends
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return !tip->isShowing(); }));

    // A short press is an ordinary click and shows nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    // The count covers both presses so far: 0 from the long one and 1 from the short one.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(tip->isShowing());
}

// A painted item changes the tooltip from area to area: the bubble points at the area, and a new
// text takes the place of a showing bubble.
TEST_F(UiTest, TooltipFollowsAnAnchorAreaAndANewText) {
    auto *target = add(new QWidget());
    target->setFixedHeight(40);
    auto *tip = new ui::Tooltip(target, QStringLiteral("整体"), {30, 30, 30});
    // The last 40 pixels of a target as wide as its layout allows, far from the target's own
    // centre, so the two possible anchors are easy to tell apart.
    const QRect area(target->width() - 40, 0, 40, 40);
    tip->setAnchorRect(area);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(waitUntil([&] { return tip->isShowing(); }));
    // Centres are compared in window coordinates, where the bubble's geometry is given as well.
    const int areaCentre = target->mapTo(window.get(), area.center()).x();
    const int targetCentre = target->mapTo(window.get(), target->rect().center()).x();
    const int bubbleCentre = tip->bubble()->geometry().center().x();
    // The bubble has to be nearer to the area than to the middle of the target. Exact centring is
    // not asked for, because the area lies close to the window's edge and a bubble may have to
    // move inwards to stay inside.
    EXPECT_LT(std::abs(bubbleCentre - areaCentre), std::abs(bubbleCentre - targetCentre));

    // A different text hides the bubble that shows the old one and updates the accessible
    // description. A new enter event is needed before it shows again.
    tip->setText(QStringLiteral("标签"));
    EXPECT_EQ(tip->text(), QStringLiteral("标签"));
    EXPECT_EQ(target->accessibleDescription(), QStringLiteral("标签"));
    EXPECT_FALSE(tip->isShowing());
    // The same text again leaves a showing bubble alone.
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(waitUntil([&] { return tip->isShowing(); }));
    // Setting the same text must be no change at all; otherwise a repaint that sets it each time
    // would keep hiding the bubble.
    tip->setText(QStringLiteral("标签"));
    EXPECT_TRUE(tip->isShowing());
}

// ---- Dialogs, sheets and popovers --------------------------------------------------------

TEST_F(UiTest, DialogTakesFocusKeepsTabInsideAndGivesItBack) {
    // This line edit holds focus before the dialog opens and is the place focus must return to at
    // the end.
    auto *before = add(new QLineEdit());
    before->setFocus();
    EXPECT_EQ(ui::Overlay::holdingFocus(), nullptr);

    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("确认返回"),
                                  ui::plainLabel(QStringLiteral("<i>未保存</i>")));
    // The last argument is the value the dialog answers with when this action is pressed.
    auto *cancel = dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
    auto *ok = dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
    // Asked for before the dialog opens, so the answer is awaited from the start and cannot be
    // missed.
    auto result = ui::Overlay::result(dialog);
    dialog->open();
    QApplication::processEvents();
    // The body has no input, so focus begins on the confirming action.
    EXPECT_TRUE(ok->hasFocus());
    EXPECT_EQ(ui::Overlay::holdingFocus(), dialog);
    EXPECT_EQ(dialog->titleLabel()->textFormat(), Qt::PlainText);
    // Keys are sent to whichever widget holds focus at the time, as a real keyboard would. From
    // the last action, Tab must return to the first and not leave for the line edit behind the
    // dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(cancel->hasFocus());  // wraps inside the dialog
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(ok->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(cancel->hasFocus());
    // Space presses the focused cancel action, so the answer is the false it was added with.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(test_support::awaitTask(std::move(result)), QVariant(false));
    // Closing has to give focus back to the widget that had it, and no overlay may claim the
    // keyboard any longer.
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(ui::Overlay::holdingFocus(), nullptr);
}

// Whoever waits on a dialog is answered even when the dialog is deleted before the answer could
// travel: right after its result (a forced deferred delete), or while still open.
TEST_F(UiTest, ADeletedDialogStillAnswersWhoWaitsOnIt) {
    for (const bool closedFirst : {true, false}) {
        SCOPED_TRACE(closedFirst ? "closed, then deleted at once" : "deleted while open");
        // A dialog may have no body: null is accepted.
        auto *dialog = new ui::Dialog(window.get(), QStringLiteral("提示"), nullptr);
        auto result = ui::Overlay::result(dialog);
        dialog->open();
        test_support::drainEvents();
        if (closedFirst) {
            dialog->done(QStringLiteral("好"));
            // Runs a pending deleteLater now, before ordinary event processing could carry the
            // answer to the one who waits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            // Here nothing was answered yet, so the waiting side has to receive an invalid value
            // and not wait for ever.
            delete dialog;
        }
        EXPECT_EQ(test_support::awaitTask(std::move(result)),
                  closedFirst ? QVariant(QStringLiteral("好")) : QVariant());
    }
}

// A focused part of the body that goes (a list rebuilt) leaves the keyboard in the dialog, so
// Escape still closes it; focus given elsewhere on purpose is left there.
TEST_F(UiTest, TheDialogKeepsTheKeyboardWhenItsFocusedPartGoes) {
    auto *outside = add(new QLineEdit());
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    auto *row = new ui::Button(QStringLiteral("恢复"), ui::ButtonVariant::ghost);
    column->addWidget(row);
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("回收站"), body);
    auto result = ui::Overlay::result(dialog);
    dialog->open();
    // Given with the Tab reason, as if the user had walked there by keyboard.
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());

    // The row is still alive here, so the focus leaves because someone moved it. This must be told
    // apart from the loss caused by the deletion below.
    outside->setFocus();
    test_support::drainEvents();
    EXPECT_TRUE(outside->hasFocus()) << "focus moved on purpose is not taken back";

    row->setFocus(Qt::TabFocusReason);
    // Deleting the focused widget leaves the window with no focus, and key presses would then miss
    // the dialog.
    delete row;
    // The dialog may take the keyboard back a little later, once events run, so the check waits
    // for them.
    test_support::drainEvents();
    QWidget *focused = QApplication::focusWidget();
    // The next lines use the pointer, so a missing focus widget has to stop the test.
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == dialog || dialog->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Escape);
    // An invalid value is the answer of a dialog that was dismissed without an action.
    EXPECT_FALSE(test_support::awaitTask(std::move(result)).isValid());
    EXPECT_TRUE(dialog->isFinished());
}

TEST_F(UiTest, DialogFocusesTheFirstInputOfItsBody) {
    auto *field = new ui::TextField(QStringLiteral("名称"));
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("重命名"), field);
    dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
    dialog->open();
    QApplication::processEvents();
    // An input in the body comes before the actions, even though the dialog has a primary one.
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    // Closed by hand, as no one waits for its answer here.
    dialog->dismiss();
}

TEST_F(UiTest, DismissibleDialogClosesOnEscapeAndOutsideClick) {
    // Both ways out get a dialog of their own, since a closed one cannot be used again.
    for (const bool byEscape : {true, false}) {
        auto *dialog = new ui::Dialog(window.get(), QStringLiteral("提示"), nullptr);
        dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, true);
        auto result = ui::Overlay::result(dialog);
        dialog->open();
        // The dialog widget covers the window and its card is at most 480 wide in a window of 800,
        // so the point (5, 5) lies on the shade beside the card.
        if (byEscape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // Leaving without an action answers with an invalid value, even though an action with a
        // value exists.
        EXPECT_FALSE(test_support::awaitTask(std::move(result)).isValid());
    }
}

TEST_F(UiTest, NonDismissableDialogClosesOnlyThroughItsActions) {
    // The last argument makes the dialog refuse Escape and clicks outside the card.
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("处理中"), nullptr, false);
    auto *ok = dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary, 7);
    auto result = ui::Overlay::result(dialog);
    dialog->open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // If either attempt had started to close the dialog, this gives it the time to finish before
    // the check.
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isFinished());
    // The dialog is still listed as open for this window; once its action has answered, the list
    // must be empty again.
    EXPECT_EQ(ui::Overlay::openOverlays(window.get()).size(), 1);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(test_support::awaitTask(std::move(result)), QVariant(7));
    EXPECT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
}

TEST(UiDialog, CardWidthStaysWithinLimitsAndTheWindow) {
    // The arguments are the wanted width and the window's width. A wish of 100 is raised to 320,
    // 400 is kept and 900 is lowered to 480.
    EXPECT_EQ(ui::Dialog::cardWidth(100, 800), 320);
    EXPECT_EQ(ui::Dialog::cardWidth(400, 800), 400);
    EXPECT_EQ(ui::Dialog::cardWidth(900, 800), 480);
    // In a window 300 wide the card gets 300 - 32 = 268, although that is below the usual minimum
    // of 320: fitting the window comes last and wins.
    EXPECT_EQ(ui::Dialog::cardWidth(400, 300), 268);
}

TEST_F(UiTest, DialogCardFollowsItsContentWhileOpen) {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // Without margins in the body, the growth measured below is exactly the extra part and one
    // spacing.
    column->setContentsMargins(0, 0, 0, 0);
    auto *extra = new QWidget;
    extra->setFixedHeight(200);
    // A hidden widget takes no room in its layout and no spacing either, so the height read first
    // is that of the line alone.
    extra->hide();
    column->addWidget(ui::plainLabel(QStringLiteral("line")));
    column->addWidget(extra);
    auto *dialog = new ui::Dialog(window.get(), QStringLiteral("title"), body);
    dialog->open();
    // A change of content reaches the card through posted layout events, so they are let through
    // before every reading.
    test_support::drainEvents();
    const int before = dialog->card()->height();

    extra->show();
    test_support::drainEvents();
    // Showing the part adds its 200 pixels and the one spacing that now separates it from the line
    // above.
    EXPECT_EQ(dialog->card()->height(), before + 200 + column->spacing());
    extra->hide();
    test_support::drainEvents();
    // The card has to shrink again as well; one that could only grow would keep an empty strip at
    // the bottom.
    EXPECT_EQ(dialog->card()->height(), before);
    dialog->dismiss();
}

TEST(UiFlowLayout, WrapsAtTheWidthAndSkipsHiddenItems) {
    struct Row {
        int width;
        int height;          // heightForWidth
        QPoint thirdItemAt;  // where the third shown item goes
    };
    // Five shown items of 100 × 30 with 8 between them, and a hidden one.
    const Row rows[] = {
        {1000, 30, {216, 0}},  // one line
        {316, 68, {216, 0}},   // exactly three on the first line
        {250, 106, {0, 38}},   // two a line
        {50, 182, {0, 76}},    // one a line, each cut to the width
    };
    // The heights follow from 30 a line and 8 between lines: at 250 two items fit (208) and a
    // third does not (316), so five items need three lines, 3 × 30 + 2 × 8 = 106. At 50 they need
    // five lines, 5 × 30 + 4 × 8 = 182.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        QWidget host;
        auto *flow = new ui::FlowLayout(&host, 8);
        // Holds the shown items only, so index 2 is the fourth widget that was added.
        std::vector<QWidget *> items;
        for (int index = 0; index < 6; ++index) {
            auto *item = new QWidget;
            item->setFixedSize(100, 30);
            flow->addWidget(item);
            // The hidden item stands between shown ones. If the layout kept room for it, every
            // position after the first item would be off by 108.
            if (index == 1)
                item->hide();
            else
                items.push_back(item);
        }
        EXPECT_TRUE(flow->hasHeightForWidth());
        // The height is asked for first and the geometry set from the same width, as a parent
        // layout does. Both must break the lines at the same places.
        EXPECT_EQ(flow->heightForWidth(row.width), row.height);
        flow->setGeometry(QRect(0, 0, row.width, row.height));
        // On a line with room for three the third item begins at 2 × (100 + 8) = 216. An exact fit
        // still counts: 3 × 100 + 2 × 8 = 316 is not wrapped.
        EXPECT_EQ(items[2]->geometry().topLeft(), row.thirdItemAt);
        EXPECT_EQ(items[0]->geometry().topLeft(), QPoint(0, 0));
    }
}

TEST(UiFlowLayout, CentredLinesCentreTheirItemsBothWays) {
    QWidget host;
    auto *flow = new ui::FlowLayout(&host, 4);
    // Centring moves a line as a whole within the width and each item within the height of its
    // line.
    flow->setCentred(true);
    // 60 × 20, 60 × 30, 60 × 20: two on the first line of 130, one on the second.
    const QSize sizes[] = {{60, 20}, {60, 30}, {60, 20}};
    std::vector<QWidget *> items;
    for (const QSize &size : sizes) {
        auto *item = new QWidget;
        item->setFixedSize(size);
        flow->addWidget(item);
        items.push_back(item);
    }
    // Two items take 60 + 4 + 60 = 124 of 130, and a third would need 188. The first line is as
    // high as its tallest item, 30, then comes the gap of 4 and a second line of 20.
    EXPECT_EQ(flow->heightForWidth(130), 30 + 4 + 20);
    flow->setGeometry(QRect(0, 0, 130, 54));
    // The first line is 124 wide: 3 on each side; the shorter item sits 5 down.
    EXPECT_EQ(items[0]->geometry().topLeft(), QPoint(3, 5));
    // The second item follows the first: 3 + 60 + 4 = 67. It is the tallest of its line, so it
    // starts at the top.
    EXPECT_EQ(items[1]->geometry().topLeft(), QPoint(67, 0));
    // Alone on its line it gets (130 - 60) / 2 = 35 on the left, and its line begins at 30 + 4 =
    // 34.
    EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(35, 34));
}

TEST(UiSheet, SizeRules) {
    using ui::SheetSide;
    // The rows show the rule for side sheets: 0.88 of the window's width below 600 and 0.72 from
    // there on, held between 280 and 420 and then to the window. Top and bottom sheets take the
    // whole width and 0.8 of the height, so 900 gives 720.
    const struct {
        SheetSide side;
        QSize window;
        QSize max;
    } rows[] = {
        {SheetSide::right, {500, 700}, {420, 700}},   // 440, lowered to 420
        {SheetSide::right, {300, 700}, {280, 700}},   // 264, raised to 280
        {SheetSide::left, {250, 700}, {250, 700}},    // 220, raised to 280, then the window
        {SheetSide::right, {1000, 700}, {420, 700}},  // 720, lowered to 420
        {SheetSide::left, {600, 700}, {420, 700}},    // 432 at 0.72
        {SheetSide::left, {500, 700}, {420, 700}},     {SheetSide::left, {599, 700}, {420, 700}},
        {SheetSide::bottom, {1000, 900}, {1000, 720}}, {SheetSide::top, {1000, 500}, {1000, 400}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ui::sheetMaxSize(row.side, row.window), row.max)
            << row.window.width() << "x" << row.window.height();
}

TEST_F(UiTest, SheetsComeFromEachSideWithinTheirLimits) {
    // Larger than the fixture's window, so a side sheet reaches its limit of 420 with plenty of
    // room left beside it.
    window->resize(1000, 900);
    QApplication::processEvents();
    for (ui::SheetSide side :
         {ui::SheetSide::left, ui::SheetSide::right, ui::SheetSide::top, ui::SheetSide::bottom}) {
        auto *content = new QWidget();
        content->setMinimumHeight(2000);  // asks for more than a top or bottom sheet may take
        auto *sheet = new ui::Sheet(window.get(), side, content);
        // Without the slide the panel stands in its final place after one round of events, and
        // exact rectangles can be compared.
        sheet->setSlideDuration(0);
        sheet->open();
        QApplication::processEvents();
        // The outer panel is what gets the limits. The widget given to the sheet sits inside it
        // and is found again through inner().
        const QRect panel = sheet->content()->geometry();
        EXPECT_EQ(sheet->inner(), content);
        switch (side) {
        case ui::SheetSide::left:
            EXPECT_EQ(panel, QRect(0, 0, 420, 900));
            break;
        case ui::SheetSide::right:
            // The right sheet starts at 1000 - 420 = 580.
            EXPECT_EQ(panel, QRect(580, 0, 420, 900));
            break;
        case ui::SheetSide::top:
            EXPECT_EQ(panel, QRect(0, 0, 1000, 720));
            break;
        case ui::SheetSide::bottom:
            // The bottom sheet is 0.8 × 900 = 720 high and so starts at 900 - 720 = 180.
            EXPECT_EQ(panel, QRect(0, 180, 1000, 720));
            break;
        }
        // The sheet follows the window.
        window->resize(500, 900);
        QApplication::processEvents();
        // After the window has narrowed to 500, a side sheet still may take 420, and the others
        // have to shrink with the window.
        EXPECT_LE(sheet->content()->width(),
                  side == ui::SheetSide::left || side == ui::SheetSide::right ? 420 : 500);
        // Dismissed and the size put back, so the next side starts under the same conditions.
        sheet->dismiss();
        window->resize(1000, 900);
        QApplication::processEvents();
    }
}

TEST(UiPopover, PlacementFlipsWhenThereIsNoRoomBelow) {
    const QRect bounds(0, 0, 400, 300);
    const QSize size(100, 80);
    const struct {
        QRect anchor;
        QRect expected;
        bool above;
    } rows[] = {
        {{10, 10, 50, 20}, {10, 34, 100, 80}, false},    // room below
        {{10, 250, 50, 20}, {10, 166, 100, 80}, true},   // flips above
        {{350, 10, 40, 20}, {300, 34, 100, 80}, false},  // kept inside on the right
        {{10, 120, 50, 20}, {10, 144, 100, 80}, false},  // just enough room below
    };
    for (const auto &row : rows) {
        // The last argument is the gap between anchor and popover. Below the first anchor that
        // gives 10 + 20 + 4 = 34. Under the second it would end at 274 + 80 = 354, past 300, so it
        // goes above at 250 - 4 - 80 = 166. The third would reach 350 + 100 = 450, so it moves
        // left to 400 - 100 = 300.
        const ui::PopoverPlacement placement = ui::placePopover(row.anchor, size, bounds, 4);
        EXPECT_EQ(placement.rect, row.expected);
        EXPECT_EQ(placement.above, row.above);
    }
}

TEST_F(UiTest, PopoverAnchorsToItsWidgetAndClosesOnEscape) {
    // The stretching spacer pushes the anchor to the bottom of the window, where a popover 120
    // high has no room below it.
    auto *spacer = new QWidget();
    layout->addWidget(spacer, 1);
    auto *anchor = add(new ui::Button(QStringLiteral("更多")));
    QApplication::processEvents();
    auto *content = ui::plainLabel(QStringLiteral("一行说明"));
    content->setFixedSize(160, 120);
    auto *popover = new ui::Popover(anchor, content);
    // As with dialogs, the result is asked for before opening.
    auto result = ui::Overlay::result(popover);
    popover->open();
    QApplication::processEvents();
    // The anchor sits at the bottom of the window: the popover opens above it.
    EXPECT_TRUE(popover->isAbove());
    // Brought into window coordinates, since the anchor's own geometry is relative to its parent.
    const QRect anchorRect(anchor->mapTo(window.get(), QPoint()), anchor->size());
    EXPECT_LE(popover->content()->geometry().bottom(), anchorRect.top());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(test_support::awaitTask(std::move(result)).isValid());
}

// ---- Toasts ------------------------------------------------------------------------------

TEST_F(UiTest, PlainToastsStackInTheCentreAndLetClicksThrough) {
    // The short times let the toasts leave within the test.
    auto *layer = new ui::ToastLayer(window.get(), {10, 40});
    EXPECT_EQ(ui::ToastLayer::of(layer), layer);
    // With this attribute Qt passes mouse events by the layer and its children, so the window
    // below stays usable while a toast shows.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget *first = layer->showToast(QStringLiteral("已复制"));
    QWidget *second = layer->showToast(QStringLiteral("<b>请输入手机号</b>"));
    EXPECT_EQ(layer->toasts().size(), 2);  // a new toast leaves the first in place
    // The stack grows around the middle of the window: with two toasts the first lies in the upper
    // half and the second reaches into the lower one, and they do not overlap.
    EXPECT_FALSE(first->geometry().intersects(second->geometry()));
    EXPECT_NEAR(first->geometry().center().x(), window->width() / 2, 1);
    EXPECT_LT(first->geometry().top(), window->height() / 2);
    EXPECT_GT(second->geometry().bottom(), window->height() / 2);
    // The toasts go by themselves when their time is over; nothing in the test closes them.
    EXPECT_TRUE(waitUntil([&] { return layer->toasts().isEmpty(); }));
}

TEST_F(UiTest, ThemedToastsShowOnlyInsideAnArea) {
    auto *area = add(new ui::ToastArea());
    auto *inside = new QWidget();
    area->setChild(inside);
    auto *outside = add(new QWidget());
    // The area is looked up through a widget's ancestors, so a sibling in the same window finds
    // none and gets null.
    EXPECT_EQ(ui::ToastArea::of(inside), area);
    EXPECT_EQ(ui::ToastArea::of(outside), nullptr);

    int actions = 0;
    // The long duration rules out that the toast leaves by time while the test runs, so its going
    // later is the work of the action.
    QWidget *toast =
        area->showToast({QStringLiteral("审核未通过"), QStringLiteral("题谱「A」内容审核未通过"),
                         QStringLiteral("查看详情"), [&] { ++actions; }, 60'000});
    QApplication::processEvents();
    EXPECT_LE(toast->width(), ui::ToastArea::toastWidth);
    // The toasts live in the window, above its overlays.
    EXPECT_LE(toast->mapTo(window.get(), QPoint(toast->width(), 0)).x(),
              area->mapTo(window.get(), QPoint(area->width(), 0)).x());
    auto labels = toast->findChildren<QLabel *>();
    // One label for the title and one for the description. Both must be plain text, as their words
    // may come from outside.
    ASSERT_EQ(labels.size(), 2);
    for (QLabel *label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    auto *button = toast->findChild<ui::Button *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("查看详情"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    // Pressing the action runs its callback and closes the toast as well.
    EXPECT_TRUE(waitUntil([&] { return area->toasts().isEmpty(); }));

    // At most three at once, the oldest giving way; each leaves after its time.
    for (int i = 0; i < 5; ++i)
        area->showToast({QString::number(i), {}, {}, {}, 30});
    // Five were shown in a row, so the first two have given way already, before their time was
    // over.
    EXPECT_EQ(area->toasts().size(), 3);
    EXPECT_TRUE(waitUntil([&] { return area->toasts().isEmpty(); }));
}

TEST_F(UiTest, ThemedToastsKeepClearOfABottomBarWhileItShows) {
    auto *area = add(new ui::ToastArea());
    // Gives the area the free height of the window, so there is a corner to place the toasts in.
    layout->setStretchFactor(area, 1);
    auto *page = new QWidget();
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch keeps the bar at the bottom of the page, which is where it gets in the way of
    // the toasts.
    pageLayout->addStretch(1);
    auto *bar = new QWidget();
    bar->setFixedHeight(60);
    pageLayout->addWidget(bar);
    area->setChild(page);
    area->keepClearOf(bar);
    QApplication::processEvents();
    // The lower edge of the newest toast in the area's coordinates. Both are mapped to the window
    // and subtracted, because the toast is not a child of the area.
    const auto bottomOf = [&] {
        QWidget *newest = area->toasts().last();
        return newest->mapTo(window.get(), QPoint(0, newest->height())).y() -
               area->mapTo(window.get(), QPoint()).y();
    };

    area->showToast({QStringLiteral("新的好友"), {}, {}, {}, 60'000});
    // The toast must end 16 above the bar, which is 60 high, so 76 above the bottom of the area.
    // The place is waited for, as the move need not happen at once.
    ASSERT_TRUE(waitUntil([&] { return bottomOf() == bar->mapTo(area, QPoint()).y() - 16; }));
    // A hidden bar takes no room: the toast comes down to 16 above the area's own bottom, and goes
    // up again when the bar returns.
    bar->hide();
    ASSERT_TRUE(waitUntil([&] { return bottomOf() == area->height() - 16; }));
    bar->show();
    ASSERT_TRUE(waitUntil([&] { return bottomOf() == bar->mapTo(area, QPoint()).y() - 16; }));
    // The bar is deleted while the area still keeps clear of it. The area has to notice and treat
    // it like a hidden one, without touching the dead widget.
    delete bar;
    ASSERT_TRUE(waitUntil([&] { return bottomOf() == area->height() - 16; }));
}

// A toast with nothing to press covers a dialog's buttons for seconds: presses go through it.
// One with an action takes them on its card.
TEST_F(UiTest, ThemedToastsWithoutAnActionLetPressesThroughToWhatTheyCover) {
    auto *area = add(new ui::ToastArea());
    layout->setStretchFactor(area, 1);
    auto *page = new QWidget();
    area->setChild(page);
    QApplication::processEvents();
    int pressed = 0;
    // The button is the whole body of the dialog, so a toast can be laid exactly over it.
    auto *confirm = new ui::Button(QStringLiteral("确定"));
    QObject::connect(confirm, &QAbstractButton::clicked, [&] { ++pressed; });
    auto *dialog = new ui::Dialog(page, QStringLiteral("提示"), confirm);
    dialog->open();
    QApplication::processEvents();
    for (const bool withAction : {false, true}) {
        SCOPED_TRACE(withAction ? "with an action" : "without");
        ui::ThemedToast shown{.title = QStringLiteral("粘贴内容过长"), .durationMs = 60'000};
        // An action text is enough to make the card take presses, even with no callback set.
        if (withAction)
            shown.actionText = QStringLiteral("查看");
        QWidget *toast = area->showToast(shown);
        QApplication::processEvents();
        // The toast over the button's centre.
        const QPoint centre = confirm->mapTo(window.get(), confirm->rect().center());
        // Moved by hand so the centres of toast and button coincide; where the stack would have
        // put it does not matter here.
        toast->move(centre - toast->rect().center());
        // Without this overlap the click would reach the button in either case and the test would
        // prove nothing.
        ASSERT_TRUE(toast->geometry().contains(centre));
        const int before = pressed;
        // The click goes to the native window and not to a widget, so Qt itself decides which
        // widget under the point receives it. Sent to the button directly, it would bypass the
        // toast.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
        EXPECT_EQ(pressed, withAction ? before : before + 1);
        // Removed at once, so that the toast of the next round is the only one over the button.
        delete toast;
    }
}

TEST_F(UiTest, ThemedToastsStandAboveDialogsAndSheetsUnshaded) {
    auto *area = add(new ui::ToastArea());
    layout->setStretchFactor(area, 1);
    auto *page = new QWidget();
    area->setChild(page);
    QApplication::processEvents();
    // A bottom sheet at its full height over the corner, and a dialog shading the rest.
    auto *tall = new QWidget();
    // Asks for far more than the window has, so the sheet grows to its full allowed height and
    // covers the corner.
    tall->setMinimumHeight(2000);
    auto *sheet = new ui::Sheet(page, ui::SheetSide::bottom, tall);
    // No slide, so the sheet already covers the corner when the toasts are checked.
    sheet->setSlideDuration(0);
    sheet->open();
    auto *dialog = new ui::Dialog(page, QStringLiteral("添加好友"),
                                  ui::plainLabel(QStringLiteral("验证消息")));
    dialog->open();
    // One toast for each placement, the default corner and the bottom centre, both with a time
    // long enough to last through the test.
    QWidget *corner = area->showToast({.title = QStringLiteral("请求已发送"),
                                       .description = QStringLiteral("好友请求已发送成功"),
                                       .durationMs = 60'000});
    QWidget *centred = area->showToast({.title = QStringLiteral("请长按此按钮以确认销毁"),
                                        .durationMs = 60'000,
                                        .icon = ui::IconKind::warning,
                                        .placement = ui::ToastPlacement::bottomCentre});
    QApplication::processEvents();
    // Makes sure the sheet really lies under the toast; without that, being seen would say nothing
    // about the order.
    ASSERT_TRUE(sheet->content()->geometry().contains(corner->geometry().center()));
    EXPECT_TRUE(test_support::seenInItsWindow(corner));
    EXPECT_TRUE(test_support::seenInItsWindow(centred));
    // Toasts are placed against the area but live in the window, so the area's rectangle is
    // brought into the same coordinates.
    const QRect areaRect(area->mapTo(window.get(), QPoint()), area->size());
    EXPECT_EQ(corner->geometry().right(), areaRect.right() - 16);
    EXPECT_NEAR(centred->geometry().center().x(), areaRect.center().x(), 1);
    EXPECT_LT(corner->geometry().bottom(), centred->geometry().top()) << "one stack, newest lowest";

    // A dialog opened after them, and a sheet that comes back from under a page, stay below.
    auto *later =
        new ui::Dialog(page, QStringLiteral("提示"), ui::plainLabel(QStringLiteral("已保存")));
    later->open();
    sheet->hide();
    sheet->show();
    // raise() puts the sheet above its siblings in the window, which is what could bury the
    // toasts. They have to be back on top once events have run.
    sheet->raise();
    QApplication::processEvents();
    EXPECT_TRUE(test_support::seenInItsWindow(corner));
    EXPECT_TRUE(test_support::seenInItsWindow(centred));

    // The toasts go with their area.
    const QPointer<QWidget> gone = corner;
    // The toasts are the window's children and not the area's, so Qt's ownership does not remove
    // them. The area has to take them with it.
    delete area;
    EXPECT_TRUE(gone.isNull());
}

TEST_F(UiTest, APlainToolTipShowsOutsideTextAsWritten) {
    auto *target = add(new QLabel(QStringLiteral("?")));
    for (const QString &text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"https://example.com/a.png\">"),
          QStringLiteral("1 < 2 && 3 > 2"), QStringLiteral("第一行\n第二行"),
          QStringLiteral("余额不足")}) {
        // Qt guesses from the words whether a tooltip is rich text. A text with tags would be
        // rendered, and the image would be looked up, unless it is prepared first.
        target->setToolTip(ui::plainToolTip(text));
        // What shows is compared with the text as given, so escaping that becomes visible to the
        // reader fails as well as lost line breaks.
        EXPECT_EQ(test_support::shownToolTip(target), text);
    }
    // Qt shows no tooltip for an empty string, so no wrapping may be put round an empty text.
    EXPECT_TRUE(ui::plainToolTip(QString()).isEmpty()) << "no text, no tooltip";
}

// ---- Page structure ----------------------------------------------------------------------

TEST_F(UiTest, ScaffoldStacksHeaderBodyAndFooter) {
    auto *scaffold = add(new ui::Scaffold());
    auto *header =
        new ui::Header(QStringLiteral("一个非常非常非常非常非常非常非常非常非常长的题谱名称"));
    auto *back = new ui::IconButton(ui::IconKind::arrowLeft);
    auto *more = new ui::IconButton(ui::IconKind::menu);
    auto *close = new ui::IconButton(ui::IconKind::menu);
    header->addLeading(close);
    // Inserted at 0 after the other was added, so the order on screen must come from the index and
    // not from the order of the calls.
    header->insertLeading(0, back);
    header->addTrailing(more);
    auto *body = new QWidget();
    auto *footer = new ui::Button(QStringLiteral("提交"));
    scaffold->setHeader(header);
    scaffold->setBody(body);
    scaffold->setFooter(footer);
    scaffold->resize(320, 500);
    // Taken out of the layout, which would otherwise overwrite the geometry set by hand on the
    // next line.
    layout->removeWidget(scaffold);
    scaffold->setGeometry(0, 0, 320, 500);
    QApplication::processEvents();
    EXPECT_EQ(header->height(), 56);
    EXPECT_EQ(header->geometry().top(), 0);
    // QRect counts the last row as its bottom, so a footer that ends a height of 500 has its
    // bottom at 499.
    EXPECT_EQ(footer->geometry().bottom(), 499);
    EXPECT_EQ(body->geometry().top(), 56);
    // The body fills exactly what header and footer leave, with no gap and no overlap.
    EXPECT_EQ(body->geometry().bottom() + 1, footer->geometry().top());
    EXPECT_LT(back->geometry().right(), close->geometry().left());
    EXPECT_LT(close->geometry().right(), header->titleLabel()->geometry().left());
    EXPECT_GT(more->geometry().left(), header->titleLabel()->geometry().right());
    // A long title is elided on screen and kept whole.
    EXPECT_NE(header->titleLabel()->text(), header->title());
    EXPECT_TRUE(header->titleLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(header->titleLabel()->textFormat(), Qt::PlainText);
}

// ---- Texts cut to a width ----------------------------------------------------------------

// The cut measures only a start of the text, yet lands where Qt's cut of the whole text does:
// for texts that fit, texts far wider than the width, pairs and clusters at the cut, and a run
// of characters that take no width at all, of which only the first few show.
TEST(UiElidedLine, CutsWhereTheWholeTextIsCut) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // A surrogate pair, followed by two pairs that U+200D joins into one cluster. A cut at an
    // arbitrary code unit would leave half a character behind.
    const QString emoji = QStringLiteral("\U0001F600\U0001F469\u200D\U0001F4BB");
    const struct {
        const char *label;
        QString text;
        // What is cut as the whole would be, when not all of `text`.
        QString shown;
    } rows[] = {
        {"empty", QString(), {}},
        {"short", QStringLiteral("林小雨"), {}},
        {"long latin", QStringLiteral("abc defgh ").repeated(2'000), {}},
        {"long cjk", QStringLiteral("很长的名字").repeated(4'000), {}},
        {"pairs and clusters", emoji.repeated(3'000), {}},
        {"combining marks", QStringLiteral("e\u0301a\u0308").repeated(5'000), {}},
        {"zero width first",
         QString(QChar(0x200B)).repeated(3'000) + QStringLiteral("abc").repeated(300),
         QString(QChar(0x200B)).repeated(ui::zeroWidthRunLength) +
             QStringLiteral("abc").repeated(300)},
    };
    for (const auto &row : rows) {
        // For most rows the expected cut is that of the text itself. For the one that begins with
        // invisible characters it is that of the text with the run shortened to its limit.
        const QString whole = row.shown.isEmpty() ? row.text : row.shown;
        // From no room at all, through a width of about one character, to one that holds many.
        // Short texts fit the larger widths and must come back unchanged.
        for (const int width : {0, 12, 120, 700}) {
            SCOPED_TRACE(testing::Message() << row.label << " at " << width);
            const QString cut = ui::elidedLine(metrics, row.text, width);
            // Qt's own result for the whole text is the measure, so the shorter way has to agree
            // with it to the last character.
            EXPECT_EQ(cut, metrics.elidedText(whole, Qt::ElideRight, width));
        }
    }
}

// Before its layout gives it a width a label cut to its width holds a bounded start of a long
// text, so its size hints measure no more than a screen could show; once laid out it is cut to
// its width, keeps the whole text, and follows the theme in its tone.
TEST_F(UiTest, AnElidedLabelHoldsABoundedTextBeforeItsLayout) {
    // 8 characters repeated 12,500 times make a name of 100,000.
    const QString longName = QStringLiteral("很长的名字abc").repeated(12'500);
    auto *label = new ui::ElidedLabel(longName, ui::LabelTone::muted);
    // The extra one is the ellipsis at the end.
    EXPECT_LE(label->text().size(), ui::unlaidTextLength + 1);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longName.startsWith(label->text().chopped(1)));
    // The whole name would be wider than this even at a single pixel for each character, so the
    // hint cannot have come from measuring all of it.
    EXPECT_LT(label->sizeHint().width(), 40'000);
    EXPECT_EQ(label->fullText(), longName);

    add(label);
    EXPECT_LE(label->width(), window->width());
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    // Once the width is known, the label must show the same cut Qt makes of the full name. The
    // contents rectangle counts, since that is the room the text really has.
    EXPECT_EQ(label->text(), label->fontMetrics().elidedText(longName, Qt::ElideRight,
                                                             label->contentsRect().width()));
    // Cutting changes what is shown and never what is kept, so a later, wider layout can start
    // from the full name.
    EXPECT_EQ(label->fullText(), longName);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ui::themeOf(label).mutedForeground);

    auto *fits = add(new ui::ElidedLabel(QStringLiteral("林小雨")));
    // A text that fits stays as it is, with no ellipsis.
    EXPECT_EQ(fits->text(), QStringLiteral("林小雨"));
}

TEST_F(UiTest, PanesResizeByDraggingAndKeepTheirMinimums) {
    auto *panes = add(new ui::ResizablePanes());
    auto *left = new QWidget();
    auto *right = new QWidget();
    panes->addWidget(left);
    panes->addWidget(right);
    panes->setMinimumExtents({200, 200});
    // Without this the layout would set its own geometry again and the widths below would not
    // hold.
    layout->removeWidget(panes);
    panes->setGeometry(0, 0, 707, 300);
    QApplication::processEvents();
    panes->setRatio(0.5);
    EXPECT_NEAR(panes->ratio(), 0.5, 0.01);
    // Connected after the ratio was set by hand, so what it records comes from the drag.
    QSignalSpy changes(panes, &ui::ResizablePanes::ratioChanged);

    // In a QSplitter the handle with index 1 stands between the first two widgets; the one at
    // index 0 is never shown.
    QSplitterHandle *handle = panes->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // Moving 100 pixels to the right takes the left pane from about 350 to about 450 of 700, a
    // ratio near 0.64, hence the check for more than 0.6.
    QTest::mouseMove(handle, grip + QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(100, 0));
    EXPECT_GT(panes->ratio(), 0.6);
    EXPECT_FALSE(changes.isEmpty());

    panes->setRatio(0.05);  // more than the right pane's minimum allows on the left
    // 0.05 of 707 would be about 35 pixels. The left pane's minimum of 200 wins over the ratio
    // asked for.
    EXPECT_GE(left->width(), 200);
    panes->setRatio(0.99);
    // The same on the other side: 0.99 would leave the right pane about 7 pixels.
    EXPECT_GE(right->width(), 200);
}

TEST(AfterFrame, RunsOnceAfterTheCurrentEventAndNeverForAnOwnerGone) {
    int runs = 0;
    auto owner = std::make_unique<QWidget>();
    // The call only books the work. Run at once, it would act in the middle of the event that
    // asked for it.
    ui::afterFrame(owner.get(), [&] { ++runs; });
    EXPECT_EQ(runs, 0) << "not within the current event";
    test_support::drainEvents();
    EXPECT_EQ(runs, 1);
    // A second round of events must not run the same work again.
    test_support::drainEvents();
    EXPECT_EQ(runs, 1);

    ui::afterFrame(owner.get(), [&] { ++runs; });
    // The owner goes while its work is still waiting. The work has to be dropped with it, since it
    // would usually touch the owner.
    owner.reset();
    test_support::drainEvents();
    EXPECT_EQ(runs, 1);
}

// ---- Icons -------------------------------------------------------------------------------

// One icon painted into a transparent image of logical size `logical` at a device pixel ratio.
QImage paintedIcon(ui::IconKind kind, QSize logical, const QRectF &box, double ratio,
                   const QColor &color) {
    // The image has ratio times as many pixels as its logical size in each direction: 32 × 32 at 2
    // is 64 × 64. With the device pixel ratio set, the painter still works in logical units, so
    // the same box fits every ratio.
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted or counted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ui::paintIcon(painter, kind, box, color);
    return image;
}

// Mean difference of the alpha channels, 0 to 255.
double alphaDifference(const QImage &a, const QImage &b) {
    // Both images must have the same size in pixels and must not be empty: the loops and the
    // divisor use the size of the first one alone.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

TEST(UiIcons, EveryKindIsItsOwnSvgOnTheGridAndEverySvgHasAKind) {
    // Collects the paths to find kinds that share a file: two with the same path count once, and
    // the comparison of sizes below fails.
    QSet<QString> paths;
    for (ui::IconKind kind : ui::allIconKinds) {
        const QString path = ui::iconResourcePath(kind);
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ": " << path.toStdString());
        EXPECT_TRUE(QFile::exists(path));
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
        // The same 24 × 24 grid in every file keeps the icons at one scale when they are painted
        // into equal boxes.
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), qsizetype(ui::allIconKinds.size()));
    // The other way round: no SVG among the resources is left without a kind.
    const QStringList files = QDir(QStringLiteral(":/ui/icons")).entryList(QDir::Files);
    // With equal counts and every file found among the paths, the two sets are the same.
    EXPECT_EQ(files.size(), paths.size());
    for (const QString &file : files)
        EXPECT_TRUE(paths.contains(QStringLiteral(":/ui/icons/") + file)) << file.toStdString();
}

TEST(UiIcons, KindsAreNamedAfterTheirFiles) {
    // A sample of the naming rule: a capital inside a kind's name becomes an underscore and a
    // small letter, as eyeOff becomes eye_off.svg. Names that begin alike, such as check and
    // checklist, are there to catch a mix-up.
    const struct {
        ui::IconKind kind;
        const char *file;
    } rows[] = {
        {ui::IconKind::plus, "plus.svg"},
        {ui::IconKind::arrowLeft, "arrow_left.svg"},
        {ui::IconKind::eye, "eye.svg"},
        {ui::IconKind::eyeOff, "eye_off.svg"},
        {ui::IconKind::check, "check.svg"},
        {ui::IconKind::checklist, "checklist.svg"},
        {ui::IconKind::helpCircle, "help_circle.svg"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ui::iconResourcePath(row.kind),
                  QStringLiteral(":/ui/icons/") + QString::fromLatin1(row.file));
}

TEST(UiIcons, EveryKindRendersTintedInsideItsBoxAtOneAndTwoTimes) {
    // Three clearly different channels, so swapped red and blue would be noticed.
    const QColor tint(200, 30, 90);
    for (ui::IconKind kind : ui::allIconKinds) {
        for (double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " at " << ratio << "x");
            // The box sits inside a larger image, so ink outside it would show.
            // Straight (not premultiplied) colours, to compare them with the tint.
            const QImage image = paintedIcon(kind, {32, 32}, {4, 4, 24, 24}, ratio, tint)
                                     .convertToFormat(QImage::Format_ARGB32);
            // The box in device pixels, the unit in which the image is read below: at 2 it starts
            // at 8 and is 48 wide.
            const QRect box(QPoint(4, 4) * ratio, QSize(24, 24) * ratio);
            // Counts pixels with any ink, those close to opaque, those outside the box, and those
            // whose colour is not the tint.
            int inked = 0, solid = 0, outside = 0, offTint = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                    // Fully transparent pixels carry no ink, and their colour means nothing.
                    if (pixel.alpha() == 0)
                        continue;
                    ++inked;
                    outside += !box.contains(x, y);
                    if (pixel.alpha() >= 250)
                        ++solid;
                    // Faint pixels are left out because their colour, kept multiplied by alpha,
                    // loses precision when turned back. From half opaque upwards a difference of 4
                    // covers the rounding.
                    if (pixel.alpha() >= 128 && (std::abs(pixel.red() - tint.red()) > 4 ||
                                                 std::abs(pixel.green() - tint.green()) > 4 ||
                                                 std::abs(pixel.blue() - tint.blue()) > 4))
                        ++offTint;
                }
            }
            // The sparsest icon, the minus, is a single 14-pixel stroke 2 wide.
            EXPECT_GT(inked, 28 * ratio * ratio);
            // Ink covers an area and grows with the square of the ratio, 28 and then 112. The
            // bound for solid pixels grows in step with the ratio, from 10 to 20.
            EXPECT_GT(solid, 10 * ratio);
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(offTint, 0);
        }
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        // At 2x the icon is drawn for the finer pixels, the same as at twice the size, not the
        // 1x image enlarged.
        const QImage twice = paintedIcon(kind, {32, 32}, {4, 4, 24, 24}, 2, tint);
        // The same 64 × 64 pixels as the image at 2x, reached by a doubled box instead of a
        // doubled ratio.
        const QImage large = paintedIcon(kind, {64, 64}, {8, 8, 48, 48}, 1, tint);
        // What a blurred icon would look like: the 1x image stretched to the same size.
        const QImage enlarged =
            paintedIcon(kind, {32, 32}, {4, 4, 24, 24}, 1, tint)
                .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(alphaDifference(twice, large), 0.5);
        // The sharp image has to be clearly further from the stretched one than from the large
        // one. The added 1 keeps the check meaningful when the first difference is 0.
        EXPECT_GT(alphaDifference(twice, enlarged), 2 * alphaDifference(twice, large) + 1);
    }
}

TEST(UiIcons, TranslucentColoursStayUniformWhereStrokesCross) {
    // The camera's slash crosses its body; a half-transparent colour must not darken there.
    const QImage image =
        paintedIcon(ui::IconKind::videoOff, {24, 24}, {0, 0, 24, 24}, 2, QColor(0, 0, 255, 128));
    // Two strokes painted over each other at alpha 128 would reach about 192 where they cross, so
    // the highest alpha in the image tells whether that happened.
    int highest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            highest = std::max(highest, qAlpha(image.pixel(x, y)));
    // Both bounds are needed: the lower one fails for an icon that is missing or too faint, the
    // upper one for a crossing that adds up. The small margin round 128 is for rounding.
    EXPECT_GE(highest, 126);
    EXPECT_LE(highest, 129);
}

TEST(UiIcons, QIconsPaintTheSameShape) {
    const QPixmap pixmap = ui::makeIcon(ui::IconKind::close, Qt::black).pixmap(24, 24);
    const QImage painted = paintedIcon(ui::IconKind::close, {24, 24}, {0, 0, 24, 24}, 1, Qt::black);
    // The comparison below needs equal sizes, so a pixmap of another size ends the test here.
    ASSERT_EQ(pixmap.size(), QSize(24, 24));
    EXPECT_LT(alphaDifference(pixmap.toImage(), painted), 0.5);
    EXPECT_GT(alphaDifference(painted, QImage(painted.size(), painted.format())), 10);
}

// ---- Layout builder ----------------------------------------------------------------------

QWidget *block(int width = 40, int height = 20) {
    // The fixed size lets the tests compute positions exactly. The widget has no parent until a
    // layout takes it.
    auto *widget = new QWidget();
    widget->setFixedSize(width, height);
    return widget;
}

TEST(UiLayoutBuilder, SpacingAndMarginsComeFromTheScale) {
    QWidget *a = block(), *b = block();
    // The holder widget owns the blocks placed in it, so the one smart pointer cleans up the whole
    // row.
    std::unique_ptr<QWidget> rowHolder(ui::row({a, b, ui::Stretch{}}).widget());
    rowHolder->resize(rowHolder->sizeHint());
    // Nothing is shown here, so the layout is run by hand instead of by events.
    rowHolder->layout()->activate();
    EXPECT_EQ(rowHolder->layout()->spacing(), ui::space::sm);
    EXPECT_EQ(rowHolder->layout()->contentsMargins(), QMargins());
    EXPECT_EQ(a->geometry().topLeft(), QPoint(0, 0));
    // QRect's right edge is the last pixel inside, hence the + 1: the second block starts at 40
    // plus the small spacing.
    EXPECT_EQ(b->x(), a->geometry().right() + 1 + ui::space::sm);

    QWidget *c = block(), *d = block();
    std::unique_ptr<QWidget> columnHolder(
        ui::column({c, d, ui::Stretch{}})
            .spacing(ui::space::xs)
            .margins(QMargins(ui::space::xl, ui::space::sm, ui::space::lg, ui::space::xxl))
            .widget());
    columnHolder->resize(columnHolder->sizeHint());
    columnHolder->layout()->activate();
    // The margins are given as left, top, right and bottom, so the first block stands at the left
    // and top ones. Four different steps of the scale would reveal a swapped side.
    EXPECT_EQ(c->pos(), QPoint(ui::space::xl, ui::space::sm));
    EXPECT_EQ(d->y(), c->geometry().bottom() + 1 + ui::space::xs);
    // The sum has the two margins, two blocks of 20 and one spacing. The stretch at the end adds
    // neither height nor a second spacing.
    EXPECT_EQ(columnHolder->minimumSizeHint().height(),
              ui::space::sm + 20 + ui::space::xs + 20 + ui::space::xxl);
    EXPECT_EQ(columnHolder->minimumSizeHint().width(), ui::space::xl + 40 + ui::space::lg);
}

TEST(UiLayoutBuilder, StretchesGapsNestedBoxesAndAbsentWidgets) {
    // One widget is null on purpose: callers can list an optional part without a check of their
    // own.
    QWidget *a = block(), *b = block(), *absent = nullptr;
    std::unique_ptr<QWidget> spread(
        ui::row({a, absent, ui::Stretch{}, b}).margins(ui::space::lg).widget());
    spread->resize(400, 60);
    spread->layout()->activate();
    // The two blocks and the stretch; the null entry leaves nothing behind, so it cannot cause a
    // double spacing either.
    EXPECT_EQ(spread->layout()->count(), 3);
    EXPECT_EQ(a->x(), ui::space::lg);
    // The stretch takes all the free width and pushes the last block against the right margin: its
    // last pixel is at 400 - 1 less the margin.
    EXPECT_EQ(b->geometry().right(), 400 - 1 - ui::space::lg);

    // A fixed gap adds to the spacing, as in a hand-made layout.
    QWidget *c = block(), *d = block(), *e = block(), *f = block();
    std::unique_ptr<QWidget> built(ui::row({c, ui::Gap{ui::space::xl}, d}).widget());
    // A layout made by hand with the same parts serves as the measure, so the test needs no number
    // for how Qt joins spacing and gap.
    QWidget manual;
    auto *manualLayout = new QHBoxLayout(&manual);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->setSpacing(ui::space::sm);
    manualLayout->addWidget(e);
    manualLayout->addSpacing(ui::space::xl);
    manualLayout->addWidget(f);
    built->resize(300, 40);
    manual.resize(300, 40);
    built->layout()->activate();
    manualLayout->activate();
    // Distances between the starts are compared; the blocks have equal widths, so equal distances
    // mean equal gaps.
    EXPECT_EQ(d->x() - c->x(), f->x() - e->x());
    EXPECT_GT(d->x() - c->geometry().right() - 1, ui::space::sm);

    // Stretch factors share the free space; alignment keeps a widget at its size.
    auto *top = new QWidget(), *middle = new QWidget(), *bottom = new QWidget();
    QWidget *narrow = block();
    // An item takes a stretch factor and an alignment, and a row can stand inside a column as if
    // it were a widget.
    std::unique_ptr<QWidget> stack(
        ui::column({ui::Item(narrow, 0, Qt::AlignRight),
                    ui::row({ui::Item(top, 1), ui::Item(middle, 3)}), ui::Item(bottom, 1)})
            .spacing(0)
            .widget());
    stack->resize(400, 300);
    stack->layout()->activate();
    // Aligned right, the block keeps its 40 × 20 and starts at 400 - 40 = 360 instead of being
    // laid out over the full width.
    EXPECT_EQ(narrow->geometry(), QRect(360, 0, 40, 20));
    EXPECT_EQ(top->y(), middle->y());
    // Factors 1 and 3 share the width of the nested row. The tolerance of 3 is for whole pixels,
    // since an error of one in the narrow widget counts three times.
    EXPECT_NEAR(middle->width(), 3 * top->width(), 3);
    // The nested row was given no factor of its own, so the free height goes to the item below it.
    EXPECT_GT(bottom->height(), top->height());
}

TEST(UiLayoutBuilder, GridsPutItemsInTheirCells) {
    QWidget *a = block(), *b = block(), *c = block(), *d = block(90, 20), *e = block(),
            *f = block();
    // The second row has an item two columns wide, so the one after it belongs in column 2. In the
    // third row the empty gap holds column 0 free and moves the last block to column 1.
    std::unique_ptr<QWidget> holder(
        ui::grid({{a, b, c}, {ui::Item(d).columnSpan(2), e}, {ui::Gap{}, f}})
            .spacing(ui::space::md)
            .margins(ui::space::xxs)
            .widget());
    holder->resize(holder->sizeHint());
    holder->layout()->activate();
    auto *grid = qobject_cast<QGridLayout *>(holder->layout());
    // The lines below use the pointer, so another kind of layout has to stop the test.
    ASSERT_NE(grid, nullptr);
    const struct {
        QWidget *widget;
        int row, column, columnSpan;
    } cells[] = {{a, 0, 0, 1}, {b, 0, 1, 1}, {c, 0, 2, 1},
                 {d, 1, 0, 2}, {e, 1, 2, 1}, {f, 2, 1, 1}};
    for (const auto &cell : cells) {
        // The start values match no expected cell, so a widget the grid does not know would be
        // reported as misplaced and not pass by chance.
        int cellRow = -1, cellColumn = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(cell.widget), &cellRow, &cellColumn, &rowSpan,
                              &columnSpan);
        EXPECT_EQ(cellRow, cell.row);
        EXPECT_EQ(cellColumn, cell.column);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }
    // Six widgets and six items: the empty gap shifts its neighbour without adding an item of its
    // own.
    EXPECT_EQ(grid->count(), 6);
    EXPECT_EQ(a->pos(), QPoint(ui::space::xxs, ui::space::xxs));
    EXPECT_EQ(b->x(), a->geometry().right() + 1 + ui::space::md);
    // Rows and columns are set apart by the same spacing, and the wide block begins at the left
    // edge just below the first one.
    EXPECT_EQ(d->y(), a->geometry().bottom() + 1 + ui::space::md);
    // The positions are checked too, not just the cells: a block must line up with the one above
    // it in its column, even below an item that spans two.
    EXPECT_EQ(e->x(), c->x());
    EXPECT_EQ(f->x(), b->x());
    EXPECT_EQ(f->y(), d->geometry().bottom() + 1 + ui::space::md);
}

}  // namespace
