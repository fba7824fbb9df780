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
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "lib/ui/toasts.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "support/flow_canvas_points.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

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

// Sets up one learner with one learning copy and one product to find. Tests that need other
// answers register them over these defaults, before the step that makes the window ask.
class LearnerWindowTest : public app_test::AuthorWindowTest {
protected:
    LearnerWindowTest()
        : AuthorWindowTest(kLearnerUserId, QUuid::fromString(QStringLiteral(
                                               "00000000-0000-4000-8000-00000000b020"))) {}

    // The base's set-up runs first, then the replies are registered. No window is open yet: each
    // test calls launch() itself, so its first requests already find these answers.
    void SetUp() override {
        AuthorWindowTest::SetUp();
        app_test::replyLearnerHome(server, listJson<protocol::LearningSpectrum>({learningCopy(
                                               12, 3, QStringLiteral("函数与导数"))}));
        server.replyAlways(
            "spectrumProduct", "searchSpectrumProducts",
            {.body = listJson<protocol::SpectrumProductSearchResult>(
                 {product(5, 50, QStringLiteral("代数初步"), QStringLiteral("方程与不等式"))})});
        // The ids belong together across the tests: request 40 is for product 5, the product the
        // search above lists. The grants sent later name the same pair.
        server.replyAlways("spectrumAccess", "requestAccess",
                           {.body = learning_records::recordJson(
                                accessRequest(40, 5, AccessRequestStatus::pending))});
    }

    // "搜索题谱" from the home, a query typed and sent with Enter, until the product's row shows.
    learning::SearchSpectrumProductPage *searchFromHome(learning::ViewerClient *home,
                                                        const QString &query) {
        // A null page has already been reported by the helper, so the wait for the row is skipped.
        learning::SearchSpectrumProductPage *search =
            app_test::sendSearchFromHome(*running, home, query);
        // Exactly one row is awaited, which suits the default reply only. A missing row is a
        // non-fatal failure and the page is still returned, so a non-null result alone doesn't
        // prove that the row came.
        if (search && !waitUntil([&] { return search->rows().size() == 1; }))
            ADD_FAILURE() << "the product's row";
        return search;
    }

    static QString accessShown(learning::SearchSpectrumProductPage *search) {
        return app_test::rowAccess(search);
    }

    // Returns void because the fatal assertions need it; callers wrap the call to stop with it.
    void askForAccess(learning::SearchSpectrumProductPage *search) {
        ASSERT_NO_FATAL_FAILURE(app_test::askForAccessOnRow(*running, search));
        // The count runs over the whole test, so this helper fits a test that asks for access
        // once.
        EXPECT_EQ(calls(QStringLiteral("requestAccess")), 1);
    }
};

TEST_F(LearnerWindowTest, ALearnerSearchesAsksForAccessAndOpensACopyFromTheHome) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->findChild<QLabel *>(QStringLiteral("viewerClientTitle"))->text(),
              QStringLiteral("我的题谱"));

    // "搜索题谱" opens the search; a query typed and sent with Enter lists the product.
    learning::SearchSpectrumProductPage *search = searchFromHome(home, QStringLiteral("代数"));
    ASSERT_NE(search, nullptr);
    // Catches the missing row, which searchFromHome reports without returning null.
    ASSERT_FALSE(HasFailure());
    bool searched = false;
    // All requests are looked through, since the search is only one among those the window sends.
    // The body is compared as a whole text, so the order of its keys matters: "search" first, then
    // "method".
    for (const auto &request : server.requests())
        searched |= request.body == R"({"search":"代数","method":"searchSpectrumProducts"})";
    EXPECT_TRUE(searched);

    // "申请访问", then "提交申请" in the dialog, sends the request.
    ASSERT_NO_FATAL_FAILURE(askForAccess(search));

    // Back home, the card opens its learning page.
    app_test::clickAt(search->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    // The home is looked up again instead of reusing the earlier pointer, so the wait ends only on
    // a home that is visible now, settled and with its card.
    home = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = visible<learning::ViewerClient>();
        return home && home->settled() &&
               home->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum"));
    }));
    // The wait above ended with this card present, so the lookup finds it; what remains is to wait
    // until its tap area can be clicked.
    auto *card =
        home->findChild<cards::SpectrumCard *>(QStringLiteral("viewer-client-single-spectrum"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(card->tapArea()); }));
    app_test::clickAt(card->tapArea());
    // The 12 in the path is the first argument of the learningCopy that SetUp puts in the home's
    // list.
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/learning/12"); }))
        << topPath().toStdString();
}

