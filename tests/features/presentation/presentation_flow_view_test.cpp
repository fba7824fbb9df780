// The flow view on its own, fed states directly: the problem buttons, the stem, the section's
// introduction with its node chips, and the tracker following the reveal and the flow.

#include "features/presentation/presentation_content_views.h"
#include "features/presentation/presentation_flow_view.h"
#include "lib/rich_text/controller.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "presentation_view_fixture.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/widget_rendering.h"

#include <QLabel>

#include <nlohmann/json.hpp>

namespace {

using namespace presentation_view_test;
using presentation::PresentationFlowView;
using presentation::detail::PresentationNodesEmbedBuilder;
using presentation_state::NodePtr;
using presentation_state::PresentationState;

// The two ids differ only in their last digit. flowViewNode() puts the last two digits into a
// node's title, so these nodes read "节点 0a" and "节点 0b".
const QUuid rootId{QStringLiteral("{10000000-0000-4000-8000-00000000000a}")};
const QUuid childId{QStringLiteral("{10000000-0000-4000-8000-00000000000b}")};

// Makes one problem per entry of problemNames. An empty entry leaves the problem's name unset but
// still gives it content, so a nameless problem has a stem to show. The name is pasted into JSON
// text as it is, so it must hold no quote or backslash.
NodePtr flowViewNode(const QUuid &id, protocol::ServerNodeKind kind, QStringList problemNames = {},
                     QList<QUuid> children = {}) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = id;
    made->kind = kind;
    // With braces the id's text has 38 characters, and the last two digits stand at 35 and 36,
    // just before the closing brace.
    made->title = QStringLiteral("节点 ") + id.toString().mid(35, 2);
    made->childrenIds = std::move(children);
    for (const auto &name : problemNames) {
        auto problem = std::make_shared<protocol::Problem>();
        if (!name.isEmpty())
            problem->name = name;
        auto content = std::make_shared<protocol::ProblemContent>();
        content->content = QStringLiteral("[{\"insert\":\"题干 %1\\n\"}]").arg(name);
        problem->content = content;
        made->problems.append(problem);
    }
    return made;
}

// Three main steps in a chain; the ledger's one proposition is linked to all three.
std::shared_ptr<protocol::SolutionFlow> chainFlow(const QString &propositionId) {
    // No segment is given an id here: the edges and the ledger read the ids the new segments
    // already have. Two calls therefore give two different flows even for the same propositionId.
    auto flow = std::make_shared<protocol::SolutionFlow>();
    for (int i = 0; i < 3; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        segment->outputDelta = QStringLiteral("[{\"insert\":\"第 %1 步\\n\"}]").arg(i + 1);
        flow->segments.append(segment);
    }
    // Three steps need two edges, 0 to 1 and 1 to 2. With two steps revealed only the first edge
    // has both its ends on the canvas, which the tracker test counts.
    for (int i = 0; i + 1 < 3; ++i) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = flow->segments[i]->id;
        edge->toSegmentId = flow->segments[i + 1]->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow->edges.append(edge);
    }
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = QUuid(propositionId);
    proposition->text = QStringLiteral("f(x) 单调递增");
    // The link is written from both sides: the proposition lists its segments, and each segment
    // lists the proposition. A change to one side has to be made to the other.
    for (const auto &segment : flow->segments) {
        proposition->linkedSegmentIds.append(segment->id);
        segment->propositionIds = QList<QUuid>{proposition->id};
    }
    flow->propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};
    return flow;
}

