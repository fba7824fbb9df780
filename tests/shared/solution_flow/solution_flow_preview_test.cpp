// The "逻辑脉络" card on the offscreen platform with a preview's flows: warnings whose lines open
// the editor at their place, the read-only card without the editor button or a live warning
// icon, the empty card, the fullscreen view sharing the card's tracker, the block builder that
// gives a block without a scope no room; and the gallery PNGs.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/editor/editor_config.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/ui/wrapped_lines.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow/flow_canvas_transform.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/step_summary_card.h"
#include "shared/solution_flow/flow_widget_fixture.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/qt_printers.h"

#include <QFontInfo>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>

namespace solution_flow_test {
namespace {

using protocol::SolutionFlowScopeKind;
using solution_flow::SolutionFlowPreview;
using solution_flow::SolutionFlowPreviewOptions;

const QUuid kCardProblemNode = QUuid::fromString(u"61111111-1111-4111-8111-111111111111");
const QUuid kCardContentId = QUuid::fromString(u"62222222-aaaa-4222-8222-222222222222");
const QUuid kCardChild = QUuid::fromString(u"64444444-4444-4444-8444-444444444444");
const QUuid kStranger = QUuid::fromString(u"65555555-5555-4555-8555-555555555555");

QString cardRef() {
    return kCardContentId.toString(QUuid::WithoutBraces);
}

std::shared_ptr<protocol::ServerNode> cardNode(const QUuid &id, QList<QUuid> children,
                                               std::optional<QUuid> contentId = {}) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = id;
    node->title = QStringLiteral("题目");
    node->childrenIds = std::move(children);
    if (contentId) {
        auto problem = std::make_shared<protocol::Problem>();
        problem->contentId = contentId;
        node->problems.append(problem);
    }
    return node;
}

// Two steps; with `strayClaim` the second claims a node that is not a child: a warning.
flow_fixture::FlowPtr cardFlow(bool strayClaim) {
    auto second = flow_fixture::logical("P2");
    if (strayClaim) {
        auto claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->targetSubtypeNodeId = kStranger;
        second->matchClaims.append(claim);
    }
    auto made =
        flow_fixture::flow({flow_fixture::logical("P1"), second}, flow_fixture::chain({"P1>P2"}));
    made->scopeRefId = cardRef();
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = QUuid::fromString(u"6666abcd-6666-4666-8666-66666666beef");
    proposition->text = QStringLiteral("三角形内角和为 180°");
    made->propositionLedger = node_editing::PropositionLedger{proposition};
    // The second step introduces it: a highlight has a use to show.
    second->propositionIds = QList<QUuid>{proposition->id};
    return made;
}

class SolutionFlowPreviewTest : public FlowWidgetWindow {
protected:
    SolutionFlowPreviewOptions cardOptions(std::optional<flow_fixture::FlowPtr> flow,
                                           bool readOnly) {
        auto problem = cardNode(kCardProblemNode, {kCardChild}, kCardContentId);
        auto args = std::make_shared<node_editing::ContentInitArgs>();
        args->index = std::make_shared<mindmap::MindmapIndex>(
            mindmap::MindmapIndex::Args{mindmap::NodeList{problem, cardNode(kCardChild, {})},
                                        QList<QUuid>{kCardProblemNode}, true, nullptr});
        args->node = problem;
        args->viewerReadonly = readOnly;
        QList<node_editing::ConstFlowPtr> flows;
        if (flow)
            flows.append(*flow);
        args->flowSource = node_editing::PreviewFlowSource{flows, {}};
        SolutionFlowPreviewOptions options;
        options.scopeKind = SolutionFlowScopeKind::problem;
        options.scopeRefId = cardRef();
        options.contentArgs = args;
        options.onOpenEditor = [this](QWidget *, const QString &ref) {
            opened << QStringLiteral("editor ") + (ref == cardRef() ? "scope" : ref);
        };
        options.onOpenEditorAt = [this](
                                     QWidget *, const QString &,
                                     std::optional<node_editing::SolutionFlowFocusContext> focus) {
            opened << QStringLiteral("editor at %1")
                          .arg(focus && focus->segmentId ? flow_fixture::nameOf(*focus->segmentId)
                                                         : QStringLiteral("nowhere"));
        };
        return options;
    }

    SolutionFlowPreview *showCard(SolutionFlowPreviewOptions options,
                                  ui::Brightness brightness = ui::Brightness::light,
                                  QSize size = {720, 760}) {
        QVBoxLayout *column = showWindow(brightness, size);
        column->setContentsMargins(16, 16, 16, 16);
        card = new SolutionFlowPreview(std::move(options), window.get());
        column->addWidget(card);
        column->addStretch(1);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        return card;
    }

