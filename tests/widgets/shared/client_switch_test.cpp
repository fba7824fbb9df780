// The author/learner switch: a tap asks its owner for the opposite value and moves nothing by
// itself; the owner's value slides the knob over 200 ms; and its gallery, on and off.

#include "lib/ui/theme.h"
#include "support/drain_events.h"
#include "widgets/shared/client_switch.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using test_support::drainEvents;

TEST(ClientSwitch, ATapReportsTheOppositeAndOnlyTheOwnersValueMovesIt) {
    QWidget window;
    QList<bool> reported;
    // The callback only records the request and never calls setValue(), so the control stays at
    // false until the test plays the owner.
    auto *control = new app::ClientSwitch(false, [&](bool value) { reported.append(value); });
    (new QHBoxLayout(&window))->addWidget(control);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Both clicks ask for true, because value() is still false at the second one.
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::mouseClick(control, Qt::LeftButton);
    test_support::finishAnimations(&window);
    EXPECT_EQ(reported, (QList<bool>{true, true})) << "the value did not change in between";
    EXPECT_FALSE(control->value());
    // The position runs from 0.0 for off to 1.0 for on.
    EXPECT_EQ(control->knobPosition(), 0.0);

    // The owner passes the new value: the knob slides over 200 ms.
    control->setValue(true);
    EXPECT_EQ(control->animation()->duration(), 200);
    // The slide has started but not ended here; finishAnimations() below takes it to its end
    // without the 200 ms wait.
    EXPECT_EQ(control->animation()->state(), QAbstractAnimation::Running);
    test_support::finishAnimations(&window);
    EXPECT_TRUE(control->value());
    EXPECT_EQ(control->knobPosition(), 1.0);
    control->setFocus();
    // Space asks as a tap does. The value is now true, so it reports false, and the knob stays at
    // 1.0.
    QTest::keyClick(control, Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(reported, (QList<bool>{true, true, false}));
    EXPECT_EQ(control->knobPosition(), 1.0);
}

TEST(ClientSwitch, GalleryRendersOnAndOffInLightAndDark) {
    // mkpath() also succeeds when the directory exists, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        QWidget window;
        auto *host = new ui::ThemeHost(&window);
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(16, 12, 16, 12);
        // An empty callback is enough here, as nothing taps these two.
        row->addWidget(new app::ClientSwitch(true, {}));
        row->addWidget(new app::ClientSwitch(false, {}));
        row->addStretch();
        window.setAutoFillBackground(true);
        window.resize(160, 52);
        window.show();
        drainEvents();
        // Two image pixels per logical pixel: a window of 160 by 52 gives a picture of 320 by 104.
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds undefined pixels, so it is filled before the window is rendered over
        // it.
        image.fill(host->current().background);
        window.render(&image);
        const QString file = QStringLiteral(GALLERY_DIR "/zinc-%1-client-switch.png")
                                 .arg(brightness == ui::Brightness::dark ? "dark" : "light");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