// Runs one view in a real window with no page around it. A test builds a state with teaching(),
// hands it over through show() or setPresentationState(), and reads the result from the view or
// from the records its callbacks leave here. Those callbacks only record, so a click never changes
// the state by itself; the test must push the next one.
class PresentationFlowViewTest : public PresentationViewFixture {
protected:
    PresentationFlowView *show(const PresentationState &state) {
        makeWindow({900, 700});
        PresentationFlowView::Callbacks callbacks;
        callbacks.onNodeTapped = [this](const NodePtr &node) { tapped.append(node); };
        callbacks.onProblemSelected = [this](int index) { problems.append(index); };
        callbacks.onReturnToParent = [this] { ++returns; };
        callbacks.onLayoutChanged = [this] { ++layouts; };
        // The window is the view's parent and owns it, so the raw pointer kept in the fixture must
        // not be deleted here and is good only as long as the window.
        view = new PresentationFlowView(&controller, std::move(callbacks), window.get());
        view->setGeometry(window->rect());
        view->setPresentationState(state);
        showWindow();
        return view;
    }
    // The index holds only the root and child nodes made here, while the current node is whatever
    // the caller passes. The two may differ: a caller can pass another node with childId, or one
    // whose id the index lacks.
    PresentationState teaching(NodePtr node, int problemIndex = 0,
                               std::shared_ptr<protocol::SolutionFlow> flow = nullptr,
                               int revealed = 0) {
        nodes = {flowViewNode(rootId, protocol::ServerNodeKind::section, {}, {childId}),
                 flowViewNode(childId, protocol::ServerNodeKind::problem, {QStringLiteral("甲")})};
        auto index = std::make_shared<const mindmap::MindmapIndex>(
            mindmap::MindmapIndex::Args{.nodes = mindmap::NodeList(nodes.cbegin(), nodes.cend()),
                                        .rootOrder = QList<QUuid>{rootId}});
        // Starting from initial(1) on each call means that nothing carries over from an earlier
        // state: a test that leaves out the flow or the reveal count gets no flow and zero steps.
        // The one-entry nodeStack stands for a node that was not drilled into, so no return button
        // is expected.
        return PresentationState::initial(1).copyWith({.index = index,
                                                       .currentNode = node,
                                                       .currentProblemIndex = problemIndex,
                                                       .currentFlow = flow,
                                                       .nodeStack = QList<QUuid>{node->id},
                                                       .revealedSegmentCount = revealed,
                                                       .isLoading = false});
    }
    // The click goes to the window at the widget's centre, not straight to the widget, so Qt picks
    // the receiver as it does for a real mouse. The widget has to be shown and uncovered there.
    void click(QWidget *widget) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(window.get(), widget->rect().center()));
        test_support::drainEvents();
    }

    PresentationFlowView *view = nullptr;
    QList<NodePtr> nodes;
    QList<NodePtr> tapped;
    QList<int> problems;
    int returns = 0;
    int layouts = 0;
};