    // The canvas of the open fullscreen view; null while none is open.
    solution_flow::detail::FlowCanvasWithOverlay *fullscreenArea() const {
        for (auto *area : window->findChildren<solution_flow::detail::FlowCanvasWithOverlay *>())
            if (area != card->canvasArea())
                return area;
        return nullptr;
    }

    // What a view marks as the use being followed: "segment P2", "summary P1" or "none".
    static QString markedUse(const solution_flow::detail::FlowCanvasWithOverlay *area) {
        QStringList marked;
        for (auto *segmentCard : area->canvas()->cards())
            if (segmentCard->inputs().isSelected)
                marked << QStringLiteral("segment ") +
                              flow_fixture::nameOf(segmentCard->inputs().segment->id);
        for (const auto &step : area->canvas()->options().inputs.segments)
            if (auto *summary = area->canvas()->summaryCardFor(*step->stepKey);
                summary && summary->inputs().selected)
                marked << QStringLiteral("summary ") + *step->stepKey;
        return marked.isEmpty() ? QStringLiteral("none") : marked.join(QLatin1Char(','));
    }

    static void clickAndSettle(QWidget *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        for (int round = 0; round < 4; ++round)
            test_support::drainEvents();
    }

    // A read-only statement holding the card's block, its card built by the block builder; its
    // text in `fontSize` pixels.
    static rich_text::Editor *
    statementWithBlock(SolutionFlowPreviewOptions fields,
                       qreal fontSize = rich_text::EditorConfig{}.fontSize) {
        delta::Delta document;
        document.insert(QStringLiteral("题干\n"));
        document.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            SolutionFlowScopeKind::problem, cardRef()));
        document.insert(QStringLiteral("\n"));
        auto *controller = new rich_text::Controller(document);
        controller->setReadOnly(true);
        rich_text::EditorConfig config;
        config.embedBuilders = {std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(fields)};
        config.fontSize = fontSize;
        auto *editor = new rich_text::Editor(controller, std::move(config));
        controller->setParent(editor);
        return editor;
    }

    SolutionFlowPreview *card = nullptr;
    QStringList opened;
};

// The card flow whose proposition is also cited by the first step's summary: one use on a
// segment (the second step introduces it), one on a summary.
flow_fixture::FlowPtr flowWithSummaryUse() {
    auto made = cardFlow(false);
    const auto &proposition = *made->propositionLedger->front();
    delta::Json ops = delta::Json::array();
    ops.push_back({{"insert", "由此可得 "}});
    ops.push_back({{"insert", solution_flow::PropositionBlockEmbed::fromProposition(proposition)}});
    ops.push_back({{"insert", "\n"}});
    made->stepSummaries = QList<node_editing::StepSummaryPtr>{
        flow_fixture::summary(QStringLiteral("P1"), QString::fromStdString(ops.dump()))};
    return made;
}

TEST_F(SolutionFlowPreviewTest, AWarningLineOpensTheEditorAtItsPlace) {
    showCard(cardOptions(cardFlow(true), false));
    ASSERT_TRUE(card->resolved().hasContent);
    ASSERT_FALSE(card->warningLines().isEmpty());
    ASSERT_NE(card->warningIcon(), nullptr);
    EXPECT_TRUE(card->warningIcon()->isEnabled());
    QLabel *line = card->warningLines().front();
    EXPECT_TRUE(line->font().underline());
    QTest::mouseClick(line, Qt::LeftButton);
    QTest::mouseClick(card->warningIcon(), Qt::LeftButton);
    ASSERT_NE(card->editorButton(), nullptr);
    QTest::mouseClick(card->editorButton(), Qt::LeftButton);
    test_support::drainEvents();
    // The first warning's place, by the line and by the icon.
    const auto first = card->resolved().validation->warnings.front().location.segmentId;
    ASSERT_TRUE(first);
    const QString at = QStringLiteral("editor at ") + flow_fixture::nameOf(*first);
    EXPECT_EQ(opened, (QStringList{at, at, QStringLiteral("editor scope")}));
    ASSERT_NE(card->canvasArea(), nullptr);
    EXPECT_EQ(card->canvasArea()->height(), int(card->previewHeight()));
    // The card's canvas leaves the wheel to the document.
    EXPECT_FALSE(card->canvasArea()->canvas()->logic().claimsWheel());
}

