// The seat grant dialog over the fake server: what it shows while the author's products and
// contacts load or fail, the two fixed lists with their rows, the seat operations with their
// guards, refusals and recharges, and the batches with their confirmations.

#include "learning_records.h"
#include "seat_fixture.h"
#include "support/hostile_names.h"

#include <QComboBox>

namespace {

using namespace seats_test;
using protocol::GrantAccessErrorCode;

// Request bodies are compared byte for byte, so the order of the fields and the missing spaces
// count.
const QByteArray product4Accesses = R"({"spectrumProductId":4,"method":"getSpectrumAccesses"})";

// The seats are served by an explicit call and not in SetUp, because several tests need other
// products and contacts, or override single answers afterwards.
class SeatGrantDialogTest : public SeatFixture {
protected:
    // The learners: 1 granted, 2 cancelled, 3 none, 4 none without a name, an author contact,
    // a learner without a viewer id and a contact without a user.
    void serveLearners() {
        // The record is made whole first and its user removed afterwards, giving a contact that
        // the list has to leave out.
        auto noUser = contactRecord(9, QStringLiteral("无人"));
        noUser->contacted = nullptr;
        // The order here differs from the one expected on screen, so a list that merely kept the
        // server's order would fail.
        learners = {contactRecord(3, QStringLiteral("Carol")),
                    contactRecord(1, QStringLiteral("Bob")),
                    contactRecord(2, QStringLiteral("Alice")),
                    contactRecord(4, std::nullopt),
                    contactRecord(5, QStringLiteral("作者甲"), true, true),
                    contactRecord(6, QStringLiteral("未绑定"), false),
                    noUser,
                    contactRecord(7, QStringLiteral("Anna"))};
        product = productRecord(4, QStringLiteral("函数"));
        serve({product}, learners);
        // Learners 1 and 7 hold a seat and 2 had one cancelled. The others have no record, which
        // counts as no seat.
        server.replyAlways("spectrumAccess", "getSpectrumAccesses",
                           {.body = listBody<protocol::ViewerSpectrumAccess>(
                                {accessRecord(viewerOf(1), 4, true, true),
                                 accessRecord(viewerOf(2), 4, false, true),
                                 accessRecord(viewerOf(7), 4, true, true)})});
        server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(30)});
    }

    // Kept as members so a test can change a record and serve the set again, as the long-name test
    // does.
    QList<std::shared_ptr<protocol::Contact>> learners;
    std::shared_ptr<protocol::SpectrumProduct> product;
};

TEST_F(SeatGrantDialogTest, AProductsLearnersShowTheirSeatsSortedWithTheirFees) {
    serveLearners();
    // Set after serveLearners so that this held answer takes the place of the plain one for the
    // products.
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = productsBody({product}), .held = true});
    seats::SeatGrantDialog *dialog = open(product);
    // One held reply proves that the request has gone out, so the spinner seen next belongs to a
    // running load and not to a dialog that has not started.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(dialog->shown(), QStringLiteral("loading"));
    EXPECT_TRUE(dialog->findChild<ui::Button *>(QStringLiteral("seatDialogClose"))->isVisible());
    server.releaseHeld();
    seats::detail::SeatListBase *list = loadedList(dialog);
    EXPECT_EQ(dialog->shown(), QStringLiteral("bankFixed"));
    // The number at the end follows the refresh seed. It is 0 for the first load and rises with a
    // reload, which gives the list a new identity.
    EXPECT_EQ(list->identity(), QStringLiteral("bankAccess_0"));
    EXPECT_EQ(bodies("getSpectrumAccesses"), QList<QByteArray>{product4Accesses});
    EXPECT_EQ(bodies("quoteSeatFeeByProduct"),
              QList<QByteArray>{R"({"spectrumProductId":4,"method":"quoteSeatFeeByProduct"})"});
    // Granted, cancelled, none; within a rank by name, a missing name first; authors, users
    // without a learner identity and contacts without a user never show.
    QStringList order;
    for (const auto &row : list->rows())
        order << row.title;
    // Eight contacts were served and five remain. The nameless learner is placed by the missing
    // name, not by the placeholder shown, which by code point would come after Carol.
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Alice"),
                           QStringLiteral("该用户已注销"), QStringLiteral("Carol")}));
    // Only the rows in view are made.
    EXPECT_EQ(rowTexts(list),
              (QStringList{QStringLiteral("Anna|已授予 · 30 积分|充值能量+取消席位"),
                           QStringLiteral("Bob|已授予 · 30 积分|充值能量+取消席位"),
                           QStringLiteral("Alice|已取消 · 30 积分|恢复席位"),
                           QStringLiteral("该用户已注销|未授予 · 30 积分|开通席位")}));
    // With the product fixed, a single fee holds for all learners and the line can name it.
    EXPECT_EQ(list->feeText()->text(),
              QStringLiteral("当前题谱席位费：30 积分/人（已含媒体加价）。恢复席位不扣费。"));
    EXPECT_EQ(dialog->findChild<ui::Tile *>(QStringLiteral("seatProductTile"))->trailingText(),
              QStringLiteral("函数"));
}