TEST_F(PresentationFlowViewTest, ProblemButtonsAndTheStem) {
    // With one problem there is nothing to choose between: the tabs widget exists but is hidden
    // and holds no buttons.
    const auto single =
        flowViewNode(childId, protocol::ServerNodeKind::problem, {QStringLiteral("甲")});
    show(teaching(single));
    ASSERT_NE(view->problemTabs(), nullptr);
    EXPECT_TRUE(view->problemTabs()->buttons().isEmpty());
    EXPECT_FALSE(view->problemTabs()->isVisible());

    // Three kinds of name: a real one, none, and blanks only. The last two fall back to the place
    // counted from one, so index 1 reads "题目 2" and index 2 reads "题目 3".
    const auto pair = flowViewNode(childId, protocol::ServerNodeKind::problem,
                                   {QStringLiteral("甲"), QString(), QStringLiteral("  ")});
    view->setPresentationState(teaching(pair, 1));
    test_support::drainEvents();
    const auto buttons = view->problemTabs()->buttons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("甲"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("题目 2"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("题目 3"));
    EXPECT_EQ(buttons[0]->variant(), ui::ButtonVariant::outline);
    EXPECT_EQ(buttons[1]->variant(), ui::ButtonVariant::primary);
    // The click reports index 2, but the view stays on problem 1 because no new state follows. The
    // stem opened below is therefore still that of problem 1.
    click(buttons[2]);
    EXPECT_EQ(problems, QList<int>{2});

    // The stem opens on demand, with the layout told; another problem or node closes it.
    EXPECT_EQ(view->stemToggle()->text(), QStringLiteral("展开题干"));
    EXPECT_EQ(view->quillView(), nullptr);
    click(view->stemToggle());
    EXPECT_TRUE(view->stemShown());
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(view->stemToggle()->text(), QStringLiteral("收起题干"));
    ASSERT_NE(view->quillView(), nullptr);
    // Problem 1 has an empty name, so the placeholder in its content vanishes and "题干 " keeps its
    // trailing space.
    EXPECT_EQ(view->quillView()->content(), QStringLiteral("[{\"insert\":\"题干 \\n\"}]"));

    view->setPresentationState(teaching(pair, 1));  // the same problem: stays open
    EXPECT_TRUE(view->stemShown());
    view->setPresentationState(teaching(pair, 0));
    EXPECT_FALSE(view->stemShown());
    EXPECT_EQ(view->stemToggle()->text(), QStringLiteral("展开题干"));
    click(view->stemToggle());
    ASSERT_TRUE(view->stemShown());
    // The problem index is 0 both before and after this change, so only the different node can be
    // what closes the stem.
    const auto other = flowViewNode(QUuid(QStringLiteral("{10000000-0000-4000-8000-00000000000c}")),
                                    protocol::ServerNodeKind::problem, {QStringLiteral("乙")});
    view->setPresentationState(teaching(other, 0));
    EXPECT_FALSE(view->stemShown());

    // A node with a flow of its own: the stem closes as well, and shows closed.
    view->setPresentationState(teaching(pair, 0));
    click(view->stemToggle());
    ASSERT_TRUE(view->stemShown());
    view->setPresentationState(
        teaching(other, 0, chainFlow(QStringLiteral("20000000-0000-4000-8000-000000000004"))));
    EXPECT_FALSE(view->stemShown());
    EXPECT_EQ(view->stemToggle()->text(), QStringLiteral("展开题干"));
    EXPECT_EQ(view->quillView(), nullptr);
}

TEST_F(PresentationFlowViewTest, ASectionShowsItsIntroductionOrAnEmptyDocument) {
    auto section = flowViewNode(rootId, protocol::ServerNodeKind::section);
    show(teaching(section));
    EXPECT_EQ(view->titleCaption()->text(), QStringLiteral("当前讲解节点"));
    ASSERT_NE(view->quillView(), nullptr);
    ASSERT_NE(view->quillView()->controller(), nullptr);
    // An empty document still holds its closing newline, hence a length of 1 and not 0.
    EXPECT_EQ(view->quillView()->controller()->document().length(), 1);
    EXPECT_EQ(view->problemTabs(), nullptr);
    EXPECT_EQ(view->returnButton(), nullptr);
    EXPECT_EQ(view->emptyFlowText()->text(),
              QStringLiteral("该节点暂无逻辑脉络，请先选择其他节点或补充环节。"));
    EXPECT_EQ(view->flowHeading()->text(), QStringLiteral("逻辑脉络（已揭示 0 / 0）"));

    // Only a bare array of operations is accepted. The second row is valid JSON, but its
    // operations are wrapped in an object, and it ends in the same failure text as input that is
    // no JSON at all.
    const struct {
        const char *content;
        QString failure;
    } rows[] = {
        {R"([{"insert":"导数的定义\n"}])", {}},
        {R"({"ops":[{"insert":"x\n"}]})", QStringLiteral("内容解析失败")},
        {"not json", QStringLiteral("内容解析失败")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.content);
        auto withIntro = flowViewNode(rootId, protocol::ServerNodeKind::section);
        withIntro->introBody = QString::fromUtf8(row.content);
        view->setPresentationState(teaching(withIntro));
        EXPECT_EQ(view->quillView()->failureText(), row.failure);
        // Exactly one of the two is expected: an editor for content that parsed, or a failure text
        // without an editor.
        EXPECT_EQ(view->quillView()->editor() == nullptr, !row.failure.isEmpty());
    }

    // A drilled-down node offers the way back up.
    auto state = teaching(section).copyWith({.nodeStack = QList<QUuid>{childId, rootId}});
    // The current node is last on the stack with one id below it. That second entry is what brings
    // up the return button, which was null for the one-entry stack above.
    view->setPresentationState(state);
    ASSERT_NE(view->returnButton(), nullptr);
    EXPECT_EQ(view->returnButton()->text(), QStringLiteral("讲完当前分支，返回上一层"));
    click(view->returnButton());
    EXPECT_EQ(returns, 1);
}

TEST_F(PresentationFlowViewTest, NodeChipsFindTheirNodeByTheLowerCasedId) {
    const auto state = teaching(flowViewNode(rootId, protocol::ServerNodeKind::section));
    PresentationNodesEmbedBuilder builder(state.index(),
                                          [this](const NodePtr &node) { tapped.append(node); });
    // QUuid writes its hex digits in lower case, so the upper-cased text differs from the node's
    // own only in the final B. A lookup that compared the text as given would miss the node.
    const QString upper = childId.toString(QUuid::WithoutBraces).toUpper();
    // Without a title the label is the general "节点", even when the node is found and has a title
    // of its own. An unknown or absent id keeps the given title but finds no node, and broken JSON
    // is marked unreadable with an empty label.
    const struct {
        std::string data;
        bool readable;
        QString label;
        bool found;
    } rows[] = {
        {R"({"id":")" + upper.toStdString() + R"("})", true, QStringLiteral("节点"), true},
        {R"({"id":"10000000-0000-4000-8000-0000000000ff","title":"别处"})", true,
         QStringLiteral("别处"), false},
        {R"({"title":"无编号"})", true, QStringLiteral("无编号"), false},
        {"[1, 2", false, QString(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.data);
        const auto chip = builder.resolve({"nodes", delta::Json(row.data)});
        EXPECT_EQ(chip.readable, row.readable);
        EXPECT_EQ(chip.label, row.label);
        EXPECT_EQ(chip.node != nullptr, row.found);
    }
    EXPECT_EQ(builder.toPlainText({"nodes", delta::Json("[1, 2")}), QStringLiteral("[节点]"));

    // In a section's introduction: the found chip opens its node, the others do nothing.
    auto section = flowViewNode(rootId, protocol::ServerNodeKind::section);
    // The data is encoded twice: the chip's JSON is a string under "nodes", and that object is
    // dumped again into a string under "custom". Nesting plain objects instead would give the view
    // a different shape from the one tested here.
    auto chipInsert = [](const std::string &data) {
        return nlohmann::ordered_json{
            {"insert", {{"custom", nlohmann::ordered_json{{"nodes", data}}.dump()}}}};
    };
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    for (const auto &row : rows)
        ops.push_back(chipInsert(row.data));
    // A Quill document has to end in a newline, so one follows the embeds.
    ops.push_back({{"insert", "\n"}});
    section->introBody = QString::fromStdString(ops.dump());
    show(teaching(section));
    test_support::drainEvents();
    // The four rows come out as two chip buttons, one of them enabled, plus one badge and one
    // plain label. The label carries the same "[节点]" that toPlainText() gave for the broken data.
    const auto chips = view->findChildren<ui::Button *>(QStringLiteral("presentationNodeChip"));
    ASSERT_EQ(chips.size(), 2);
    const auto enabled = std::count_if(chips.cbegin(), chips.cend(),
                                       [](const ui::Button *chip) { return chip->isEnabled(); });
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(view->findChildren<ui::Badge *>().size(), 1);
    bool sawBadData = false;
    for (auto *label : view->findChildren<QLabel *>())
        sawBadData = sawBadData || label->text() == QStringLiteral("[节点]");
    EXPECT_TRUE(sawBadData);
    for (auto *chip : chips)
        if (chip->isEnabled())
            click(chip);
    // The resolve() calls above added nothing to the list, so this single entry comes from the
    // click on the enabled chip.
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped[0]->id, childId);
}

// A title longer than a chip may grow is cut with "…" and shown whole in the chip's tooltip; a
// short one shows whole, without a tooltip.
TEST_F(PresentationFlowViewTest, ALongChipTitleEndsInAnEllipsisWithTheWholeTitleInItsTooltip) {
    const QString longTitle =
        QStringLiteral("函数的单调性、极值与最值的综合应用：含参讨论与分类标准的"
                       "选取，以及端点处的取值");
    auto section = flowViewNode(rootId, protocol::ServerNodeKind::section);
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    // Both chips point to childId and differ only in their title, so the click at the end must
    // reach the same node whichever chip it hits.
    for (const QString &title : {QStringLiteral("例题"), longTitle}) {
        const nlohmann::ordered_json data{
            {"id", childId.toString(QUuid::WithoutBraces).toStdString()},
            {"title", title.toStdString()}};
        ops.push_back(
            {{"insert", {{"custom", nlohmann::ordered_json{{"nodes", data.dump()}}.dump()}}}});
    }
    ops.push_back({{"insert", "\n"}});
    section->introBody = QString::fromStdString(ops.dump());
    show(teaching(section));
    test_support::drainEvents();
    const auto chips = view->findChildren<ui::Button *>(QStringLiteral("presentationNodeChip"));
    ASSERT_EQ(chips.size(), 2);
    for (auto *chip : chips) {
        const bool isLong = chip->text() != QStringLiteral("例题");
        SCOPED_TRACE(chip->text().toStdString());
        // The width is measured in a 14-pixel bold face set here, not in the font the chip
        // reports. If the chip's label style changes, these two values have to follow or the
        // comparison means nothing.
        QFont face = chip->font();
        face.setPixelSize(14);
        face.setBold(true);
        const int labelWidth = QFontMetrics(face).horizontalAdvance(chip->text());
        EXPECT_LE(chip->width(), 360);
        EXPECT_LE(labelWidth, chip->width()) << "the label is drawn inside the chip";
        auto *tooltip = chip->findChild<ui::Tooltip *>();
        if (isLong) {
            EXPECT_TRUE(chip->text().endsWith(QStringLiteral("…")));
            // Dropping the last character removes the "…"; what is left must be an unchanged
            // beginning of the full title.
            EXPECT_TRUE(longTitle.startsWith(chip->text().chopped(1)));
            ASSERT_NE(tooltip, nullptr);
            EXPECT_EQ(tooltip->text(), longTitle);
        } else {
            EXPECT_EQ(tooltip, nullptr);
        }
    }
    click(chips[1]);
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped[0]->id, childId);
}

