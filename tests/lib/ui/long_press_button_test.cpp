// A button's long press on a fake clock: the hold's length decides between a plain press and a
// long one, by pointer and by Space; what ends a hold early; one long press per hold; and the
// fill that shows the hold.

#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using std::chrono::milliseconds;

// How a hold is made, so that one table of rows can drive both the mouse and the keyboard.
enum class Input { pointer, space };

// Time passes for the button only as a test advances the fake clock, and the two spies count plain
// and long presses. The members are public because the interrupt functions in the rows reach them
// through a LongPressButtonTest reference, which protected access would not allow from the derived
// test classes.
class LongPressButtonTest : public ::testing::Test {
public:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(400, 200);
        new ui::ThemeHost(window.get());
        auto *layout = new QVBoxLayout(window.get());
        button = new ui::Button(QStringLiteral("确定"));
        button->setClock(clock);
        layout->addWidget(button);
        layout->addWidget(other = new ui::Button(QStringLiteral("取消")));
        window->show();
        window->activateWindow();
        // A widget gains the keyboard focus only in an active window, and the row that moves the
        // focus away needs the button to have it first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        button->setFocus();
        clicks = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
        longs = std::make_unique<QSignalSpy>(button, &ui::Button::longPressed);
    }

    void press(Input input) {
        if (input == Input::pointer)
            QTest::mousePress(button, Qt::LeftButton);
        else
            QTest::keyPress(button, Qt::Key_Space);
    }
    // A null point stands for the button's centre. QPoint(0, 0) is null too, so a release at the
    // top left corner cannot be asked for. Events are drained afterwards, so that whatever the
    // release queued has arrived before a test counts signals.
    void release(Input input, QPoint at = {}) {
        if (input == Input::pointer)
            QTest::mouseRelease(button, Qt::LeftButton, {},
                                at.isNull() ? button->rect().center() : at);
        else
            QTest::keyRelease(button, Qt::Key_Space);
        test_support::drainEvents();
    }
    // A move with the left button held, as a drag sends it.
    void dragTo(QPoint at) {
        // A move names no button as its cause and reports the left one as held. Without the held
        // button, QAbstractButton ignores the move and the button's down state would not follow
        // the pointer.
        QMouseEvent move(QEvent::MouseMove, at, button->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }

    // Declared first and so destroyed last: the button given this clock goes before it.
    test_support::FakeClock clock;
    std::unique_ptr<QWidget> window;
    ui::Button *button = nullptr;
    ui::Button *other = nullptr;
    std::unique_ptr<QSignalSpy> clicks;
    std::unique_ptr<QSignalSpy> longs;
};

TEST_F(LongPressButtonTest, TheHoldDecidesBetweenAPlainAndALongPress) {
    struct Row {
        const char *name;
        Input input;
        int heldMs;
        bool isLong;
    };
    // The rows stand on both sides of the limit: at 499 ms the release clicks, at 500 ms the hold
    // is already long.
    const Row rows[] = {
        {"pointer 499 ms", Input::pointer, 499, false},
        {"pointer 500 ms", Input::pointer, 500, true},
        {"Space 499 ms", Input::space, 499, false},
        {"Space 500 ms", Input::space, 500, true},
    };
    button->setLongPress(true);
    ASSERT_TRUE(button->longPress());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clicks->clear();
        longs->clear();
        press(row.input);
        ASSERT_TRUE(button->isDown());
        clock.advance(milliseconds(row.heldMs));
        // A long press tells at its moment, before the release.
        EXPECT_EQ(longs->count(), row.isLong ? 1 : 0);
        release(row.input);
        EXPECT_EQ(longs->count(), row.isLong ? 1 : 0);
        // A hold gives exactly one of the two signals, so the release after a long press must not
        // click as well.
        EXPECT_EQ(clicks->count(), row.isLong ? 0 : 1);
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(button->holdProgress(), 0);
        // An alarm left over here could fire into the next row's hold.
        EXPECT_EQ(clock.pendingAlarms(), 0);
    }
}

// The mode is not set here, so this also pins that it is off by default.
TEST_F(LongPressButtonTest, WithoutTheModeAHoldIsAPlainPressAndNothingIsTimed) {
    for (const Input input : {Input::pointer, Input::space}) {
        SCOPED_TRACE(int(input));
        clicks->clear();
        press(input);
        EXPECT_EQ(clock.pendingAlarms(), 0);
        clock.advance(milliseconds(2000));
        release(input);
        EXPECT_EQ(clicks->count(), 1);
        EXPECT_EQ(longs->count(), 0);
    }
}

TEST_F(LongPressButtonTest, EnterAndReturnStayPlainPresses) {
    button->setLongPress(true);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(int(key));
        clicks->clear();
        QTest::keyClick(button, key);
        clock.advance(milliseconds(2000));
        // Waits with events running, as the click need not arrive within keyClick itself.
        EXPECT_TRUE(test_support::waitUntil([&] { return clicks->count() == 1; }));
        EXPECT_EQ(longs->count(), 0);
    }
}