// The second of three quotes fails. The list must still load, with that one row lacking its fee.
TEST_F(SeatGrantDialogTest, ALearnersProductsShowTheirSeatsAndAMissingQuoteLeavesTheFeeOut) {
    auto learner = contactRecord(1, QStringLiteral("Bob"));
    serve({productRecord(4, QStringLiteral("函数")), productRecord(5, QString()),
           productRecord(6, QStringLiteral("几何"))},
          {learner});
    server.replyAlways("spectrumAccess", "getViewerAccesses",
                       {.body = listBody<protocol::ViewerSpectrumAccess>(
                            {accessRecord(viewerOf(1), 6, true, true)})});
    // The three replies are used up in the order given. As the quotes are asked one after the
    // other, product 4 gets 30, product 5 the failure and product 6 gets 50.
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(30)});
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.status = 500, .body = "{}"});
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(50)});
    seats::SeatGrantDialog *dialog = open(nullptr, learner);
    seats::detail::SeatListBase *list = loadedList(dialog);
    EXPECT_EQ(dialog->shown(), QStringLiteral("viewerFixed"));
    EXPECT_EQ(list->identity(), QStringLiteral("viewerAccess_0"));
    EXPECT_EQ(bodies("getViewerAccesses"),
              QList<QByteArray>{R"({"viewerId":"00000000-0000-4000-8000-000000000101",)"
                                R"("method":"getViewerAccesses"})"});
    // One quote after the other, in list order.
    EXPECT_EQ(bodies("quoteSeatFeeByProduct"),
              (QList<QByteArray>{R"({"spectrumProductId":4,"method":"quoteSeatFeeByProduct"})",
                                 R"({"spectrumProductId":5,"method":"quoteSeatFeeByProduct"})",
                                 R"({"spectrumProductId":6,"method":"quoteSeatFeeByProduct"})"}));
    // Product 6 leads because its seat is granted. Of the two without a seat the untitled one
    // comes first, as a nameless learner does, and its text has no fee part.
    EXPECT_EQ(rowTexts(list),
              (QStringList{QStringLiteral("几何|已授予 · 50 积分|充值能量+取消席位"),
                           QStringLiteral("未命名题谱|未授予|开通席位"),
                           QStringLiteral("函数|未授予 · 30 积分|开通席位")}));
    // The fees differ from product to product here, so the line speaks of quotes in general and
    // names no number.
    EXPECT_EQ(list->feeText()->text(),
              QStringLiteral("席位费用由系统按题谱内容报价（已含媒体加价）。恢复席位不扣费。"));
    EXPECT_EQ(dialog->findChild<ui::Tile *>(QStringLiteral("seatViewerTile"))->trailingText(),
              QStringLiteral("Bob"));
}

// Each case keeps the contacts back, checks the spinner, then releases them and checks what the
// dialog settles on.
TEST_F(SeatGrantDialogTest, LoadingErrorsAndMissingIdentitiesComeInOrder) {
    struct Case {
        const char *name;
        int productsStatus;
        int contactsStatus;
        bool productWithoutId;
        bool contactWithoutViewer;
        QString shown;
        QString text;
    };
    // The first case fails both loads and expects the products' message, so the products' error
    // outranks the contacts'. A refusal shows the server's own text, while a bare 500 shows the
    // general one.
    const QList<Case> cases{
        {"both fail: the products' error", 400, 500, false, false, QStringLiteral("error"),
         QStringLiteral("products")},
        {"contacts fail", 200, 500, false, false, QStringLiteral("error"),
         QStringLiteral("请求失败，请稍后重试")},
        {"product without id", 200, 200, true, false, QStringLiteral("missingProduct"),
         QStringLiteral("当前题谱缺少有效标识，暂时无法管理席位")},
        {"learner without viewer id", 200, 200, false, true, QStringLiteral("missingViewer"),
         QStringLiteral("该用户尚未绑定学习者身份，暂时无法管理席位")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto learner = contactRecord(1, QStringLiteral("Bob"), !row.contactWithoutViewer);
        // The conditional needs both branches to be optionals, hence the empty one written out for
        // a product without an id.
        auto shownProduct = productRecord(row.productWithoutId ? std::optional<std::int64_t>()
                                                               : std::optional<std::int64_t>(4),
                                          QStringLiteral("函数"));
        serve({shownProduct}, {learner});
        // Only a failing case overrides the products; otherwise the answer set by serve stands.
        if (row.productsStatus != 200)
            server.replyAlways(
                "spectrumProduct", "getOnesProducts",
                {.status = row.productsStatus,
                 .body = learning_records::refusalJson("InvalidOperationError", "products")});
        // The contacts answer last: nothing but the spinner shows before.
        server.replyAlways("socialize", "getContactsFromDatabase",
                           {.status = row.contactsStatus,
                            .body = row.contactsStatus == 200
                                        ? listBody<protocol::Contact>({learner})
                                        : QByteArray("{}"),
                            .held = true});
        // Only the case of the missing viewer identity opens from the learner's side. The others
        // fix a product.
        seats::SeatGrantDialog *dialog =
            row.contactWithoutViewer ? open(nullptr, learner) : open(shownProduct);
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
        test_support::drainEvents();
        // Still the spinner, even where the products are set to fail: the error waits until the
        // contacts have answered too.
        EXPECT_EQ(dialog->shown(), QStringLiteral("loading"));
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return dialog->shown() == row.shown; }));
        if (row.shown == QStringLiteral("error")) {
            // The widget is looked up only after shown() has reached the error state, and asserted
            // because the checks below go through its pointer.
            auto *error = dialog->findChild<app::OnErrorWidget *>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorText(), row.text);
            ASSERT_TRUE(error->retryButton());
            EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
        } else {
            auto *alert = dialog->findChild<ui::Alert *>();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), row.text);
        }
        EXPECT_TRUE(
            dialog->findChild<ui::Button *>(QStringLiteral("seatDialogClose"))->isVisible());
        // The seat lists need valid identities and loaded contacts, so none may be asked for in
        // any of these cases.
        EXPECT_EQ(calls("getSpectrumAccesses") + calls("getViewerAccesses"), 0);
        QTest::mouseClick(dialog->findChild<ui::Button *>(QStringLiteral("seatDialogClose")),
                          Qt::LeftButton);
        // The dialog must be gone before the next case opens its own, or the two could be confused
        // in the same window.
        ASSERT_TRUE(waitUntil([&] { return !window->findChild<seats::SeatGrantDialog *>(); }));
    }
}

