// The learning page on the offscreen platform against the fake server: the section visibility
// rule, the split's extents and the banner as tables; the answer section's controls for each
// case; the road from the mode choice through a section to a problem, its check, its evaluation
// and its answer flow, with every call byte for byte and nothing sent while loading; the review
// grant's buttons; the error dialog's rules; the answer flow's degrees and its tracking.

#include "learning_page_fixture.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/layout.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/solution_flow/reader/proposition_highlight_overlay.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/flow_canvas_points.h"
#include "widgets/shared/app_controls.h"

#include <algorithm>

namespace {

using namespace learning_test;
using learner::LearningPageState;
using protocol::DegradeLevel;
using protocol::LearningMode;

const QUuid flowId = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f2}"));
// Differs from flowId alone, so a test can publish the same problem and the same steps under a new
// flow identity. That isolates the rule that the highlighting belongs to one flow id.
const QUuid otherFlowId = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f3}"));
const QUuid propositionId = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000a1}"));

// ---- Pure rules ---------------------------------------------------------------------------------

TEST(LearningViewRules, SectionContentIsVisibleOnlyWithTextOrAnEmbed) {
    // Each row holds a raw delta and whether the section box should appear. Both a bare list and
    // an object with an "ops" list are accepted, while an object without such a list, a bare
    // string and broken JSON count as empty. The last two rows belong together: entries that are
    // not objects are skipped even when they hold text, but skipping them does not end the scan,
    // so the "x" after a number and a retain still counts.
    const struct {
        const char *text;
        bool visible;
    } rows[] = {
        {"", false},
        {"   ", false},
        {"[]", false},
        {" [] ", false},
        {R"([{"insert":"\n\n"}])", false},
        {R"([{"insert":" \n \t\n"}])", false},
        {R"([{"insert":"讲义\n"}])", true},
        {R"([{"insert":{"image":"https://x/a.png"}},{"insert":"\n"}])", true},
        {R"({"ops":[{"insert":"讲义\n"}]})", true},
        {R"({"ops":[{"insert":"\n"}]})", false},
        {R"({"ops":"讲义"})", false},
        {R"({"insert":"讲义"})", false},
        {"讲义", false},
        {"[{", false},
        {R"("讲义")", false},
        {R"([1, "讲义", null, [{"insert":"x"}], {"insert":"\n"}])", false},
        {R"([1, {"retain":3}, {"insert":"x\n"}])", true},
    };
    // The rows are narrow UTF-8 literals, so they are converted explicitly, and the raw text is
    // streamed to tell which delta failed.
    for (const auto &row : rows)
        EXPECT_EQ(learning::detail::hasVisibleSectionContent(QString::fromUtf8(row.text)),
                  row.visible)
            << row.text;
}

// The height is shared 35 to 65 between the panes, with minimums of 100 and 150. Below 250, the
// sum of those two, the minimums become 40 and 60 percent of the height: 100 gives 40 and 60. At
// exactly 250 both rules agree, since 40 percent is 100 and 60 percent is 150, so there is no jump
// at the border.
TEST(LearningViewRules, TheSplitShrinksItsMinimumsBelow250AndShowsNothingWithoutHeight) {
    // The extents are the plain shares and are not raised to the minimums: at 250 the upper share
    // is 87.5 although its minimum is 100. Code that uses the result has to expect an extent
    // smaller than its minimum.
    const struct {
        double height, upper, upperMinimum, lower, lowerMinimum;
    } rows[] = {
        {100, 35, 40, 65, 60},
        {250, 87.5, 100, 162.5, 150},
        {600, 210, 100, 390, 150},
    };
    for (const auto &row : rows) {
        const auto extents = learning::detail::splitExtents(row.height);
        // The result may be empty, so it is asserted before the arrows below dereference it. The
        // height is streamed because the values alone would not name the row.
        ASSERT_TRUE(extents) << row.height;
        EXPECT_DOUBLE_EQ(extents->upper, row.upper) << row.height;
        EXPECT_DOUBLE_EQ(extents->upperMinimum, row.upperMinimum) << row.height;
        EXPECT_DOUBLE_EQ(extents->lower, row.lower) << row.height;
        EXPECT_DOUBLE_EQ(extents->lowerMinimum, row.lowerMinimum) << row.height;
    }
    // Zero and negative heights give an empty result rather than zero extents, so a caller must
    // test the result before it lays anything out.
    EXPECT_FALSE(learning::detail::splitExtents(0));
    EXPECT_FALSE(learning::detail::splitExtents(-5));
}

// The flow starts as the chain a → b → c. The two extra edges each have one end outside the flow:
// b → missing adds one to what leaves b, and missing → c adds one to what enters c. That takes b
// from one outgoing edge to two and c from one incoming edge to two.
TEST(LearningViewRules, FlowDegreesCountOnlyEdgeEndsThatAreSegments) {
    auto flow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
    const QUuid a = flow->segments[0]->id;
    const QUuid b = flow->segments[1]->id;
    const QUuid c = flow->segments[2]->id;
    const QUuid missing = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000ff}"));
    // One edge dangles at its target and the other at its source, so both directions are tried. An
    // edge with an unknown end is not dropped whole: the end that is a segment still counts.
    for (const auto &[from, to] : {std::pair{b, missing}, std::pair{missing, c}}) {
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = from;
        edge->toSegmentId = to;
        flow->edges.append(edge);
    }
    const learning::FlowDegrees degrees = learning::flowDegrees(*flow);
    // The whole hashes are compared, which checks two things beyond the numbers: a segment without
    // edges has an explicit entry of 0, and the missing id gets no entry at all.
    EXPECT_EQ(degrees.in, (QHash<QUuid, int>{{a, 0}, {b, 1}, {c, 2}}));
    EXPECT_EQ(degrees.out, (QHash<QUuid, int>{{a, 1}, {b, 2}, {c, 0}}));
}

// ---- The answer section's controls --------------------------------------------------------------

