// A learner opens a problem's answer flow in the program's own window against the fake server:
// signed in on the login page, the home's switch turned to the learner's side, the card, "普通
// 学习", "核对答案" and "不熟练，查看解析". A flow longer than its box must open at its top, with
// the first step's header in view. Clicks only.

#include "author_window_fixture.h"
#include "features/learning/learning_page.h"
#include "features/learning/viewer_client.h"
#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/views/viewer_answer_flow_view.h"
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "widgets/shared/app_controls.h"

namespace {

using test_support::waitUntil;

// Twelve steps in a chain, each with a two-line conclusion: taller than the flow's box.
std::shared_ptr<protocol::SolutionFlow> twelveStepFlowForTopTest() {
    auto flow = learning_records::answerFlowWithSteps(
        QStringLiteral("p1"), QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f7}")),
        QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000a7}")));
    // The steps the records helper already made count towards the twelve, so only the missing ones
    // are added. The flow must start with at least one step, since last() below needs a non-empty
    // list.
    while (flow->segments.size() < 12) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        // The number is read before the step joins the list: with two steps present, the new one
        // says "第 3 步的结论".
        segment->outputDelta = QStringLiteral("[{\"insert\":\"第 %1 步的结论\\n推理过程\\n\"}]")
                                   .arg(flow->segments.size() + 1);
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        // The edge is made while last() is still the previous step. Appending the segment first
        // would make the edge run from the new step to itself.
        edge->fromSegmentId = flow->segments.last()->id;
        edge->toSegmentId = segment->id;
        edge->edgeType = protocol::SolutionSegmentEdgeType::next;
        flow->segments.append(segment);
        flow->edges.append(edge);
    }
    return flow;
}

class LearnerFlowTopWindowTest : public app_test::AuthorWindowTest {
protected:
    LearnerFlowTopWindowTest()
        : AuthorWindowTest(
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b710")),
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b720"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        app_test::replyLearnerHome(
            server, learning_records::listJson<protocol::LearningSpectrum>(
                        {learning_records::learningCopy(12, 3, QStringLiteral("函数与导数"))}));
        app_test::replyOneProblemNode(server);
    }
};

TEST_F(LearnerFlowTopWindowTest, ALongAnswerFlowOpensWithItsFirstStepsHeaderInView) {
    const auto flow = twelveStepFlowForTopTest();
    // The flow stays in the test's hands after its JSON is made, because the canvas's cards are
    // looked up below by the ids of these same segments.
    server.replyAlways(
        "viewerProblem", "showAnswer",
        {.body = learning_records::recordJson(learning_records::answerReply(2, 8, flow))});
    // A fatal assertion inside a helper leaves only that helper. The wrapper is what stops the
    // test here, before the next step uses a window that never opened.
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    cards::SpectrumCard *card = app_test::singleSpectrumCard(home);
    ASSERT_NE(card, nullptr);
    learning::LearningPage *page = app_test::openLearningFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    app_test::clickAt(page->modeSelection()->buttons().first());
    ASSERT_TRUE(app_test::pressShownButton(page, QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(app_test::pressShownButton(page, QStringLiteral("goodButton")));

    learning::ViewerAnswerFlowView *flowView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The view is looked up afresh on each try and set back to null while the page shows no
        // split, so no pointer from an earlier try is kept.
        flowView = page->contentView() && page->contentView()->showsSplit()
                       ? page->contentView()->answerFlowView()
                       : nullptr;
        return flowView && app_test::placed(flowView);
    }));
    solution_flow::SolutionFlowCanvas *canvas = flowView->canvas();
    // Settled: every card measured, and the view fitted after the last one.
    ASSERT_TRUE(waitUntil([&] { return canvas->logic().nodeSizes().size() == 12; }));
    test_support::drainEvents();

    const solution_flow::FlowNodeCard *first = canvas->cardFor(flow->segments[0]->id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->headerText().left(3), QStringLiteral("第1步"));
    // The card's rectangle is taken through the canvas's transform, so it can be compared with the
    // surface's own rectangle. It covers the whole card, and only its top edge is used.
    const QRectF header = canvas->transform().mapRect(first->rect());
    const QRect box = canvas->surface()->rect();
    EXPECT_GE(header.top(), 0) << "step 1's header is above the box";
    // In a box 600 high, the first card's top must lie from 0 up to, but not including, 150.
    EXPECT_LT(header.top(), box.height() / 4) << "the flow opens at its top";
    const solution_flow::FlowNodeCard *last = canvas->cardFor(flow->segments.last()->id);
    ASSERT_NE(last, nullptr);
    // This proves that the flow really is longer than its box. A flow that fitted whole could meet
    // the two checks on the first step without showing anything about where a long one opens.
    EXPECT_GT(canvas->transform().mapRect(last->rect()).top(), box.height())
        << "the later steps wait below";
}

}  // namespace
