// The flow page's zoom buttons never cover a step card, reached as the author reaches the page:
// signed in, his list opened from the home, the spectrum opened from its card, the problem tapped
// on the map (or, in a narrow window, "编辑节点" on its sheet) and the flow card's
// "进入逻辑脉络编辑器" pressed. In the view the page opens with, after "适应屏幕", after "1:1" and
// after the canvas is dragged both ways, at 1280 × 800 and 1024 × 700.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/node_editor/editor/node_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace flow_zoom_room_window_test {
namespace {

using test_support::waitUntil;

// Both the saved problem node and the fixture's signed-in user take this id, so the two must stay
// the same constant.
const QUuid zoomAuthUserId =
    QUuid::fromString(QStringLiteral("af1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f7c"));
const QUuid zoomRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000b01"));
const QUuid zoomProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000b02"));
// Ties the flow to its problem: the problem node is saved with this content id and the flow's
// scope refers to it, not to the node's own id.
const QUuid zoomContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000b03"));

// A problem flow of a first step, two parallel segments and a last step.
std::shared_ptr<protocol::SolutionFlow> branchedFlow() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000b04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = zoomContentId.toString(QUuid::WithoutBraces);
    // Appends the new segment to the flow and also returns it, because its id is random and the
    // edges can learn it only from the returned object.
    const auto segment = [&](const QString &key, protocol::SolutionSegmentRole role) {
        auto made = std::make_shared<protocol::SolutionSegment>();
        made->id = QUuid::createUuid();
        made->type = protocol::SolutionSegmentType::logical;
        made->role = role;
        made->stepKey = key;
        // In the raw string, \n stays a backslash and an n, which JSON then reads as a line break;
        // a real line break inside a JSON string would be invalid.
        made->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
        flow->segments.append(made);
        return made;
    };
    // Joins two segments by id, so both must exist before the call.
    const auto link = [&](const auto &from, const auto &to,
                          protocol::SolutionSegmentEdgeType type) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = from->id;
        edge->toSegmentId = to->id;
        edge->edgeType = type;
        flow->edges.append(edge);
    };
    const auto first = segment(QStringLiteral("z1"), protocol::SolutionSegmentRole::main);
    const auto left = segment(QStringLiteral("z2"), protocol::SolutionSegmentRole::branch);
    // Shares the step key "z2" with the segment before it, which makes the two parallel; only
    // their ids tell them apart.
    const auto right = segment(QStringLiteral("z2"), protocol::SolutionSegmentRole::branch);
    const auto last = segment(QStringLiteral("z3"), protocol::SolutionSegmentRole::branch);
    // The four edges form a diamond: z1 branches to both z2 segments, and both merge into z3.
    link(first, left, protocol::SolutionSegmentEdgeType::branch);
    link(first, right, protocol::SolutionSegmentEdgeType::branch);
    link(left, last, protocol::SolutionSegmentEdgeType::merge);
    link(right, last, protocol::SolutionSegmentEdgeType::merge);
    return flow;
}

// Builds a new spectrum at each call, with the problem as the root's child. The flow is attached
// afterwards, to the spectrum record inside the edit spectrum.
std::shared_ptr<protocol::EditSpectrum> zoomSpectrum() {
    using app_test::serverNode;
    auto problemNode = app_test::savedProblemNode(zoomProblemId, "一道分支题", zoomContentId,
                                                  zoomAuthUserId, app_test::sampleStatementJson());
    auto spectrum = app_test::authorsSpectrum(
        14, QStringLiteral("分支"), {serverNode(zoomRootId, "分支", {zoomProblemId}), problemNode},
        {zoomRootId});
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{branchedFlow()};
    return spectrum;
}