class AnswerSectionTest : public LearningPageFixture {
protected:
    // The section's visible controls top to bottom: "name:text", " (off)" when disabled.
    static QStringList controls(const QWidget *section) {
        // The list limits the result to controls a reader can act on or read. A new control in the
        // section stays unnoticed by these tests until its object name is added here.
        static const QStringList names{
            QStringLiteral("checkAnswerButton"), QStringLiteral("showDetailedAnswerButton"),
            QStringLiteral("finalAnswerPanel"),  QStringLiteral("answerMessage"),
            QStringLiteral("easyButton"),        QStringLiteral("goodButton"),
            QStringLiteral("wrongButton"),       QStringLiteral("nextButton"),
        };
        // Visibility is asked relative to the section, so the answer depends on what the section
        // itself hides and not on whether the window around it is on screen.
        QList<QWidget *> found;
        for (QWidget *widget : section->findChildren<QWidget *>())
            if (names.contains(widget->objectName()) && widget->isVisibleTo(section))
                found << widget;
        // findChildren follows the object tree and not the screen, so the order has to be worked
        // out from positions. The controls may sit in different containers, so each origin is
        // mapped to the section first; pos() would be relative to each control's own parent.
        // Controls on one row compare by x.
        std::sort(found.begin(), found.end(), [section](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(section, QPoint());
            const QPoint pb = b->mapTo(section, QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList result;
        for (QWidget *widget : found) {
            QString text;
            // A widget that is neither a button nor a label keeps an empty text. That is why the
            // final answer's panel appears in the expectations as its name with a bare colon.
            if (auto *asButton = qobject_cast<QAbstractButton *>(widget))
                text = asButton->text();
            else if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            // isEnabled() is also false when a parent is disabled, so " (off)" appears whether the
            // control itself or a container around it was switched off.
            result << widget->objectName() + u':' + text +
                          (widget->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return result;
    }
};

// Starts from the standard content of problem p1 and replaces the two values the answer section's
// case depends on: the short answer's delta and whether a detailed answer exists. Each call makes
// its own object, so rows do not share changes.
std::shared_ptr<protocol::ViewerProblemContent> contentWith(const char *finalAnswer,
                                                            bool detailed) {
    auto content = problemContent(QStringLiteral("p1"));
    content->finalAnswerDelta = QString::fromUtf8(finalAnswer);
    content->hasDetailedAnswer = detailed;
    return content;
}

// Builds the section directly, without the page, so the two flags that the page would work out can
// be set freely. The rows cover combinations of content, loading and shown answer, and each one
// lists every named control expected on screen, so an extra control fails as well as a lacking
// one.
TEST_F(AnswerSectionTest, EachCaseShowsItsControls) {
    showWindow();
    const char *text = R"([{"insert":"x = 2\n"}])";
    const char *picture = R"([{"insert":{"image":"https://x/a.png"}},{"insert":"\n"}])";
    const QString check = QStringLiteral("checkAnswerButton:核对答案");
    const QString panel = QStringLiteral("finalAnswerPanel:");
    const QString noContent = QStringLiteral("answerMessage:当前题目暂无可展示的答案内容。");
    const QStringList three{QStringLiteral("easyButton:熟练，继续"),
                            QStringLiteral("goodButton:不熟练，查看解析"),
                            QStringLiteral("wrongButton:不对，查看解析")};
    const QString next = QStringLiteral("nextButton:下一题");
    const QString goodNext = QStringLiteral("nextButton:做对了，继续");
    const QString detailed = QStringLiteral("showDetailedAnswerButton:查看详细解析");

    // "revealed" is not passed to the section: it tells the loop to press the check button first.
    // The three evaluation buttons wait while there is still something to check or a detailed
    // answer to open, so "before the check" lists just the check button although showThreeButtons
    // is set. With showThreeButtons off, one button takes their place: "下一题" when a draft waits,
    // otherwise "做对了，继续". A picture-only answer has no text to check, so it offers the detailed
    // answer at once and never shows the panel.
    const struct {
        const char *name;
        std::shared_ptr<protocol::ViewerProblemContent> content;
        bool loading, showAnswer, revealed, draftAwaitingNext, showThreeButtons;
        QStringList expected;
    } rows[] = {
        {"no content", nullptr, false, false, false, false, true, QStringList{noContent} + three},
        {"no content, loading", nullptr, true, false, false, false, true, {}},
        {"before the check", contentWith(text, true), false, false, false, false, true, {check}},
        {"checked, detailed", contentWith(text, true), false, false, true, false, true,
         QStringList{panel, QStringLiteral("showDetailedAnswerButton:没做对，查看详细解析")} +
             three},
        {"checked, no detailed answer", contentWith(text, false), false, false, true, false, true,
         QStringList{panel, QStringLiteral("answerMessage:该题暂无详细解析。")} + three},
        {"neither answer", contentWith("[]", false), false, false, false, false, true,
         QStringList{noContent} + three},
        {"a waiting draft",
         contentWith(text, true),
         false,
         false,
         false,
         true,
         false,
         {check, next}},
        {"a picture-only answer",
         contentWith(picture, true),
         false,
         false,
         false,
         false,
         true,
         {detailed}},
        {"a picture-only answer, a waiting draft",
         contentWith(picture, true),
         false,
         false,
         false,
         true,
         false,
         {detailed, next}},
        {"answer shown without a usable flow", contentWith(text, true), false, true, false, false,
         true, QStringList{panel, noContent} + three},
        {"answer shown, a review grant",
         contentWith(text, true),
         false,
         true,
         false,
         false,
         false,
         {panel, noContent, goodNext}},
        {"answer shown, picture only",
         contentWith(picture, true),
         false,
         true,
         false,
         false,
         false,
         {noContent, goodNext}},
        {"loading before the check",
         contentWith(text, true),
         true,
         false,
         false,
         false,
         true,
         {check + QStringLiteral(" (off)")}},
    };
    // The waiting draft goes to the section as its own argument and is not put into the state, so
    // the rows test the section's reaction to the flag and not how the page derives it.
    for (const auto &row : rows) {
        const LearningPageState state = onProblem({
            .isShowAnswer = row.showAnswer,
            .isLoading = row.loading,
            .currentProblemContent = row.content,
        });
        // The window becomes the parent, so the section is still cleaned up if an assertion leaves
        // the test early. On the normal way it is deleted at the end of the row, so sections do
        // not pile up in the window.
        auto *section = new learning::detail::AnswerSection(state, row.showThreeButtons,
                                                            row.draftAwaitingNext, window.get());
        // A fixed size gives the layout room to place the controls apart, which controls() needs
        // to sort them by position.
        section->resize(700, 400);
        section->show();
        if (row.revealed) {
            // Before the press the check button must stand alone. Without this step a section that
            // shows the answer from the start would pass the row too.
            ASSERT_EQ(controls(section), QStringList{check}) << row.name;
            auto *checkButton =
                section->findChild<ui::Button *>(QStringLiteral("checkAnswerButton"));
            QTest::mouseClick(checkButton, Qt::LeftButton);
            // The click may leave layout work in the queue. It is run here so that the comparison
            // below sees the final positions and visibility.
            test_support::drainEvents();
            EXPECT_TRUE(section->finalAnswerRevealed());
        }
        EXPECT_EQ(controls(section), row.expected) << row.name;
        delete section;
    }
}

// Whether the answer is revealed is remembered per problem inside the section. The test walks one
// section through loading, missing content and finally another problem, and only the last of these
// may hide the answer again.
TEST_F(AnswerSectionTest, TheCheckedAnswerSurvivesUpdatesAndHidesForAnotherProblem) {
    showWindow();
    const LearningPageState state = onProblem();
    // The section lives on the stack although the window is its parent. It is destroyed when the
    // test body ends, before the window held by the fixture, and so leaves the parent's child list
    // in time and is not deleted twice.
    learning::detail::AnswerSection section(state, true, false, window.get());
    section.show();
    QTest::mouseClick(section.findChild<ui::Button *>(QStringLiteral("checkAnswerButton")),
                      Qt::LeftButton);
    test_support::drainEvents();
    ASSERT_TRUE(section.finalAnswerRevealed());
    // Kept to show that later states update the same buttons. If setState built new ones, the
    // pointer comparison after the next call would fail.
    auto *evaluation = section.evaluationButtons();
    ASSERT_NE(evaluation, nullptr);

    // Loading and back: the same controls, disabled and enabled again.
    section.setState(state.copyWith({.isLoading = true}), true, false);
    // Compared before the pointer is used again: the enabled checks that follow are meaningful
    // only if this is still the object on screen.
    EXPECT_EQ(section.evaluationButtons(), evaluation);
    EXPECT_FALSE(evaluation->three()->buttons().first()->isEnabled());
    section.setState(state, true, false);
    EXPECT_TRUE(evaluation->three()->buttons().first()->isEnabled());
    EXPECT_TRUE(section.finalAnswerRevealed());

    // The content gone while the next one loads keeps the key of the token on screen.
    section.setState(state.copyWith({.isLoading = true, .currentProblemContent = protocol::absent}),
                     true, false);
    EXPECT_TRUE(section.finalAnswerRevealed());
    // Index and content change together, as they do when the page moves on. From p1 to p2 the key
    // is a different one, so the reveal made for p1 must not give away the answer to p2.
    section.setState(
        state.copyWith({.currentProblemIndex = 1,
                        .currentProblemContent = problemContent(QStringLiteral("p2"))}),
        true, false);
    // Read straight after setState and before any event runs: the reset happens inside the call,
    // so the new problem's answer is not on show for even one frame.
    EXPECT_FALSE(section.finalAnswerRevealed());
    test_support::drainEvents();
    EXPECT_EQ(controls(&section), QStringList{QStringLiteral("checkAnswerButton:核对答案")});
}

// ---- The page -----------------------------------------------------------------------------------

class LearningPageTest : public LearningPageFixture {};

TEST_F(LearningPageTest, AMissingCopyShowsAReadableErrorWithTheWayBackAndARetry) {
    // The list holds copy 8 while the route asks for 7. The load itself succeeds and the list is
    // not empty, so the error comes from the lookup and not from a failed request.
    scriptCopies({learningCopy(8, 80)});
    showWindow();
    // Home has to be settled before the learning page is pushed on top of it, because the way back
    // later in the test leads there.
    ASSERT_TRUE(test_support::waitUntil([&] { return home() && home()->settled(); }));
    // Looks the error view up afresh on each call. The page and its shown widget change on the way
    // back and on the retry, so a stored pointer could outlive its widget.
    const auto errorView = [&]() -> app::OnErrorWidget * {
        QWidget *shownNow = page() ? page()->shown() : nullptr;
        return shownNow && shownNow->objectName() == QStringLiteral("learningPageError")
                   ? shownNow->findChild<app::OnErrorWidget *>()
                   : nullptr;
    };
    // What the window shows at the middle of the widget.
    const auto hit = [&](QWidget *widget) {
        // childAt() returns the deepest child at that point, or null if there is none. It
        // therefore tells whether a click there would reach the widget or something lying over it,
        // which visibility alone cannot tell.
        return window->childAt(widget->mapTo(window.get(), widget->rect().center()));
    };
    // Pushed and not replaced, so home stays underneath and the back button has somewhere to go.
    router->push(QStringLiteral("/learning/7"));
    ASSERT_TRUE(test_support::waitUntil([&] { return errorView() != nullptr; }));
    test_support::drainEvents();
    EXPECT_EQ(errorView()->errorText(),
              QStringLiteral("没有找到这份题谱，它可能还在开通中，请稍后重试"));
    for (QLabel *label : page()->findChildren<QLabel *>())
        if (label->isVisibleTo(window.get())) {
            // The message is meant for learners, so the internal type name must not reach any
            // visible label, including those outside the error widget.
            EXPECT_FALSE(label->text().contains(QStringLiteral("LearningSpectrum")))
                << label->text().toStdString();
        }
    EXPECT_NE(page()->shown()->findChild<ui::Header *>(), nullptr);
    auto *back = page()->shown()->findChild<app::FBackButton *>();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(errorView()->retryButton(), nullptr);
    EXPECT_EQ(errorView()->retryButton()->text(), QStringLiteral("重试"));
    // The buttons can exist before they are visible in the window, and the hit checks below would
    // fail during that time.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return back->button()->isVisibleTo(window.get()) &&
               errorView()->retryButton()->isVisibleTo(window.get());
    }));
    // The hit may be the button itself or a child drawn inside it, so both are accepted. A null
    // hit matches neither and fails.
    EXPECT_TRUE(back->isAncestorOf(hit(back->button())) || hit(back->button()) == back->button());
    EXPECT_TRUE(hit(errorView()->retryButton()) == errorView()->retryButton() ||
                errorView()->retryButton()->isAncestorOf(hit(errorView()->retryButton())));

    // The way back leads home.
    QTest::mouseClick(back->button(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return location() == QStringLiteral("/"); }));

    // Opened again, and the copy granted meanwhile: "重试" loads the list again and finds it.
    router->push(QStringLiteral("/learning/7"));
    ASSERT_TRUE(test_support::waitUntil([&] { return errorView() != nullptr; }));
    // Counted after the second opening has shown its error, so the loads of both openings are
    // already included and the check at the end sees just the one made by the retry.
    const int loads = calls("getAccesses");
    // The new list is scripted before the click, because the retry sends its request at once and
    // would otherwise get the old list back.
    scriptCopies({learningCopy(8, 80), learningCopy(7, 70)});
    QTest::mouseClick(errorView()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return page()->modeSelection() && page()->modeSelection()->isVisible(); }));
    EXPECT_EQ(calls("getAccesses"), loads + 1);
}

