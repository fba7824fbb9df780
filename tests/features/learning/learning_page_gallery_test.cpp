// The learning page's gallery, light and dark, at 1280 × 800 and at a short 800 × 240: the mode
// choice, a section with and without its lecture, a problem before and after the check, the
// answer section's six cases with the three forms of the evaluation buttons, "继续复习", the
// restriction banner, the split with its answer flow and a highlighted proposition, and the error
// dialog.

#include "learning_page_fixture.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/solution_flow_canvas.h"

namespace {

using namespace learning_test;
using learner::LearningPageState;

struct Shot {
    ui::Brightness brightness;
    QSize size;
};

class LearningPageGallery : public LearningPageFixture, public ::testing::WithParamInterface<Shot> {
protected:
    void settle() {
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
    }
    void render(const QString &name) {
        settle();
        const QSize size = GetParam().size;
        renderGallery(
            QStringLiteral("learning-page-%1-%2x%3").arg(name).arg(size.width()).arg(size.height()),
            GetParam().brightness);
    }
    void show(const LearningPageState &state, const QString &name) {
        publish(state);
        ASSERT_NE(content(), nullptr) << name.toStdString();
        render(name);
    }
    static std::shared_ptr<protocol::ViewerProblemContent> contentWith(const QString &finalAnswer,
                                                                       bool detailed) {
        auto made = problemContent(QStringLiteral("p1"));
        made->contentDelta =
            QStringLiteral(R"([{"insert":"已知函数 f(x) = x² − 4x + 3，求 f(x) 的单调区间。\n"}])");
        made->finalAnswerDelta = finalAnswer;
        made->hasDetailedAnswer = detailed;
        return made;
    }
};

const QString textAnswer =
    QStringLiteral(R"([{"insert":"在 (−∞, 2) 上单调递减，在 (2, +∞) 上单调递增\n"}])");
const QString pictureAnswer =
    QStringLiteral(R"([{"insert":{"image":"https://example.invalid/a.png"}},{"insert":"\n"}])");

TEST_P(LearningPageGallery, TheErrorView) {
    scriptCopies({});
    showWindow(GetParam().brightness, GetParam().size);
    router->go(QStringLiteral("/learning/7"));
    ASSERT_TRUE(test_support::waitUntil([&] {
        return page() && page()->shown() &&
               page()->shown()->objectName() == QStringLiteral("learningPageError");
    }));
    render(QStringLiteral("error-view"));
}

TEST_P(LearningPageGallery, ThePagesParts) {
    ASSERT_NO_FATAL_FAILURE(openPage(GetParam().brightness, GetParam().size));
    render(QStringLiteral("modes"));

    auto section = sectionNode(QStringLiteral("s1"));
    section->title = QStringLiteral("函数的单调性");
    section->contentDelta = QStringLiteral("[]");
    show(LearningPageState(7).copyWith({.currentNode = section}), QStringLiteral("section-empty"));
    auto lecture = sectionNode(QStringLiteral("s2"));
    lecture->title = QStringLiteral("函数的单调性");
    lecture->contentDelta = QStringLiteral(
        R"([{"insert":"单调性","attributes":{"bold":true}},{"insert":"描述函数值随自变量增大而变化的趋势。\n若对区间内任意 x₁ < x₂ 都有 f(x₁) < f(x₂)，则 f(x) 在该区间上单调递增。\n"}])");
    show(LearningPageState(7).copyWith({.currentNode = lecture}),
         QStringLiteral("section-lecture"));

    auto node = problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")});
    node->title = QStringLiteral("二次函数的单调区间");
    const LearningPageState problem = LearningPageState(7).copyWith(
        {.currentNode = node, .currentProblemContent = contentWith(textAnswer, true)});

    // Case 6, then case 5 after the check (the three buttons).
    show(problem, QStringLiteral("problem-before-check"));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    render(QStringLiteral("problem-checked-three-buttons"));
    // Case 5 without a detailed answer: another problem key, checked again.
    publish(problem.copyWith({.currentProblemIndex = 1, .currentProblemContent = [] {
                                  auto made = contentWith(textAnswer, false);
                                  made->problemToken = QStringLiteral("p2");
                                  return made;
                              }()}));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    render(QStringLiteral("case5-no-detailed"));
    // Case 1: the content failed to load.
    show(problem.copyWith({.currentProblemContent = protocol::absent}),
         QStringLiteral("case1-no-content"));
    // Case 2: an answer shown without a usable flow.
    show(problem.copyWith(
             {.isShowAnswer = true, .currentAnswerFlow = answerFlow(QStringLiteral("p1"))}),
         QStringLiteral("case2-shown-without-flow"));
    // Case 3 with a waiting draft: "查看详细解析" and "下一题".
    show(problem.copyWith({.currentProblemContent = contentWith(pictureAnswer, true),
                           .hasPendingCurrentProblemDraft = true}),
         QStringLiteral("case3-detailed-next"));
    // Case 4: neither answer.
    show(problem.copyWith({.currentProblemContent = contentWith(QStringLiteral("[]"), false)}),
         QStringLiteral("case4-neither"));
    // "做对了，继续" after a review grant without a usable flow.
    show(problem.copyWith({.isShowAnswer = true,
                           .mode = protocol::LearningMode::review,
                           .reviewWrongGrantFlow = answerFlow(QStringLiteral("p1"))}),
         QStringLiteral("single-good-continue"));

    // The banner.
    show(problem.copyWith({.degradeLevel = protocol::DegradeLevel::limited}),
         QStringLiteral("banner"));

    // The split with a highlighted proposition, "下一题" below.
    const QUuid propositionId(QStringLiteral("{00000000-0000-4000-8000-0000000000a1}"));
    auto flow = answerFlowWithSteps(QStringLiteral("p1"),
                                    QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f2}")),
                                    propositionId);
    publish(problem.copyWith(
        {.isShowAnswer = true, .currentAnswerFlow = flow, .hasPendingCurrentProblemDraft = true}));
    ASSERT_TRUE(content()->showsSplit());
    // As it opens: the first step at the top of its box.
    const solution_flow::SolutionFlowCanvas *canvas = content()->answerFlowView()->canvas();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return canvas->logic().nodeSizes().size() == flow->segments.size(); }));
    render(QStringLiteral("split-opened"));
    content()->answerFlowView()->tracker()->activate(propositionId.toString(QUuid::WithoutBraces),
                                                     *content()->answerFlowView()->collapsedFlow());
    render(QStringLiteral("split-highlighted"));

    // "继续复习" under a granted flow.
    show(problem.copyWith({.isShowAnswer = true,
                           .mode = protocol::LearningMode::review,
                           .currentAnswerFlow = flow,
                           .reviewWrongGrantFlow = flow}),
         QStringLiteral("review-continue"));

    // The error dialog.
    publish(problem.copyWith({.errorMessage = QStringLiteral("网络连接失败，请稍后重试")}));
    ASSERT_TRUE(test_support::waitUntil([&] { return !errorDialogs().isEmpty(); }));
    render(QStringLiteral("error-dialog"));
    ASSERT_NO_FATAL_FAILURE(closeDialog(errorDialogs().first()));
}

INSTANTIATE_TEST_SUITE_P(Shots, LearningPageGallery,
                         ::testing::Values(Shot{ui::Brightness::light, {1280, 800}},
                                           Shot{ui::Brightness::dark, {1280, 800}},
                                           Shot{ui::Brightness::light, {800, 240}},
                                           Shot{ui::Brightness::dark, {800, 240}}),
                         [](const auto &row) {
                             return modeName(row.param.brightness).toStdString() + "_" +
                                    std::to_string(row.param.size.width()) + "x" +
                                    std::to_string(row.param.size.height());
                         });

}  // namespace