// The contacts fail to load, then the server answers: "重试" loads them again and the seats show.
TEST_F(SeatGrantDialogTest, RetryAfterAFailedLoadShowsTheSeats) {
    serveLearners();
    // Overrides the contacts that serveLearners has just set up, so the first load fails on them
    // alone.
    server.replyAlways("socialize", "getContactsFromDatabase", {.status = 500, .body = "{}"});
    seats::SeatGrantDialog *dialog = open(product);
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == QStringLiteral("error"); }));
    auto *error = dialog->findChild<app::OnErrorWidget *>();
    ASSERT_TRUE(error && error->retryButton());
    // Counted once the error is showing, so that only requests made after the retry can raise the
    // number.
    const int asked = calls("getContactsFromDatabase");
    // Serving the learners again replaces the failing answer. It has to happen before the click,
    // since the retry asks at once.
    serveLearners();
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    seats::detail::SeatListBase *list = loadedList(dialog);
    ASSERT_TRUE(list);
    EXPECT_EQ(dialog->shown(), QStringLiteral("bankFixed"));
    EXPECT_GT(calls("getContactsFromDatabase"), asked);
    EXPECT_EQ(dialog->findChild<app::OnErrorWidget *>(), nullptr);
}

// The first grant succeeds and the second is refused for lack of points. Both end in a reload,
// seen as the second and third request for the seats.
TEST_F(SeatGrantDialogTest, ARowGrantToastsAndReloadsAndARefusalOpensTheRechargeOnce) {
    serveLearners();
    server.reply("spectrumAccess", "grantViewerAccess", {.body = grantBody(true)});
    // The refusal carries the price of 30 and the balance of 12, which must reach the recharge
    // unchanged.
    server.reply("spectrumAccess", "grantViewerAccess",
                 {.body = grantBody(false, GrantAccessErrorCode::insufficientBalance,
                                    QStringLiteral("积分不足"), 30, 12)});
    seats::SeatGrantDialog *dialog = open(product);
    seats::detail::SeatListBase *list = loadedList(dialog);
    // Row 3 is the nameless learner, contact 4, whose viewer id ends in 104. The two granted rows
    // and the cancelled one stand before it.
    QTest::mouseClick(rowButton(list, 3, QStringLiteral("开通席位")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("已授予学习席位")); }));
    EXPECT_EQ(bodies("grantViewerAccess"),
              QList<QByteArray>{
                  R"({"spectrumProductId":4,"viewerId":"00000000-0000-4000-8000-000000000104",)"
                  R"("method":"grantViewerAccess"})"});
    // A reload replaces the list, so the wait goes through the dialog each time and asks for the
    // new identity, not through the pointer taken before.
    ASSERT_TRUE(waitUntil([&] {
        return dialog->list() && dialog->list()->identity() == QStringLiteral("bankAccess_1") &&
               dialog->list()->loaded();
    }));
    EXPECT_EQ(calls("getSpectrumAccesses"), 2) << "the row's grant reloads the list";
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";

    // The pointer from before the reload must not be used any more. The row still offers the grant
    // because the server's seat records have not changed.
    list = dialog->list();
    QTest::mouseClick(rowButton(list, 3, QStringLiteral("开通席位")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("积分不足")); }));
    ASSERT_EQ(recharges.size(), 1u);
    EXPECT_EQ(recharges[0].requiredPoints, 30);
    EXPECT_EQ(recharges[0].currentBalance, 12);
    EXPECT_EQ(recharges[0].reason, QStringLiteral("授予学习席位需要消耗积分"));
    // Two in all: the successful grant and the refused one. The user has to press again after a
    // recharge.
    EXPECT_EQ(calls("grantViewerAccess"), 2) << "a paid recharge does not repeat the grant";
    ASSERT_TRUE(waitUntil([&] { return calls("getSpectrumAccesses") == 3; }))
        << "a refused grant still reloads";
    // The flag must fall after a refusal as well, or every later operation in this dialog would be
    // turned away.
    EXPECT_FALSE(dialog->dialogState().submitting());
}

