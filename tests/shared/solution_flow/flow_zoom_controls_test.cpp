// The zoom column: four buttons in order, each with its tooltip, each calling its own action.

#include "lib/ui/overlays.h"
#include "shared/solution_flow/canvas/flow_node_card.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the column with four callbacks that append a word to one shared list, then walks the
// buttons once, clicking each while checking its tooltip and place. The list is compared after the
// loop, so a swapped action, a click that does nothing and one that fires twice all fail the same
// comparison.
TEST(FlowZoomControls, EachButtonCallsItsActionAndCarriesItsTooltip) {
    QStringList calls;
    solution_flow::FlowZoomControls controls(
        {[&] { calls.append("in"); }, [&] { calls.append("out"); }, [&] { calls.append("reset"); },
         [&] { calls.append("fit"); }});
    controls.show();
    const auto buttons = controls.buttons();
    // Fatal, because the loop and the checks after it index up to 3 and would read past the end of
    // a shorter list.
    ASSERT_EQ(buttons.size(), 4);
    const QStringList tips{QStringLiteral("放大"), QStringLiteral("缩小"), QStringLiteral("1:1"),
                           QStringLiteral("适应屏幕")};
    for (int i = 0; i < 4; ++i) {
        auto *tooltip = buttons[i]->findChild<ui::Tooltip *>();
        ASSERT_NE(tooltip, nullptr) << i;
        EXPECT_EQ(tooltip->text(), tips[i]);
        QTest::mouseClick(buttons[i], Qt::LeftButton, {}, buttons[i]->rect().center());
        // Ordered top to bottom inside the box.
        if (i > 0) {
            EXPECT_GT(buttons[i]->y(), buttons[i - 1]->y());
        }
        EXPECT_TRUE(controls.boxRect().contains(buttons[i]->geometry()));
    }
    EXPECT_EQ(calls, (QStringList{"in", "out", "reset", "fit"}));
    auto *reset = qobject_cast<QAbstractButton *>(buttons[2]);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("1:1"));
    EXPECT_EQ(buttons[2]->font().pixelSize(), 12);
    EXPECT_EQ(buttons[2]->font().weight(), QFont::Bold);
}

}  // namespace