TEST_F(PresentationFlowViewTest, TheTrackerFollowsTheRevealAndForgetsAnotherFlow) {
    const QString propositionId = QStringLiteral("20000000-0000-4000-8000-000000000001");
    const auto flow = chainFlow(propositionId);
    const auto node =
        flowViewNode(childId, protocol::ServerNodeKind::problem, {QStringLiteral("甲")});
    show(teaching(node, 0, flow, 1));
    EXPECT_EQ(view->flowHeading()->text(), QStringLiteral("逻辑脉络（已揭示 1 / 3）"));
    ASSERT_NE(view->canvas(), nullptr);
    EXPECT_EQ(view->canvas()->options().inputs.segments.size(), 1);

    // A mark tapped in the one revealed step.
    auto tracker = view->tracker();
    // The proposition is linked to all three steps, but the scope passed here names only the
    // first, so one occurrence is found and that step becomes the selected one.
    tracker->activateScoped(propositionId, *flow, {flow->segments[0]->id});
    ASSERT_EQ(tracker->occurrences().size(), 1);
    EXPECT_EQ(view->canvas()->options().inputs.selectedSegmentId, flow->segments[0]->id);

    // The next step shows: the highlight takes it in once the frame is done.
    view->setPresentationState(teaching(node, 0, flow, 2));
    // The count is read before and after the events are drained because the wider scope is applied
    // later, not inside setPresentationState(). Without the drain a test would still see the old
    // highlight.
    EXPECT_EQ(tracker->occurrences().size(), 1);
    test_support::drainEvents();
    EXPECT_EQ(tracker->occurrences().size(), 2);
    EXPECT_EQ(view->trackerScope(), (QSet<QUuid>{flow->segments[0]->id, flow->segments[1]->id}));
    EXPECT_EQ(view->canvas()->options().inputs.segments.size(), 2);
    EXPECT_EQ(view->canvas()->options().inputs.edges.size(), 1);

    // Another flow: nothing is tracked any more.
    view->setPresentationState(teaching(node, 0, chainFlow(propositionId), 2));
    // The new flow reuses the proposition id, node and reveal count, so none of those can tell the
    // two flows apart. The tracker must be cleared at once, and the check after the drain shows
    // that no delayed update brings the old highlight back.
    EXPECT_FALSE(tracker->activePropositionId());
    EXPECT_TRUE(view->trackerScope().isEmpty());
    test_support::drainEvents();
    EXPECT_FALSE(tracker->activePropositionId());
}

