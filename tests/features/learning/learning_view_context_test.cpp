// The learning operations' widget context on the offscreen platform: mounted while its page is
// in the stack, dialogs through the application's dialog with the pressed button's index, toasts
// in the window's toast area; and, in the gallery, the dialogs and toasts the learning
// operations show, driven through the notifier against the fake server.

#include "features/learning/widget_learning_view_context.h"
#include "learning_fixture.h"
#include "services/config/route_providers.h"
#include "services/learner/learning_page_notifier.h"

namespace {

using namespace learning_test;
using learner::LearningButtonStyle;
using learner::LearningDialog;

// Shared base for these tests. The context is built on the page on top of the stack, so a test
// calls `openLearningPage` before it touches `context`; the dialog helpers look only at overlays
// of the test's own window.
class LearningViewContextTest : public LearningFixture {
protected:
    void openLearningPage(ui::Brightness brightness = ui::Brightness::light) {
        showWindow(brightness);
        router->go(QStringLiteral("/learning/7"));
        // Navigation finishes in the event loop, and until then there may be no top page or a
        // different one. The context must be bound to the learning page itself, because its
        // `mounted` answer follows that widget. A failed assertion leaves only this helper, with
        // `context` not yet set.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return topPage() && topPage()->objectName() == QStringLiteral("learningPage");
        }));
        context = std::make_shared<learning::WidgetLearningViewContext>(topPage());
    }
    // Finds the dialog by the object name the context gives it, so other overlays in the window
    // are passed over. Null means that no such dialog is open, which the waits below rely on.
    ui::Dialog *openDialog() const {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (overlay->objectName() ==
                QLatin1String(learning::WidgetLearningViewContext::dialogName))
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    // Texts come in button order, so a position in this list is also the index that `showDialog`
    // reports for that button.
    static QStringList actionTexts(ui::Dialog *dialog) {
        QStringList texts;
        for (ui::Button *button : dialog->actions())
            texts << button->text();
        return texts;
    }
    // Shows the dialog and runs `answer` once it is open; gives what showDialog gave.
    std::optional<int> answerDialog(LearningDialog dialog,
                                    const std::function<void(ui::Dialog *)> &answer) {
        // The outer optional says whether `showDialog` has finished, the inner one which button
        // was pressed. A press on the second button gives an outer value holding 1; a dismissal
        // gives an outer value holding nullopt, which still counts as finished.
        std::optional<std::optional<int>> result;
        QCoro::connect(context->showDialog(std::move(dialog)), window.get(),
                       [&](std::optional<int> chosen) { result = chosen; });
        // Waiting for either outcome matters because `showDialog` can finish without opening
        // anything. In that case `answer` is not run and the result is passed on as it is.
        EXPECT_TRUE(test_support::waitUntil([&] { return openDialog() != nullptr || result; }));
        if (ui::Dialog *shown = openDialog()) {
            test_support::finishAnimations(window.get());
            answer(shown);
        }
        EXPECT_TRUE(test_support::waitUntil([&] { return result.has_value(); }));
        // A dismissal and a missing result both come out as nullopt here; the expectation above is
        // what tells them apart by failing for the second.
        return result ? *result : std::nullopt;
    }

    std::shared_ptr<learning::WidgetLearningViewContext> context;
};

// Button order fixes the expected answers: the first button is 0 and the second is 1. The closing
// `true` lets a press outside the card dismiss the dialog.
const LearningDialog creditsDialog{QStringLiteral("积分不足"),
                                   QStringLiteral("您的学习积分已不足以执行此操作。"),
                                   {{QStringLiteral("我知道了"), LearningButtonStyle::outline},
                                    {QStringLiteral("去复习"), LearningButtonStyle::primary}},
                                   true};