TEST_F(SolutionFlowPreviewTest, AReadOnlyCardHasNoEditorButtonAndAnInertWarningIcon) {
    showCard(cardOptions(cardFlow(true), true));
    EXPECT_EQ(card->editorButton(), nullptr);
    ASSERT_NE(card->warningIcon(), nullptr);
    EXPECT_FALSE(card->warningIcon()->isEnabled());
    // Node taps lead nowhere for a viewer.
    EXPECT_FALSE(card->canvasArea()->canvas()->options().onPreviewNode);
    QTest::mouseClick(card->warningIcon(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SolutionFlowPreviewTest, WithoutAFlowTheCardSaysSoAndOffersNoFullscreen) {
    showCard(cardOptions(std::nullopt, false));
    ASSERT_NE(card->emptyLabel(), nullptr);
    EXPECT_EQ(card->emptyLabel()->text(), QStringLiteral("暂无逻辑脉络内容"));
    EXPECT_EQ(card->fullscreenButton(), nullptr);
    EXPECT_EQ(card->canvasArea(), nullptr);
    EXPECT_NE(card->editorButton(), nullptr);
}

TEST_F(SolutionFlowPreviewTest, TheFullscreenViewSharesTheCardsTrackerAndZoomsWithTheWheel) {
    const auto flow = cardFlow(false);
    showCard(cardOptions(flow, false));
    ASSERT_NE(card->fullscreenButton(), nullptr);
    QTest::mouseClick(card->fullscreenButton(), Qt::LeftButton);
    for (int round = 0; round < 6; ++round)
        test_support::drainEvents();
    auto areas = window->findChildren<solution_flow::detail::FlowCanvasWithOverlay *>();
    solution_flow::detail::FlowCanvasWithOverlay *fullscreen = nullptr;
    for (auto *area : areas)
        if (area != card->canvasArea())
            fullscreen = area;
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_TRUE(fullscreen->canvas()->logic().claimsWheel());
    EXPECT_EQ(fullscreen->overlay()->inputs().tracker, card->tracker().get());
    // A highlight made in fullscreen shows in the card.
    card->tracker()->activate(flow->propositionLedger->front()->id.toString(QUuid::WithoutBraces),
                              *flow);
    test_support::drainEvents();
    EXPECT_EQ(card->canvasArea()->overlay()->inputs().tracker->activePropositionId(),
              card->tracker()->activePropositionId());
    EXPECT_TRUE(card->tracker()->activePropositionId().has_value());
}

// In a document the card's canvas leaves the wheel to the page around it; the fullscreen view,
// which has no page to scroll, zooms with it.
TEST_F(SolutionFlowPreviewTest, TheWheelOverTheCardScrollsTheDocumentAndZoomsInFullscreen) {
    QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 600});
    auto *area = new QScrollArea(window.get());
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    area->setWidget(page);
    area->setWidgetResizable(true);
    card = new SolutionFlowPreview(cardOptions(cardFlow(false), false), page);
    pageColumn->addWidget(card);
    pageColumn->addSpacing(1200);
    column->addWidget(area);
    for (int round = 0; round < 8; ++round)
        test_support::drainEvents();
    ASSERT_NE(card->canvasArea(), nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    area->verticalScrollBar()->setValue(0);
    test_support::drainEvents();

    auto *cardCanvas = card->canvasArea()->canvas();
    const QTransform cardView = cardCanvas->transform();
    spontaneousWheel(cardCanvas->surface(), -2);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the document scrolled";
    EXPECT_EQ(cardCanvas->transform(), cardView) << "the card's canvas did not zoom";

    const int scrolled = area->verticalScrollBar()->value();
    card->openFullscreen();
    for (int round = 0; round < 6; ++round)
        test_support::drainEvents();
    auto *fullscreen = fullscreenArea();
    ASSERT_NE(fullscreen, nullptr);
    auto *canvas = fullscreen->canvas();
    const double before = node_editing::detail::largestAxisScale(canvas->transform());
    ASSERT_GT(before, 0);
    spontaneousWheel(canvas->surface(), 2);
    EXPECT_GT(node_editing::detail::largestAxisScale(canvas->transform()), before);
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
}

// Each use the reader steps to in fullscreen is marked in both views, its card or its summary
// drawn selected; leaving the highlight there clears both.
TEST_F(SolutionFlowPreviewTest, TheUseFollowedInFullscreenIsMarkedInTheCardAndTheFullscreenView) {
    showCard(cardOptions(flowWithSummaryUse(), false));
    clickAndSettle(card->fullscreenButton());
    auto *fullscreen = fullscreenArea();
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(markedUse(card->canvasArea()), QStringLiteral("none"));
    EXPECT_EQ(markedUse(fullscreen), QStringLiteral("none"));

    auto *overlay = fullscreen->overlay();
    clickAndSettle(overlay->collapsedButton());
    ASSERT_EQ(overlay->rows().size(), 1);
    clickAndSettle(overlay->rows().front());
    ASSERT_EQ(card->tracker()->occurrences().size(), 2);
    QStringList seen;
    for (int step = 0; step < 2; ++step) {
        const auto occurrence = card->tracker()->currentOccurrence();
        ASSERT_TRUE(occurrence);
        const QString expected =
            occurrence->source == node_editing::OccurrenceSource::summary
                ? QStringLiteral("summary ") + occurrence->stepKey
                : QStringLiteral("segment ") + flow_fixture::nameOf(*occurrence->segmentId);
        EXPECT_EQ(markedUse(fullscreen), expected);
        EXPECT_EQ(markedUse(card->canvasArea()), expected);
        seen << expected;
        clickAndSettle(overlay->nextButton());
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("segment P2"), QStringLiteral("summary P1")}));

    clickAndSettle(overlay->exitButton());
    EXPECT_FALSE(card->tracker()->activePropositionId());
    EXPECT_EQ(markedUse(fullscreen), QStringLiteral("none"));
    EXPECT_EQ(markedUse(card->canvasArea()), QStringLiteral("none"));
}

