// The alert box: what each tone paints in every theme, that its texts stay plain, and that it
// follows a theme switch and a tone change.

#include "lib/ui/alert.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ui::AlertTone;

// Anything other than dark reads as light. The word only labels the trace below, so no expectation
// depends on it.
const char *brightnessName(ui::Brightness brightness) {
    return brightness == ui::Brightness::dark ? "dark" : "light";
}

// Works on the colour function alone, without a widget. Expected borders, icons and titles are
// read from the theme itself, so a palette edit moves them along, while the contrast floors are
// fixed numbers that an edit can break.
TEST(UiAlert, EachToneTakesItsThemeColoursAndStaysReadable) {
    for (ui::PaletteName palette : ui::allPalettes) {
        for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            const ui::Theme &t = ui::themeFor(palette, brightness);
            // A failed EXPECT does not end the loop, so each failure has to carry the palette and
            // brightness it came from.
            SCOPED_TRACE(ui::paletteNameText(palette).toStdString() + " " +
                         brightnessName(brightness));
            const ui::AlertColors primary = ui::alertColors(AlertTone::primary, t);
            EXPECT_EQ(primary.border, t.border);
            EXPECT_EQ(primary.ground, t.card);
            EXPECT_EQ(primary.icon, t.cardForeground);
            EXPECT_EQ(primary.title, t.cardForeground);
            const ui::AlertColors warning = ui::alertColors(AlertTone::warning, t);
            EXPECT_EQ(warning.border, t.warning);
            EXPECT_EQ(warning.icon, t.warning);
            EXPECT_EQ(warning.title, t.warning);
            const ui::AlertColors destructive = ui::alertColors(AlertTone::destructive, t);
            EXPECT_EQ(destructive.border, t.destructive);
            EXPECT_EQ(destructive.icon, t.destructive);
            EXPECT_EQ(destructive.title, t.destructive);
            // The tinted grounds tell the tones apart, yet keep title and text readable.
            EXPECT_NE(warning.ground, t.card);
            EXPECT_NE(destructive.ground, t.card);
            EXPECT_NE(warning.ground, destructive.ground);
            // Contrast runs from 1 for equal colours to 21 for black on white. Text needs 4.5,
            // while an icon, being a larger shape, gets by with 3. The text colour is compared
            // with no theme field here, so this ratio is its only check.
            for (const ui::AlertColors &c : {primary, warning, destructive}) {
                EXPECT_GE(ui::contrastRatio(c.title, c.ground), 4.5);
                EXPECT_GE(ui::contrastRatio(c.text, c.ground), 4.5);
                EXPECT_GE(ui::contrastRatio(c.icon, c.ground), 3.0);
            }
            // The loop above measures against the alert's own ground; this covers the warning
            // colour set straight on the page.
            EXPECT_GE(ui::contrastRatio(t.warning, t.background), 4.5);
        }
    }
}

class UiAlertWidget : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(420, 300);
        host = new ui::ThemeHost(window.get());
        // Set before any alert exists, so every test starts from zinc light; the theme switch test
        // relies on that for its first expectations.
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        layout = new QVBoxLayout(window.get());
        window->show();
        // A fatal failure in SetUp makes the test body be skipped, so no test measures a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The layout makes the alert a child of the window, which then deletes it, so callers keep
    // only a borrowed pointer. Running the pending events lets the layout settle before a test
    // reads geometry.
    ui::Alert *add(ui::Alert *alert) {
        layout->addWidget(alert);
        alert->show();
        QApplication::processEvents();
        return alert;
    }
    static QColor textColour(const QWidget *widget) {
        return widget->palette().color(QPalette::WindowText);
    }
    // Samples the painted result, not a stored colour. An image of 400 by 60 is read at (396, 30),
    // three columns short of the right edge, so the border must stay thinner than that and the
    // texts short enough not to reach it. The size comes from the image because a grab on a scaled
    // screen has more pixels than the widget's own width.
    static QRgb groundPixel(ui::Alert *alert) {
        const QImage image = alert->grab().toImage();
        return image.pixel(image.width() - 4, image.height() / 2);
    }

    std::unique_ptr<QWidget> window;
    ui::ThemeHost *host = nullptr;
    QVBoxLayout *layout = nullptr;
};

TEST_F(UiAlertWidget, ShowsTitleAndTextAsPlainText) {
    auto *alert = add(new ui::Alert(ui::IconKind::info, QStringLiteral("<b>费用说明</b>"),
                                    QStringLiteral("发布 <i>不</i> 收费"), AlertTone::primary));
    EXPECT_EQ(alert->title(), QStringLiteral("<b>费用说明</b>"));
    EXPECT_EQ(alert->text(), QStringLiteral("发布 <i>不</i> 收费"));
    EXPECT_EQ(alert->titleLabel()->textFormat(), Qt::PlainText);
    // The body comes back as a general widget; for a string it has to be a label, and the
    // assertion stops the test before a null one is used.
    auto *body = qobject_cast<QLabel *>(alert->body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_TRUE(body->wordWrap());
    EXPECT_EQ(alert->icon(), ui::IconKind::info);

    // A widget body is shown as given, under the title; the alert has no text of its own.
    auto *list = new QLabel(QStringLiteral("节点 A"));
    auto *withWidget =
        add(new ui::Alert(ui::IconKind::warning, QStringLiteral("标题"), list, AlertTone::warning));
    EXPECT_EQ(withWidget->body(), list);
    EXPECT_TRUE(withWidget->text().isEmpty());
    EXPECT_TRUE(list->isVisible());
    // Geometry is relative to the direct parent, so these comparisons mean something only while
    // the list and the title share one.
    EXPECT_GT(list->geometry().top(), withWidget->titleLabel()->geometry().top());
    EXPECT_GE(list->geometry().left(), ui::Alert::iconSize) << "beside the icon, not under it";
}

TEST_F(UiAlertWidget, FollowsAThemeSwitchAndAToneChange) {
    auto *alert = add(new ui::Alert(ui::IconKind::warning, QStringLiteral("注意"),
                                    QStringLiteral("正文"), AlertTone::warning));
    const ui::Theme &light = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    const ui::Theme &dark = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);
    EXPECT_EQ(textColour(alert->titleLabel()), ui::alertColors(AlertTone::warning, light).title);
    EXPECT_EQ(textColour(alert->body()), ui::alertColors(AlertTone::warning, light).text);
    EXPECT_EQ(groundPixel(alert), ui::alertColors(AlertTone::warning, light).ground.rgb());

    host->setTheme(dark, false);
    QApplication::processEvents();
    EXPECT_EQ(alert->colors(), ui::alertColors(AlertTone::warning, dark));
    EXPECT_EQ(textColour(alert->titleLabel()), ui::alertColors(AlertTone::warning, dark).title);
    EXPECT_EQ(textColour(alert->body()), ui::alertColors(AlertTone::warning, dark).text);
    EXPECT_EQ(groundPixel(alert), ui::alertColors(AlertTone::warning, dark).ground.rgb());

    // The dark theme is still in force, so an alert that fell back to the colours it was built
    // with would fail here.
    alert->setTone(AlertTone::destructive);
    QApplication::processEvents();
    EXPECT_EQ(alert->tone(), AlertTone::destructive);
    EXPECT_EQ(textColour(alert->titleLabel()), ui::alertColors(AlertTone::destructive, dark).title);
    EXPECT_EQ(groundPixel(alert), ui::alertColors(AlertTone::destructive, dark).ground.rgb());
}

}  // namespace
