// The slider: arrow keys step and stop at the ends, a press jumps and a drag follows the
// pointer continuously, and only the user's changes are signalled.

#include "lib/ui/slider.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(SliderTest, ArrowKeysStepAndStopAtTheEnds) {
    ui::Slider slider;
    slider.setRange(1, 12);
    slider.setStep(0.5);
    slider.setValue(3);
    QSignalSpy changes(&slider, &ui::Slider::valueChanged);
    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(slider.value(), 4);
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider.value(), 3.5);
    // End already reaches 12, so the Right after it changes nothing, as does the Down after Home.
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(slider.value(), 12);
    QTest::keyClick(&slider, Qt::Key_Home);
    QTest::keyClick(&slider, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(slider.value(), 1);
    // Right, Up, Left, End and Home each changed the value; the two presses at the ends did not.
    EXPECT_EQ(changes.size(), 5) << "no signal where the value stays";
    slider.setValue(50);
    EXPECT_DOUBLE_EQ(slider.value(), 12) << "clamped";
    EXPECT_EQ(changes.size(), 5) << "nor for setValue";
}

TEST(SliderTest, APressJumpsAndADragFollowsThePointerContinuously) {
    ui::Slider slider;
    slider.resize(216, 24);  // a track of 200 between the thumb's half-widths
    slider.setRange(0, 40);
    QSignalSpy changes(&slider, &ui::Slider::valueChanged);
    // The track starts at 8, half of the 16 left over from 216, so x = 58 is 50 of 200 along it, a
    // quarter of the range of 40.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(58, 12));
    EXPECT_DOUBLE_EQ(slider.value(), 10);
    // (109 - 8) / 200 * 40 = 20.2.
    QTest::mouseMove(&slider, QPoint(109, 12));
    EXPECT_DOUBLE_EQ(slider.value(), 20.2) << "not snapped to steps";
    // A pointer past the track's end holds the value at the maximum while the drag goes on.
    QTest::mouseMove(&slider, QPoint(400, 12));
    EXPECT_DOUBLE_EQ(slider.value(), 40);
    // The release applies its own position too, here left of the track, which makes the fourth
    // change.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-30, 12));
    EXPECT_DOUBLE_EQ(slider.value(), 0);
    EXPECT_EQ(changes.size(), 4);
    // During a drag this position would give 20.
    QTest::mouseMove(&slider, QPoint(108, 12));
    EXPECT_DOUBLE_EQ(slider.value(), 0) << "released: a move changes nothing";
}

}  // namespace
