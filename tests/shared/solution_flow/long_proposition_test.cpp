// A proposition of about 50 KB in the views that cite it: the canvas's cards, the chips of its
// citations and the one-line and unbounded rows show a start of a few lines with the cut marked,
// as tall as a short proposition would make them; the tracking panel shows the whole wording of
// the proposition followed.

#include "flow_card_fixture.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/title_delta.h"
#include "services/node_editing/solution_flow/proposition_text.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/solution_flow/flow_widget_fixture.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_canvas.h"

#include <QScrollArea>

#include <limits>

namespace solution_flow_test {
namespace {

using solution_flow::PropositionContentRenderer;
using solution_flow::SolutionFlowCanvas;

const QString longOpening = QStringLiteral("由函数在区间上单调递增可知");

// About 50 KB of pasted text, a formula in every tenth sentence: the wording of the long
// proposition.
QString longWording() {
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", longOpening.toStdString() + "，"}});
    for (int sentence = 0; ops.dump().size() < 50000; ++sentence) {
        ops.push_back({{"insert", "当自变量增大时函数值随之增大，so the least value is at the left "
                                  "end. "}});
        if (sentence % 10 == 9)
            ops.push_back(
                {{"insert", rich_text::buildLegacySafeMathInsert(QStringLiteral("x^2"))}});
    }
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(ops.dump());
}

std::shared_ptr<protocol::SolutionProposition> longProposition() {
    static const QString wording = longWording();
    return flow_cards::proposition(QStringLiteral("由函数在区间上单调递增可知"), wording);
}

// One step whose claim cites the proposition and whose derivation carries its chip as the
// toolbar inserts it, wording and all.
std::shared_ptr<protocol::SolutionFlow>
citingFlow(const std::shared_ptr<protocol::SolutionProposition> &cited) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->propositionId = cited->id;
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->evidences = {item};
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->stages = {stage};
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", "由 "}});
    ops.push_back({{"insert", solution_flow::PropositionBlockEmbed::fromProposition(*cited)}});
    ops.push_back({{"insert", " 得结论\n"}});
    auto segment = flow_cards::logicalSegment(QString::fromStdString(ops.dump()));
    segment->stepKey = QStringLiteral("s1");
    segment->matchClaims = {claim};
    flow->segments = {segment};
    flow->propositionLedger = QList{cited};
    return flow;
}

class LongPropositionTest : public FlowWidgetWindow {
protected:
    // The canvas of a reader over the flow, its proposition chips bound to the flow.
    SolutionFlowCanvas *showFlow(const std::shared_ptr<protocol::SolutionFlow> &flow) {
        QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 700});
        solution_flow::SolutionFlowCanvasOptions options;
        options.inputs.segments = flow->segments;
        options.inputs.propositionLedger = *flow->propositionLedger;
        options.inputs.readOnly = true;
        options.inputs.embedBuilders = flow_cards::mathBuilders();
        options.inputs.embedBuilders.push_back(
            std::make_shared<solution_flow::PropositionEmbedBuilder>(nullptr, flow));
        auto *canvas = new SolutionFlowCanvas(std::move(options), window.get());
        column->addWidget(canvas);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        return canvas;
    }
};

// The condition line and the chip cite the proposition; the card of the long one is no taller
// than that of a short one by more than the few lines of its start, and reads its start, cut.
TEST_F(LongPropositionTest, ACardCitingItShowsItsStartAsTallAsAFewLines) {
    const auto shortOne = flow_cards::proposition(QStringLiteral("二次函数在对称轴处取得最值"));
    SolutionFlowCanvas *shortCanvas = showFlow(citingFlow(shortOne));
    ASSERT_EQ(shortCanvas->cards().size(), 1u);
    const double shortHeight = shortCanvas->cards().front()->size().height();

    SolutionFlowCanvas *canvas = showFlow(citingFlow(longProposition()));
    ASSERT_EQ(canvas->cards().size(), 1u);
    const auto *card = canvas->cards().front();
    // Three more lines of 13-pixel text in the condition and in the chip each, at the most.
    EXPECT_LE(card->size().height(), shortHeight + 2 * 3 * 20) << "short " << shortHeight;
    const QStringList shown = card->body()->shownTexts();
    ASSERT_GE(shown.size(), 2);
    const QString condition = shown.at(1);
    EXPECT_TRUE(condition.startsWith(longOpening)) << condition.toStdString();
    EXPECT_TRUE(condition.endsWith(QStringLiteral("…"))) << condition.toStdString();
    EXPECT_LE(condition.size(), node_editing::propositionStartCharacters + 8);
}

