// The blackboard and the remote in the component gallery, light and dark: pen strokes in every
// colour and width with a one-point dot and a laser glow, the eraser's ring idle and erasing,
// the tools panel in each mode, the slider, and the remote closed, open and hidden.

#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "features/presentation/blackboard/remote_blackboard_tools.h"
#include "lib/ui/slider.h"
#include "remote_fixture.h"

#include <QHBoxLayout>

namespace {

using namespace presentation_view_test;
using presentation::BlackboardCanvasLayer;
using presentation::detail::RemoteBlackboardTools;

// Each test runs once per brightness. The parameter goes both to the window, which sets the look,
// and to renderGallery() together with the picture's name, so the two have to agree.
class PresentationGallery : public RemoteFixture,
                            public ::testing::WithParamInterface<ui::Brightness> {};

TEST_P(PresentationGallery, Strokes) {
    makeWindow({560, 320}, GetParam());
    auto *layer = new BlackboardCanvasLayer(&controller, BlackboardLayerKind::outer, window.get());
    layer->setGeometry(window->rect());
    layer->setInteractive(true);
    const QRgb colours[] = {0xFFFF5252, 0xFF448AFF, 0xFFFFC107, 0xFF4CAF50, 0xFFFFFFFF};
    const double widths[] = {1, 3, 6, 9, 12};
    // One row per colour and one column per width, 44 and 105 pixels apart. A zigzag is 80 wide
    // and 14 high, so the last one ends at x 520 and y 210, inside the window and above the dot
    // and the laser line.
    for (int c = 0; c < 5; ++c)
        for (int w = 0; w < 5; ++w) {
            controller.setColor(QColor::fromRgba(colours[c]));
            controller.setWidth(widths[w]);
            const QPointF origin(20 + w * 105, 20 + c * 44);
            controller.startStroke(BlackboardLayerKind::outer, origin);
            for (int i = 1; i <= 8; ++i)
                controller.appendStroke(BlackboardLayerKind::outer,
                                        origin + QPointF(i * 10, (i % 2 ? 14 : 0)));
            controller.endStroke(BlackboardLayerKind::outer);
        }
    controller.setColor(QColor::fromRgba(colours[0]));
    controller.setWidth(12);
    // No point is appended between start and end, which leaves a stroke of a single point; it must
    // still be painted, as a dot.
    controller.startStroke(BlackboardLayerKind::outer, {40, 270});
    controller.endStroke(BlackboardLayerKind::outer);
    controller.setTool(BlackboardTool::laser);
    controller.setWidth(4);
    controller.startStroke(BlackboardLayerKind::outer, {100, 290});
    // The remainder cycles through 1, 2 and 0, so the height runs 278, 266, 290 while x goes from
    // 120 to 500.
    for (int i = 1; i <= 20; ++i)
        controller.appendStroke(BlackboardLayerKind::outer, {100.0 + i * 20, 290.0 - (i % 3) * 12});
    controller.endStroke(BlackboardLayerKind::outer);
    showWindow();
    renderGallery(window.get(), QStringLiteral("blackboard-strokes"), GetParam());
}

TEST_P(PresentationGallery, EraserRing) {
    makeWindow({240, 160}, GetParam());
    auto *layer = new BlackboardCanvasLayer(&controller, BlackboardLayerKind::outer, window.get());
    layer->setGeometry(window->rect());
    layer->setInteractive(true);
    controller.setWidth(6);
    // The line is drawn with the pen before the tool changes, so that the eraser has something to
    // work on.
    controller.startStroke(BlackboardLayerKind::outer, {20, 80});
    controller.appendStroke(BlackboardLayerKind::outer, {220, 80});
    controller.endStroke(BlackboardLayerKind::outer);
    controller.setTool(BlackboardTool::eraser);
    controller.setEraserRadius(24);
    showWindow();
    // Moves without a button show the idle ring. Around (70, 60) a radius of 24 reaches down to y
    // 84, over the line at y 80, which hovering must leave alone.
    moveTo({60, 60});
    moveTo({70, 60});
    renderGallery(window.get(), QStringLiteral("blackboard-eraser-ring"), GetParam());
    // The press lands 10 pixels above the line, well within the radius. The picture is taken
    // before the release, while the eraser is still at work.
    press({150, 70});
    moveTo({160, 70});
    renderGallery(window.get(), QStringLiteral("blackboard-eraser-erasing"), GetParam());
    release({160, 70});
}

TEST_P(PresentationGallery, ToolsPanelAndSlider) {
    makeWindow({980, 340}, GetParam());
    auto *row = new QHBoxLayout(window.get());
    const struct {
        BlackboardMode mode;
        BlackboardTool tool;
    } panels[] = {{BlackboardMode::preserveScroll, BlackboardTool::pen},
                  {BlackboardMode::drawing, BlackboardTool::pen},
                  {BlackboardMode::drawing, BlackboardTool::eraser},
                  {BlackboardMode::hidden, BlackboardTool::pen}};
    // One controller per panel: each shows its own tool.
    std::vector<std::unique_ptr<BlackboardController>> controllers;
    for (const auto &panel : panels) {
        // The panels get raw pointers to the controllers. Holding each controller through a
        // unique_ptr keeps its address fixed while the vector grows.
        controllers.push_back(std::make_unique<BlackboardController>(clock));
        controllers.back()->setTool(panel.tool);
        controllers.back()->setColor(QColor::fromRgba(0xFF448AFF));
        row->addWidget(new RemoteBlackboardTools(controllers.back().get(), panel.mode, {}, {}), 0,
                       Qt::AlignTop);
    }
    showWindow();
    renderGallery(window.get(), QStringLiteral("blackboard-tools"), GetParam());
    // The panels go with the window, and this must happen while their controllers are alive: the
    // vector is local to the test, but the window belongs to the fixture and would outlast it.
    window.reset();

    makeWindow({240, 48}, GetParam());
    auto *slider = new ui::Slider(window.get());
    slider->setGeometry(16, 12, 208, 24);
    slider->setRange(1, 12);
    // On a range from 1 to 12 this puts the thumb at 3.5 / 11, about a third of the way along.
    slider->setValue(4.5);
    showWindow();
    renderGallery(window.get(), QStringLiteral("slider"), GetParam());
}

TEST_P(PresentationGallery, Remote) {
    showRemote({420, 560}, teaching(5, 2, BlackboardMode::preserveScroll), GetParam());
    renderGallery(window.get(), QStringLiteral("presentation-remote-closed"), GetParam());
    // The three pictures share one remote, and each starts from what the steps before left, so the
    // order matters. Animations are finished before a picture is taken so that it does not catch a
    // half-open panel.
    clickQuickToggle();
    QTest::mouseClick(remote->toolsPanel()->toolButtons()[1], Qt::LeftButton);
    test_support::finishAnimations(window.get());
    renderGallery(window.get(), QStringLiteral("presentation-remote-open"), GetParam());
    clickQuickToggle();
    remote->toggleHiddenFromPanel();
    test_support::finishAnimations(window.get());
    renderGallery(window.get(), QStringLiteral("presentation-remote-hidden"), GetParam());
}

// GoogleTest appends the generated name to each test's name, so modeName() must give a different
// name for each brightness, without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Modes, PresentationGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