// The card reads its flow from the open editor's drafts; the author deletes the highlighted
// proposition from the ledger there: the highlight ends once the card has seen the new flow.
// An edit that keeps the proposition (its id in capitals in the tracker) leaves it on.
TEST_F(SolutionFlowPreviewTest, RemovingTheHighlightedPropositionEndsTheHighlightAfterAFrame) {
    auto drafts = std::make_shared<node_editing::NodeEditTransaction>();
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = drafts;
    session->node = cardNode(kCardProblemNode, {kCardChild}, kCardContentId);
    const auto flow = cardFlow(false);
    drafts->setSolutionFlowDrafts({flow});
    // The open editor keeps the stack alive, as the node editor's page does.
    auto editorWatch =
        container->listen(node_editing::nodeEditSessionStackProvider, [](auto, auto &) {});
    container->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    // The card's preview source holds nothing: it shows the draft.
    showCard(cardOptions(std::nullopt, false));
    ASSERT_TRUE(card->resolved().hasContent);
    auto *overlay = card->canvasArea()->overlay();
    clickAndSettle(overlay->collapsedButton());
    ASSERT_EQ(overlay->rows().size(), 1);
    clickAndSettle(overlay->rows().front());
    ASSERT_TRUE(card->tracker()->activePropositionId());
    EXPECT_EQ(markedUse(card->canvasArea()), QStringLiteral("segment P2"));

    const QString id = flow->propositionLedger->front()->id.toString(QUuid::WithoutBraces);
    card->tracker()->activate(id.toUpper(), *flow);
    auto reworded = std::make_shared<protocol::SolutionFlow>(*flow);
    auto rewordedEntry =
        std::make_shared<protocol::SolutionProposition>(*flow->propositionLedger->front());
    rewordedEntry->text = QStringLiteral("三角形三个内角之和为 180°");
    reworded->propositionLedger = node_editing::PropositionLedger{rewordedEntry};
    drafts->setSolutionFlowDrafts({reworded});
    container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    for (int round = 0; round < 6; ++round)
        test_support::drainEvents();
    ASSERT_EQ(card->resolved().flow->propositionLedger->front()->text, rewordedEntry->text);
    EXPECT_EQ(card->tracker()->activePropositionId(), id.toUpper());

    auto removed = std::make_shared<protocol::SolutionFlow>(*flow);
    removed->propositionLedger = node_editing::PropositionLedger{};
    removed->segments[1] = std::make_shared<protocol::SolutionSegment>(*flow->segments.at(1));
    removed->segments[1]->propositionIds.reset();
    drafts->setSolutionFlowDrafts({removed});
    container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    EXPECT_TRUE(card->tracker()->activePropositionId()) << "nothing ends it while the stack tells";
    for (int round = 0; round < 6; ++round)
        test_support::drainEvents();
    ASSERT_TRUE(card->resolved()
                    .flow->propositionLedger.value_or(node_editing::PropositionLedger{})
                    .isEmpty());
    EXPECT_FALSE(card->tracker()->activePropositionId());
    EXPECT_TRUE(card->tracker()->occurrences().isEmpty());
    EXPECT_EQ(overlay->activeRow(), -1);
    EXPECT_EQ(markedUse(card->canvasArea()), QStringLiteral("none"));
}