// One session in which each step leaves the state for the next, so the order matters: section,
// first of two problems, draft, answer flow, second problem, recorded evaluation. A reply is
// scripted before the press that needs it. The request bodies are compared as text, so the order
// of the fields counts too.
TEST_F(LearningPageTest, FromTheModeChoiceThroughASectionToAProblemAndItsAnswerFlow) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    QStringList modes;
    for (learning::detail::ModeButton *mode : page()->modeSelection()->buttons())
        modes << mode->title() + u'|' + mode->explanation() +
                     (mode->isEnabled() ? QString() : QStringLiteral(" (off)"));
    EXPECT_EQ(modes, (QStringList{QStringLiteral("普通学习|从简单题开始，逐步过渡到难题"),
                                  QStringLiteral("复习模式|复习已学过的内容，巩固记忆"),
                                  QStringLiteral("挑战模式|广度优先查漏补缺，快速发现盲区")}));
    QLabel *heading = nullptr;
    // The heading may not be visible in the first frame. The pointer is assigned inside the
    // condition, so it is set to the widget that ended the wait.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return (heading = shown<QLabel>(QStringLiteral("modeHeading"))); }));
    EXPECT_EQ(heading->text(), QStringLiteral("请选择学习方式"));

    // "普通学习": a section without content shows only its button.
    auto section = sectionNode(QStringLiteral("s1"));
    // Blanks and a line break are not visible content by the rule tested at the top, so the
    // lecture box must stay away while the button remains.
    section->contentDelta = QStringLiteral(" \n ");
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.body = recordJson(learningReply(section))});
    ASSERT_TRUE(press(QStringLiteral("startLearningButton")));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return content() && button(QStringLiteral("sectionReadButton")); }));
    EXPECT_EQ(lastBody("getLearningSpectrumTokenized"),
              R"({"learningSpectrumId":7,"method":"getLearningSpectrumTokenized"})");
    // The pressed button went with the mode choice: the focus stays with the page and no
    // keyboard ring lights on the next control.
    const auto ringShown = [] {
        // Checks focus and ring together: the focus may rest on a control as long as no ring is
        // drawn, since the learner has used the mouse so far.
        QWidget *focused = QApplication::focusWidget();
        return focused && ui::showsFocusRing(focused);
    };
    EXPECT_FALSE(ringShown());
    EXPECT_EQ(content()->titleView()->title(), QStringLiteral("节点 s1"));
    EXPECT_EQ(content()->modeLabel()->text(), QStringLiteral("学习"));
    EXPECT_EQ(shown(QStringLiteral("sectionContentBox")), nullptr);
    EXPECT_EQ(content()->banner(), nullptr);
    EXPECT_EQ(button(QStringLiteral("sectionReadButton"))->text(), QStringLiteral("已阅，继续"));

    // "已阅，继续" moves to a problem node with two problems.
    clock.advance(std::chrono::seconds(5));
    server.replyAlways(
        "viewerLearning", "markSectionRead",
        {.body = recordJson(advanceReply(
             protocol::NodeAdvanceJumpType::peer,
             problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")})))});
    ASSERT_TRUE(press(QStringLiteral("sectionReadButton")));
    // Waits for the progress text and for the check button, because the node and its problem's
    // content need not appear in the same frame.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return shown<QLabel>(QStringLiteral("progressIndicator")) &&
               button(QStringLiteral("checkAnswerButton"));
    }));
    EXPECT_EQ(
        lastBody("markSectionRead"),
        R"({"nodeToken":"s1","learningSpectrumId":7,"mode":"learn","traversalMode":"dfs","method":"markSectionRead"})");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("progressIndicator"))->text(),
              QStringLiteral("题目 1 / 2"));
    EXPECT_NE(content()->problemSection()->toggleButton(), nullptr) << "the statement's panel";
    EXPECT_EQ(shown(QStringLiteral("sectionReadButton")), nullptr);

    // "核对答案" asks nothing of the server.
    const qsizetype before = server.requests().size();
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return button(QStringLiteral("goodButton")); }));
    EXPECT_NE(shown(QStringLiteral("finalAnswerPanel")), nullptr);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_FALSE(ringShown());
    // Kept for the rest of the test: the same section must survive the split, a state update and
    // the next problem, since the memory of the check lives in it.
    learning::detail::AnswerSection *answer = content()->answerSection();

    // "不熟练，查看解析" saves a draft; while it runs every control is off and sends nothing.
    server.replyAlways("viewerLearning", "saveNodeEvaluationDraft",
                       {.body = recordJson(draftReply(true)), .held = true});
    auto flow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
    server.replyAlways("viewerProblem", "showAnswer",
                       {.body = recordJson(answerReply(2, 8, flow))});
    ASSERT_TRUE(press(QStringLiteral("goodButton")));
    // Two waits, because the server seeing the request and the page reporting that it loads are
    // separate events, and the buttons are judged by the second one.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("saveNodeEvaluationDraft") == 1; }));
    ASSERT_TRUE(test_support::waitUntil([&] { return pageState().isLoading(); }));
    test_support::drainEvents();
    for (const char *name :
         {"easyButton", "goodButton", "wrongButton", "showDetailedAnswerButton"}) {
        ui::Button *control = button(QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
        QTest::mouseClick(control, Qt::LeftButton);
    }
    test_support::drainEvents();
    // Still the one call from the first press. The answer is not requested yet either: it follows
    // the draft's reply, which is still held. Nothing is recorded, since problem 1 of 2 saves a
    // draft instead.
    EXPECT_EQ(calls("saveNodeEvaluationDraft"), 1);
    EXPECT_EQ(calls("recordUnderstand"), 0);
    EXPECT_EQ(calls("showAnswer"), 0);
    server.releaseHeld();

    // The answer flow: the problem over "逻辑脉络", "下一题" below outside the scrolling.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return content()->showsSplit() && button(QStringLiteral("nextButton")); }));
    // Index 0 of two problems, so isLastProblem is false and the evaluation goes into a draft. On
    // index 1 the same kind of press leads to recordUnderstand further down.
    EXPECT_EQ(
        lastBody("saveNodeEvaluationDraft"),
        R"({"nodeToken":"n1","learningSpectrumId":7,"understandType":"good","problemIndex":0,"isLastProblem":false,"method":"saveNodeEvaluationDraft"})");
    EXPECT_EQ(lastBody("showAnswer"),
              R"({"problemToken":"p1","learningSpectrumId":7,"method":"showAnswer"})");
    EXPECT_EQ(content()->flowHeading()->text(), QStringLiteral("逻辑脉络"));
    EXPECT_EQ(button(QStringLiteral("nextButton"))->text(), QStringLiteral("下一题"));
    // The button must be inside the fixed row and outside the scroll area, so it stays reachable
    // however far the problem's text is scrolled. The scroll area itself now sits in the split's
    // panes.
    EXPECT_TRUE(content()->actionRow()->isAncestorOf(button(QStringLiteral("nextButton"))));
    EXPECT_FALSE(content()->scrollArea()->isAncestorOf(button(QStringLiteral("nextButton"))));
    EXPECT_TRUE(content()->splitArea()->panes()->isAncestorOf(content()->scrollArea()));
    EXPECT_EQ(content()->answerSection(), answer) << "never made again";
    // In the split the section is hidden but not reset. If it were made anew, the learner's check
    // would be lost whenever the layout returned to scrolling.
    EXPECT_TRUE(answer->finalAnswerRevealed());
    EXPECT_FALSE(answer->isVisibleTo(window.get()));

    // A notification keeps the canvas and the answer section.
    solution_flow::SolutionFlowCanvas *canvas = content()->answerFlowView()->canvas();
    // Only the credits differ. A rebuild of the canvas here would throw away the reader's position
    // in the flow, so the pointers must stay equal.
    publish(pageState().copyWith({.credits = 99}));
    EXPECT_EQ(content()->answerFlowView()->canvas(), canvas);
    EXPECT_EQ(content()->answerSection(), answer);

    // "下一题" moves on with nothing but the next problem's content asked; the check is forgotten.
    server.replyAlways("viewerProblem", "getProblemByToken",
                       {.body = recordJson(problemContent(QStringLiteral("p2")))});
    ASSERT_TRUE(press(QStringLiteral("nextButton")));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return !content()->showsSplit() && button(QStringLiteral("checkAnswerButton")); }));
    EXPECT_EQ(lastBody("getProblemByToken"),
              R"({"problemToken":"p2","learningSpectrumId":7,"method":"getProblemByToken"})");
    EXPECT_EQ(calls("recordUnderstand"), 0);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("progressIndicator"))->text(),
              QStringLiteral("题目 2 / 2"));
    // It is the same section object as before, so the check was reset by the change from p1 to p2
    // and not by making a new section.
    EXPECT_FALSE(answer->finalAnswerRevealed());
    EXPECT_EQ(shown(QStringLiteral("finalAnswerPanel")), nullptr);

    // On the last problem the evaluation is recorded with its dwell time.
    clock.advance(std::chrono::seconds(30));
    server.replyAlways("viewerLearning", "recordUnderstand",
                       {.body = recordJson(understandReply(protocol::UnderstandJumpType::peer,
                                                           QStringLiteral("n2")))});
    // The evaluation's reply names just the next node, and the page then fetches it. This reply is
    // a section, so the appearance of its read button at the end proves that the whole chain ran.
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.body = recordJson(learningReply(sectionNode(QStringLiteral("s2"))))});
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(press(QStringLiteral("easyButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("recordUnderstand") == 1; }));
    EXPECT_EQ(
        lastBody("recordUnderstand"),
        R"({"nodeToken":"n1","learningSpectrumId":7,"mode":"learn","traversalMode":"dfs","dwellTimeMs":30000,"understandType":"easy","problemIndex":1,"isLastProblem":true,"method":"recordUnderstand"})");
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return button(QStringLiteral("sectionReadButton")) != nullptr; }));
}