TEST_F(LearningViewContextTest, DialogsGiveThePressedButtonAndCloseOutsideOnlyWhenAllowed) {
    openLearningPage();
    EXPECT_TRUE(context->mounted());

    std::optional<int> chosen = answerDialog(creditsDialog, [](ui::Dialog *dialog) {
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("积分不足"));
        auto *message = qobject_cast<QLabel *>(dialog->body());
        // This leaves only the lambda, so on failure the click below does not happen and the wait
        // in `answerDialog` reports a missing result as well.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), QStringLiteral("您的学习积分已不足以执行此操作。"));
        // Plain text keeps any markup in a message from being interpreted; it would be shown
        // literally.
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_EQ(actionTexts(dialog),
                  (QStringList{QStringLiteral("我知道了"), QStringLiteral("去复习")}));
        QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
    });
    EXPECT_EQ(chosen, 1);
    chosen = answerDialog(creditsDialog, [](ui::Dialog *dialog) {
        QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
    });
    EXPECT_EQ(chosen, 0);

    // A press on the shade outside the card.
    const auto pressOutside = [](ui::Dialog *dialog) {
        // The point is in the dialog widget's own coordinates. That widget takes in the shade
        // around the card, so a spot 4 pixels from its top left corner misses the card.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    };
    chosen = answerDialog(creditsDialog, pressOutside);
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(openDialog(), nullptr);

    LearningDialog fixed{QStringLiteral("学习完成"),
                         QStringLiteral("恭喜！您已学习完所有内容。"),
                         {{QStringLiteral("确定"), LearningButtonStyle::primary}},
                         false};
    chosen = answerDialog(fixed, [&](ui::Dialog *dialog) {
        pressOutside(dialog);
        // Lets a close caused by the press take effect before the check, which would otherwise
        // pass merely by looking too early.
        test_support::drainEvents();
        EXPECT_EQ(openDialog(), dialog) << "a press outside does not close it";
        // The dialog is still open, so a button has to end it; `answerDialog` goes on waiting
        // until `showDialog` has its result.
        QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
    });
    EXPECT_EQ(chosen, 0);
}

TEST_F(LearningViewContextTest, NothingShowsOnceThePageLeftTheStackOrTheWidgetWent) {
    openLearningPage();
    context->showToast(QStringLiteral("重置成功"), QStringLiteral("挑战模式进度已重置"));
    test_support::drainEvents();
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("重置成功")});

    // The context outlives the page's place in the stack here, as it does when an operation is
    // still running while the user navigates away.
    router->go(QStringLiteral("/"));
    ASSERT_TRUE(test_support::waitUntil([&] { return home() != nullptr; }));
    EXPECT_FALSE(context->mounted());
    context->showToast(QStringLiteral("重置失败"), QStringLiteral("x"));
    std::optional<std::optional<int>> result;
    QCoro::connect(context->showDialog(creditsDialog), window.get(),
                   [&](std::optional<int> chosen) { result = chosen; });
    // Draining events without pressing anything is enough, because an unmounted context must
    // answer by itself. An operation waiting on a dialog that can't appear would otherwise hang.
    test_support::drainEvents();
    ASSERT_TRUE(result) << "answered at once";
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(toasts().contains(QStringLiteral("重置失败")));

    // A child of the window that was never put in a page stack: such a widget counts as mounted
    // for as long as it exists.
    auto *gone = new QWidget(window.get());
    learning::WidgetLearningViewContext orphan(gone);
    EXPECT_TRUE(orphan.mounted()) << "outside any page stack";
    // The context does not own its widget and must notice the deletion, giving false from
    // `mounted` afterwards.
    delete gone;
    EXPECT_FALSE(orphan.mounted());
}

// ---- Gallery ------------------------------------------------------------------------------------