TEST_F(SolutionFlowPreviewTest, ABlockWithoutAScopeTakesNoRoom) {
    solution_flow::SolutionFlowEmbedBuilder builder(cardOptions(cardFlow(false), false));
    EXPECT_EQ(builder.key(), "solution_flow");
    struct Node : rich_text::EmbedNode {
        delta::Json insert;
        rich_text::EmbedValue opened;
        delta::Json none;
        const delta::Json &insertValue() const override { return insert; }
        const rich_text::EmbedValue &value() const override { return opened; }
        const delta::Json &attributes() const override { return none; }
        qsizetype offset() const override { return 0; }
    };
    const struct {
        const char *data;
        bool hasRoom;
        SolutionFlowScopeKind kind;
    } rows[] = {
        {R"({"scopeKind":"problem"})", false, SolutionFlowScopeKind::problem},
        {R"({"scopeKind":"problem","scopeRefId":""})", false, SolutionFlowScopeKind::problem},
        {"not json", false, SolutionFlowScopeKind::problem},
        {R"(["scopeRefId"])", false, SolutionFlowScopeKind::problem},
        {R"({"scopeKind":"weird","scopeRefId":"x"})", true, SolutionFlowScopeKind::problem},
        {R"({"scopeRefId":"x"})", true, SolutionFlowScopeKind::problem},
        {R"({"scopeKind":"section","scopeRefId":"x"})", true, SolutionFlowScopeKind::section},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.data);
        Node node;
        node.opened = {"solution_flow", std::string(row.data)};
        rich_text::EmbedContext context;
        context.node = &node;
        auto view = builder.build(context);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size(600).height() > 0, row.hasRoom);
        if (auto *preview = qobject_cast<SolutionFlowPreview *>(view->widget())) {
            EXPECT_EQ(preview->options().scopeKind, row.kind);
            EXPECT_EQ(preview->options().scopeRefId, QStringLiteral("x"));
        }
    }
    EXPECT_EQ(builder.toPlainText({}), QStringLiteral("[逻辑脉络]"));
}

// A block's card stands between the text before it and the text after it, whether its flow
// is found or not: the document gives it the room of all its parts once shown (a card whose
// height then stays as it was used to keep the room of its margins alone and cover what
// followed).
TEST_F(SolutionFlowPreviewTest, ABlocksCardTakesItsRoomInTheDocument) {
    for (const bool hasFlow : {false, true}) {
        SCOPED_TRACE(hasFlow);
        SolutionFlowPreviewOptions fields =
            cardOptions(hasFlow ? std::optional(cardFlow(false)) : std::nullopt, false);
        delta::Delta document;
        document.insert(QStringLiteral("之前\n"));
        document.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            SolutionFlowScopeKind::problem, cardRef()));
        document.insert(QStringLiteral("\n之后\n"));
        auto *controller = new rich_text::Controller(document);
        controller->setReadOnly(true);
        rich_text::EditorConfig config;
        config.embedBuilders = {std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(fields)};
        QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 900});
        auto *editor = new rich_text::Editor(controller, std::move(config));
        controller->setParent(editor);
        column->addWidget(editor);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();

        QTextEdit *edit = editor->textEdit();
        const auto caretAt = [&](int position) {
            QTextCursor cursor(edit->document());
            cursor.setPosition(position);
            return edit->cursorRect(cursor);
        };
        auto *card = edit->viewport()->findChild<SolutionFlowPreview *>();
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isVisible());
        EXPECT_EQ(card->canvasArea() != nullptr, hasFlow);
        EXPECT_GE(card->geometry().top(), caretAt(0).bottom()) << "below the text before";
        const QTextCursor found = edit->document()->find(QStringLiteral("之后"));
        ASSERT_FALSE(found.isNull());
        const QRect after = caretAt(found.selectionStart());
        EXPECT_LE(card->geometry().bottom(), after.top()) << "above the text after";
        EXPECT_EQ(card->height(), QWidgetItem(card).sizeHint().height());
    }
}