// The request is made first and granted afterwards, with the search page open all the while. The
// changed row is then followed to the learning page and back through both pages to the home.
TEST_F(LearnerWindowTest, AGrantThatArrivesWhileTheSearchShowsOpensTheLearningPageFromItsRow) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    learning::SearchSpectrumProductPage *search = searchFromHome(home, QStringLiteral("代数"));
    ASSERT_NE(search, nullptr);
    ASSERT_NO_FATAL_FAILURE(askForAccess(search));

    // The author grants while the page shows: the server holds the new copy, and the review
    // arrives on the contact stream.
    server.replyAlways("viewerAccess", "getAccesses",
                       {.body = listJson<protocol::LearningSpectrum>(
                            {learningCopy(12, 3, QStringLiteral("函数与导数")),
                             learningCopy(61, 50, QStringLiteral("代数初步"))})});
    // Both lists are changed before the event goes out. Were the event sent first, a list fetched
    // in answer to it could still hold the old state, and the row might stay at "审批中".
    server.replyAlways("spectrumAccess", "getMyAccessRequests",
                       {.body = listJson<protocol::SpectrumAccessRequest>(
                            {accessRequest(40, 5, AccessRequestStatus::approved)})});
    // Without an open stream there is nothing to send the event on, and last() must not be called
    // on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(learning_records::accessEvent(
                         nullptr, accessRequest(40, 5, AccessRequestStatus::approved))));
    // The row has to change by itself, with no new search. The text after the assertion is put
    // together only on failure and tells whether the toast came and how often the two lists were
    // fetched.
    ASSERT_TRUE(waitUntil([&] { return accessShown(search) == QStringLiteral("进入学习"); }))
        << accessShown(search).toStdString() << " toasts "
        << app_test::toastTitles(running->window->app()->toastArea()).join(u'|').toStdString()
        << " requests " << calls(QStringLiteral("getMyAccessRequests")) << " accesses "
        << calls(QStringLiteral("getAccesses"));

    // The row opens the granted copy's learning page, with its choice of modes.
    QWidget *row = search->rows().first();
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(row); }));
    // The click is aimed near the row's corner, at (4, 4), because it is the row that is tested
    // here and not its access control.
    app_test::clickAt(row, Qt::LeftButton, QPoint(4, 4));
    // The path ends in 61, the newly granted copy, and not in 12, the copy the learner had from
    // the start.
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/learning/61"); }))
        << topPath().toStdString();
    learning::LearningPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = visible<learning::LearningPage>();
        // Either outcome ends the wait: the choice of modes or the error widget. A page that
        // failed to open is thus reported as such by the next check, instead of as a wait that ran
        // out.
        return page &&
               (page->modeSelection() || page->findChild<app::OnErrorWidget *>() != nullptr);
    }));
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr) << "the page failed to open";
    ASSERT_NE(page->modeSelection(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(page->modeSelection()); }));

    // Back on the home, the new copy has its card beside the first.
    app_test::clickAt(page->findChild<app::FBackButton *>()->button());
    // The learning page was opened over the search, so the first step back leads there and a
    // second one to the home. The search pointer is used again after this, which relies on that
    // page having stayed alive underneath.
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/search"); }));
    app_test::clickAt(search->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] {
        // Any path but "/" makes the home null, so a home seen while the pages are still changing
        // doesn't count. The two cards are those of copies 12 and 61.
        home = topPath() == QStringLiteral("/") ? visible<learning::ViewerClient>() : nullptr;
        return home && home->settled() && home->findChildren<cards::SpectrumCard *>().size() == 2;
    }));
}

