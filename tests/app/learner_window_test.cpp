// The learner's road through the program's own window against the fake server: signed in on
// the login page, the home's switch turned to the learner's side, "我的题谱" with its card, the
// search reached by its button, a query typed and sent with Enter, access asked for through the
// dialog, and back home a card that opens its learning page; and on that page "普通学习", a
// problem's check and its evaluation up to the answer flow, where a proposition mark is tapped.
// Clicks land where the pointer is and keys where the focus is.

#include "author_window_fixture.h"
#include "features/learning/learning_page.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/views/viewer_answer_flow_view.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/flow_canvas_points.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>

namespace {

using learning_records::accessRequest;
using learning_records::learningCopy;
using learning_records::listJson;
using learning_records::product;
using protocol::AccessRequestStatus;
using test_support::waitUntil;

const QUuid kLearnerUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000b010"));

class LearnerWindowTest : public app_test::AuthorWindowTest {
protected:
    LearnerWindowTest()
        : AuthorWindowTest(kLearnerUserId, QUuid::fromString(QStringLiteral(
                                               "00000000-0000-4000-8000-00000000b020"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        server.replyAlways("viewerAccess", "getAccesses",
                           {.body = listJson<protocol::LearningSpectrum>(
                                {learningCopy(12, 3, QStringLiteral("函数与导数"))})});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
        server.replyAlways(
            "spectrumProduct", "searchSpectrumProducts",
            {.body = listJson<protocol::SpectrumProductSearchResult>(
                 {product(5, 50, QStringLiteral("代数初步"), QStringLiteral("方程与不等式"))})});
        server.replyAlways("spectrumAccess", "requestAccess",
                           {.body = learning_records::recordJson(
                                accessRequest(40, 5, AccessRequestStatus::pending))});
    }

    // The home's spectrums tab on the learner's side: the first-use manifesto closed and the
    // switch turned, as the user does.
    learning::ViewerClient *openLearnerHome() {
        QWidget *shown = window();
        app::ClientSwitch *clientSwitch = nullptr;
        if (!waitUntil([&] {
                const auto open = ui::Overlay::openOverlays(shown);
                if (!open.isEmpty())
                    if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                        app_test::clickAt(manifesto->actions().first());
                clientSwitch = visible<app::ClientSwitch>();
                return clientSwitch && ui::Overlay::openOverlays(shown).isEmpty();
            })) {
            ADD_FAILURE() << "the home with its switch and nothing over it";
            return nullptr;
        }
        if (clientSwitch->value())
            app_test::clickAt(clientSwitch);
        learning::ViewerClient *home = nullptr;
        if (!waitUntil([&] {
                home = visible<learning::ViewerClient>();
                return home && home->settled();
            }))
            ADD_FAILURE() << "the learner's home";
        return home;
    }
};

TEST_F(LearnerWindowTest, ALearnerSearchesAsksForAccessAndOpensACopyFromTheHome) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = openLearnerHome();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->findChild<QLabel *>(QStringLiteral("viewerClientTitle"))->text(),
              QStringLiteral("我的题谱"));

    // "搜索题谱" opens the search; a query typed and sent with Enter lists the product.
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(home->searchButton()); }));
    app_test::clickAt(home->searchButton());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/search"); }));
    learning::SearchSpectrumProductPage *search = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (search = visible<learning::SearchSpectrumProductPage>()); }));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(search->searchField()->lineEdit()); }));
    app_test::clickAt(search->searchField()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("代数")));
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return search->rows().size() == 1; }));
    bool searched = false;
    for (const auto &request : server.requests())
        searched |= request.body == R"({"search":"代数","method":"searchSpectrumProducts"})";
    EXPECT_TRUE(searched);

    // "申请访问", then "提交申请" in the dialog, sends the request.
    auto *ask = qobject_cast<ui::Button *>(
        search->rows().first()->findChild<QWidget *>(QStringLiteral("accessControl")));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("申请访问"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(ask); }));
    app_test::clickAt(ask);
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = topOverlay<ui::Dialog>()); }));
    ui::Button *submit = nullptr;
    for (ui::Button *action : dialog->actions())
        if (action->text() == QStringLiteral("提交申请"))
            submit = action;
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(submit); }));
    app_test::clickAt(submit);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("requestAccess")) == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = search->rows().isEmpty()
                          ? nullptr
                          : qobject_cast<QLabel *>(search->rows().first()->findChild<QWidget *>(
                                QStringLiteral("accessControl")));
        return shown && shown->text() == QStringLiteral("审批中");
    }));

    // Back home, the card opens its learning page.
    app_test::clickAt(search->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    home = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = visible<learning::ViewerClient>();
        return home && home->settled() &&
               home->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum"));
    }));
    auto *card =
        home->findChild<cards::SpectrumCard *>(QStringLiteral("viewer-client-single-spectrum"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(card->tapArea()); }));
    app_test::clickAt(card->tapArea());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/learning/12"); }))
        << topPath().toStdString();
}