// A held recharge keeps the dialog busy while a second operation is tried, and the dialog is then
// closed before the answer arrives.
TEST_F(SeatGrantDialogTest, OneOperationAtATimeAndAClosedDialogEndsQuietly) {
    serveLearners();
    server.reply("spectrumAccess", "rechargeViewerEnergy", {.body = grantBody(true), .held = true});
    seats::SeatGrantDialog *dialog = open(product);
    loadedList(dialog);
    // The dialog may be deleted once its overlay is done, and the guarded pointer turns null then.
    // The plain one could not be tested.
    QPointer<seats::SeatGrantDialog> guarded(dialog);
    std::optional<bool> first;
    QCoro::connect(dialog->rechargeEnergy(4, viewerOf(1)), dialog,
                   [&](bool done) { first = done; });
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(dialog->dialogState().submitting());
    // The recharge is for Bob, yet Anna's row shows the spinner too: the flag belongs to the whole
    // dialog, not to one row.
    EXPECT_EQ(rowTexts(dialog->list()).first(), QStringLiteral("Anna|已授予 · 30 积分|spinner"));
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    // A call made in code gets past the hidden buttons, so this shows that the operation itself
    // refuses while another runs, and does so without a request.
    std::optional<bool> second;
    QCoro::connect(dialog->grantSeat(4, viewerOf(3)), dialog, [&](bool done) { second = done; });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second) << "refused at once while one runs";
    EXPECT_EQ(calls("grantViewerAccess"), 0);
    EXPECT_EQ(calls("getSpectrumAccesses"), 1) << "the submitting flag repaints without a reload";

    // Closed mid-call: no toast, no state change.
    ui::Overlay::enclosing(dialog)->done();
    // The answer is let go only after the close, so it meets a dialog that has already ended.
    server.releaseHeld();
    test_support::drainEvents();
    // Two endings are allowed. If the dialog is deleted first, the callback tied to it may never
    // run, and waiting for an answer alone would hang until the timeout.
    ASSERT_TRUE(waitUntil([&] { return !guarded || first.has_value(); }));
    // Where an answer does come it must be false, although the server reported success.
    if (first) {
        EXPECT_FALSE(*first);
    }
    test_support::drainEvents();
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(u',').toStdString();
    EXPECT_TRUE(recharges.empty());
}

// Three outcomes in a row: true, false and a refusal with status 400. Only the first is checked to
// raise the seed.
TEST_F(SeatGrantDialogTest, RevokeReloadsOnTrueAndThrownFailuresGoToTheHandler) {
    serveLearners();
    server.reply("spectrumAccess", "revokeViewerAccess", {.body = "true"});
    server.reply("spectrumAccess", "revokeViewerAccess", {.body = "false"});
    server.reply("spectrumAccess", "revokeViewerAccess",
                 {.status = 400,
                  .body = learning_records::refusalJson("InvalidOperationError", "服务器拒绝")});
    seats::SeatGrantDialog *dialog = open(product);
    loadedList(dialog);
    std::optional<bool> answer;
    const auto revoke = [&] {
        // The old answer is cleared first, or the wait below would end at once with the result of
        // the previous round.
        answer.reset();
        QCoro::connect(dialog->submitRevoke(4, viewerOf(1)), dialog,
                       [&](bool done) { answer = done; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    };
    revoke();
    EXPECT_TRUE(*answer);
    EXPECT_EQ(dialog->dialogState().refreshSeed(), 1);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("已取消席位")});
    EXPECT_EQ(
        bodies("revokeViewerAccess").first(),
        QByteArray(R"({"spectrumProductId":4,"viewerId":"00000000-0000-4000-8000-000000000101",)"
                   R"("method":"revokeViewerAccess"})"));
    // A plain false leaves the seed at 1, so nothing reloads. A refused row grant differs in this
    // and does reload.
    revoke();
    EXPECT_FALSE(*answer);
    EXPECT_EQ(dialog->dialogState().refreshSeed(), 1);
    EXPECT_EQ(toasts().last(), QStringLiteral("取消失败"));
    // The refusal arrives as an exception. The handler shows the server's text in place of the
    // general failure text, and the caller still gets false.
    revoke();
    EXPECT_FALSE(*answer);
    EXPECT_EQ(toasts().last(), QStringLiteral("服务器拒绝"));
    // The flag has to be cleared on the failing path too, otherwise the dialog would stay locked.
    EXPECT_FALSE(dialog->dialogState().submitting());
}