// Two requests granted one after the other give two toasts, each naming its product: one by its
// name, one whose name of 100,000 characters is cut to a start that leaves the sentence's end in
// the toast.
TEST_F(LearnerWindowTest, TwoGrantsGiveTwoToastsEachNamingItsProduct) {
    // The piece is 16 UTF-16 units long, nine for the Chinese characters and seven for the joined
    // emoji, so 10,000 repeats give 160,000. That is above the 100,000 checked next.
    const QString longName =
        QStringLiteral("立体几何与空间向量👩🏽‍🏫").repeated(10'000);
    ASSERT_GE(longName.size(), 100'000);
    // Takes the place of the one-product reply from SetUp: row 0 is now product 5 with the short
    // name, row 1 product 6 with the long one.
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = listJson<protocol::SpectrumProductSearchResult>(
                            {product(5, 50, QStringLiteral("代数初步"), QStringLiteral("方程")),
                             product(6, 60, longName, QStringLiteral("空间"))})});
    server.replyAlways(
        "spectrumAccess", "requestAccess",
        {.body = learning_records::recordJson(accessRequest(40, 5, AccessRequestStatus::pending))});
    server.reply(
        "spectrumAccess", "requestAccess",
        {.body = learning_records::recordJson(accessRequest(41, 6, AccessRequestStatus::pending))});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    // Both toasts must be on show at the same time to be counted and compared further down, so
    // they are kept from going away before the first grant is sent.
    app_test::keepToastsShowing(window());
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    // The fixture's searchFromHome waits for exactly one row and would fail with two, so the
    // shared step is used and the rows are awaited here.
    learning::SearchSpectrumProductPage *search =
        app_test::sendSearchFromHome(*running, home, QStringLiteral("题谱"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(waitUntil([&] { return search->rows().size() == 2; }));
    // The shared step takes a row number. The fixture's askForAccess covers the first row only and
    // expects a single request in the whole test.
    ASSERT_NO_FATAL_FAILURE(app_test::askForAccessOnRow(*running, search, 0));
    ASSERT_NO_FATAL_FAILURE(app_test::askForAccessOnRow(*running, search, 1));

    // The author grants the first, then the second; each review arrives on the contact stream.
    const auto grant = [&](std::int64_t request, std::int64_t productId,
                           QList<std::shared_ptr<protocol::SpectrumAccessRequest>> listed) {
        // The reply is replaced as a whole, so each grant passes the complete list: after the
        // first one, request 40 is approved and 41 still pending.
        server.replyAlways("spectrumAccess", "getMyAccessRequests",
                           {.body = listJson<protocol::SpectrumAccessRequest>(listed)});
        ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(
            server.streamOpens().last(),
            learning_records::eventEnvelope(learning_records::accessEvent(
                nullptr, accessRequest(request, productId, AccessRequestStatus::approved))));
    };
    const QString granted = QStringLiteral("您的申请已被批准");
    // Counts the toasts by the text they share, whichever product they name.
    const auto grantedToasts = [&] { return app_test::toastTextsIn(window()).count(granted); };
    ASSERT_NO_FATAL_FAILURE(grant(40, 5,
                                  {accessRequest(40, 5, AccessRequestStatus::approved),
                                   accessRequest(41, 6, AccessRequestStatus::pending)}));
    // The first toast is awaited before the second grant goes out, so a count of 2 later means
    // that the second grant added one of its own.
    ASSERT_TRUE(waitUntil([&] { return grantedToasts() == 1; }));
    ASSERT_NO_FATAL_FAILURE(grant(41, 6,
                                  {accessRequest(40, 5, AccessRequestStatus::approved),
                                   accessRequest(41, 6, AccessRequestStatus::approved)}));
    ASSERT_TRUE(waitUntil([&] { return grantedToasts() == 2; }))
        << app_test::toastTextsIn(window()).join(u'|').left(400).toStdString();

    QLabel *first = nullptr;
    // The short name must stand in its sentence uncut, so this toast can be found by its exact
    // text.
    QWidget *firstToast = app_test::toastWithText(
        window(), QStringLiteral("题谱「代数初步」的访问申请已通过"), &first);
    ASSERT_NE(firstToast, nullptr)
        << app_test::toastTextsIn(window()).join(u'|').left(400).toStdString();
    QWidget *secondToast = nullptr;
    QString second;
    // Where the long name is cut isn't known here, so the toast is found by how its sentence
    // starts. The assignment inside the call keeps the full text for the checks on its end and
    // length.
    for (const QString &text : app_test::toastTextsIn(window()))
        if (text.startsWith(QStringLiteral("题谱「立体几何与空间向量")))
            secondToast = app_test::toastWithText(window(), second = text);
    ASSERT_NE(secondToast, nullptr)
        << app_test::toastTextsIn(window()).join(u'|').left(400).toStdString();
    EXPECT_NE(secondToast, firstToast);
    // The ellipsis stands before the closing bracket: the name is shortened, not the sentence,
    // which still says that the request was approved.
    EXPECT_TRUE(second.endsWith(QStringLiteral("…」的访问申请已通过"))) << second.toStdString();
    // The limit is for the whole sentence, in UTF-16 units: at most 80, though the name alone has
    // 160,000.
    EXPECT_LE(second.size(), 80) << "the name is cut to a start";
    for (QWidget *toast : {firstToast, secondToast}) {
        // The toast must have come to rest first; a position taken during its movement would say
        // nothing about where it ends up.
        ASSERT_TRUE(app_test::standsStill(toast));
        EXPECT_TRUE(app_test::insideItsWindow(toast));
    }
    // Light comes first, then dark, with the same two toasts still showing in both pictures.
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QStringLiteral("granted-product-toasts"), dark));
    }
}

