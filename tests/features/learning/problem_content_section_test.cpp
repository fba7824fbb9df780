// The learning page's content parts on the offscreen platform against the fake server: a node
// chip's press drills down through the real notifier (the request byte for byte), the problem's
// statement folds and unfolds and folds again for another problem only; and the gallery of the
// statement's three states, light and dark.

#include "features/learning/problem_content_section.h"
#include "features/learning/widget_learning_view_context.h"
#include "learning_fixture.h"
#include "lib/rich_text/editor/editor.h"
#include "services/config/route_providers.h"
#include "services/learner/learning_page_notifier.h"
#include "shared/node_content/viewer/quill_content_view.h"

#include <QAbstractButton>

namespace {

using namespace learning_test;
using learning::detail::ProblemContentSection;

// Takes labels at any depth below `root`, but leaves out hidden ones, so a `contains` check cannot
// be met by text the user does not see. isVisibleTo(window) looks at the chain up to the window
// and not at whether the window itself is shown.
QStringList sectionLabelTexts(const QWidget *root) {
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root->window()))
            texts << label->text();
    return texts;
}

class ProblemContentSectionTest : public LearningFixture {
protected:
    // The holds close in the reverse of the order they were opened, and before the fixture's own
    // teardown, because they subscribe to providers of the fixture's `root`. In tests that never
    // call openLearningAt they are still default-constructed here.
    void TearDown() override {
        pageHold.close();
        routeHold.close();
        LearningFixture::TearDown();
    }

    // The learning page's route with its notifier alive, started at `node`.
    void openLearningAt(std::shared_ptr<protocol::ViewerNodeView> node) {
        // Access id 7 ties this helper together: the copy here, the value set on the route
        // provider, the path /learning/7, and the "learningSpectrumId":7 expected in the
        // drill-down request.
        scriptCopies({learningCopy(7, 70)});
        server.replyAlways("viewerProblem", "getProblemByToken",
                           {.body = recordJson(problemContent(QStringLiteral("p1")))});
        // The callback is empty because the subscription itself is what is wanted. It sits in a
        // field, since a local would end with this method while the test still needs the provider.
        routeHold = root->listen(app::routeLearningAccessIdProvider, [](auto *, auto &) {});
        root->notifier(app::routeLearningAccessIdProvider).set(7);
        pageHold = root->listen(learner::learningPageProvider, [](auto *, auto &) {});
        showWindow();
        router->go(QStringLiteral("/learning/7"));
        ASSERT_TRUE(test_support::waitUntil([&] {
            return topPage() && topPage()->objectName() == QStringLiteral("learningPage");
        }));
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return root->read(learner::learningPageProvider).hasData(); }));
        // Scripted ahead of startLearning so that the reply is ready when it is asked for. `node`
        // is moved from here and must not be used below.
        server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                           {.body = recordJson(learningReply(std::move(node)))});
        auto context = std::make_shared<learning::WidgetLearningViewContext>(topPage());
        test_support::awaitTask(
            root->notifier(learner::learningPageProvider).startLearning(context));
    }
    // Dereferences the provider's value, so it may be called only once there is data, which
    // openLearningAt waits for. The reference belongs to the present state; the tests call this
    // anew for each check instead of keeping it over a change.
    const learner::LearningPageState &pageState() {
        return *root->read(learner::learningPageProvider).value();
    }
    // The section alone in a themed window.
    ProblemContentSection *showSection(learner::ProblemContentPtr content, bool isLoading,
                                       ui::Brightness brightness = ui::Brightness::light) {
        showWindow(brightness, {480, 300});
        router->go(QStringLiteral("/learning/7"));
        // EXPECT and not ASSERT: the fatal macros return without a value, which a method returning
        // a pointer cannot do.
        EXPECT_TRUE(test_support::waitUntil([&] {
            return topPage() && topPage()->objectName() == QStringLiteral("learningPage");
        }));
        // Created without a parent; addWidget hands it to the page that has the layout, which then
        // owns it. The tests use the pointer but never delete it.
        auto *section = new ProblemContentSection(std::move(content), isLoading);
        auto *column = new QVBoxLayout(topPage());
        column->addWidget(section);
        // The stretch takes the spare height, so the section keeps to the top at its own height.
        column->addStretch(1);
        test_support::drainEvents();
        return section;
    }

    state::Subscription routeHold;
    state::Subscription pageHold;
};