TEST_F(LearnerWindowTest, ALearnerChecksAProblemAndFollowsAPropositionInItsAnswerFlow) {
    namespace records = learning_records;
    const QUuid propositionId(QStringLiteral("{00000000-0000-4000-8000-0000000000a1}"));
    auto flow = records::answerFlowWithSteps(
        QStringLiteral("p1"), QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f2}")),
        propositionId);
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.body = records::recordJson(records::learningReply(records::problemNode(
                            QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")})))});
    server.replyAlways(
        "viewerProblem", "getProblemByToken",
        {.body = records::recordJson(records::problemContent(QStringLiteral("p1")))});
    server.replyAlways("viewerLearning", "saveNodeEvaluationDraft",
                       {.body = records::recordJson(records::draftReply(true))});
    server.replyAlways("viewerProblem", "showAnswer",
                       {.body = records::recordJson(records::answerReply(2, 8, flow))});

    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = openLearnerHome();
    ASSERT_NE(home, nullptr);
    cards::SpectrumCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card =
            home->findChild<cards::SpectrumCard *>(QStringLiteral("viewer-client-single-spectrum"));
        return card && app_test::placed(card->tapArea());
    }));
    app_test::clickAt(card->tapArea());

    // The mode choice, then "普通学习".
    learning::LearningPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = visible<learning::LearningPage>();
        return page && page->modeSelection() &&
               app_test::placed(page->modeSelection()->buttons().first());
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/learning/12"));
    app_test::clickAt(page->modeSelection()->buttons().first());

    // The problem: "题目 1 / 2", then "核对答案" and "不熟练，查看解析".
    const auto shownButton = [&](const QString &name) -> ui::Button * {
        for (auto *button : page->findChildren<ui::Button *>(name))
            if (app_test::placed(button) && button->isEnabled())
                return button;
        return nullptr;
    };
    ui::Button *check = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (check = shownButton(QStringLiteral("checkAnswerButton"))); }));
    ASSERT_NE(page->contentView()->progress(), nullptr);
    EXPECT_EQ(page->contentView()->progress()->text(), QStringLiteral("题目 1 / 2"));
    app_test::clickAt(check);
    ui::Button *good = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (good = shownButton(QStringLiteral("goodButton"))); }));
    EXPECT_EQ(good->text(), QStringLiteral("不熟练，查看解析"));
    app_test::clickAt(good);

    // The answer flow below the problem; a tap on the proposition's mark follows it.
    learning::ViewerAnswerFlowView *flowView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        flowView = page->contentView() && page->contentView()->showsSplit()
                       ? page->contentView()->answerFlowView()
                       : nullptr;
        return flowView && app_test::placed(flowView);
    }));
    EXPECT_EQ(calls(QStringLiteral("saveNodeEvaluationDraft")), 1);
    EXPECT_EQ(calls(QStringLiteral("showAnswer")), 1);
    ASSERT_TRUE(waitUntil([&] { return shownButton(QStringLiteral("nextButton")) != nullptr; }));
    solution_flow::SolutionFlowCanvas *canvas = flowView->canvas();
    std::optional<QPoint> mark;
    ASSERT_TRUE(waitUntil([&] {
        mark = test_support::flowEmbedPoint(canvas, flow->segments[1]->id,
                                            solution_flow::NarrativeField::derivation, 2);
        return mark.has_value();
    }));
    app_test::clickAt(canvas->surface(), Qt::LeftButton, *mark);
    ASSERT_TRUE(waitUntil([&] { return flowView->tracker()->activePropositionId().has_value(); }));
    EXPECT_EQ(QUuid(*flowView->tracker()->activePropositionId()), propositionId);
    EXPECT_EQ(canvas->options().inputs.focusSegmentId, std::optional<QUuid>(flow->segments[1]->id));
}

}  // namespace
