// A flow whose steps cite a proposition of about 50 KB as the toolbar inserts it, each citation
// carrying the wording three times, reached as the author reaches it in the program's own window
// against the fake server: signed in, the spectrum opened from its card, the problem tapped on
// the map, then the flow card's button. The citations are read without decoding the wording
// they carry: the cards on the node's page and on the flow page show the start of the ledger's
// wording on a few lines, and a citation of a proposition that has left the ledger the start of
// the wording it carries; the selected step's editor shows its chips as high as a few lines.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace carried_wording_window_test {
namespace {

using test_support::waitUntil;

const QUuid carriedAuthUserId =
    QUuid::fromString(QStringLiteral("6a2d3c4e-1f5b-4c7d-8e9f-0a1b2c3d4e5f"));
const QUuid carriedRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e01"));
const QUuid carriedProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e02"));
const QUuid carriedContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e03"));
const QUuid carriedChildId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e05"));
constexpr int carriedSteps = 3;

const QString ledgerOpening = QStringLiteral("由函数 f(x) 在区间上单调递增可知");
const QString leftOpening = QStringLiteral("已移出账本的命题");

// About 50 KB of wording as a Delta: sentences after `opening`, a formula after every tenth.
QString longWording(const QString &opening) {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    std::size_t bytes = 0;
    for (int sentence = 0; bytes < 50000; ++sentence) {
        const std::string text = opening.toStdString() +
                                 "，当自变量增大时函数值随之增大；so the least value " +
                                 std::to_string(sentence) + ". ";
        ops.push_back({{"insert", text}});
        bytes += text.size();
        if (sentence % 10 == 9)
            ops.push_back({{"insert", {{"math", "\\frac{a}{b}+x^2"}}}});
    }
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(ops.dump());
}

std::shared_ptr<protocol::SolutionProposition> carriedProposition(const QString &name,
                                                                  const QString &opening) {
    auto made = std::make_shared<protocol::SolutionProposition>();
    made->id = QUuid::createUuidV5(carriedRootId, name);
    made->contentDelta = longWording(opening);
    made->text = opening;
    return made;
}

// "由 ", the citation as the toolbar's drawer inserts it, then the step's own words.
QString citingDerivation(const protocol::SolutionProposition &cited, int step) {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    ops.push_back({{"insert", "由 "}});
    ops.push_back(
        {{"insert", nlohmann::ordered_json::parse(
                        solution_flow::PropositionBlockEmbed::fromProposition(cited).dump())}});
    ops.push_back({{"insert", " 可得第 " + std::to_string(step + 1) + " 步的结论\n"}});
    return QString::fromStdString(ops.dump());
}

// Three steps, each citing the ledger's long proposition in a condition; the first two cite it
// in their derivations too, the last a long proposition that has left the ledger.
std::shared_ptr<protocol::SolutionFlow> carriedFlow() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = carriedContentId.toString(QUuid::WithoutBraces);
    const auto ledger = carriedProposition(QStringLiteral("ledger"), ledgerOpening);
    const auto left = carriedProposition(QStringLiteral("left"), leftOpening);
    for (int step = 0; step < carriedSteps; ++step) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuidV5(carriedRootId, QString::number(step));
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = protocol::SolutionSegmentRole::main;
        segment->stepKey = QStringLiteral("step-%1").arg(step);
        segment->propositionIds = QList<QUuid>{ledger->id};
        ledger->linkedSegmentIds.append(segment->id);
        auto cited = std::make_shared<protocol::SolutionEvidenceItem>();
        cited->propositionId = ledger->id;
        auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
        stage->evidences = {cited};
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = carriedChildId;
        claim->stages = {stage};
        segment->matchClaims = {claim};
        segment->derivationDelta =
            citingDerivation(step + 1 < carriedSteps ? *ledger : *left, step);
        segment->outputDelta = QStringLiteral(R"([{"insert":"f(x) 的最小值为 3\n"}])");
        flow->segments.append(segment);
        if (step > 0) {
            auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
            edge->fromSegmentId = flow->segments[step - 1]->id;
            edge->toSegmentId = segment->id;
            edge->edgeType = protocol::SolutionSegmentEdgeType::next;
            flow->edges.append(edge);
        }
    }
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{ledger};
    return flow;
}