TEST_F(ProblemContentSectionTest, AChipPressDrillsDownIntoItsNodeOnTheRealNotifier) {
    openLearningAt(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}));
    ASSERT_EQ(pageState().currentNode()->nodeToken, QStringLiteral("n1"));
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.body = recordJson(learningReply(sectionNode(QStringLiteral("c1"))))});
    // The embed is JSON nested three deep: the delta's "custom" value is a string holding an
    // object, whose "nodes" value is again a string holding the token and title. Hence the doubled
    // escapes. It reads as the text "见 ", a chip for node c1 titled "子节点", and a line end.
    auto *content = new node_content::QuillContentView(
        QStringLiteral(R"([{"insert":"见 "},{"insert":{"custom":"{\"nodes\":\"{\\\"token\\\":)"
                       R"(\\\"c1\\\",\\\"title\\\":\\\"子节点\\\"}\"}"}},{"insert":"\n"}])"),
        learning::drillDownNodeTapHandler());
    (new QVBoxLayout(topPage()))->addWidget(content);
    test_support::drainEvents();
    const auto chips = content->findChildren<node_content::detail::ViewerNodeChip *>();
    ASSERT_EQ(chips.size(), 1);
    ASSERT_TRUE(chips.front()->button()->isEnabled());
    EXPECT_TRUE(chips.front()->isVisible());
    // Showing the chip asks the server for nothing, so the request found below comes from the
    // press.
    EXPECT_EQ(calls("getNodeByToken"), 0);
    QTest::mouseClick(chips.front()->button(), Qt::LeftButton);
    // The click only starts the request, so the state is polled. The null test keeps the poll from
    // following an absent node.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return pageState().currentNode() &&
               pageState().currentNode()->nodeToken == QStringLiteral("c1");
    }));
    // Comparing the whole list checks two things at once: that one request went out, and its exact
    // bytes, field order included.
    EXPECT_EQ(
        bodies("getNodeByToken"),
        QList<QByteArray>{
            R"({"nodeToken":"c1","learningSpectrumId":7,"traversalMode":"dfs","mode":"learn","method":"getNodeByToken"})"});
    // The node drilled into goes on top of the one it was reached from, which stays below it.
    EXPECT_EQ(pageState().learningStack(), (QList<QString>{"n1", "c1"}));
}