// The server refuses every grant and revoke here, which shows that a batch runs to its end and
// reloads once whatever the answers are.
TEST_F(SeatGrantDialogTest, SelectAllAndBatchesCountAndConfirmThenReloadOnce) {
    serveLearners();
    server.replyAlways("spectrumAccess", "grantViewerAccess",
                       {.body = grantBody(false, GrantAccessErrorCode::insufficientBalance,
                                          QStringLiteral("积分不足"), 30, 0)});
    server.replyAlways("spectrumAccess", "revokeViewerAccess", {.body = "false"});
    seats::SeatGrantDialog *dialog = open(product);
    seats::detail::SeatListBase *list = loadedList(dialog);
    EXPECT_EQ(list->selectAllButton()->text(), QStringLiteral("全选"));
    EXPECT_FALSE(list->batchGrantButton()->isEnabled());

    // A tick repaints without asking the server again.
    QTest::mouseClick(rowCheck(list, 0), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(dialog->dialogState().selectedViewerIds(), QList<QUuid>{viewerOf(7)});
    EXPECT_TRUE(list->batchGrantButton()->isEnabled());
    // The same pointer shows that the list was repainted in place and not rebuilt.
    EXPECT_EQ(dialog->list(), list);
    EXPECT_EQ(calls("getSpectrumAccesses"), 1);
    // Only granted seats ticked: nothing to grant.
    QTest::mouseClick(list->batchGrantButton(), Qt::LeftButton);
    // The button is enabled by any tick, so the batch itself has to notice that Anna already holds
    // a seat. It toasts instead of asking for confirmation.
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("无可开通的席位")); }));

    // With one of five ticked, the button completes the selection. It clears only when everything
    // is ticked.
    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(list->selectAllButton()->text(), QStringLiteral("清空选择"));
    // Five, although only four row widgets exist: the selection works on the list's rows and
    // reaches those out of view.
    EXPECT_EQ(dialog->dialogState().selectedViewerIds().size(), 5);
    QTest::mouseClick(list->batchGrantButton(), Qt::LeftButton);
    // Two learners without a seat cost 2 × 30 = 60 points, and Alice's cancelled seat is restored
    // for free. Anna and Bob hold seats and are not counted.
    EXPECT_EQ(answerConfirmation(true),
              QStringLiteral("将开通 2 人（扣费）与 1 人（不扣费）。\n预计扣费：60 积分。"));
    // The second request for the seats comes after the batch, so the number of grants can be
    // checked from here on.
    ASSERT_TRUE(waitUntil([&] { return calls("getSpectrumAccesses") == 2; }));
    // Each refused learner in the selection's order, each with its recharge.
    EXPECT_EQ(calls("grantViewerAccess"), 3);
    QStringList granted;
    // Splitting at the quotation marks puts the viewer id in part 5, after the brace, the first
    // key, its number, the second key and the colon. Its last three digits tell the learners
    // apart.
    for (const QByteArray &body : bodies("grantViewerAccess"))
        granted << QString::fromUtf8(body).section(u'"', 5, 5).right(3);
    EXPECT_EQ(granted,
              (QStringList{QStringLiteral("102"), QStringLiteral("104"), QStringLiteral("103")}))
        << "the selection's order, granted seats left out";
    // One recharge for each refusal: the first refusal does not stop the batch, and the later ones
    // are not merged into it.
    EXPECT_EQ(recharges.size(), 3u);
    test_support::drainEvents();
    EXPECT_EQ(calls("getSpectrumAccesses"), 2) << "one reload after the batch";
    // The batch replaced the list, so its buttons must be fetched again before the next click.
    list = loadedList(dialog);
    EXPECT_EQ(dialog->dialogState().selectedViewerIds().size(), 5) << "the ticks stay";

    // Of the five ticked only Anna and Bob hold seats, hence two in the question.
    QTest::mouseClick(list->batchRevokeButton(), Qt::LeftButton);
    EXPECT_EQ(answerConfirmation(false), QStringLiteral("将取消 2 人的席位，确认继续？"));
    test_support::drainEvents();
    EXPECT_EQ(calls("revokeViewerAccess"), 0) << "no is no";
    QTest::mouseClick(list->batchRevokeButton(), Qt::LeftButton);
    answerConfirmation(true);
    // Both revokes were answered with false and the list is still loaded again, unlike after a
    // single revoke that fails.
    ASSERT_TRUE(waitUntil([&] { return calls("getSpectrumAccesses") == 3; }));
    EXPECT_EQ(calls("revokeViewerAccess"), 2);

    list = loadedList(dialog);
    // All five are still ticked after the second batch, so this click clears them.
    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_TRUE(dialog->dialogState().selectedViewerIds().isEmpty());
    EXPECT_EQ(list->selectAllButton()->text(), QStringLiteral("全选"));
}