// The chip's text is the start of the ledger's wording, and of the wording its citation carries
// once the proposition has left the ledger; its height is that of three lines however narrow.
TEST_F(LongPropositionTest, AChipShowsTheStartOfTheWordingOnAFewLines) {
    const auto cited = longProposition();
    const auto flow = citingFlow(cited);
    const rich_text::EmbedValue value{solution_flow::PropositionBlockEmbed::type,
                                      solution_flow::PropositionBlockEmbed::fromProposition(
                                          *cited)[solution_flow::PropositionBlockEmbed::type]};
    auto emptied = std::make_shared<protocol::SolutionFlow>(*flow);
    emptied->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{};
    for (const auto &source : {flow, emptied}) {
        const solution_flow::PropositionEmbedBuilder builder(nullptr, source);
        const auto &cited_ = builder.citedBy(value);
        const QString plain = rich_text::titleDeltaToPlainText(cited_.start);
        EXPECT_TRUE(plain.startsWith(longOpening)) << plain.toStdString();
        EXPECT_TRUE(plain.endsWith(QStringLiteral("…"))) << plain.toStdString();
        EXPECT_LE(plain.size(), node_editing::propositionStartCharacters + 8);
    }

    // A narrow text: the chip wraps its start on three lines and cuts there.
    rich_text::DocumentItemOptions options;
    options.config.embedBuilders = {
        std::make_shared<solution_flow::PropositionEmbedBuilder>(nullptr, flow)};
    options.uniformPixelSize = 13;
    rich_text::DocumentItemMeasurer measurer(options);
    const delta::Delta document =
        rich_text::titleToDocument(*flow->segments.front()->derivationDelta);
    // The whole wording at that width would stand thousands of pixels high; the text around the
    // chip takes a line before and after it.
    const double narrow = measurer.heightForWidth(document, 160);
    EXPECT_LT(narrow, 200);
    EXPECT_GT(narrow, 3 * 13);
}

// Rows with a line limit, and those without one (a segment's propositions in its editor), show
// the start with the cut marked; the whole wording is there when asked for.
TEST_F(LongPropositionTest, RowsShowTheStartAndTheWholeOnlyWhenAskedFor) {
    const auto cited = longProposition();
    showWindow();
    QFont font;
    font.setPixelSize(13);
    for (const std::optional<int> lines : {std::optional<int>(1), std::optional<int>(1000)}) {
        PropositionContentRenderer row(
            *cited,
            {.style = {font, std::nullopt}, .maxLines = lines, .prefix = QStringLiteral("• ")},
            window.get());
        ASSERT_NE(row.titleView(), nullptr);
        const QString shown = rich_text::titleDeltaToPlainText(row.titleView()->title());
        EXPECT_TRUE(shown.startsWith(longOpening));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
        EXPECT_LT(row.heightForWidth(300), 6 * 20) << "lines " << lines.value_or(-1);
    }
    PropositionContentRenderer whole(
        *cited, {.style = {font, std::nullopt}, .maxLines = std::nullopt, .wholeWording = true},
        window.get());
    EXPECT_EQ(whole.titleView()->title(), node_editing::propositionToRenderableTitle(*cited));

    // The painted row of a stem card.
    const auto laidOut = solution_flow::layoutPropositionContent(
        *cited, {.style = {font, std::nullopt}, .maxLines = 3, .prefix = QStringLiteral("• ")},
        font, 440);
    EXPECT_TRUE(solution_flow::propositionContentText(laidOut).endsWith(QStringLiteral("…")));
    EXPECT_LE(laidOut.text.lines.size(), 3u);
}

// Following the long proposition in the tracking panel shows its whole wording in a box that
// scrolls; following a short one shows none, its row holds it.
TEST_F(LongPropositionTest, TheTrackingPanelShowsTheWholeWordingOfTheOneFollowed) {
    const auto cited = longProposition();
    const auto shortOne = flow_cards::proposition(QStringLiteral("二次函数在对称轴处取得最值"));
    auto flow = citingFlow(cited);
    flow->propositionLedger = QList{cited, shortOne};
    node_editing::PropositionTracker tracker;
    QWidget canvas;
    canvas.resize(600, 700);
    auto *overlay = new solution_flow::PropositionHighlightOverlay(
        {&tracker, *flow->propositionLedger, flow, false, std::nullopt}, &canvas);
    canvas.show();
    tracker.toggleExpanded();
    test_support::drainEvents();
    EXPECT_EQ(overlay->wholeWording(), nullptr);

    tracker.activate(cited->id.toString(QUuid::WithoutBraces), *flow);
    test_support::drainEvents();
    ASSERT_NE(overlay->wholeWording(), nullptr);
    ASSERT_NE(overlay->wholeWording()->titleView(), nullptr);
    EXPECT_EQ(overlay->wholeWording()->titleView()->title(),
              node_editing::propositionToRenderableTitle(*cited));
    auto *area = overlay->findChild<QScrollArea *>(QStringLiteral("proposition-tracker-wording"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    EXPECT_LE(area->height(), solution_flow::PropositionHighlightOverlay::wordingMaxHeight);

    tracker.activate(shortOne->id.toString(QUuid::WithoutBraces), *flow);
    test_support::drainEvents();
    EXPECT_EQ(overlay->wholeWording(), nullptr);
    EXPECT_FALSE(area->isVisible());
}

}  // namespace
}  // namespace solution_flow_test