TEST_F(LearnerWindowTest, AGrantThatArrivesWhileTheHomeShowsGivesItsCopyACard) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    // The home must show its single card before the reply changes. Otherwise the first load could
    // already bring both copies, and the test would pass without the event doing anything.
    ASSERT_TRUE(waitUntil([&] {
        return home->findChild<cards::SpectrumCard *>(
                   QStringLiteral("viewer-client-single-spectrum")) != nullptr;
    }));
    server.replyAlways("viewerAccess", "getAccesses",
                       {.body = listJson<protocol::LearningSpectrum>(
                            {learningCopy(12, 3, QStringLiteral("函数与导数")),
                             learningCopy(61, 50, QStringLiteral("代数初步"))})});
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(learning_records::accessEvent(
                         nullptr, accessRequest(40, 5, AccessRequestStatus::approved))));
    // No click or navigation happens between the event and this wait, so the second card can only
    // come from the window's own answer to the grant.
    ASSERT_TRUE(waitUntil([&] {
        home = visible<learning::ViewerClient>();
        return home && home->settled() && home->findChildren<cards::SpectrumCard *>().size() == 2;
    }));
    EXPECT_EQ(topPath(), QStringLiteral("/"));
}

TEST_F(LearnerWindowTest, ALearnerChecksAProblemAndFollowsAPropositionInItsAnswerFlow) {
    namespace records = learning_records;
    // The id is handed to the flow's records and compared at the end with the proposition the
    // tracker follows, which ties the tapped mark to this very proposition.
    const QUuid propositionId(QStringLiteral("{00000000-0000-4000-8000-0000000000a1}"));
    auto flow = records::answerFlowWithSteps(
        QStringLiteral("p1"), QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000f2}")),
        propositionId);
    app_test::replyOneProblemNode(server);
    server.replyAlways("viewerProblem", "showAnswer",
                       {.body = records::recordJson(records::answerReply(2, 8, flow))});

    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    cards::SpectrumCard *card = app_test::singleSpectrumCard(home);
    ASSERT_NE(card, nullptr);

    // The mode choice, then "普通学习".
    learning::LearningPage *page = app_test::openLearningFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(topPath(), QStringLiteral("/learning/12"));
    app_test::clickAt(page->modeSelection()->buttons().first());

    // The problem: "题目 1 / 2", then "核对答案" and "不熟练，查看解析".
    ui::Button *check = nullptr;
    // The condition also stores the button it finds, so once the wait succeeds the pointer is set
    // and the button is placed and enabled.
    ASSERT_TRUE(waitUntil([&] {
        return (check = app_test::shownButton(page, QStringLiteral("checkAnswerButton")));
    }));
    ASSERT_NE(page->contentView()->progress(), nullptr);
    // The total of 2 comes from the node's two problems, "p1" and "p2", in replyOneProblemNode.
    EXPECT_EQ(page->contentView()->progress()->text(), QStringLiteral("题目 1 / 2"));
    app_test::clickAt(check);
    ui::Button *good = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (good = app_test::shownButton(page, QStringLiteral("goodButton"))); }));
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
    // Counted once the flow is on show: one evaluation saves one draft and fetches one answer. A
    // higher number would mean that the click was handled twice.
    EXPECT_EQ(calls(QStringLiteral("saveNodeEvaluationDraft")), 1);
    EXPECT_EQ(calls(QStringLiteral("showAnswer")), 1);
    ASSERT_TRUE(waitUntil(
        [&] { return app_test::shownButton(page, QStringLiteral("nextButton")) != nullptr; }));
    solution_flow::SolutionFlowCanvas *canvas = flowView->canvas();
    std::optional<QPoint> mark;
    ASSERT_TRUE(waitUntil([&] {
        // The mark is painted on the canvas and isn't a widget, so its point is worked out from
        // the second step's id and the field it stands in. The result stays empty until there is
        // such a point.
        mark = test_support::flowEmbedPoint(canvas, flow->segments[1]->id,
                                            solution_flow::NarrativeField::derivation, 2);
        return mark.has_value();
    }));
    app_test::clickAt(canvas->surface(), Qt::LeftButton, *mark);
    // The tap has two effects, checked in turn: the tracker holds the proposition as active, and
    // the canvas takes the tapped step, segments[1], as its focus.
    ASSERT_TRUE(waitUntil([&] { return flowView->tracker()->activePropositionId().has_value(); }));
    EXPECT_EQ(QUuid(*flowView->tracker()->activePropositionId()), propositionId);
    EXPECT_EQ(canvas->options().inputs.focusSegmentId, std::optional<QUuid>(flow->segments[1]->id));
}

