// The blackboard tools panel in each mode and tool: which tool shows as chosen, what is enabled,
// the swatches and what the slider edits; its buttons' effects on the controller and the mode.

#include "features/presentation/blackboard/remote_blackboard_tools.h"
#include "lib/ui/buttons.h"
#include "lib/ui/slider.h"
#include "presentation_view_fixture.h"

#include <QLabel>

namespace {

using namespace presentation_view_test;
using presentation::detail::RemoteBlackboardTools;

// Plays the page that owns the mode: when the panel asks for a mode, the callback records it,
// stores it and hands it back through the panel's setMode.
class RemoteBlackboardToolsTest : public PresentationViewFixture {
protected:
    void SetUp() override {
        makeWindow({320, 320});
        // Parented to the window, which deletes it in TearDown; the fixture keeps only a borrowed
        // pointer.
        tools = new RemoteBlackboardTools(
            &controller, mode,
            [this](BlackboardMode next) {
                modes.append(next);
                mode = next;
                tools->setMode(next);
            },
            [this] { ++visibilityToggles; }, window.get());
        showWindow();
    }
    // Changes the mode from outside and leaves `modes` alone, so that list holds just what the
    // panel itself asked for.
    void setMode(BlackboardMode next) {
        mode = next;
        tools->setMode(next);
    }
    // Finds the chosen tool by its button's look: the position of the one in the primary variant,
    // or -1 if none has it. A second primary button fails the test.
    int primaryTool() const {
        int found = -1;
        for (int i = 0; i < 4; ++i)
            if (tools->toolButtons()[std::size_t(i)]->variant() == ui::ButtonVariant::primary) {
                EXPECT_EQ(found, -1) << "one chosen at most";
                found = i;
            }
        return found;
    }

    BlackboardMode mode = BlackboardMode::preserveScroll;
    RemoteBlackboardTools *tools = nullptr;
    QList<BlackboardMode> modes;
    int visibilityToggles = 0;
};

TEST_F(RemoteBlackboardToolsTest, EachModeAndToolShowsItsChoiceSwatchesAndSlider) {
    struct Row {
        const char *name;
        BlackboardMode mode;
        BlackboardTool tool;
        int chosen;  // -1: none
        bool toolsEnabled, swatches;
        QString value, tooltip;
        double minimum, maximum;
    };
    // The mode decides before the tool does. While dragging, the first button is chosen whatever
    // tool the controller holds, and the slider edits the pen width, 3.0 in 1..12. Only the eraser
    // in drawing mode hides the swatches and turns the slider to the eraser radius, 14.0 in 6..40.
    const Row rows[] = {
        {"drag", BlackboardMode::preserveScroll, BlackboardTool::pen, 0, true, true, "3.0",
         "隐藏板书", 1, 12},
        {"pen", BlackboardMode::drawing, BlackboardTool::pen, 1, true, true, "3.0", "隐藏板书", 1,
         12},
        {"laser", BlackboardMode::drawing, BlackboardTool::laser, 2, true, true, "3.0", "隐藏板书",
         1, 12},
        {"eraser", BlackboardMode::drawing, BlackboardTool::eraser, 3, true, false, "14.0",
         "隐藏板书", 6, 40},
        {"eraser while dragging", BlackboardMode::preserveScroll, BlackboardTool::eraser, 0, true,
         true, "3.0", "隐藏板书", 1, 12},
        {"hidden", BlackboardMode::hidden, BlackboardTool::laser, -1, false, true, "3.0",
         "显示板书", 1, 12},
    };
    // All rows run on the same panel, so each also checks that nothing is left from the one
    // before: "eraser while dragging" must bring back the swatches that "eraser" hid.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        controller.setTool(row.tool);
        setMode(row.mode);
        EXPECT_EQ(primaryTool(), row.chosen);
        for (ui::Button *button : tools->toolButtons())
            EXPECT_EQ(button->isEnabled(), row.toolsEnabled);
        // Stays enabled even in the hidden mode, where the tools are disabled, because it is the
        // way back to a visible board.
        EXPECT_TRUE(tools->visibilityButton()->isEnabled());
        EXPECT_EQ(tools->visibilityButton()->iconKind(),
                  row.mode == BlackboardMode::hidden ? ui::IconKind::eyeOff : ui::IconKind::eye);
        EXPECT_EQ(tools->visibilityTooltip(), row.tooltip);
        EXPECT_EQ(tools->swatchesShown(), row.swatches);
        EXPECT_EQ(tools->sliderValue()->text(), row.value);
        EXPECT_EQ(tools->slider()->minimum(), row.minimum);
        EXPECT_EQ(tools->slider()->maximum(), row.maximum);
    }
    // The loop ended on the hidden row, so this click comes while the board is hidden. The
    // fixture's callback only counts it.
    QTest::mouseClick(tools->visibilityButton(), Qt::LeftButton);
    EXPECT_EQ(visibilityToggles, 1);
}