// The test parameter is the size of the window that openFlowPage launches.
class FlowZoomRoomWindowTest : public app_test::AuthorWindowTest,
                               public testing::WithParamInterface<QSize> {
protected:
    FlowZoomRoomWindowTest()
        : AuthorWindowTest(
              zoomAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af7c")),
              zoomSpectrum()) {}

    // The page's canvas, opened from the home.
    solution_flow::SolutionFlowCanvas *openFlowPage() {
        solution_flow::SolutionFlowCanvas *canvas = nullptr;
        // ASSERT macros return from the function they stand in without a value, so they need a
        // void function; this lambda gives them one inside a method that returns a pointer. If a
        // step before the page fails, canvas is still null, which the test checks.
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(GetParam(), app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
            ASSERT_NE(app_test::openNodeFromMap(window(), zoomProblemId), nullptr);
            solution_flow::SolutionFlowPreview *card = nullptr;
            // Looks the card up again at each poll, so after the wait it points to the card last
            // seen, with its editor button present.
            ASSERT_TRUE(waitUntil([&] {
                card = visible<solution_flow::SolutionFlowPreview>();
                return card && card->editorButton();
            }));
            ASSERT_TRUE(app_test::wheelIntoView(card->editorButton()));
            flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
            ASSERT_NE(page, nullptr);
            canvas = page->canvas();
            // One card for each of the four segments in branchedFlow; change both together.
            ASSERT_TRUE(waitUntil([&] { return canvas->cards().size() == 4; }));
            // Lets pending events run before positions are measured.
            test_support::drainEvents();
        }();
        return canvas;
    }

    // The cards, where they show in the window, that the zoom buttons stand over.
    static QStringList cardsUnderZoom(solution_flow::SolutionFlowCanvas *canvas) {
        QWidget *window = canvas->window();
        QWidget *zoom = canvas->zoomControls();
        // Window coordinates are the common ground here: the zoom buttons and the surface are
        // separate widgets with their own origins.
        const QRect zoomInWindow(zoom->mapTo(window, QPoint()), zoom->size());
        QWidget *surface = canvas->surface();
        QStringList covered;
        for (auto *card : canvas->cards()) {
            // The canvas transform turns the card's rectangle into surface coordinates.
            // toAlignedRect rounds outwards, so a card from 10.4 to 50.2 counts as 10 to 51 and a
            // partly covered pixel is not missed. Clipping to the surface drops what is scrolled
            // out of sight.
            const QRect shown = canvas->transform()
                                    .mapRect(QRectF(card->rect()))
                                    .toAlignedRect()
                                    .intersected(surface->rect());
            if (shown.isEmpty())
                continue;
            const QRect inWindow(surface->mapTo(window, shown.topLeft()), shown.size());
            // Needs at least one shared pixel; a card that merely touches the buttons' edge is not
            // counted.
            if (inWindow.intersects(zoomInWindow))
                covered.append(card->inputs().title);
        }
        return covered;
    }
    // Drags sideways from the middle of the surface, 8 pixels above its bottom edge. The moves
    // come in quarters: for dx -400 they reach -100, -200, -300 and -400, and the release is at
    // the last point.
    static void dragSurface(QWidget *surface, int dx) {
        const QPoint from(surface->width() / 2, surface->height() - 8);
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(surface, from + QPoint(dx * step / 4, 0));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, from + QPoint(dx, 0));
        test_support::drainEvents();
    }
};

TEST_P(FlowZoomRoomWindowTest, TheZoomButtonsCoverNoCardInAnyView) {
    solution_flow::SolutionFlowCanvas *canvas = openFlowPage();
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->zoomControls()->isVisible());
    const auto buttons = canvas->zoomControls()->buttons();
    // The presses below pick buttons by index, 3 to fit the screen and 2 for 1:1, so a changed set
    // of buttons should stop the test here.
    ASSERT_EQ(buttons.size(), 4);
    // The variable's value is the start of the picture's path: "shot" gives "shot-1280.png" in the
    // wider window. The picture is taken before the checks, so it exists even when they fail.
    if (qEnvironmentVariableIsSet("FLOW_ZOOM_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_ZOOM_SHOT") +
                              QStringLiteral("-%1.png").arg(GetParam().width()));

    // EXPECT rather than ASSERT, so a covered card in one view does not keep the later views from
    // being checked.
    EXPECT_EQ(cardsUnderZoom(canvas), QStringList()) << "as the page opens";
    app_test::clickAt(buttons.value(3));
    EXPECT_EQ(cardsUnderZoom(canvas), QStringList()) << "after 适应屏幕";
    app_test::clickAt(buttons.value(2));
    EXPECT_EQ(cardsUnderZoom(canvas), QStringList()) << "after 1:1";
    // Each drag starts from where the last one left the canvas. The pointer's travel adds up to
    // -400, then +400, then 0, so both sides of the 1:1 view are tried.
    for (const int dx : {-400, 800, -400}) {
        dragSurface(canvas->surface(), dx);
        EXPECT_EQ(cardsUnderZoom(canvas), QStringList()) << "dragged by " << dx;
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FlowZoomRoomWindowTest,
                         testing::Values(QSize(1280, 800), QSize(1024, 700)),
                         [](const testing::TestParamInfo<QSize> &info) {
                             // Gives names such as "W1280x800"; GoogleTest accepts only letters,
                             // digits and underscores here, and names must differ between sizes.
                             return QStringLiteral("W%1x%2")
                                 .arg(info.param.width())
                                 .arg(info.param.height())
                                 .toStdString();
                         });

}  // namespace
}  // namespace flow_zoom_room_window_test