// The flow is fitted again as steps are revealed, but a highlighted use stays in view.
TEST_F(PresentationFlowViewTest, AHighlightedStepStaysInViewAsTheNextStepsShow) {
    const QString propositionId = QStringLiteral("20000000-0000-4000-8000-000000000003");
    const auto flow = chainFlow(propositionId);
    const auto node =
        flowViewNode(childId, protocol::ServerNodeKind::problem, {QStringLiteral("甲")});
    show(teaching(node, 0, flow, 2));
    view->tracker()->activateScoped(propositionId, *flow,
                                    {flow->segments[0]->id, flow->segments[1]->id});
    test_support::drainEvents();
    // Maps the step's laid-out rectangle through the canvas transform and asks whether the whole
    // card lies on the surface; a card that is partly cut off counts as out of view. A step
    // without a layout gives false.
    auto inView = [&](int step) {
        auto *canvas = view->canvas();
        const auto *placed = canvas->flowLayout().nodeLayouts.find(flow->segments[step]->id);
        if (!placed)
            return false;
        const QRectF shown = canvas->transform().mapRect(QRectF(placed->offset, placed->size));
        return QRectF(canvas->surface()->rect()).contains(shown);
    };
    ASSERT_EQ(view->canvas()->options().inputs.focusSegmentId, flow->segments[0]->id);
    EXPECT_TRUE(inView(0));

    view->setPresentationState(teaching(node, 0, flow, 3));
    // Several rounds let work that is queued during one round run in the next, so the layout and
    // the view position have settled before they are read.
    for (int round = 0; round < 4; ++round)
        test_support::drainEvents();
    ASSERT_EQ(view->canvas()->cards().size(), 3u);
    EXPECT_EQ(view->canvas()->options().inputs.focusSegmentId, flow->segments[0]->id);
    EXPECT_TRUE(inView(0));
    // This guards the test itself: if all three steps fitted, the first would be in view even
    // without following the highlight, and the check above would prove nothing.
    EXPECT_FALSE(inView(2)) << "the flow is too tall to be shown whole";
}