// A statement of many flow blocks lays out the flows of the blocks in or near the view only:
// the others keep the room their canvas will take, and a scroll gives the blocks it brings near
// their canvas.
TEST_F(SolutionFlowPreviewTest, ALongStatementLaysOutOnlyTheFlowsNearTheView) {
    constexpr int blocks = 12;
    const auto scopeOf = [](int block) { return QStringLiteral("block-%1").arg(block); };
    SolutionFlowPreviewOptions fields = cardOptions(std::nullopt, false);
    QList<node_editing::ConstFlowPtr> flows;
    delta::Delta document;
    for (int block = 0; block < blocks; ++block) {
        auto flow = cardFlow(false);
        flow->scopeRefId = scopeOf(block);
        flows.append(flow);
        document.insert(QStringLiteral("第 %1 题\n").arg(block + 1));
        document.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            SolutionFlowScopeKind::problem, scopeOf(block)));
        document.insert(QStringLiteral("\n"));
    }
    auto args = std::make_shared<node_editing::ContentInitArgs>(*fields.contentArgs);
    args->flowSource = node_editing::PreviewFlowSource{flows, {}};
    fields.contentArgs = args;
    auto *controller = new rich_text::Controller(document);
    controller->setReadOnly(true);
    rich_text::EditorConfig config;
    config.embedBuilders = {std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(fields)};
    QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 760});
    auto *editor = new rich_text::Editor(controller, std::move(config));
    controller->setParent(editor);
    column->addWidget(editor);
    for (int round = 0; round < 8; ++round)
        test_support::drainEvents();
    QWidget *viewport = editor->textEdit()->viewport();
    QScrollBar *bar = editor->textEdit()->verticalScrollBar();

    // The cards in document order, and which of them have a canvas.
    const auto cards = [&] {
        auto found = viewport->findChildren<SolutionFlowPreview *>(Qt::FindDirectChildrenOnly);
        std::sort(found.begin(), found.end(),
                  [](const auto *a, const auto *b) { return a->y() < b->y(); });
        return found;
    };
    const auto laidOut = [&] {
        QString marks;
        for (const SolutionFlowPreview *card : cards())
            marks += card->canvasArea() ? QLatin1Char('#') : QLatin1Char('.');
        return marks;
    };
    // Every card in the view has its canvas, laid out; the last card, still more than two
    // views below the view while the scroll has not come near it, has none.
    const auto checkCards = [&](const char *where, bool lastIsFar) {
        SCOPED_TRACE(where);
        SCOPED_TRACE(laidOut().toStdString());
        const QList<SolutionFlowPreview *> shown = cards();
        ASSERT_EQ(shown.size(), blocks);
        for (const SolutionFlowPreview *card : shown)
            if (card->geometry().intersects(viewport->rect())) {
                ASSERT_NE(card->canvasArea(), nullptr) << card->y();
                EXPECT_EQ(card->canvasArea()->canvas()->cards().size(), 2);
            }
        if (lastIsFar) {
            ASSERT_GT(shown.last()->y(), 3 * viewport->height());
            EXPECT_EQ(shown.last()->canvasArea(), nullptr);
        }
    };
    ASSERT_GT(bar->maximum(), 4 * viewport->height()) << "a statement several views long";
    checkCards("at the top", true);
    EXPECT_LE(laidOut().count(QLatin1Char('#')), 4) << laidOut().toStdString();

    bar->setValue(bar->maximum() / 3);
    for (int round = 0; round < 8; ++round)
        test_support::drainEvents();
    checkCards("in the middle", true);

    // At the end (the bar's end moves as the cards made there take their flows' heights).
    for (int again = 0; again < 2; ++again) {
        bar->setValue(bar->maximum());
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
    }
    checkCards("at the end", false);
    EXPECT_NE(cards().last()->canvasArea(), nullptr) << laidOut().toStdString();
    EXPECT_NE(cards().first()->canvasArea(), nullptr) << "a canvas once made stays";
}

// How many pixels of `image` are within a few steps of `color`.
int pixelsNear(const QImage &image, const QColor &color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && std::abs(pixel.red() - color.red()) < 12 &&
                std::abs(pixel.green() - color.green()) < 12 &&
                std::abs(pixel.blue() - color.blue()) < 12)
                ++count;
        }
    return count;
}