// A section over a problem whose statement holds the flow's block; the steps claim its child.
std::shared_ptr<protocol::EditSpectrum> carriedSpectrum() {
    nlohmann::ordered_json statement = nlohmann::ordered_json::array();
    statement.push_back({{"insert", "已知 f(x) = x² − 2ax + 3，求最小值。\n"}});
    statement.push_back({{"insert", nlohmann::ordered_json::parse(
                                        solution_flow::SolutionFlowBlockEmbed::fromScope(
                                            protocol::SolutionFlowScopeKind::problem,
                                            carriedContentId.toString(QUuid::WithoutBraces))
                                            .dump())}});
    statement.push_back({{"insert", "\n"}});
    auto problemNode = app_test::savedProblemNode(
        carriedProblemId, "二次函数的最值", carriedContentId, carriedAuthUserId,
        QString::fromStdString(statement.dump()), QStringLiteral("例题"), {carriedChildId});
    auto spectrum = app_test::authorsSpectrum(
        10, QStringLiteral("函数"),
        {app_test::serverNode(carriedRootId, "函数", {carriedProblemId}), problemNode,
         app_test::serverNode(carriedChildId, "对称轴在区间内")},
        {carriedRootId});
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{carriedFlow()};
    return spectrum;
}

// The heights of the proposition chips a mirror shows over `document`, laid out at `width`.
QList<double> chipHeights(const rich_text::DocumentMirror &mirror, const delta::Delta &document,
                          double width) {
    QList<double> heights;
    qsizetype offset = 0;
    for (const delta::Op &op : document.ops()) {
        if (op.isEmbed() && op.embed.get().contains(solution_flow::PropositionBlockEmbed::type))
            if (const auto *node = mirror.embedAt(offset))
                if (auto *view = mirror.viewOf(node))
                    heights.append(view->size(width).height());
        offset += op.length();
    }
    return heights;
}

// The condition line of each card and the heights of its derivation's chips.
void expectCardsShowStarts(const solution_flow::SolutionFlowCanvas &canvas) {
    ASSERT_EQ(int(canvas.cards().size()), carriedSteps);
    for (const auto *card : canvas.cards()) {
        // The whole wording at a card's width would stand thousands of pixels high.
        EXPECT_LT(card->size().height(), 700);
        auto *body = card->body();
        const QStringList shown = body->shownTexts();
        ASSERT_GE(shown.size(), 2);
        EXPECT_TRUE(shown.at(1).startsWith(ledgerOpening)) << shown.at(1).toStdString();
        EXPECT_TRUE(shown.at(1).endsWith(QStringLiteral("…"))) << shown.at(1).toStdString();
        const auto *item = body->area(solution_flow::NarrativeField::derivation);
        const auto *controller = body->controller(solution_flow::NarrativeField::derivation);
        const QList<double> chips = chipHeights(item->mirror(), controller->document(), 280);
        ASSERT_EQ(chips.size(), 1);
        // A start of 80 characters wraps at that width; an unknown proposition takes one line.
        EXPECT_GT(chips.front(), 45) << "more than one line";
        EXPECT_LT(chips.front(), 100) << "three lines at the most";
    }
}

class CarriedWordingWindowTest : public app_test::AuthorWindowTest {
protected:
    CarriedWordingWindowTest()
        : AuthorWindowTest(
              carriedAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af90")),
              carriedSpectrum()) {}
};

TEST_F(CarriedWordingWindowTest, CitationsCarryingALongWordingShowItsStartOnBothPages) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    ASSERT_NE(app_test::openNodeInPane(window(), carriedProblemId), nullptr);

    // The node's page: the statement's card draws the three steps, each with starts.
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = app_test::statementFlowCardIn(window());
        return card && card->canvasArea() &&
               int(card->canvasArea()->canvas()->cards().size()) == carriedSteps;
    }));
    ASSERT_NO_FATAL_FAILURE(expectCardsShowStarts(*card->canvasArea()->canvas()));
    if (qEnvironmentVariableIsSet("CARRIED_WORDING_SHOT")) {
        app_test::wheelIntoView(card->canvasArea());
        window()->grab().save(qEnvironmentVariable("CARRIED_WORDING_SHOT") + ".node.png");
    }

    // The flow page, from the card's button.
    ASSERT_TRUE(app_test::wheelIntoView(card->editorButton()));
    flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller()->flow()->segments.size(), carriedSteps);
    const auto canvases = page->findChildren<solution_flow::SolutionFlowCanvas *>();
    ASSERT_FALSE(canvases.isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectCardsShowStarts(*canvases.front()));

    // The selected step's editor shows its citation as a chip a few lines high.
    int chips = 0;
    for (auto *editor : page->findChildren<rich_text::Editor *>()) {
        if (!editor->isVisible())
            continue;
        for (double height : chipHeights(editor->mirror(), editor->controller()->document(), 280)) {
            EXPECT_GT(height, 45);
            EXPECT_LT(height, 100);
            ++chips;
        }
    }
    EXPECT_GE(chips, 1);
    if (qEnvironmentVariableIsSet("CARRIED_WORDING_SHOT"))
        window()->grab().save(qEnvironmentVariable("CARRIED_WORDING_SHOT") + ".flow.png");
}

}  // namespace
}  // namespace carried_wording_window_test