TEST_F(PresentationFlowViewTest, InnerStrokesStayOnTheGraphWhileItZooms) {
    const auto flow = chainFlow(QStringLiteral("20000000-0000-4000-8000-000000000002"));
    const auto node =
        flowViewNode(childId, protocol::ServerNodeKind::problem, {QStringLiteral("甲")});
    show(teaching(node, 0, flow, 3).copyWith({.blackboardMode = BlackboardMode::drawing}));
    auto *layer = view->innerLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->interactive());
    auto *canvas = view->canvas();
    // The point is in the layer's coordinates but is also used below as a point on the canvas
    // surface, so the test relies on the two sharing an origin.
    const QPointF onCard = QRectF(layer->rect()).center();
    drag({at(layer, onCard), at(layer, onCard + QPointF(30, 0)),
          at(layer, onCard + QPointF(60, 10))});
    const auto &strokes = controller.strokesOf(BlackboardLayerKind::inner);
    ASSERT_EQ(strokes.size(), 1);
    const QPointF stored = strokes[0]->points().front();
    // Stored in the graph's own coordinates: where the press was, read back through the canvas.
    EXPECT_NEAR(canvas->toSurface(stored).x(), onCard.x(), 1.5);
    EXPECT_NEAR(canvas->toSurface(stored).y(), onCard.y(), 1.5);

    // Zoomed with the wheel: the canvas moves, the stroke stays where it was on the graph.
    const QTransform before = canvas->transform();
    // Qt counts 120 units for one notch of a common wheel, so 240 is two notches. The event is
    // sent straight to the canvas surface, at the point where the stroke began.
    QWheelEvent wheel(onCard, canvas->surface()->mapToGlobal(onCard), {}, {0, 240}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    layer->setInteractive(false);
    QApplication::sendEvent(canvas->surface(), &wheel);
    test_support::drainEvents();
    ASSERT_NE(canvas->transform(), before);
    // The layer draws through the canvas's own transform, so a zoom changes where the ink appears
    // without rewriting the stored points.
    EXPECT_EQ(*layer->contentTransform(), canvas->transform());
    EXPECT_EQ(strokes[0]->points().front(), stored);
    // Painted where the graph took it: the stroke's far end moved with the zoom, beyond where it
    // was drawn, and the ink is there.
    const QPointF drawnEnd = onCard + QPointF(60, 10);
    const QPointF zoomedEnd = canvas->toSurface(strokes[0]->points().back());
    // The far end was drawn about 61 pixels from the press. It has to move by more than 12, well
    // beyond the small area inkNear() searches, or ink left at the old place could pass for ink at
    // the new one.
    ASSERT_GT(QLineF(drawnEnd, zoomedEnd).length(), 12) << "the zoom moves the far end";
    const QImage painted = test_support::renderWidget(layer);
    // The image has two pixels for each widget pixel, hence the doubling: a centre of (100, 50) is
    // looked up around (200, 100), from 196 to 204 across and 96 to 104 down. Any pixel that is
    // not fully transparent counts as ink, and points off the image are skipped.
    const auto inkNear = [&](QPointF centre) {
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QPoint pixel = (centre * 2).toPoint() + QPoint(dx, dy);
                if (painted.rect().contains(pixel) && qAlpha(painted.pixel(pixel)) > 0)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(inkNear(zoomedEnd));

    // Hidden: the strokes are kept but not drawn.
    view->setPresentationState(
        teaching(node, 0, flow, 3).copyWith({.blackboardMode = BlackboardMode::hidden}));
    // The layer is the one fetched at the start of the test, so it must outlive the state changes:
    // hiding switches it off and does not replace it.
    EXPECT_FALSE(layer->strokesVisible());
    EXPECT_FALSE(layer->interactive());
}

}  // namespace