// The card takes the window's theme when it changes while the card shows, as one built in it
// would: its title and icon in the new accent (the primary colour, or the warning colour while
// it lists warnings), its warning lines in the new warning colour. A block's card in a text
// shows its colours too, not the text's.
TEST_F(SolutionFlowPreviewTest, ALiveThemeSwitchRestylesTheTitleIconAndWarnings) {
    const struct Row {
        const char *name;
        bool warned;
        bool inText;
    } rows[] = {
        {"a card without a flow", false, false},
        {"a card with warnings", true, false},
        {"a block's card in a text, without a flow", false, true},
        {"a block's card in a text, with warnings", true, true},
    };
    const ui::Theme light = ui::themeFor(ui::PaletteName::blue, ui::Brightness::light);
    const ui::Theme dark = ui::themeFor(ui::PaletteName::blue, ui::Brightness::dark);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SolutionFlowPreviewOptions options =
            cardOptions(row.warned ? std::optional(cardFlow(true)) : std::nullopt, false);
        QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 760}, ui::PaletteName::blue);
        if (row.inText) {
            column->addWidget(statementWithBlock(std::move(options)));
        } else {
            column->addWidget(new SolutionFlowPreview(std::move(options), window.get()));
            column->addStretch(1);
        }
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();

        const auto accentOf = [&](const ui::Theme &theme) {
            return row.warned ? theme.warning : theme.primary;
        };
        const auto shown = [&]() -> SolutionFlowPreview * {
            return window->findChild<SolutionFlowPreview *>();
        };
        const auto titleColor = [&] {
            QLabel *title = shown()->titleLabel();
            return title->palette().color(title->foregroundRole());
        };
        const auto header = [&] {
            return test_support::renderWidget(shown()->titleLabel()->parentWidget());
        };
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(titleColor(), accentOf(light));
        EXPECT_GT(pixelsNear(header(), accentOf(light)), 20);

        ui::ThemeHost::of(window.get())->setTheme(dark, false);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(titleColor(), accentOf(dark));
        const QImage switched = header();
        EXPECT_GT(pixelsNear(switched, accentOf(dark)), 20) << "the title and icon, switched";
        EXPECT_EQ(pixelsNear(switched, accentOf(light)), 0) << "nothing left in the old accent";
        for (QLabel *line : shown()->warningLines())
            EXPECT_EQ(line->palette().color(line->foregroundRole()), dark.warning);
        EXPECT_EQ(shown()->warningLines().isEmpty(), !row.warned);
        if (row.warned)
            EXPECT_EQ(
                shown()->warningCount()->palette().color(shown()->warningCount()->foregroundRole()),
                dark.warning);
    }
}

// One step whose claim holds `stages` empty stages: a warning each, as a long flow has many.
flow_fixture::FlowPtr flowWithManyWarnings(int stages) {
    auto made = cardFlow(false);
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = kCardChild;
    for (int i = 0; i < stages; ++i)
        claim->stages.append(std::make_shared<protocol::SolutionEvidenceStage>());
    made->segments.front()->matchClaims = {claim};
    return made;
}

// Thousands of warnings: a count, the first lines in a box a few lines high, the canvas and the
// editor button right below it; the rest a scroll of the box away, the icon's tip a few lines.
TEST_F(SolutionFlowPreviewTest, ThousandsOfWarningsShowACountAndTheFirstLinesAboveTheCanvas) {
    showCard(cardOptions(flowWithManyWarnings(2000), false));
    ASSERT_TRUE(card->resolved().validation);
    const auto &issues = card->resolved().validation->warnings;
    ASSERT_GE(issues.size(), 2000);
    ASSERT_NE(card->warningCount(), nullptr);
    EXPECT_EQ(card->warningCount()->text(), QStringLiteral("%1 项待处理问题").arg(issues.size()));

    auto *box = card->warningBox();
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->height(), SolutionFlowPreview::warningsMaxHeight);
    EXPECT_GE(box->height(), 3 * 12) << "the first lines show";
    const auto lines = card->warningLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 40) << "of " << issues.size();
    EXPECT_EQ(lines.front()->text(), issues.front().message);
    ASSERT_NE(card->canvasArea(), nullptr);
    ASSERT_NE(card->editorButton(), nullptr);
    EXPECT_LT(card->canvasArea()->geometry().top(), box->geometry().bottom() + 20);
    EXPECT_LT(card->editorButton()->geometry().bottom(),
              box->geometry().bottom() + int(card->previewHeight()) + 80);

    // The rest on demand: the box scrolled to its end makes the last line, which still opens
    // the editor at its place.
    for (int round = 0; round < 4; ++round) {
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
        test_support::drainEvents();
    }
    const auto atEnd = card->warningLines();
    ASSERT_FALSE(atEnd.isEmpty());
    EXPECT_EQ(atEnd.back()->text(), issues.back().message);
    EXPECT_LE(atEnd.size(), 40);
    QTest::mouseClick(atEnd.back(), Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_TRUE(issues.back().location.segmentId);
    EXPECT_EQ(opened, QStringList{QStringLiteral("editor at ") +
                                  flow_fixture::nameOf(*issues.back().location.segmentId)});

    const QString tip = card->warningIcon()->toolTip();
    EXPECT_LE(tip.count(u'\n'), 8) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::number(issues.size())));
}