// The flag picks the wording, people for true and products for false. Then follow the charged
// count, the free count and the expected points, if known.
TEST(SeatBatchTexts, StateTheExpectedChargeOnlyWhenKnown) {
    EXPECT_EQ(seats::detail::batchGrantText(true, 2, 1, std::nullopt),
              QStringLiteral("将开通 2 人（扣费）与 1 人（不扣费）。"));
    // A count of zero is still written out, so the sentence keeps its shape in every case.
    EXPECT_EQ(
        seats::detail::batchGrantText(false, 1, 0, 30),
        QStringLiteral("将开通 1 个题谱（扣费）与 0 个题谱（不扣费）。\n预计扣费：30 积分。"));
    EXPECT_EQ(seats::detail::batchRevokeText(false, 3),
              QStringLiteral("将取消 3 个题谱的席位，确认继续？"));
}

// The learner has three products without an active seat: A quoted at 30, B without a quote, C
// cancelled and quoted at 70.
TEST_F(SeatGrantDialogTest, AContactsBatchSumsOnlyWhenEveryChargedProductHasAQuote) {
    auto learner = contactRecord(1, QStringLiteral("Bob"));
    serve({productRecord(4, QStringLiteral("A")), productRecord(5, QStringLiteral("B")),
           productRecord(6, QStringLiteral("C"))},
          {learner});
    server.replyAlways("spectrumAccess", "getViewerAccesses",
                       {.body = listBody<protocol::ViewerSpectrumAccess>(
                            {accessRecord(viewerOf(1), 6, false, true)})});
    // Asked in list order, these go to A, B and C in turn, so the failure falls on B.
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(30)});
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.status = 500, .body = "{}"});
    server.reply("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(70)});
    seats::SeatGrantDialog *dialog = open(nullptr, learner);
    seats::detail::SeatListBase *list = loadedList(dialog);
    // C (cancelled, free) and A (quoted): the sum is known.
    QTest::mouseClick(rowCheck(list, 0), Qt::LeftButton);
    // The rows are C, A, B: the cancelled seat ranks first, then the names. The two ticks are
    // therefore C and A.
    QTest::mouseClick(rowCheck(list, 1), Qt::LeftButton);
    test_support::drainEvents();
    QTest::mouseClick(list->batchGrantButton(), Qt::LeftButton);
    // C's quote of 70 stays out of the sum because restoring a cancelled seat is free; only A's 30
    // counts.
    EXPECT_EQ(
        answerConfirmation(false),
        QStringLiteral("将开通 1 个题谱（扣费）与 1 个题谱（不扣费）。\n预计扣费：30 积分。"));
    // B has no quote: a sum would understate the charge, so none shows.
    QTest::mouseClick(rowCheck(list, 2), Qt::LeftButton);
    test_support::drainEvents();
    QTest::mouseClick(list->batchGrantButton(), Qt::LeftButton);
    // Declining kept the earlier ticks, so B joins C and A: two charged and one free.
    EXPECT_EQ(answerConfirmation(false),
              QStringLiteral("将开通 2 个题谱（扣费）与 1 个题谱（不扣费）。"));
    EXPECT_EQ(calls("grantViewerAccess"), 0);
    // None of the three seats is active, so there is nothing to revoke and the toast comes without
    // a confirmation.
    QTest::mouseClick(list->batchRevokeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("无可取消的席位")); }));
}

// Presses the grant button with nothing chosen, then with a product only, then with both, and
// checks which choice is asked for at each step.
TEST_F(SeatGrantDialogTest, TheGeneralFormAsksForAProductBeforeALearner) {
    serve({productRecord(4, QStringLiteral("函数"))}, {contactRecord(1, QStringLiteral("Bob"))});
    seats::SeatGrantDialog *dialog = openGeneral();
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == QStringLiteral("general"); }));
    auto *products = dialog->findChild<ui::Select *>(QStringLiteral("seatProductSelect"));
    ASSERT_TRUE(products);
    // The first product's name is only the placeholder. The index of -1 shows that nothing is
    // chosen, which is why the grant below must ask for a product.
    EXPECT_EQ(products->comboBox()->placeholderText(), QStringLiteral("函数"));
    EXPECT_EQ(products->currentIndex(), -1);
    QTest::mouseClick(dialog->grantButton(), Qt::LeftButton);
    // The toasts must equal this single one, so the missing learner is not reported at the same
    // time.
    ASSERT_TRUE(waitUntil([&] { return toasts() == QStringList{QStringLiteral("请选择题谱")}; }));
    products->setCurrentIndex(0);
    test_support::drainEvents();
    QTest::mouseClick(dialog->grantButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts().last(), QStringLiteral("请选择用户"));
    EXPECT_EQ(calls("grantViewerAccess"), 0);

    // Both chosen: the grant closes the dialog on success.
    server.reply("spectrumAccess", "grantViewerAccess", {.body = grantBody(true)});
    auto *learnersSelect = dialog->findChild<ui::Select *>(QStringLiteral("seatViewerSelect"));
    ASSERT_TRUE(learnersSelect);
    learnersSelect->setCurrentIndex(0);
    test_support::drainEvents();
    // The overlay may be deleted when the grant closes it, so it is held by a guarded pointer and
    // both endings are accepted below.
    const QPointer<ui::Overlay> overlay = ui::Overlay::enclosing(dialog);
    QTest::mouseClick(dialog->grantButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("已授予学习席位")); }));
    // The general form has no list to reload and closes on success, whereas a grant from a row
    // leaves its dialog open.
    EXPECT_TRUE(!overlay || overlay->isFinished());
    EXPECT_EQ(bodies("grantViewerAccess"),
              QList<QByteArray>{
                  R"({"spectrumProductId":4,"viewerId":"00000000-0000-4000-8000-000000000101",)"
                  R"("method":"grantViewerAccess"})"});
}