TEST_F(LongPressButtonTest, WhatEndsAHoldBeforeItsTimeClicksNothingAndFiresNothing) {
    struct Row {
        const char *name;
        Input input;
        std::function<void(LongPressButtonTest &)> interrupt;
        // Where the pointer is let go, in the button's coordinates; inside when null.
        QPoint releaseAt;
    };
    const Row rows[] = {
        {"pointer moved off", Input::pointer,
         [](LongPressButtonTest &t) { t.dragTo(QPoint(-20, -20)); }, QPoint(-20, -20)},
        {"disabled",
         Input::pointer,
         [](LongPressButtonTest &t) { t.button->setEnabled(false); },
         {}},
        {"hidden", Input::space, [](LongPressButtonTest &t) { t.button->hide(); }, {}},
        {"focus moved away", Input::space, [](LongPressButtonTest &t) { t.other->setFocus(); }, {}},
        {"mode switched off",
         Input::pointer,
         [](LongPressButtonTest &t) { t.button->setLongPress(false); },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes what the row before left behind: mode off, disabled, hidden or without focus. The
        // button is shown before it is focused, since a hidden widget cannot hold the focus.
        button->setLongPress(true);
        button->setEnabled(true);
        button->show();
        button->setFocus();
        test_support::drainEvents();
        clicks->clear();
        longs->clear();
        press(row.input);
        clock.advance(milliseconds(300));
        row.interrupt(*this);
        // 300 + 1000 ms is far past the 500 ms limit, so an alarm that outlived the interruption
        // would have fired by now.
        clock.advance(milliseconds(1000));
        EXPECT_EQ(longs->count(), 0);
        EXPECT_EQ(button->holdProgress(), 0);
        EXPECT_EQ(clock.pendingAlarms(), 0);
        // Compares the characters, so the text must stay equal to the row's name. That row checks
        // only that the hold is dropped; it is the last one, so its press, not released, reaches
        // no other row.
        if (row.name != std::string_view("mode switched off")) {
            release(row.input, row.releaseAt);
            EXPECT_EQ(clicks->count(), 0);
        }
    }
}

TEST_F(LongPressButtonTest, APointerBackOnTheButtonHoldsAgainFromItsReturn) {
    button->setLongPress(true);
    press(Input::pointer);
    clock.advance(milliseconds(400));
    dragTo(QPoint(-20, -20));
    EXPECT_FALSE(button->isDown());
    clock.advance(milliseconds(200));
    dragTo(button->rect().center());
    EXPECT_TRUE(button->isDown());
    // The 400 ms before leaving do not count: carried over, they would make the press long 100 ms
    // after the return. Counted from the return, 499 ms is still short and one more makes 500.
    clock.advance(milliseconds(499));
    EXPECT_EQ(longs->count(), 0);
    clock.advance(milliseconds(1));
    EXPECT_EQ(longs->count(), 1);
    release(Input::pointer);
    EXPECT_EQ(clicks->count(), 0);
}

TEST_F(LongPressButtonTest, ALongPressFiresOncePerHoldWhateverFollowsBeforeTheRelease) {
    button->setLongPress(true);
    press(Input::pointer);
    clock.advance(milliseconds(500));
    ASSERT_EQ(longs->count(), 1);
    // Leaving and coming back after the long press neither re-arms it nor clicks.
    dragTo(QPoint(-20, -20));
    dragTo(button->rect().center());
    clock.advance(milliseconds(3000));
    EXPECT_EQ(longs->count(), 1);
    // The fill stays full until the release, even after the pointer has left and come back.
    EXPECT_EQ(button->holdProgress(), 1);
    release(Input::pointer);
    EXPECT_EQ(clicks->count(), 0);
    EXPECT_EQ(longs->count(), 1);

    // The next hold is a hold of its own.
    press(Input::space);
    clock.advance(milliseconds(500));
    release(Input::space);
    // The release cleared the fired state, so a hold by the other input counts anew.
    EXPECT_EQ(longs->count(), 2);
    EXPECT_EQ(clicks->count(), 0);
}

TEST_F(LongPressButtonTest, AFillGrowsFromTheLeftWithTheHold) {
    button->setLongPress(true);
    // At 200 pixels wide the samples fall at x = 40 and x = 160. Half a hold fills up to about
    // 100, which covers the first and not the second.
    button->setFixedSize(200, 36);
    test_support::drainEvents();
    const auto pixelAt = [&](double fraction) {
        return button->grab().toImage().pixel(int(button->width() * fraction), 4);
    };
    press(Input::pointer);
    // Sampled once the button is down, so the pressed look is part of the reference and only the
    // fill can change it.
    const QRgb leftAtStart = pixelAt(0.2);
    const QRgb rightAtStart = pixelAt(0.8);
    clock.advance(milliseconds(250));
    EXPECT_DOUBLE_EQ(button->holdProgress(), 0.5);
    EXPECT_NE(pixelAt(0.2), leftAtStart);
    EXPECT_EQ(pixelAt(0.8), rightAtStart);
    clock.advance(milliseconds(250));
    EXPECT_NE(pixelAt(0.8), rightAtStart);
    release(Input::pointer);
}

}  // namespace