// The pixel sizes of every text of the card: title, count, warning lines, "暂无逻辑脉络内容",
// and the editor button.
std::map<std::string, int> cardTextSizes(const SolutionFlowPreview *shown) {
    std::map<std::string, int> sizes;
    const auto add = [&](const std::string &name, const QWidget *text) {
        if (text)
            sizes[name] = QFontInfo(text->font()).pixelSize();
    };
    add("title", shown->titleLabel());
    add("count", shown->warningCount());
    for (const QLabel *line : shown->warningLines())
        add("warning line", line);
    add("empty", shown->emptyLabel());
    add("button", shown->editorButton());
    return sizes;
}

// A block's card stands in a text whose font is the body's, here a large one: its texts keep the
// sizes of a card outside any text.
TEST_F(SolutionFlowPreviewTest, ABlocksCardInALargeTextKeepsTheCardsFontSizes) {
    for (const bool warned : {false, true}) {
        SCOPED_TRACE(warned ? "with warnings" : "without a flow");
        const auto options = [&] {
            return cardOptions(warned ? std::optional(cardFlow(true)) : std::nullopt, false);
        };
        showCard(options());
        const std::map<std::string, int> outside = cardTextSizes(card);
        EXPECT_EQ(outside.count("empty"), warned ? 0u : 1u);
        EXPECT_EQ(outside.count("count"), warned ? 1u : 0u);
        EXPECT_EQ(outside.count("button"), 1u);

        QVBoxLayout *column = showWindow(ui::Brightness::light, {720, 900});
        rich_text::Editor *statement = statementWithBlock(options(), 30);
        column->addWidget(statement);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        const auto *inText = window->findChild<SolutionFlowPreview *>();
        ASSERT_NE(inText, nullptr);
        ASSERT_EQ(QFontInfo(statement->textEdit()->font()).pixelSize(), 30);
        EXPECT_EQ(cardTextSizes(inText), outside);
    }
}

TEST_F(SolutionFlowPreviewTest, Gallery) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showCard(cardOptions(cardFlow(true), false), brightness);
        renderGallery(QStringLiteral("flow-card-warnings"), brightness);
        showCard(cardOptions(flowWithManyWarnings(2000), false), brightness);
        renderGallery(QStringLiteral("flow-card-many-warnings"), brightness);
        showCard(cardOptions(std::nullopt, false), brightness, {720, 240});
        renderGallery(QStringLiteral("flow-card-empty"), brightness);
        showCard(cardOptions(cardFlow(false), true), brightness);
        renderGallery(QStringLiteral("flow-card-read-only"), brightness);

        const auto flow = cardFlow(false);
        showCard(cardOptions(flow, false), brightness);
        card->tracker()->activate(
            flow->propositionLedger->front()->id.toString(QUuid::WithoutBraces), *flow);
        card->openFullscreen();
        for (int round = 0; round < 6; ++round)
            test_support::drainEvents();
        renderGallery(QStringLiteral("flow-card-fullscreen"), brightness);

        // Shown in the other theme, then switched to this one while shown: a card and a block's
        // card in a statement.
        const ui::Brightness other =
            brightness == ui::Brightness::dark ? ui::Brightness::light : ui::Brightness::dark;
        QVBoxLayout *column = showWindow(other, {720, 1100});
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new SolutionFlowPreview(cardOptions(cardFlow(true), false)));
        column->addWidget(statementWithBlock(cardOptions(cardFlow(false), false)));
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        ui::ThemeHost::of(window.get())
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        renderGallery(QStringLiteral("flow-card-switched"), brightness);

        // Blocks' cards in a statement written large, one without a flow and one with warnings.
        column = showWindow(brightness, {720, 900});
        column->setContentsMargins(16, 16, 16, 16);
        delta::Delta statement;
        statement.insert(QStringLiteral("题干写得很大\n"));
        const QString blocked = cardRef();
        statement.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            SolutionFlowScopeKind::problem, QStringLiteral("no-such-flow")));
        statement.insert(QStringLiteral("\n"));
        statement.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            SolutionFlowScopeKind::problem, blocked));
        statement.insert(QStringLiteral("\n"));
        auto *controller = new rich_text::Controller(statement);
        controller->setReadOnly(true);
        rich_text::EditorConfig config;
        config.embedBuilders = {std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(
            cardOptions(cardFlow(true), false))};
        config.fontSize = 30;
        auto *large = new rich_text::Editor(controller, std::move(config));
        controller->setParent(large);
        column->addWidget(large);
        for (int round = 0; round < 8; ++round)
            test_support::drainEvents();
        renderGallery(QStringLiteral("flow-card-in-large-text"), brightness);
    }
}

}  // namespace
}  // namespace solution_flow_test