// The first top-up succeeds and the second is refused. Neither changes a seat, so the list has no
// reason to be loaded again.
TEST_F(SeatGrantDialogTest, EnergyTopUpsToastAndNeitherCloseNorReload) {
    serveLearners();
    server.reply("spectrumAccess", "rechargeViewerEnergy", {.body = grantBody(true)});
    // This refusal carries no message, which makes the dialog fall back on its own failure text.
    server.reply(
        "spectrumAccess", "rechargeViewerEnergy",
        {.body = grantBody(false, GrantAccessErrorCode::insufficientBalance, std::nullopt, 10, 2)});
    seats::SeatGrantDialog *dialog = open(product);
    seats::detail::SeatListBase *list = loadedList(dialog);
    // Row 0 is Anna, so the body has to carry the viewer id ending in 107.
    QTest::mouseClick(rowButton(list, 0, QStringLiteral("充值能量")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("已充值能量")); }));
    EXPECT_EQ(bodies("rechargeViewerEnergy"),
              QList<QByteArray>{
                  R"({"spectrumProductId":4,"viewerId":"00000000-0000-4000-8000-000000000107",)"
                  R"("method":"rechargeViewerEnergy"})"});
    // The list pointer is still good here, because the first top-up did not replace the list.
    QTest::mouseClick(rowButton(list, 0, QStringLiteral("充值能量")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("充值失败")); }));
    ASSERT_EQ(recharges.size(), 1u);
    EXPECT_EQ(recharges[0].reason, QStringLiteral("补充学习能量需要消耗积分"));
    EXPECT_EQ(recharges[0].requiredPoints, 10);
    // Draining first gives an unwanted reload the chance to show itself before the request count
    // is checked.
    test_support::drainEvents();
    EXPECT_EQ(dialog->list(), list);
    EXPECT_EQ(calls("getSpectrumAccesses"), 1) << "a top-up reloads nothing";
    EXPECT_TRUE(dialog->isLive());
}

// A double click on a row's button, as the window delivers it: the first click starts one call
// and a spinner takes the buttons' place before the second press, which lands there. Neither it
// nor a click on the spinner opens the learner's details; a click on the row itself does.
TEST_F(SeatGrantDialogTest, APressInTheButtonsPlaceNeverOpensTheUsersDetails) {
    // The three operations share one course: click, wait for the spinner, press again in the same
    // place, then click the spinner itself.
    struct Case {
        const char *name;
        int row;
        QString button;
        const char *method;
        QByteArray answer;
    };
    // The rows fit the buttons: row 3 is the nameless learner without a seat, rows 0 and 1 are
    // Anna and Bob, who hold one.
    const Case cases[] = {
        {"grant", 3, QStringLiteral("开通席位"), "grantViewerAccess", grantBody(true)},
        {"revoke, a slow reply", 0, QStringLiteral("取消席位"), "revokeViewerAccess", "true"},
        {"top-up", 1, QStringLiteral("充值能量"), "rechargeViewerEnergy", grantBody(true)},
    };
    // A finished dialog may still hang under the window, so only one that is still open counts as
    // the details being shown.
    const auto details = [&] {
        auto *detail = window->findChild<ui::Dialog *>(QStringLiteral("viewerDetailDialog"));
        return detail && !detail->isFinished() ? detail : nullptr;
    };
    serveLearners();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Holding the reply keeps the spinner in place for both later clicks. With an immediate
        // answer the buttons could be back before the second press.
        server.replyAlways("spectrumAccess", row.method, {.body = row.answer, .held = true});
        const int before = calls(row.method);
        seats::SeatGrantDialog *dialog = open(product);
        seats::detail::SeatListBase *list = loadedList(dialog);
        ui::Button *button = rowButton(list, row.row, row.button);
        ASSERT_NE(button, nullptr);
        // The row's widget is kept to look for the spinner inside it. This works because the
        // submitting flag repaints the row without replacing it.
        QWidget *shown = list->rowsView()->rowWidgets().at(row.row);
        // The point is worked out while the button is still there, in the window's coordinates, so
        // that it can be used again once the spinner has taken its place.
        const QPoint point = button->mapTo(window.get(), button->rect().center());

        // The click goes to the window and not to the button, so Qt itself picks the widget under
        // the point. Sent straight to a widget, it could not show where the second press lands.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
        QWidget *spinner = nullptr;
        // The second press is only meaningful once the spinner is visible; before that it could
        // still hit the button.
        ASSERT_TRUE(waitUntil([&] {
            spinner = shown->findChild<QWidget *>(QStringLiteral("seatSpinner"));
            return spinner && spinner->isVisible();
        }));
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
        // The second click within the double-click time, at the same point.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        // QTest moves its mouse clock beyond the double-click interval after a release. Setting it
        // back is what makes Qt take this press as the second half of a double click.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
        test_support::drainEvents();
        EXPECT_EQ(details(), nullptr) << "the double click's second press";
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          spinner->mapTo(window.get(), spinner->rect().center()));
        test_support::drainEvents();
        EXPECT_EQ(details(), nullptr) << "a click on the spinner";
        // Exactly one more than before: neither the second press nor the click on the spinner
        // started another call.
        EXPECT_EQ(calls(row.method), before + 1);

        server.releaseHeld();
        // The operation has to end before its dialog is closed, so that no answer is left over for
        // the next case.
        ASSERT_TRUE(waitUntil([&] { return !dialog->dialogState().submitting(); }));
        ui::Overlay::enclosing(dialog)->done();
        ASSERT_TRUE(waitUntil([&] { return !window->findChild<seats::SeatGrantDialog *>(); }));
    }

    // The row itself still opens the details.
    seats::SeatGrantDialog *dialog = open(product);
    seats::detail::SeatListBase *list = loadedList(dialog);
    // Row 2 is Alice. The click lands on the title inside the row and still has to open the row's
    // details.
    QWidget *title =
        list->rowsView()->rowWidgets().at(2)->findChild<QWidget *>(QStringLiteral("seatTitle"));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      title->mapTo(window.get(), title->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
    EXPECT_EQ(details()->findChild<ui::Tile *>(QStringLiteral("viewerName"))->trailingText(),
              QStringLiteral("Alice"));
}

