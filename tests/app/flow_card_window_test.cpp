// The flow card reached as the author reaches it, in the program's own window against the fake
// server: signed in, his list opened from the home, a spectrum whose problem has a saved flow
// opened from its card, the problem tapped on the map. The problem tab shows "逻辑脉络" with the
// flow on its canvas, and "全屏查看" opens the fullscreen view, which closes again.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"

#include <QScrollArea>

#include <gtest/gtest.h>

namespace flow_card_window_test {
namespace {

using test_support::waitUntil;

const QUuid cardAuthUserId =
    QUuid::fromString(QStringLiteral("7f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f79"));
const QUuid cardRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c01"));
const QUuid cardProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c02"));
const QUuid cardContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c03"));

// A section over one problem whose content has a saved flow of two steps.
std::shared_ptr<protocol::EditSpectrum> cardSpectrum() {
    using app_test::serverNode;
    auto problemNode = serverNode(cardProblemId, "一道例题");
    problemNode->kind = protocol::ServerNodeKind::problem;
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例题");
    problem->contentId = cardContentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = cardContentId;
    problem->content->content = QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])");
    problem->content->authUserId = cardAuthUserId;
    problemNode->problems = {problem};
    auto spectrum = app_test::authorsSpectrum(
        9, QStringLiteral("函数"), {serverNode(cardRootId, "函数", {cardProblemId}), problemNode},
        {cardRootId});

    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = cardContentId.toString(QUuid::WithoutBraces);
    QList<std::shared_ptr<protocol::SolutionSegment>> segments;
    for (const char *key : {"c1", "c2"}) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuid();
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = protocol::SolutionSegmentRole::main;
        segment->stepKey = QString::fromLatin1(key);
        segment->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
        segments.append(segment);
    }
    flow->segments = segments;
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = segments[0]->id;
    edge->toSegmentId = segments[1]->id;
    edge->edgeType = protocol::SolutionSegmentEdgeType::next;
    flow->edges = {edge};
    spectrum->spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{flow};
    return spectrum;
}

class FlowCardWindowTest : public app_test::AuthorWindowTest {
protected:
    FlowCardWindowTest()
        : AuthorWindowTest(
              cardAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af79")),
              cardSpectrum()) {}

    mindmap::MindmapView *map() const { return panel->body()->editView()->mapView(); }

    mindmap_editor::MindmapPanel *panel = nullptr;
};

TEST_F(FlowCardWindowTest, TheProblemTabShowsTheFlowCardAndItsFullscreenView) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    ASSERT_TRUE(waitUntil([&] {
        panel = visible<mindmap_editor::MindmapPanel>();
        return panel && panel->body() && panel->body()->isVisible() && panel->body()->editView() &&
               panel->body()->editView()->chipOf(cardProblemId).has_value();
    }));
    test_support::drainEvents();
    app_test::clickAt(map(), Qt::LeftButton,
                      map()->chipRectInView(map()->rowOf(cardProblemId)).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return visible<node_editor::NodeEditPage>() != nullptr; }));

    // The problem tab's card draws the saved flow on its canvas.
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = visible<solution_flow::SolutionFlowPreview>();
        return card && card->canvasArea() && card->canvasArea()->canvas()->cards().size() == 2;
    }));
    EXPECT_NE(card->editorButton(), nullptr);
    ASSERT_NE(card->fullscreenButton(), nullptr);

    // The author scrolls the card's header into view and presses "全屏查看".
    for (QWidget *up = card->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(card->fullscreenButton());
    test_support::drainEvents();
    app_test::clickAt(card->fullscreenButton());
    ui::Overlay *fullscreen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        fullscreen = topOverlay();
        return fullscreen && fullscreen->objectName() == QStringLiteral("fullscreenFlowDialog");
    }));
    EXPECT_EQ(fullscreen->geometry(), window()->rect()) << "it covers the whole window";
    auto *canvas = fullscreen->findChild<solution_flow::SolutionFlowCanvas *>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(waitUntil([&] { return canvas->cards().size() == 2; }));
    EXPECT_TRUE(canvas->logic().claimsWheel());

    auto *close = fullscreen->findChild<ui::IconButton *>(QStringLiteral("closeFullscreenFlow"));
    ASSERT_NE(close, nullptr);
    app_test::clickAt(close);
    EXPECT_TRUE(waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(window());
        return open.isEmpty() ||
               open.last()->objectName() != QStringLiteral("fullscreenFlowDialog");
    }));
}

}  // namespace
}  // namespace flow_card_window_test