TEST_F(LearningPageTest, TheOtherModesAndTheBannerStartWhatTheySay) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // The mode buttons stay enabled whatever the state.
    publish(pageState().copyWith({.isLoading = true}));
    // The mode buttons ignore the loading flag, unlike the controls of the answer section, which
    // are switched off while a request runs.
    for (learning::detail::ModeButton *mode : page()->modeSelection()->buttons())
        EXPECT_TRUE(mode->isEnabled()) << mode->title().toStdString();

    server.replyAlways("viewerReview", "getReviewStack",
                       {.body = recordJson(reviewStack({QStringLiteral("r1")}))});
    // The node arrives with the level "limited", which does raise the banner in learning mode. Its
    // absence below is thus due to the review mode and not to a harmless level.
    server.replyAlways(
        "viewerLearning", "getNodeByToken",
        {.body = recordJson(learningReply(problemNode(QStringLiteral("r1"), {QStringLiteral("p1")}),
                                          10, DegradeLevel::limited))});
    publish(pageState().copyWith({.isLoading = false}));
    ASSERT_TRUE(press(QStringLiteral("startReviewButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return content() != nullptr; }));
    EXPECT_EQ(lastBody("getReviewStack"), R"({"learningSpectrumId":7,"method":"getReviewStack"})");
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return content()->modeLabel()->text() == QStringLiteral("复习"); }));
    EXPECT_EQ(content()->banner(), nullptr) << "never in review";

    // A fresh state has no current node, and that is what brings the mode choice back.
    publish(LearningPageState(7));
    ASSERT_TRUE(test_support::waitUntil([&] { return page()->modeSelection() != nullptr; }));
    server.replyAlways("viewerLearning", "getChallengeModeBFS",
                       {.body = recordJson(learningReply(sectionNode(QStringLiteral("b1")), 10,
                                                         DegradeLevel::priceUp))});
    ASSERT_TRUE(press(QStringLiteral("startChallengeButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return content() != nullptr; }));
    EXPECT_EQ(lastBody("getChallengeModeBFS"),
              R"({"learningSpectrumId":7,"method":"getChallengeModeBFS"})");
    EXPECT_EQ(content()->modeLabel()->text(), QStringLiteral("挑战"));

    // The banner's "去复习" starts review.
    ASSERT_TRUE(test_support::waitUntil([&] { return content()->banner() != nullptr; }));
    EXPECT_EQ(
        content()->banner()->message()->text(),
        QStringLiteral(
            "系统检测到学习行为异常，部分功能已受限。前往复习模式完成到期任务可恢复学习能力。"));
    // Plain text keeps the label from guessing at rich text, so the message is shown as it is
    // written.
    EXPECT_EQ(content()->banner()->message()->textFormat(), Qt::PlainText);
    // Review was already started once in this test, so the button is judged by the increase and
    // not by the total.
    const int reviews = calls("getReviewStack");
    ASSERT_TRUE(press(QStringLiteral("restrictionButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("getReviewStack") == reviews + 1; }));
}

// Goes through all twelve pairs of two modes and six levels. In learning mode the banner belongs
// to the three middle levels; normal, locked and banned show none, and review shows none at any
// level. Every state is loading, so one pass also covers the disabled button.
TEST_F(LearningPageTest, TheBannerShowsOutsideReviewAtThreeLevels) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    const DegradeLevel levels[] = {DegradeLevel::normal,  DegradeLevel::priceUp,
                                   DegradeLevel::limited, DegradeLevel::depthLimit,
                                   DegradeLevel::locked,  DegradeLevel::banned};
    for (const LearningMode mode : {LearningMode::learn, LearningMode::review}) {
        for (const DegradeLevel level : levels) {
            const bool expected =
                mode == LearningMode::learn &&
                (level == DegradeLevel::priceUp || level == DegradeLevel::limited ||
                 level == DegradeLevel::depthLimit);
            publish(onProblem({.degradeLevel = level, .mode = mode, .isLoading = true}));
            // The content is asked for again after each publish, and the assertion protects the
            // calls on it. The banner pointer may be null, which is the expected result in nine of
            // the twelve cases.
            ASSERT_NE(content(), nullptr);
            const auto *banner = content()->banner();
            EXPECT_EQ(banner != nullptr, expected) << int(mode) << " level " << int(level);
            if (banner) {
                EXPECT_EQ(banner->button()->text(), QStringLiteral("去复习"));
                EXPECT_FALSE(banner->button()->isEnabled()) << "off while loading";
                EXPECT_EQ(banner->width(), content()->width());
            }
        }
    }
}

TEST_F(LearningPageTest, ProblemsWithoutTokensAndFlowsWithoutSegmentsKeepTheScrollingLayout) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Without problem tokens there is no "x / n" to count, so the indicator is left out, while the
    // problem's part of the page is still there.
    publish(LearningPageState(7).copyWith({
        .currentNode = problemNode(QStringLiteral("n2"), {}),
        .isLoading = true,
    }));
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(shown(QStringLiteral("progressIndicator")), nullptr);
    EXPECT_NE(content()->problemSection(), nullptr);

    // The answer counts as shown, but its flow has no segments. The split depends on a flow with
    // steps and not on isShowAnswer alone, so the answer section stays visible and offers the
    // evaluation.
    publish(
        onProblem({.isShowAnswer = true, .currentAnswerFlow = answerFlow(QStringLiteral("p1"))}));
    EXPECT_FALSE(content()->showsSplit());
    EXPECT_TRUE(content()->answerSection()->isVisibleTo(window.get()));
    EXPECT_NE(shown(QStringLiteral("easyButton")), nullptr);

    // The same state with steps in its flow. Having segments is the one thing that turns the
    // scrolling layout into the split and hides the answer section.
    publish(onProblem(
        {.isShowAnswer = true,
         .currentAnswerFlow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId)}));
    EXPECT_TRUE(content()->showsSplit());
    EXPECT_FALSE(content()->answerSection()->isVisibleTo(window.get()));

    // A section's lecture with a picture shows its box.
    auto section = sectionNode(QStringLiteral("s9"));
    // An embed counts as visible content on its own, without any text or closing line break.
    section->contentDelta = QStringLiteral(R"([{"insert":{"image":"https://x/a.png"}}])");
    publish(LearningPageState(7).copyWith({.currentNode = section}));
    EXPECT_FALSE(content()->showsSplit());
    EXPECT_NE(shown(QStringLiteral("sectionContentBox")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("answerSection")), nullptr);
}

// Follows a wrong evaluation in review through its outcomes. A granted flow with steps gives the
// split and "继续复习". A grant without steps gives "做对了，继续", which records a good evaluation on the
// last problem and just moves on when more problems follow.
TEST_F(LearningPageTest, AReviewGrantOffersContinueOrAGoodEvaluation) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // Review, last problem: "不对，查看解析" grants the flow; "继续复习" goes on to the next item.
    server.replyAlways(
        "viewerReview", "getReviewStack",
        {.body = recordJson(reviewStack({QStringLiteral("r1"), QStringLiteral("r2")}))});
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.body = recordJson(learningReply(
                            problemNode(QStringLiteral("r1"), {QStringLiteral("p1")})))});
    ASSERT_TRUE(press(QStringLiteral("startReviewButton")));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    auto granted = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
    // The reply carries both the next item r2 and the granted flow. The page must stay on r1 to
    // show the flow, and it uses r2 only after the learner continues.
    server.replyAlways(
        "viewerReview", "completeReview",
        {.body = recordJson(reviewReply(protocol::ReviewJumpType::nextInStack,
                                        reviewItem(QStringLiteral("r2")), std::nullopt, granted))});
    ASSERT_TRUE(press(QStringLiteral("wrongButton")));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return content()->showsSplit() && button(QStringLiteral("reviewContinueButton")); }));
    EXPECT_EQ(
        lastBody("completeReview"),
        R"({"nodeToken":"r1","learningSpectrumId":7,"understandType":"wrong","problemIndex":0,"isLastProblem":true,"method":"completeReview"})");
    EXPECT_EQ(button(QStringLiteral("reviewContinueButton"))->text(), QStringLiteral("继续复习"));
    EXPECT_EQ(shown(QStringLiteral("easyButton")), nullptr);
    // Replaces the reply for r1 before the press, because continuing fetches r2's node at once.
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.body = recordJson(learningReply(
                            problemNode(QStringLiteral("r2"), {QStringLiteral("q1")})))});
    server.replyAlways("viewerProblem", "getProblemByToken",
                       {.body = recordJson(problemContent(QStringLiteral("q1")))});
    ASSERT_TRUE(press(QStringLiteral("reviewContinueButton")));
    ASSERT_TRUE(test_support::waitUntil([&] {
        // Waits for the whole request: it must name r2, the item from the earlier reply, and keep
        // the review mode.
        return lastBody("getNodeByToken") ==
               R"({"nodeToken":"r2","learningSpectrumId":7,"traversalMode":"dfs","mode":"review","method":"getNodeByToken"})";
    }));
    ASSERT_TRUE(test_support::waitUntil([&] { return !content()->showsSplit(); }));

    // A grant without a usable flow: "做对了，继续" records good on the last problem …
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    // This grant's flow has no segments, so there is nothing to show in a split and the page has
    // to offer the single button instead.
    server.replyAlways("viewerReview", "completeReview",
                       {.body = recordJson(reviewReply(
                            protocol::ReviewJumpType::nextInStack, reviewItem(QStringLiteral("r3")),
                            std::nullopt, answerFlow(QStringLiteral("p1"))))});
    ASSERT_TRUE(press(QStringLiteral("wrongButton")));
    // The button must also be enabled: while the evaluation is still loading it can be on screen
    // and ignore a press.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return button(QStringLiteral("nextButton")) &&
               button(QStringLiteral("nextButton"))->isEnabled();
    }));
    EXPECT_FALSE(content()->showsSplit());
    EXPECT_EQ(button(QStringLiteral("nextButton"))->text(), QStringLiteral("做对了，继续"));
    // The wrong evaluations already called this method, so the count is taken just before the
    // press and exactly one more call is expected, this time with "good".
    const int completes = calls("completeReview");
    server.replyAlways("viewerReview", "completeReview",
                       {.body = recordJson(reviewReply(protocol::ReviewJumpType::nextInStack,
                                                       reviewItem(QStringLiteral("r3"))))});
    ASSERT_TRUE(press(QStringLiteral("nextButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("completeReview") == completes + 1; }));
    EXPECT_EQ(
        lastBody("completeReview"),
        R"({"nodeToken":"r2","learningSpectrumId":7,"understandType":"good","problemIndex":0,"isLastProblem":true,"method":"completeReview"})");

    // … and elsewhere moves to the next problem.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return !pageState().isLoading() &&
               pageState().currentNode()->nodeToken == QStringLiteral("r2") &&
               pageState().currentProblemContent();
    }));
    // The same kind of grant, now on the first of two problems. The button must change the index
    // and leave completeReview uncalled, since the review of a node is completed on its last
    // problem.
    publish(onProblem({.isShowAnswer = true,
                       .mode = LearningMode::review,
                       .reviewWrongGrantFlow = answerFlow(QStringLiteral("p1"))}));
    const int recorded = calls("completeReview");
    server.replyAlways("viewerProblem", "getProblemByToken",
                       {.body = recordJson(problemContent(QStringLiteral("p2")))});
    ASSERT_TRUE(press(QStringLiteral("nextButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return pageState().currentProblemIndex() == 1; }));
    EXPECT_EQ(calls("completeReview"), recorded);
}

// The same request can be reached in two ways: directly when the short answer is just a picture,
// and after the check when it has text. Both buttons share one object name and differ in their
// text.
TEST_F(LearningPageTest, BothDetailedAnswerButtonsAskForTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    auto picture = problemContent(QStringLiteral("p1"));
    picture->finalAnswerDelta =
        QStringLiteral(R"([{"insert":{"image":"https://x/a.png"}},{"insert":"\n"}])");
    server.replyAlways(
        "viewerProblem", "showAnswer",
        {.body = recordJson(
             answerReply(2, 8, answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId)))});
    publish(onProblem({.currentProblemContent = picture}));
    ASSERT_TRUE(press(QStringLiteral("showDetailedAnswerButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return content()->showsSplit(); }));
    EXPECT_EQ(lastBody("showAnswer"),
              R"({"problemToken":"p1","learningSpectrumId":7,"method":"showAnswer"})");

    // After the check: "没做对，查看详细解析".
    publish(onProblem(
        {.currentProblemIndex = 1, .currentProblemContent = problemContent(QStringLiteral("p2"))}));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    // Waits for the text as well as the button, because the name alone would also match the other
    // form, "查看详细解析".
    ASSERT_TRUE(test_support::waitUntil([&] {
        auto *again = button(QStringLiteral("showDetailedAnswerButton"));
        return again && again->text() == QStringLiteral("没做对，查看详细解析");
    }));
    ASSERT_TRUE(press(QStringLiteral("showDetailedAnswerButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("showAnswer") == 2; }));
    EXPECT_EQ(lastBody("showAnswer"),
              R"({"problemToken":"p2","learningSpectrumId":7,"method":"showAnswer"})");
}

// A dialog belongs to the change of the message and not to its presence. The page compares each
// state with the one before it, so repeated updates stay quiet, while clearing the message makes
// the same text count as new again.
TEST_F(LearningPageTest, ANewMessageOpensOneDialogAndAFailedStartOpensOneToo) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    // The mode start fails: "提示" with the reason, the mode choice stays.
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.status = 500, .body = "{}"});
    ASSERT_TRUE(press(QStringLiteral("startLearningButton")));
    ASSERT_TRUE(test_support::waitUntil([&] { return errorDialogs().size() == 1; }));
    EXPECT_FALSE(dialogMessage(errorDialogs().first()).isEmpty());
    EXPECT_NE(page()->modeSelection(), nullptr);
    ASSERT_NO_FATAL_FAILURE(closeDialog(errorDialogs().first()));

    // The same message twice opens one dialog; cleared and set again, a second.
    const QString message = QStringLiteral("<b>网络错误</b>");
    publish(onProblem({.errorMessage = message}));
    ASSERT_TRUE(test_support::waitUntil([&] { return errorDialogs().size() == 1; }));
    EXPECT_EQ(dialogMessage(errorDialogs().first()), message);
    ASSERT_NO_FATAL_FAILURE(closeDialog(errorDialogs().first()));
    // The loading flag changes twice while the message stays the same, so the page is notified
    // without having anything new to report.
    publish(onProblem({.isLoading = true, .errorMessage = message}));
    publish(onProblem({.errorMessage = message}));
    test_support::drainEvents();
    EXPECT_TRUE(errorDialogs().isEmpty());
    publish(onProblem());
    publish(onProblem({.errorMessage = message}));
    ASSERT_TRUE(test_support::waitUntil([&] { return errorDialogs().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(closeDialog(errorDialogs().first()));

    // A message already set when the page opens shows nothing.
    state::Subscription hold = root->listen(learner::learningPageProvider, [](auto *, auto &) {});
    router->go(QStringLiteral("/"));
    ASSERT_TRUE(test_support::waitUntil([&] { return home() != nullptr; }));
    publish(onProblem({.errorMessage = QStringLiteral("早先的错误")}));
    router->go(QStringLiteral("/learning/7"));
    ASSERT_TRUE(test_support::waitUntil([&] { return content() != nullptr; }));
    test_support::drainEvents();
    EXPECT_TRUE(errorDialogs().isEmpty());
    hold.close();
}

// ---- The answer flow ----------------------------------------------------------------------------

TEST_F(LearningPageTest, ATappedMarkHighlightsItsUsesUntilAnotherFlowComes) {
    ASSERT_NO_FATAL_FAILURE(openPage(ui::Brightness::light, {1280, 800}));
    auto flow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
    publish(onProblem({.isShowAnswer = true, .currentAnswerFlow = flow}));
    ASSERT_TRUE(content()->showsSplit());
    learning::ViewerAnswerFlowView *view = content()->answerFlowView();
    solution_flow::SolutionFlowCanvas *canvas = view->canvas();
    const QUuid cited = flow->segments[1]->id;
    std::optional<QPoint> mark;
    // The mark has a position only after its card is laid out, so the lookup is repeated until it
    // returns a point.
    ASSERT_TRUE(test_support::waitUntil([&] {
        mark = test_support::flowEmbedPoint(canvas, cited,
                                            solution_flow::NarrativeField::derivation, 2);
        return mark.has_value();
    }));
    // The second step of the chain has one step before it. The degrees are worked out from the
    // flow and handed to the canvas through its options.
    EXPECT_EQ(canvas->options().inputs.inDegrees.value(cited), 1);
    EXPECT_TRUE(canvas->options().inputs.readOnly);
    EXPECT_FALSE(canvas->options().inputs.wheelZoomEnabled);
    EXPECT_EQ(view->highlightOverlay()->x(), solution_flow::PropositionHighlightOverlay::leftInset);
    // QRect::bottom() is the last row inside the rectangle, y + height − 1, so one is added to get
    // the real lower edge before comparing it with the inset.
    EXPECT_EQ(view->highlightOverlay()->geometry().bottom() + 1,
              view->height() - solution_flow::PropositionHighlightOverlay::bottomInset);

    QTest::mouseClick(canvas->surface(), Qt::LeftButton, {}, *mark);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return view->tracker()->activePropositionId().has_value(); }));
    // The tracker keeps the id as text. It is turned back into a QUuid so that braces or their
    // absence make no difference.
    EXPECT_EQ(QUuid(*view->tracker()->activePropositionId()), propositionId);
    EXPECT_EQ(canvas->options().inputs.focusSegmentId, std::optional<QUuid>(cited));
    EXPECT_EQ(view->canvas(), canvas);

    // The same flow again (a new reply of the same id) keeps the highlighting …
    publish(pageState().copyWith(
        {.currentAnswerFlow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId)}));
    EXPECT_TRUE(view->tracker()->activePropositionId().has_value());
    EXPECT_EQ(content()->answerFlowView(), view);
    // … another one clears it.
    publish(pageState().copyWith({.currentAnswerFlow = answerFlowWithSteps(
                                      QStringLiteral("p1"), otherFlowId, propositionId)}));
    // The tracker and the focused segment must be cleared together; a focus left behind would
    // point into the flow that has just been replaced.
    EXPECT_FALSE(view->tracker()->activePropositionId().has_value());
    EXPECT_EQ(canvas->options().inputs.focusSegmentId, std::nullopt);
}

// A flow taller than its box opens at its top, with the first step's header in view, whether it
// overflows by a little (three steps) or by a lot (twelve).
TEST_F(LearningPageTest, TheAnswerFlowOpensWithTheFirstStepsHeaderInView) {
    // The base flow has three steps, so the row "three" adds none and "twelve" adds nine.
    const struct {
        const char *name;
        int steps;
    } rows[] = {{"twelve", 12}, {"three", 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(openPage(ui::Brightness::light, {1280, 800}));
        auto flow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
        while (flow->segments.size() < row.steps) {
            auto segment = std::make_shared<protocol::SolutionSegment>();
            segment->role = protocol::SolutionSegmentRole::main;
            // The number is the size before the append plus one, so the first added step is step
            // 4.
            segment->outputDelta =
                QStringLiteral("[{\"insert\":\"第 %1 步的结论\\n较长的推理过程\\n\"}]")
                    .arg(flow->segments.size() + 1);
            auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
            // The edge must be built before the segment is appended: last() is still the previous
            // step here, while after the append it would be the new one and the edge would lead
            // from it to itself.
            edge->fromSegmentId = flow->segments.last()->id;
            edge->toSegmentId = segment->id;
            edge->edgeType = protocol::SolutionSegmentEdgeType::next;
            flow->segments.append(segment);
            flow->edges.append(edge);
        }
        publish(onProblem({.isShowAnswer = true, .currentAnswerFlow = flow}));
        ASSERT_TRUE(content()->showsSplit());
        solution_flow::SolutionFlowCanvas *canvas = content()->answerFlowView()->canvas();
        // Settled: every card measured, and the view fitted after the last measure.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return canvas->logic().nodeSizes().size() == flow->segments.size(); }));
        test_support::drainEvents();
        const solution_flow::FlowNodeCard *first = canvas->cardFor(flow->segments[0]->id);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->showsHeader());
        // The card's rectangle is in the canvas's own coordinates. The transform turns it into
        // surface coordinates, where 0 is the top of the box, so panning and zoom are both taken
        // into account.
        const QRectF shown = canvas->transform().mapRect(first->rect());
        const QRect surface = canvas->surface()->rect();
        EXPECT_GE(shown.top(), 0) << "the first step's header is above the box";
        // A band and not an exact offset: with a surface 400 high, the first card may start
        // anywhere from 0 up to just under 100.
        EXPECT_LT(shown.top(), surface.height() / 4) << "the flow opens at its top";
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), surface.width());
        const solution_flow::FlowNodeCard *last = canvas->cardFor(flow->segments.last()->id);
        ASSERT_NE(last, nullptr);
        // Proves that the flow really overflows. If it were shrunk to fit, the checks of the top
        // would pass without showing where a tall flow opens.
        EXPECT_GT(canvas->transform().mapRect(last->rect()).bottom(), surface.height())
            << "the rest goes on below";
    }
}

TEST_F(LearningPageTest, AMarkInTheDarkFlowIsDrawnInTheWindowsTheme) {
    // The cards lay their texts out outside any window: the mark once took the default light
    // theme and drew dark ink on the dark card.
    ASSERT_NO_FATAL_FAILURE(openPage(ui::Brightness::dark, {1280, 800}));
    auto flow = answerFlowWithSteps(QStringLiteral("p1"), flowId, propositionId);
    publish(onProblem({.isShowAnswer = true, .currentAnswerFlow = flow}));
    solution_flow::SolutionFlowCanvas *canvas = content()->answerFlowView()->canvas();
    std::optional<QPoint> mark;
    ASSERT_TRUE(test_support::waitUntil([&] {
        mark = test_support::flowEmbedPoint(canvas, flow->segments[1]->id,
                                            solution_flow::NarrativeField::derivation, 2);
        return mark.has_value();
    }));
    test_support::drainEvents();
    // The image is in device pixels while the mark is in logical ones, so each position is
    // multiplied by the ratio before it is read.
    const QImage shot = canvas->surface()->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    int bright = 0;
    // Looks at 41 × 13 = 533 points around the mark. The bounds check comes first because a mark
    // near the edge would give points outside the image.
    for (int dx = -20; dx <= 20; ++dx)
        for (int dy = -6; dy <= 6; ++dy) {
            const QPoint at = (QPointF(*mark + QPoint(dx, dy)) * ratio).toPoint();
            if (shot.rect().contains(at) && shot.pixelColor(at).lightness() > 160)
                ++bright;
        }
    // On a dark card, dark ink leaves hardly any point above a lightness of 160 out of 255. A
    // small count is enough because the strokes of the text cover little of the area.
    EXPECT_GT(bright, 10) << "light ink inside the mark";
}

}  // namespace