TEST_F(SeatGrantDialogTest, TheViewerDetailShowsNameAndEmailOrUnbound) {
    serveLearners();
    seats::SeatGrantDialog *dialog = open(product);
    loadedList(dialog);
    // The second contact has neither name nor email, so its details must show the text for an
    // unbound address.
    for (const auto &[contact, email] :
         QList<std::pair<std::shared_ptr<protocol::Contact>, QString>>{
             {contactRecord(1, QStringLiteral("Bob"), true, false,
                            QStringLiteral("bob@example.com")),
              QStringLiteral("bob@example.com")},
             {contactRecord(4, std::nullopt), QStringLiteral("未绑定")}}) {
        QCoro::connect(dialog->showViewerDetail(contact), dialog, [] {});
        ui::Dialog *detail = nullptr;
        // On the second pass the first contact's dialog may still be found under the same name, so
        // a finished one is not accepted.
        ASSERT_TRUE(waitUntil([&] {
            detail = window->findChild<ui::Dialog *>(QStringLiteral("viewerDetailDialog"));
            return detail && !detail->isFinished() && detail->isVisible();
        }));
        EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("用户详情"));
        EXPECT_EQ(detail->findChild<ui::Tile *>(QStringLiteral("viewerEmail"))->trailingText(),
                  email);
        // The first action closes the details, which lets the next pass open its own.
        QTest::mouseClick(detail->actions().first(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return detail->isFinished(); }));
        test_support::drainEvents();
    }
}

// A learner's name of any length takes one line of its row, its start and an ellipsis, and the
// row's buttons keep their place.
TEST_F(SeatGrantDialogTest, ALongLearnersNameShowsItsStartCutWithAnEllipsis) {
    serveLearners();
    const QString name = test_support::longOutsideTexts().first();
    // Index 1 is Bob, whose seat is granted. His row therefore ranks near the top and is sure to
    // have a widget, and it carries two buttons that the title could crowd out.
    learners[1] = contactRecord(1, name);
    // The learners were already served with the old name, so the changed list has to be served
    // again before the dialog opens.
    serve({product}, learners);
    seats::SeatGrantDialog *dialog = open(product);
    seats::detail::SeatListBase *list = loadedList(dialog);
    test_support::drainEvents();
    QWidget *row = nullptr;
    // The title on screen is cut short and cannot equal the full name, so the row is found by the
    // first four characters.
    for (QWidget *shown : list->rowsView()->rowWidgets())
        if (shown->findChild<QLabel *>(QStringLiteral("seatTitle"))
                ->text()
                .startsWith(name.left(4)))
            row = shown;
    ASSERT_NE(row, nullptr) << "the long name's row";
    auto *title = row->findChild<QLabel *>(QStringLiteral("seatTitle"));
    // U+2026 is the single ellipsis character, not three full stops.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().left(40).toStdString();
    // The label's text itself must be shortened. Cutting it off only while painting would leave
    // the whole name in text() and fail here.
    EXPECT_LT(title->text().size(), 400);
    // Measured with the label's own font, the shortened text has to fit the width it is given, so
    // nothing is clipped after the ellipsis.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    // A title that claimed its full width would push the buttons past the row's edge.
    for (auto *button : row->findChildren<ui::Button *>())
        EXPECT_TRUE(row->rect().contains(button->geometry())) << button->text().toStdString();
}

}  // namespace