TEST_F(RemoteBlackboardToolsTest, ToolsSwitchToDrawingSwatchesOnlyColourAndTheSliderEdits) {
    // The test starts in preserveScroll, so picking a tool has to ask for the drawing mode as well
    // as set the tool.
    QTest::mouseClick(tools->toolButtons()[2], Qt::LeftButton);
    EXPECT_EQ(modes, QList<BlackboardMode>{BlackboardMode::drawing});
    EXPECT_EQ(controller.tool(), BlackboardTool::laser);
    QTest::mouseClick(tools->toolButtons()[1], Qt::LeftButton);
    EXPECT_EQ(modes.size(), 1) << "already drawing";
    EXPECT_EQ(controller.tool(), BlackboardTool::pen);

    ASSERT_EQ(tools->swatches().size(), 5);
    // Written as alpha, red, green, blue. The order matters: swatch 3 is 0xFF4CAF50, the colour
    // expected after the click below.
    const QList<QRgb> colours{0xFFFF5252, 0xFF448AFF, 0xFFFFC107, 0xFF4CAF50, 0xFFFFFFFF};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tools->swatches()[i]->color(), QColor::fromRgba(colours[i]));
    EXPECT_TRUE(tools->swatches()[0]->isCurrent());
    QTest::mouseClick(tools->swatches()[3], Qt::LeftButton);
    EXPECT_EQ(controller.color(), QColor::fromRgba(0xFF4CAF50));
    EXPECT_TRUE(tools->swatches()[3]->isCurrent());
    EXPECT_FALSE(tools->swatches()[0]->isCurrent());
    EXPECT_EQ(controller.tool(), BlackboardTool::pen);
    EXPECT_EQ(modes.size(), 1);

    tools->slider()->setFocus();
    // One arrow key moves the slider by 0.1, from 3.0 to 3.1.
    QTest::keyClick(tools->slider(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(controller.width(), 3.1);
    EXPECT_EQ(tools->sliderValue()->text(), QStringLiteral("3.1"));
    // With the eraser chosen, the same slider edits another value: the key takes the radius from
    // 14.0 to 13.9, and the pen width must stay at 3.1.
    QTest::mouseClick(tools->toolButtons()[3], Qt::LeftButton);
    QTest::keyClick(tools->slider(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(controller.eraserRadius(), 13.9);
    EXPECT_DOUBLE_EQ(controller.width(), 3.1);

    // The first button is no drawing tool: it asks for the mode in which dragging scrolls again.
    QTest::mouseClick(tools->toolButtons()[0], Qt::LeftButton);
    EXPECT_EQ(modes.last(), BlackboardMode::preserveScroll);
}

TEST_F(RemoteBlackboardToolsTest, UndoTakesTheOuterAndInnerNewestAndClearTakesAll) {
    // A start and an end without a move between them still make one stroke, which is all the
    // counts below need.
    const auto dot = [&](BlackboardLayerKind layer) {
        controller.startStroke(layer, {1, 1});
        controller.endStroke(layer);
    };
    // The mindmap layer holds the only stroke here, so an undo finds nothing to take and must
    // leave it.
    dot(BlackboardLayerKind::mindmap);
    QTest::mouseClick(tools->undoButton(), Qt::LeftButton);
    EXPECT_EQ(controller.strokesOf(BlackboardLayerKind::mindmap).size(), 1);

    dot(BlackboardLayerKind::outer);
    dot(BlackboardLayerKind::outer);
    dot(BlackboardLayerKind::inner);
    // A single press takes the newest stroke of both layers, not the newest overall: outer goes
    // from 2 to 1 and inner from 1 to 0.
    QTest::mouseClick(tools->undoButton(), Qt::LeftButton);
    EXPECT_EQ(controller.strokesOf(BlackboardLayerKind::outer).size(), 1);
    EXPECT_TRUE(controller.strokesOf(BlackboardLayerKind::inner).isEmpty());
    EXPECT_EQ(controller.strokesOf(BlackboardLayerKind::mindmap).size(), 1);

    // Unlike undo, clearing reaches the mindmap layer too.
    QTest::mouseClick(tools->clearButton(), Qt::LeftButton);
    for (const BlackboardLayerKind layer :
         {BlackboardLayerKind::outer, BlackboardLayerKind::inner, BlackboardLayerKind::mindmap})
        EXPECT_TRUE(controller.strokesOf(layer).isEmpty());
    EXPECT_EQ(tools->undoButton()->text(), QStringLiteral("撤销"));
    EXPECT_EQ(tools->clearButton()->text(), QStringLiteral("清空"));
}

}  // namespace
