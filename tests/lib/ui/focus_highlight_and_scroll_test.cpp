// The highlight box of a focused section (unlit it adds nothing; lit it tints, borders and pads
// its content, and returns to nothing) and scrolling a section into view (where it lands, the
// clamping at either end, and a target outside the area).

#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Renders the widget off screen with its children and reads one pixel of the picture, so the point
// is in the widget's own coordinates. The point indexes image pixels, which match widget
// coordinates at a device pixel ratio of 1.
QColor pixelAt(QWidget &widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point);
}

TEST(UiFocusHighlightFrame, LitItTintsBordersAndPadsThenReturnsToNothing) {
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget();
    content->setFixedSize(200, 60);
    auto *frame = new ui::FocusHighlightFrame(content);
    column->addWidget(frame);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const ui::Theme &theme = ui::themeOf(frame);
    // Taken while unlit, as the reference for both the tinted and the restored state.
    const QColor ground = pixelAt(*frame, {100, 3});
    EXPECT_EQ(content->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(frame->animation()->duration(), 180);
    EXPECT_EQ(frame->animation()->easingCurve().type(), QEasingCurve::OutCubic);

    frame->setHighlighted(true);
    EXPECT_EQ(frame->animation()->state(), QAbstractAnimation::Running);
    // Sets the animation's time by hand, so the check does not hang on real time. OutCubic gives 1
    // - 0.5^3 = 0.875 at half of the 180 ms.
    frame->animation()->setCurrentTime(90);
    EXPECT_GT(frame->highlightProgress(), 0.5);  // ease-out: past half way at half the time
    EXPECT_LT(frame->highlightProgress(), 1.0);
    frame->animation()->setCurrentTime(180);
    // New margins reach the content's geometry through a posted layout request, so events run
    // before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(frame->highlightProgress(), 1.0);
    EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(content->geometry().topLeft(), QPoint(8, 8));
    // The border in the primary colour on the edge, the ground tinted inside it.
    const QColor edge = pixelAt(*frame, {100, 0});
    // Red and blue differences are summed and green is left out: 20 and 30 make 50 and pass, 40
    // and 30 make 70 and fail.
    EXPECT_LT(std::abs(edge.red() - theme.primary.red()) +
                  std::abs(edge.blue() - theme.primary.blue()),
              60);
    // Row 4 lies in the 8-pixel padding, above the content that now starts at row 8.
    EXPECT_NE(pixelAt(*frame, {100, 4}), ground);

    // The same value again starts nothing; switched off without animation it is plain at once.
    frame->setHighlighted(true);
    // The animation stopped on reaching 180 ms, so a restart would show as Running here.
    EXPECT_NE(frame->animation()->state(), QAbstractAnimation::Running);
    frame->setHighlighted(false, false);
    EXPECT_EQ(frame->highlightProgress(), 0.0);
    EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(pixelAt(*frame, {100, 3}), ground);
}

// Ten 100-high blocks stand without margins or spacing, so block i starts at i * 100: block 5 at
// 500, in a content 1000 high.
class UiScrollIntoView : public ::testing::Test {
protected:
    void SetUp() override {
        area = std::make_unique<QScrollArea>();
        // The content takes the viewport's width but cannot shrink below its fixed-height blocks,
        // which leaves a range to scroll.
        area->setWidgetResizable(true);
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < 10; ++i) {
            auto *block = new QWidget();
            block->setFixedHeight(100);
            column->addWidget(block);
            blocks.push_back(block);
        }
        area->setWidget(content);
        area->resize(300, 200);
        area->show();
        // A failure here skips the test body, so the tests can rely on a shown, laid out area.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }

    QVariantAnimation *running() const {
        return area->findChild<QVariantAnimation *>(QString::fromLatin1(ui::scrollAnimationName),
                                                    Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<QScrollArea> area;
    // Borrowed pointers: the content owns the blocks and the area owns the content.
    std::vector<QWidget *> blocks;
};

TEST_F(UiScrollIntoView, TheTargetLandsAtTheAlignmentClampedAtEitherEnd) {
    // Read from the widget, since the area's frame may take some of the 200 pixels.
    const int viewport = area->viewport()->height();
    const int maximum = area->verticalScrollBar()->maximum();
    ASSERT_GT(maximum, 0);
    // With a viewport of 200 and a maximum of 800, block 5 lands at 500 - 8 = 492; block 0 would
    // land at -8 and is held at 0; block 9 would land at 892 and is held at 800.
    const struct {
        const char *name;
        int block;
        int expected;
    } rows[] = {
        // 0.08 of the room the viewport leaves beside the 100-high block.
        {"middle", 5, 500 - int(0.08 * (viewport - 100))},
        {"first: clamped to the top", 0, 0},
        {"last: clamped to the bottom", 9, maximum},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts away from each expected value, so a scroll that does not move fails.
        area->verticalScrollBar()->setValue(row.block == 0 ? 300 : 0);
        ui::scrollIntoView(area.get(), blocks[std::size_t(row.block)], 220, QEasingCurve::OutCubic,
                           0.08);
        QVariantAnimation *animation = running();
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->duration(), 220);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
        animation->setCurrentTime(220);
        EXPECT_EQ(area->verticalScrollBar()->value(), row.expected);
    }
}

TEST_F(UiScrollIntoView, ATargetOutsideTheAreaOrNoAreaDoesNothing) {
    // A start away from both ends, so a stray scroll in either direction would show.
    area->verticalScrollBar()->setValue(120);
    QWidget stranger;
    ui::scrollIntoView(area.get(), &stranger, 220, QEasingCurve::OutCubic, 0.08);
    ui::scrollIntoView(nullptr, blocks[3], 220, QEasingCurve::OutCubic, 0.08);
    EXPECT_EQ(running(), nullptr);
    EXPECT_EQ(area->verticalScrollBar()->value(), 120);
    // Without a duration it jumps.
    ui::scrollIntoView(area.get(), blocks[4], 0, QEasingCurve::OutCubic, 0);
    // Block 4 starts at 400 and alignment 0 puts its top at the viewport's top. No events run
    // before the check, so the jump has to happen within the call.
    EXPECT_EQ(area->verticalScrollBar()->value(), 400);
}

}  // namespace
