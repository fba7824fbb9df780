// A problem whose statement holds the block of a flow with hundreds of warnings, reached as the
// author reaches it in the program's own window against the fake server: signed in, his list
// opened from the home, the spectrum opened from its card, the problem tapped on the map. The
// node's alert and the flow's card each show a count and the first warnings in a box a few lines
// high; the card's canvas and its button "进入逻辑脉络编辑器" stand within a screen or so of the
// top of the node's page, and the button opens the flow editor.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/wrapped_lines.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"

#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace flow_warnings_window_test {
namespace {

using test_support::waitUntil;

const QUuid warnedAuthUserId =
    QUuid::fromString(QStringLiteral("7f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f80"));
const QUuid warnedRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d01"));
const QUuid warnedProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d02"));
const QUuid warnedContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d03"));
constexpr int emptyStages = 300;

// Two steps; the first claims no node and holds 300 empty stages: a warning each, hundreds in
// all, as a long flow has.
std::shared_ptr<protocol::SolutionFlow> warnedFlow() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000d04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = warnedContentId.toString(QUuid::WithoutBraces);
    for (const char *key : {"w1", "w2"}) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuid();
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = protocol::SolutionSegmentRole::main;
        segment->stepKey = QString::fromLatin1(key);
        segment->derivationDelta = QStringLiteral(R"([{"insert":"由 a>0 得 2a>0\n"}])");
        flow->segments.append(segment);
    }
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    for (int i = 0; i < emptyStages; ++i)
        claim->stages.append(std::make_shared<protocol::SolutionEvidenceStage>());
    flow->segments.front()->matchClaims = {claim};
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = flow->segments[0]->id;
    edge->toSegmentId = flow->segments[1]->id;
    edge->edgeType = protocol::SolutionSegmentEdgeType::next;
    flow->edges.append(edge);
    return flow;
}

// A section over one problem whose statement holds the flow's block after a line of text.
std::shared_ptr<protocol::EditSpectrum> warnedSpectrum() {
    nlohmann::ordered_json statement = nlohmann::ordered_json::array();
    statement.push_back({{"insert", "已知 a>0，求 a 的取值范围。\n"}});
    statement.push_back({{"insert", nlohmann::ordered_json::parse(
                                        solution_flow::SolutionFlowBlockEmbed::fromScope(
                                            protocol::SolutionFlowScopeKind::problem,
                                            warnedContentId.toString(QUuid::WithoutBraces))
                                            .dump())}});
    statement.push_back({{"insert", "\n"}});
    auto problemNode = app_test::serverNode(warnedProblemId, "一道例题");
    problemNode->kind = protocol::ServerNodeKind::problem;
    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例题");
    problem->contentId = warnedContentId;
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = warnedContentId;
    problem->content->content = QString::fromStdString(statement.dump());
    problem->content->authUserId = warnedAuthUserId;
    problemNode->problems = {problem};
    auto spectrum = app_test::authorsSpectrum(
        9, QStringLiteral("函数"),
        {app_test::serverNode(warnedRootId, "函数", {warnedProblemId}), problemNode},
        {warnedRootId});
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{warnedFlow()};
    return spectrum;
}

class FlowWarningsWindowTest : public app_test::AuthorWindowTest {
protected:
    FlowWarningsWindowTest()
        : AuthorWindowTest(
              warnedAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af80")),
              warnedSpectrum()) {}

    // How far below the top of the page's scrolled content the widget stands.
    static int depthInPage(QWidget *widget) {
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up);
                area && area->objectName().startsWith(QStringLiteral("editor-session-scroll")))
                return widget->mapTo(area->widget(), QPoint(0, 0)).y();
        return -1;
    }
};

TEST_F(FlowWarningsWindowTest, AStatementsFlowWithHundredsOfWarningsShowsTheFirstAndItsButton) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    ASSERT_NE(app_test::openNodeInPane(window(), warnedProblemId), nullptr);

    // The node's alert: its count over a few rows.
    node_editor::NodeIssueAlert *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        alert = visible<node_editor::NodeIssueAlert>();
        return alert != nullptr;
    }));
    EXPECT_TRUE(alert->titleLabel()->text().startsWith(QStringLiteral("此节点有 ")));
    EXPECT_GE(alert->titleLabel()->text().section(u' ', 1, 1).toInt(), emptyStages);
    EXPECT_LE(alert->rowsBox()->height(), node_editor::NodeIssueAlert::rowsMaxHeight);
    EXPECT_FALSE(alert->rows().isEmpty());
    EXPECT_LE(alert->rows().size(), 40);

    // The statement's card: its count, a few lines, then its canvas and its button.
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = app_test::statementFlowCardIn(window());
        return card && card->canvasArea() && card->canvasArea()->canvas()->cards().size() == 2;
    })) << "the block's canvas is made: it stands near the view";
    ASSERT_NE(card->warningCount(), nullptr);
    EXPECT_GE(card->warningCount()->text().section(u' ', 0, 0).toInt(), emptyStages);
    ASSERT_NE(card->warningBox(), nullptr);
    EXPECT_LE(card->warningBox()->height(), solution_flow::SolutionFlowPreview::warningsMaxHeight);
    // Right below its few lines the canvas and the button: the whole card is about a screen.
    ASSERT_NE(card->editorButton(), nullptr);
    const int cardDepth = depthInPage(card);
    const int buttonDepth = depthInPage(card->editorButton());
    ASSERT_GE(cardDepth, 0);
    EXPECT_LT(buttonDepth - cardDepth, solution_flow::SolutionFlowPreview::warningsMaxHeight +
                                           int(card->previewHeight()) + 160);
    EXPECT_LT(card->canvasArea()->geometry().top(), card->warningBox()->geometry().bottom() + 20);
    // Above the card, the page holds the node's fields and the alert's few rows.
    EXPECT_LT(cardDepth, 2 * card->window()->height());

    // The author turns the wheel to the card: its first lines are there.
    ASSERT_TRUE(app_test::wheelIntoView(card->warningBox()));
    EXPECT_FALSE(card->warningLines().isEmpty());
    EXPECT_LE(card->warningLines().size(), 40);
    if (qEnvironmentVariableIsSet("FLOW_WARNINGS_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_WARNINGS_SHOT") + ".card.png");

    // The author turns the wheel to the button and presses it: the flow editor opens.
    ASSERT_TRUE(app_test::wheelIntoView(card->editorButton()));
    ASSERT_EQ(card->editorButton()->text(), QStringLiteral("进入逻辑脉络编辑器"));
    flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller()->flow()->segments.size(), 2);
    if (qEnvironmentVariableIsSet("FLOW_WARNINGS_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_WARNINGS_SHOT"));
}

}  // namespace
}  // namespace flow_warnings_window_test