class LearningDialogGallery : public LearningViewContextTest,
                              public ::testing::WithParamInterface<ui::Brightness> {
protected:
    void SetUp() override {
        LearningViewContextTest::SetUp();
        // The replies are scripted before the page opens, since opening it starts the loading that
        // the wait at the end of this method depends on.
        scriptCopies({learningCopy(7, 70)});
        server.replyAlways("viewerProblem", "getProblemByToken",
                           {.body = recordJson(problemContent(QStringLiteral("p1")))});
        // The callbacks do nothing; what counts is holding the subscriptions in members, so that
        // both providers stay listened to until `TearDown`.
        routeHold = root->listen(app::routeLearningAccessIdProvider, [](auto *, auto &) {});
        // The id matches the scripted copy 7 and the route `/learning/7`, and is set before the
        // page provider is first listened to.
        root->notifier(app::routeLearningAccessIdProvider).set(7);
        pageHold = root->listen(learner::learningPageProvider, [](auto *, auto &) {});
        openLearningPage(GetParam());
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return root->read(learner::learningPageProvider).hasData(); }));
    }
    void TearDown() override {
        // Closed in the reverse order of opening, and before the base class tears down what they
        // were opened on.
        pageHold.close();
        routeHold.close();
        LearningViewContextTest::TearDown();
    }

    learner::LearningPageNotifier &page() { return root->notifier(learner::learningPageProvider); }
    // Scripts the start reply and runs the start to its end, so the next operation begins from the
    // given node and degrade level.
    void startAt(std::shared_ptr<protocol::ViewerNodeView> node,
                 protocol::DegradeLevel level = protocol::DegradeLevel::normal) {
        server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                           {.body = recordJson(learningReply(std::move(node), 10, level))});
        test_support::awaitTask(page().startLearning(context));
    }
    void settle() {
        // Drained on both sides of the animations: pending events may start some, and finishing
        // them may post more.
        test_support::drainEvents();
        test_support::finishAnimations(window.get());
        test_support::drainEvents();
    }
    // Runs the operation until its dialog shows, renders it, then closes it.
    void renderDialogOf(QCoro::Task<> operation, const QString &name) {
        bool done = false;
        // The operation is suspended while its dialog is open, so it is connected rather than
        // awaited; awaiting it here would block with nobody to close the dialog.
        QCoro::connect(std::move(operation), window.get(), [&] { done = true; });
        ASSERT_TRUE(test_support::waitUntil([&] { return openDialog() != nullptr; }))
            << name.toStdString();
        settle();
        renderGallery(name, GetParam());
        // Closes without choosing a button. The wait that follows lets the operation run out, so
        // the next one does not start while this one is in flight.
        openDialog()->done();
        ASSERT_TRUE(test_support::waitUntil([&] { return done; }));
    }

    state::Subscription routeHold;
    state::Subscription pageHold;
};

TEST_P(LearningDialogGallery, RestrictionAndCompletionDialogs) {
    startAt(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}));
    server.replyAlways("viewerProblem", "showAnswer",
                       {.status = 400, .body = refusalJson("InsufficientCreditsError")});
    renderDialogOf(page().showAnswer(context), QStringLiteral("learning-restriction-credits"));

    startAt(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}),
            protocol::DegradeLevel::locked);
    // The refusal is the same one used for the review case further down. The dialogs differ
    // through the state before it: here a start at the locked level, there a running review at the
    // depth limit.
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.status = 400, .body = refusalJson("RiskControlBlockedError")});
    renderDialogOf(page().drillDown(QStringLiteral("c1"), context),
                   QStringLiteral("learning-restriction-locked"));

    server.replyAlways("viewerReview", "getReviewStack",
                       {.body = recordJson(reviewStack({QStringLiteral("r1")}))});
    server.replyAlways(
        "viewerLearning", "getNodeByToken",
        {.body = recordJson(learningReply(problemNode(QStringLiteral("r1"), {QStringLiteral("p1")}),
                                          3, protocol::DegradeLevel::depthLimit))});
    test_support::awaitTask(page().startReview(context));
    // Takes the place of the successful node reply above, which `startReview` needed in order to
    // load r1.
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.status = 400, .body = refusalJson("RiskControlBlockedError")});
    renderDialogOf(page().drillDown(QStringLiteral("c1"), context),
                   QStringLiteral("learning-restriction-review-depth"));

    // With a review running, `recordUnderstand` is answered by `completeReview`; outside one, as
    // in the toast test, it is answered by the learning service's `recordUnderstand`. The stack
    // held only r1, so this finishes the review.
    server.replyAlways("viewerReview", "completeReview",
                       {.body = recordJson(reviewReply(protocol::ReviewJumpType::nextInStack))});
    renderDialogOf(page().recordUnderstand(context, protocol::UnderstandType::good),
                   QStringLiteral("learning-complete-review"));

    // A JSON null in place of a node means there is nothing left to learn, which ends the start in
    // a completion dialog.
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized", {.body = "null"});
    renderDialogOf(page().startLearning(context), QStringLiteral("learning-complete-start"));

    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    renderDialogOf(page().startChallengeMode(context),
                   QStringLiteral("learning-challenge-complete"));
}