// One window and one page go through the three modes in turn. Replies set for one mode stay until
// replaced and call counts add up, so moving or dropping a part changes what the later ones meet.
TEST_F(LearnerWindowTest, ALearnerDrivesEachModeToWhatItShows) {
    namespace records = learning_records;
    const auto problems = [](const char *token, QList<QString> tokens) {
        return records::recordJson(records::learningReply(
            records::problemNode(QString::fromLatin1(token), std::move(tokens))));
    };
    // The reply is registered by method and not by the token asked for. The test therefore has to
    // swap the content itself whenever the page moves to another problem.
    const auto content = [&](const char *token) -> test_support::FakeServer::Reply {
        return {.body = records::recordJson(records::problemContent(QString::fromLatin1(token)))};
    };
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.body = problems("n1", {QStringLiteral("p1"), QStringLiteral("p2")})});
    server.replyAlways("viewerProblem", "getProblemByToken", content("p1"));
    server.replyAlways("viewerLearning", "saveNodeEvaluationDraft",
                       {.body = records::recordJson(records::draftReply(true))});
    // The answer is refused here, so this test stays out of the answer flow and sees the dialog
    // about credits instead.
    server.replyAlways("viewerProblem", "showAnswer",
                       {.status = 400, .body = records::refusalJson("InsufficientCreditsError")});
    // No jump follows this reply, so the walk ends with the completion dialog. The name given last
    // is the one the toast "闭环完成：函数的单调性" must show.
    server.replyAlways("viewerLearning", "recordUnderstand",
                       {.body = records::recordJson(records::understandReply(
                            protocol::UnderstandJumpType::none, std::nullopt, 20, 5,
                            QStringLiteral("函数的单调性")))});

    ASSERT_NO_FATAL_FAILURE(launch(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    cards::SpectrumCard *card = app_test::singleSpectrumCard(home);
    ASSERT_NE(card, nullptr);
    learning::LearningPage *page = app_test::openLearningFromCard(*running, card);
    ASSERT_NE(page, nullptr);

    const auto shownButton = [&](const QString &name) { return app_test::shownButton(page, name); };
    const auto press = [&](const QString &name) { return app_test::pressShownButton(page, name); };
    // The dialog on top titled so, its button of that text pressed once it is placed.
    const auto dialogTitled = [&](const QString &title) {
        ui::Dialog *dialog = nullptr;
        waitUntil([&] {
            dialog = topOverlay<ui::Dialog>();
            return dialog && dialog->titleLabel()->text() == title;
        });
        // The wait's result isn't used, so the title is checked again: after a wait that ran out,
        // the pointer may hold a dialog with another title, which must come back as null.
        return dialog && dialog->titleLabel()->text() == title ? dialog : nullptr;
    };
    const auto answerDialog = [&](const QString &title, const QString &choice) {
        ui::Dialog *dialog = dialogTitled(title);
        if (!dialog)
            return false;
        // The opening animation is brought to its end first, because a button still moving might
        // not count as placed, or the click could miss it.
        test_support::finishAnimations(window());
        for (ui::Button *action : dialog->actions())
            if (action->text() == choice && app_test::placed(action)) {
                app_test::clickAt(action);
                // The old pointer is only compared, never followed, so it doesn't matter whether
                // the dialog still exists. Another dialog on top counts as closed too.
                return waitUntil([&] { return topOverlay<ui::Dialog>() != dialog; });
            }
        // Reached when no action has that text or the one that has it isn't placed; nothing was
        // clicked then.
        return false;
    };
    const auto modeChoiceBack = [&] {
        return waitUntil([&] {
            // The choice of modes may be null while a problem is showing, so it is tested before
            // its buttons are read.
            return page->modeSelection() &&
                   app_test::placed(page->modeSelection()->buttons().first());
        });
    };
    ui::ToastArea *toasts = running->window->app()->toastArea();

    // "普通学习": the first problem's answer refused for want of credits explains itself.
    app_test::clickAt(page->modeSelection()->buttons().first());
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(press(QStringLiteral("goodButton")));
    ASSERT_TRUE(answerDialog(QStringLiteral("积分不足"), QStringLiteral("我知道了")))
        << (topOverlay<ui::Dialog>() ? topOverlay<ui::Dialog>()->titleLabel()->text().toStdString()
                                     : std::string("no dialog"))
        << " overlays " << ui::Overlay::openOverlays(window()).size() << " drafts "
        << calls(QStringLiteral("saveNodeEvaluationDraft")) << " answers "
        << calls(QStringLiteral("showAnswer"));
    // Closing the dialog must not send the refused request again.
    EXPECT_EQ(calls(QStringLiteral("showAnswer")), 1);
    // The kept evaluation leads on to the last problem, whose evaluation ends the walk: the
    // closed proof's toast, and the completion dialog back to the choice of modes.
    server.replyAlways("viewerProblem", "getProblemByToken", content("p2"));
    // The content of "p2" is in place before this press, as moving on is what makes the page ask
    // for the next problem.
    ASSERT_TRUE(press(QStringLiteral("nextButton")));
    // The progress text is awaited before the next press; otherwise the click could still fall on
    // the first problem's view.
    ASSERT_TRUE(waitUntil([&] {
        return page->contentView() && page->contentView()->progress() &&
               page->contentView()->progress()->text() == QStringLiteral("题目 2 / 2");
    }));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(press(QStringLiteral("easyButton")));
    ASSERT_NE(dialogTitled(QStringLiteral("学习完成")), nullptr);
    // The toast is looked for while the completion dialog is still open, so that the time spent
    // closing it can't cost the toast.
    EXPECT_TRUE(app_test::toastTitles(toasts).contains(QStringLiteral("闭环完成：函数的单调性")))
        << app_test::toastTitles(toasts).join(u'|').toStdString();
    ASSERT_TRUE(answerDialog(QStringLiteral("学习完成"), QStringLiteral("确定")));
    ASSERT_TRUE(modeChoiceBack());
    // Two problems were evaluated but only one call was made: the node is recorded once, after its
    // last problem.
    EXPECT_EQ(calls(QStringLiteral("recordUnderstand")), 1);

    // "复习模式": the due node opens in review, and its evaluation completes the review.
    server.replyAlways("viewerReview", "getReviewStack",
                       {.body = records::recordJson(records::reviewStack({QStringLiteral("r1")}))});
    // The node under review has a single problem, so one evaluation is enough to complete it.
    server.replyAlways("viewerLearning", "getNodeByToken",
                       {.body = problems("r1", {QStringLiteral("p1")})});
    // The reply with "p2" from the walk before still stands and has to be replaced.
    server.replyAlways("viewerProblem", "getProblemByToken", content("p1"));
    server.replyAlways(
        "viewerReview", "completeReview",
        {.body = records::recordJson(records::reviewReply(protocol::ReviewJumpType::nextInStack))});
    ASSERT_TRUE(press(QStringLiteral("startReviewButton")));
    // The label tells the modes apart: a content view alone would not show that the review was
    // opened.
    ASSERT_TRUE(waitUntil([&] {
        return page->contentView() &&
               page->contentView()->modeLabel()->text() == QStringLiteral("复习");
    }));
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(press(QStringLiteral("easyButton")));
    ASSERT_TRUE(answerDialog(QStringLiteral("学习完成"), QStringLiteral("确定")));
    EXPECT_EQ(calls(QStringLiteral("completeReview")), 1);
    ASSERT_TRUE(modeChoiceBack());

    // "挑战模式": the breadth-first walk opens; once the server has nothing left, the dialog's
    // "重置" resets the progress and says so.
    server.replyAlways("viewerLearning", "getChallengeModeBFS",
                       {.body = problems("b1", {QStringLiteral("p1")})});
    ASSERT_TRUE(press(QStringLiteral("startChallengeButton")));
    ASSERT_TRUE(waitUntil([&] {
        return page->contentView() &&
               page->contentView()->modeLabel()->text() == QStringLiteral("挑战") &&
               shownButton(QStringLiteral("checkAnswerButton"));
    }));
    // Changed only now that the first node is open. Set any earlier, the "null" would leave the
    // challenge with no node to start on.
    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.body = "1"});
    ASSERT_TRUE(press(QStringLiteral("checkAnswerButton")));
    ASSERT_TRUE(press(QStringLiteral("easyButton")));
    ASSERT_TRUE(answerDialog(QStringLiteral("学习完成"), QStringLiteral("确定")));
    ASSERT_TRUE(modeChoiceBack());
    // This second start is the one that meets the "null" reply, and so brings up "挑战完成" instead of
    // a problem.
    ASSERT_TRUE(press(QStringLiteral("startChallengeButton")));
    ASSERT_NE(dialogTitled(QStringLiteral("挑战完成")), nullptr);
    // A node is made available again between the dialog's appearance and "重置". Earlier, the dialog
    // would not have come up; later, the new pass could find nothing to open.
    server.replyAlways("viewerLearning", "getChallengeModeBFS",
                       {.body = problems("b1", {QStringLiteral("p1")})});
    ASSERT_TRUE(answerDialog(QStringLiteral("挑战完成"), QStringLiteral("重置")));
    ASSERT_TRUE(waitUntil([&] {
        return app_test::toastTitles(toasts).contains(QStringLiteral("重置成功"));
    })) << app_test::toastTitles(toasts).join(u'|').toStdString();
    // The new pass opens at once.
    ASSERT_TRUE(waitUntil([&] {
        // The start button isn't pressed again here: the reset alone has to lead back to a problem
        // in challenge mode.
        return page->contentView() &&
               page->contentView()->modeLabel()->text() == QStringLiteral("挑战") &&
               shownButton(QStringLiteral("checkAnswerButton"));
    }));
    EXPECT_EQ(calls(QStringLiteral("resetChallengeModeProgress")), 1);
    // One call came from the normal walk and one from the challenge's evaluation. The review in
    // between added none, since it reports through completeReview.
    EXPECT_EQ(calls(QStringLiteral("recordUnderstand")), 2);
}

}  // namespace