TEST_F(ProblemContentSectionTest, TheStatementStartsFoldedAndFoldsAgainOnlyForAnotherProblem) {
    auto first = problemContent(QStringLiteral("p1"));
    ProblemContentSection *section = showSection(first, false);
    EXPECT_TRUE(section->isVisible());
    ASSERT_NE(section->toggleButton(), nullptr);
    EXPECT_FALSE(section->expanded());
    EXPECT_EQ(section->toggleButton()->text(), QStringLiteral("展开题干"));
    // While folded there is no statement view at all, rather than a hidden one; callers must check
    // for null.
    EXPECT_EQ(section->statementView(), nullptr);
    EXPECT_TRUE(sectionLabelTexts(section).contains(QStringLiteral("题目内容")));

    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(section->expanded());
    EXPECT_EQ(section->toggleButton()->text(), QStringLiteral("收起题干"));
    ASSERT_NE(section->statementView(), nullptr);
    ASSERT_NE(section->statementView()->editor(), nullptr);
    EXPECT_EQ(section->statementView()->editor()->textEdit()->toPlainText(),
              QStringLiteral("题目"));

    // `expandedAfter` is the fold expected after setContent, given that the loop unfolds the
    // section beforehand whenever it has a button.
    struct Step {
        const char *name;
        learner::ProblemContentPtr content;
        bool isLoading;
        bool expandedAfter;
    };
    // Same token p1, but another record with another text: the fold must follow the token, not the
    // pointer or the content.
    auto again = problemContent(QStringLiteral("p1"));
    again->contentDelta = QStringLiteral(R"([{"insert":"题目（更新）\n"}])");
    // The order matters, as the steps share one section and each is judged against the content
    // left by the one before. The last step passes p1 again, yet it comes after no problem at all,
    // so it starts folded.
    const std::vector<Step> steps = {
        {"the same record again", first, false, true},
        {"an equal token in a new record", again, true, true},
        {"another problem", problemContent(QStringLiteral("p2")), false, false},
        {"no problem while loading", nullptr, true, false},
        {"the earlier problem back", first, false, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Unfolded before each step, so that a fold shows.
        if (section->toggleButton() && !section->expanded())
            QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
        section->setContent(step.content, step.isLoading);
        test_support::drainEvents();
        EXPECT_EQ(section->expanded(), step.expandedAfter);
        if (step.content) {
            ASSERT_NE(section->toggleButton(), nullptr);
            EXPECT_EQ(section->toggleButton()->text(),
                      step.expandedAfter ? QStringLiteral("收起题干") : QStringLiteral("展开题干"));
            EXPECT_EQ(section->statementView() != nullptr, step.expandedAfter);
        } else {
            EXPECT_EQ(section->toggleButton(), nullptr);
        }
    }
}

TEST_F(ProblemContentSectionTest, WithoutAProblemASpinnerWhileLoadingElseTheFailure) {
    // Null content alone does not tell waiting from failing; the loading flag decides which of the
    // two is shown.
    ProblemContentSection *section = showSection(nullptr, true);
    EXPECT_NE(section->findChild<ui::CircularProgress *>(), nullptr);
    EXPECT_FALSE(sectionLabelTexts(section).contains(QStringLiteral("题目内容加载失败")));
    section->setContent(nullptr, false);
    test_support::drainEvents();
    EXPECT_EQ(section->findChild<ui::CircularProgress *>(), nullptr);
    EXPECT_TRUE(sectionLabelTexts(section).contains(QStringLiteral("题目内容加载失败")));
    EXPECT_EQ(section->toggleButton(), nullptr);
}

class ProblemContentSectionGallery : public ProblemContentSectionTest,
                                     public ::testing::WithParamInterface<ui::Brightness> {};

TEST_P(ProblemContentSectionGallery, TheStatementsThreeStates) {
    auto content = problemContent(QStringLiteral("p1"));
    content->contentDelta = QStringLiteral(
        R"([{"insert":"已知二次函数 y=x²-4x+3，求它的最小值与取得最小值时 x 的值。\n"}])");
    // One section walks through the pictures in turn, starting without content, so each picture
    // also depends on setContent clearing what the state before it showed.
    ProblemContentSection *section = showSection(nullptr, true, GetParam());
    test_support::finishAnimations(window.get());
    renderGallery(QStringLiteral("problem_content-loading"), GetParam());
    section->setContent(nullptr, false);
    test_support::drainEvents();
    renderGallery(QStringLiteral("problem_content-failed"), GetParam());
    section->setContent(content, false);
    test_support::drainEvents();
    renderGallery(QStringLiteral("problem_content-folded"), GetParam());
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    test_support::drainEvents();
    // A focused text edit may draw a blinking caret, which would make the picture depend on the
    // moment it was taken.
    section->statementView()->editor()->textEdit()->clearFocus();
    renderGallery(QStringLiteral("problem_content-unfolded"), GetParam());
}

// The lambda's result becomes the suffix of the test's name. GoogleTest requires these to be
// unique and made of ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, ProblemContentSectionGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