TEST_P(LearningDialogGallery, Toasts) {
    startAt(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}));
    server.replyAlways("viewerProblem", "showAnswer", {.body = recordJson(answerReply(2, 8))});
    test_support::awaitTask(page().showAnswer(context));
    server.replyAlways(
        "viewerLearning", "recordUnderstand",
        {.body = recordJson(understandReply(protocol::UnderstandJumpType::peer, std::nullopt, 30, 5,
                                            QStringLiteral("函数单调性")))});
    test_support::awaitTask(page().recordUnderstand(context, protocol::UnderstandType::good));
    // An empty stack leads to a toast and not a dialog, so the operation can simply be awaited.
    server.replyAlways("viewerReview", "getReviewStack", {.body = recordJson(reviewStack({}))});
    test_support::awaitTask(page().startReview(context));
    settle();
    // One toast for each of the three operations, in the order they ran. The name in the second
    // title comes from the scripted `recordUnderstand` reply.
    EXPECT_EQ(toasts(),
              (QStringList{QStringLiteral("查看详细解析"), QStringLiteral("闭环完成：函数单调性"),
                           QStringLiteral("无待复习内容")}));
    renderGallery(QStringLiteral("learning-toasts-answer-proof-review"), GetParam());

    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    // The reset request gets no reply at all, which drives the failure toast.
    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.drop = true});
    bool done = false;
    QCoro::connect(page().startChallengeMode(context), window.get(), [&] { done = true; });
    ASSERT_TRUE(test_support::waitUntil([&] { return openDialog() != nullptr; }));
    // The second button, index 1, is the one that asks for the reset; the operation ends only
    // after that request has failed.
    QTest::mouseClick(openDialog()->actions().at(1), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }));

    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.body = "1"});
    server.reply("viewerLearning", "getChallengeModeBFS",
                 {.body = recordJson(learningReply(sectionNode(QStringLiteral("b1"))))});
    // Cleared because the flag is still true from the first run, and the last wait would then pass
    // before the second run had finished.
    done = false;
    QCoro::connect(page().startChallengeMode(context), window.get(), [&] { done = true; });
    ASSERT_TRUE(test_support::waitUntil([&] { return openDialog() != nullptr; }));
    QTest::mouseClick(openDialog()->actions().at(1), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return done; }));
    settle();
    // Looks for single titles instead of comparing the whole list, since toasts from the earlier
    // steps may still be showing.
    EXPECT_TRUE(toasts().contains(QStringLiteral("重置失败")));
    EXPECT_TRUE(toasts().contains(QStringLiteral("重置成功")));
    renderGallery(QStringLiteral("learning-toasts-reset"), GetParam());
}

// Each gallery test runs once per brightness, so the two tests make four cases. The mode name
// becomes the case's suffix, which GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Themes, LearningDialogGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) { return modeName(row.param).toStdString(); });

}  // namespace
