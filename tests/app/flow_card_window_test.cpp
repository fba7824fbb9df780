// The flow card reached as the author reaches it, in the program's own window against the fake
// server: signed in, his list opened from the home, a spectrum whose problem has a saved flow
// opened from its card, the problem tapped on the map. The problem tab shows "逻辑脉络" with the
// flow on its canvas, and "全屏查看" opens the fullscreen view, which closes again. The problem's
// child problem, tapped in its list of child nodes, shows read-only beside the editor with its
// own flow card, whose "进入逻辑脉络编辑器" opens the flow editor on the child's flow.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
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
#include "widgets/shared/app_controls.h"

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
const QUuid cardChildId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c05"));
const QUuid cardChildContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000c06"));

// A saved problem flow of one step per key, in a chain.
std::shared_ptr<protocol::SolutionFlow> chainFlow(const QString &flowId, const QUuid &contentId,
                                                  const QStringList &stepKeys) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(flowId);
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = contentId.toString(QUuid::WithoutBraces);
    QList<std::shared_ptr<protocol::SolutionSegment>> segments;
    for (const QString &key : stepKeys) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuid();
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = protocol::SolutionSegmentRole::main;
        segment->stepKey = key;
        segment->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
        segments.append(segment);
    }
    flow->segments = segments;
    for (qsizetype at = 1; at < segments.size(); ++at) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = segments[at - 1]->id;
        edge->toSegmentId = segments[at]->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow->edges.append(edge);
    }
    return flow;
}

// A problem node whose one problem carries its statement.
std::shared_ptr<protocol::ServerNode> problemNodeWith(const QUuid &id, const char *title,
                                                      const QUuid &contentId,
                                                      const QString &statement,
                                                      QList<QUuid> children = {}) {
    auto node = app_test::serverNode(id, title, std::move(children));
    node->kind = protocol::ServerNodeKind::problem;
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例题");
    problem->contentId = contentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = contentId;
    problem->content->content = statement;
    problem->content->authUserId = cardAuthUserId;
    node->problems = {problem};
    return node;
}

// A section over one problem whose content has a saved flow of two steps; the problem has a
// child problem with a flow of three.
std::shared_ptr<protocol::EditSpectrum> cardSpectrum() {
    using app_test::serverNode;
    auto problemNode = problemNodeWith(
        cardProblemId, "一道例题", cardContentId,
        QStringLiteral(R"([{"insert":"已知 a>0，求 a 的取值范围。\n"}])"), {cardChildId});
    auto childNode =
        problemNodeWith(cardChildId, "一道变式", cardChildContentId,
                        QStringLiteral(R"([{"insert":"已知 b>0，求 2b 的取值范围。\n"}])"));
    auto spectrum = app_test::authorsSpectrum(
        9, QStringLiteral("函数"),
        {serverNode(cardRootId, "函数", {cardProblemId}), problemNode, childNode}, {cardRootId});
    spectrum->spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{
        chainFlow(QStringLiteral("00000000-0000-4000-8000-000000000c04"), cardContentId,
                  {QStringLiteral("c1"), QStringLiteral("c2")}),
        chainFlow(QStringLiteral("00000000-0000-4000-8000-000000000c07"), cardChildContentId,
                  {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")})};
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

    // Signed in from the login page, the spectrum opened from his list and the problem tapped on
    // the map: its editor shows.
    void openTheProblemFromTheHome() {
        ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        ASSERT_NE(panel = app_test::openNodeInPane(window(), cardProblemId), nullptr);
    }

    // The visible flow card of a problem's content; null while none shows.
    solution_flow::SolutionFlowPreview *visibleCardOf(const QUuid &contentId) const {
        for (auto *card : window()->findChildren<solution_flow::SolutionFlowPreview *>())
            if (card->isVisible() &&
                card->options().scopeRefId == contentId.toString(QUuid::WithoutBraces))
                return card;
        return nullptr;
    }

    mindmap_editor::MindmapPanel *panel = nullptr;
};

TEST_F(FlowCardWindowTest, TheProblemTabShowsTheFlowCardAndItsFullscreenView) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    ASSERT_NE(panel = app_test::openNodeInPane(window(), cardProblemId), nullptr);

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

// A wide window previews a child node beside the editor: the child's problem shows read-only,
// with its own flow drawn on the card's canvas. The card is a reader's: no highlight, no canvas
// selection, and the wheel is left to the pane; its button opens the flow editor.
TEST_F(FlowCardWindowTest, AChildProblemsReadOnlyPreviewShowsItsFlowCard) {
    ASSERT_NO_FATAL_FAILURE(openTheProblemFromTheHome());
    node_editor::ChildNodesListView *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = visible<node_editor::ChildNodesListView>();
        return list && list->entries().size() == 1;
    }));
    QWidget *entry = list->entries().front();
    for (QWidget *up = entry->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(entry);
    test_support::drainEvents();
    app_test::clickAt(entry);

    node_editor::detail::_InlineNodePreviewPane *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = visible<node_editor::detail::_InlineNodePreviewPane>();
        return pane && pane->args() && pane->args()->node && pane->args()->node->id == cardChildId;
    })) << "the child shows in the preview pane";
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = visibleCardOf(cardChildContentId);
        return card && card->canvasArea() && card->canvasArea()->canvas()->cards().size() == 3;
    })) << "the child's own flow, not its parent's";
    EXPECT_TRUE(pane->isAncestorOf(card));
    // The card has its whole height in the pane, which scrolls: nothing overlaps its canvas.
    EXPECT_GE(card->height(), card->minimumSizeHint().height());
    ASSERT_NE(card->editorButton(), nullptr);
    EXPECT_GE(card->editorButton()->geometry().top(), card->canvasArea()->geometry().bottom());
    auto *canvas = card->canvasArea()->canvas();
    EXPECT_TRUE(canvas->options().inputs.readOnly);
    EXPECT_EQ(canvas->toolbar(), nullptr);
    EXPECT_FALSE(canvas->logic().claimsWheel());
    for (auto *segmentCard : canvas->cards())
        EXPECT_FALSE(segmentCard->inputs().isSelected);

    // The child is a node of the map the author edits: the card's button opens the flow
    // editor on the child's own flow, and leaving it comes back to the preview.
    for (QWidget *up = card->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(card->editorButton());
    test_support::drainEvents();
    ASSERT_EQ(card->editorButton()->text(), QStringLiteral("进入逻辑脉络编辑器"));
    flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
    ASSERT_NE(page, nullptr) << "the flow editor opens";
    const auto &edited = *page->controller()->flow();
    EXPECT_EQ(edited.scopeRefId, cardChildContentId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(edited.segments.size(), 3);
    QStringList keys;
    for (const auto &segment : edited.segments)
        keys.append(segment->stepKey.value_or(QString()));
    EXPECT_EQ(keys, (QStringList{"d1", "d2", "d3"}));

    app_test::clickAt(page->backButton()->button());
    ASSERT_TRUE(waitUntil([&] {
        return qobject_cast<flow_editor::SolutionFlowEditPage *>(
                   running->window->app()->pageStack()->topPage()) == nullptr;
    }));
    EXPECT_TRUE(waitUntil([&] { return visibleCardOf(cardChildContentId) != nullptr; }))
        << "back at the child's preview";
    if (qEnvironmentVariableIsSet("FLOW_CARD_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_CARD_SHOT"));
}

}  // namespace
}  // namespace flow_card_window_test
