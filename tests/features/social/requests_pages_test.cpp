// The friend-request page and the access-request review against the fake server: the tiles and
// their actions, and each decision's call, toasts, recharge, failures and refresh.

#include "lib/ui/plain_label.h"
#include "social_fixture.h"

namespace {

using namespace social_test;
using protocol::AccessRequestStatus;

// The helpers look up the page on top anew at each call, so no pointer outlives a rebuild. tiles()
// gives an empty list while no friend-request page is up, which lets a wait poll it right after
// the window is shown.
class FriendRequestPageTest : public SocialFixture {
protected:
    social::AddFriendRequestPage *page() const { return top<social::AddFriendRequestPage>(); }
    QList<social::FriendRequestTile *> tiles() const {
        return page() ? page()->tiles() : QList<social::FriendRequestTile *>{};
    }
    // A tile must exist at the position, since value() yields null beyond the end and findChild is
    // called on the result; the tests wait for the tile count first. The result is null when the
    // tile has no accept button.
    ui::Button *acceptButton(int position) const {
        return tiles().value(position)->findChild<ui::Button *>(QStringLiteral("acceptButton"));
    }
};

TEST_F(FriendRequestPageTest, EachTileShowsItsSenderMessageAndAction) {
    using Action = social::FriendRequestTile::Action;
    // This replaces the empty list registered in SetUp. It has to come before showWindow, because
    // the page starts loading as soon as it is built.
    server.replyAlways(
        "socialize", "findMyFriendRequests",
        {.body = listBody<protocol::FriendRequest>(
             {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("你好")),
              incomingRequest(2, QStringLiteral("小红"), QStringLiteral("<b>嗨</b>"), true),
              sentRequest(3, QStringLiteral("老王"))})});
    showWindow(QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 3; }));
    settle();
    EXPECT_EQ(tiles()[0]->title(), QStringLiteral("小明"));
    EXPECT_EQ(tiles()[0]->action(), Action::accept);
    // The tags are part of the expected text: message() has to hand back what the sender typed,
    // not an interpreted form of it.
    EXPECT_EQ(tiles()[1]->message(), QStringLiteral("<b>嗨</b>"));
    EXPECT_EQ(tiles()[1]->action(), Action::accepted);
    EXPECT_EQ(tiles()[2]->action(), Action::sent);
    EXPECT_NE(tiles()[2]->findChild<QWidget *>(QStringLiteral("sentArrow")), nullptr);
    // Tile 1 comes from the request made with accepted = true, so nothing is left to accept and
    // the button is absent, not merely disabled.
    EXPECT_EQ(acceptButton(1), nullptr);
}

TEST_F(FriendRequestPageTest, AcceptingShowsTheSpinnerThenAddedAndTheToast) {
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(
                            {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("你好"))})});
    // A held reply stays at the server until releaseHeld(), so the state between the click and the
    // answer can be examined without a race.
    server.replyAlways("socialize", "acceptFriendRequest", {.body = "true", .held = true});
    showWindow(QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }));
    QTest::mouseClick(acceptButton(0), Qt::LeftButton);
    // Once the reply is held, the request has reached the server and the tile has to be in its
    // accepting state.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    settle();
    EXPECT_EQ(tiles()[0]->action(), social::FriendRequestTile::Action::accepting);
    EXPECT_FALSE(acceptButton(0)->isEnabled());
    // This second click falls while the first request is still open. The disabled button must
    // swallow it, which the call count of one confirms after the tile has turned to accepted.
    QTest::mouseClick(acceptButton(0), Qt::LeftButton);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil(
        [&] { return tiles()[0]->action() == social::FriendRequestTile::Action::accepted; }));
    EXPECT_EQ(calls("acceptFriendRequest"), 1);
    // The toast gets its own wait because it need not appear in the same turn as the tile's
    // change. Comparing the whole list also rules out a second toast.
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("操作成功，已添加对方为好友")});
}

TEST_F(FriendRequestPageTest, TheToggleShowsTheWholeMessageAndBack) {
    // Five characters repeated 30 times make 150, more than the collapsed line can show in the
    // default window of 720 pixels.
    const QString message = QStringLiteral("很长的留言").repeated(30);
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(
                            {incomingRequest(1, QStringLiteral("小明"), message)})});
    showWindow(QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }));
    // Both pointers are fetched once and read again after the click, so the tile has to keep the
    // same button and label when it expands instead of building new ones.
    auto *toggle = tiles()[0]->findChild<ui::Button *>(QStringLiteral("friendRequestToggle"));
    auto *shown = tiles()[0]->findChild<QLabel *>(QStringLiteral("friendRequestMessage"));
    settle();
    EXPECT_EQ(toggle->text(), QStringLiteral("展开"));
    // The collapsed label holds the shortened text itself, so its text differs from the message;
    // once expanded the two are equal.
    EXPECT_NE(shown->text(), message);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tiles()[0]->expanded(); }));
    settle();
    EXPECT_EQ(toggle->text(), QStringLiteral("收起"));
    EXPECT_EQ(shown->text(), message);
    // Expansion is kept in the provider by position in the list, not by request id: the request
    // with id 1 sits first and is recorded as 0.
    EXPECT_EQ(root->read(contacts::requestProvider).value()->expandedRequestIndexes(),
              QSet<int>{0});
}

// One request from a 100,000-character name among twelve: the name is cut on its line, every
// tile keeps to the page's width with its "同意" whole beside it, and the long message expanded
// shows a bounded start on a few lines.
TEST_F(FriendRequestPageTest, ALongNameKeepsEveryTileAndItsAcceptWithinThePage) {
    server.replyAlways(
        "socialize", "findMyFriendRequests",
        {.body = listBody<protocol::FriendRequest>(social_test::longRequestAmongTwelve())});
    showWindow(QStringLiteral("/friend-requests"), ui::Brightness::light, {1024, 700});
    // The long request comes first and twelve ordinary ones follow, which makes thirteen tiles.
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 13; }));
    settle();
    // Widgets with different parents can only be compared in shared coordinates, so this gives a
    // rectangle relative to the window. QRect::right() is left + width - 1, hence the page edge of
    // window->width() - 1 below: 1023 for a window 1024 wide.
    const auto inWindow = [&](const QWidget *widget) {
        return QRect(widget->mapTo(window.get(), QPoint()), widget->size());
    };
    // This runs once collapsed and once after expanding, because a taller first tile lays the page
    // out again. It checks the ordinary tiles too, since one overlong name could widen the whole
    // column.
    const auto everyTileWithinThePage = [&] {
        for (int position = 0; position < tiles().size(); ++position) {
            SCOPED_TRACE(position);
            social::FriendRequestTile *tile = tiles()[position];
            EXPECT_LE(inWindow(tile).right(), window->width() - 1);
            const QRect accept = inWindow(acceptButton(position));
            EXPECT_GE(accept.left(), inWindow(tile).left());
            EXPECT_LE(accept.right(), window->width() - 1);
            const auto *title = tile->findChild<QLabel *>(QStringLiteral("friendRequestTitle"));
            EXPECT_LE(inWindow(title).right(), accept.left());
            // Less than two line spacings leaves room for padding around one line but not for a
            // second line.
            EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing()) << "one line";
        }
    };
    everyTileWithinThePage();
    // 0x2026 is the ellipsis character. The short name on the next line has to come through
    // unchanged, so the cut depends on the length.
    EXPECT_TRUE(tiles()[0]->title().endsWith(QChar(0x2026)));
    EXPECT_EQ(tiles()[1]->title(), QStringLiteral("同学1"));

    // This changes the provider's state directly, using the position 0 of the long request. The
    // tile follows that state, so the test waits for expanded() before it reads the label.
    root->notifier(contacts::requestProvider).toggleExpanded(0);
    ASSERT_TRUE(waitUntil([&] { return tiles()[0]->expanded(); }));
    settle();
    const auto *message = tiles()[0]->findChild<QLabel *>(QStringLiteral("friendRequestMessage"));
    EXPECT_TRUE(message->text().endsWith(QChar(0x2026)));
    // The extra one is the ellipsis that follows the kept characters.
    EXPECT_LE(message->text().size(), ui::messageTextLength + 1);
    // chopped(1) drops the ellipsis; what remains must be the beginning of the message, so text is
    // lost only at the end.
    EXPECT_TRUE(tiles()[0]->message().startsWith(message->text().chopped(1)));
    // The upper bound allows two font heights for each permitted line. The check after it is the
    // lower bound: the label must be at least as tall as its wrapped text needs, or the last line
    // would be cut off.
    EXPECT_LE(message->height(), ui::messageClamp.maxLines * 2 * message->fontMetrics().height());
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    everyTileWithinThePage();
}

TEST_F(FriendRequestPageTest, NoRequestsAndAFailedLoad) {
    // No reply is registered here: the empty list from SetUp is what brings up the notice.
    showWindow(QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] {
        auto *notice = page()->findChild<QLabel *>(QStringLiteral("friendRequestsNotice"));
        return notice && notice->text() == QStringLiteral("暂无新的好友请求");
    }));
    root->invalidate(contacts::requestProvider);
    server.replyAlways("socialize", "findMyFriendRequests", {.status = 500, .body = "{}"});
    // The failing reply has to be in place before this call, because the reload it causes is the
    // one that must fail. The error must show even though an earlier load succeeded.
    root->invalidate(contacts::requestProvider);
    ASSERT_TRUE(waitUntil([&] { return page()->findChild<app::OnErrorWidget *>() != nullptr; }));
}

// "展开" shows only under a message its line cuts short.
TEST_F(FriendRequestPageTest, OnlyACutMessageOffersToExpand) {
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(
                            {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("你好")),
                             incomingRequest(2, QStringLiteral("小红"),
                                             QStringLiteral("很长的留言").repeated(30))})});
    showWindow(QStringLiteral("/friend-requests"));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 2; }));
    settle();
    const auto toggleShown = [&](int position) {
        auto *toggle =
            tiles()[position]->findChild<ui::Button *>(QStringLiteral("friendRequestToggle"));
        // A missing toggle and a hidden one both count as not shown, so the test does not depend
        // on which way the tile leaves it out.
        return toggle && toggle->isVisible();
    };
    EXPECT_FALSE(toggleShown(0)) << "nothing to expand";
    EXPECT_TRUE(toggleShown(1));
}

// The server was down when the page loaded: the error shows with "重试", which loads the
// requests once the server is back.
TEST_F(FriendRequestPageTest, AFailedLoadShowsTheErrorAndRetryLoadsTheRequests) {
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(
                            {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("你好"))})});
    // With the server not listening the load fails without any HTTP answer, unlike a reply with
    // status 500. The good reply registered above is used only after listening resumes.
    server.stopListening();
    showWindow(QStringLiteral("/friend-requests"));
    app::OnErrorWidget *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The pointer is set afresh at every poll and kept from the last one, so the lines after
        // the wait use the widget that was seen visible with its button.
        error = page() ? page()->findChild<app::OnErrorWidget *>() : nullptr;
        return error && error->isVisible() && error->retryButton() &&
               error->retryButton()->isVisible();
    }));
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // The server has to listen again before the click, or the retry would fail just as the first
    // load did.
    server.resumeListening();
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }));
}

// The helpers find the page and its rows anew at each call, which keeps them usable across a
// refresh that replaces the rows. After navigation page() is null and items() is empty.
class AccessReviewTest : public SocialFixture {
protected:
    // The assertions in here end only this helper when they fail, not the test that called it. A
    // test that must stop then wraps the call in ASSERT_NO_FATAL_FAILURE.
    void open(const QList<std::shared_ptr<protocol::SpectrumAccessRequest>> &list) {
        server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                           {.body = listBody<protocol::SpectrumAccessRequest>(list)});
        showWindow(QStringLiteral("/access-request-management"));
        // The second call is the page's own refresh. If it were still outstanding, a test that
        // counts calls could mistake it for the refresh that follows a decision.
        ASSERT_TRUE(waitUntil([&] { return calls("getPendingAccessRequests") >= 2; }))
            << "one refresh after the first build";
        // Either rows or the empty notice ends the wait, so a list with nothing pending works as
        // well.
        ASSERT_TRUE(waitUntil([&] { return !items().isEmpty() || notice() == "暂无访问申请"; }));
    }
    social::AccessRequestManagementPage *page() const {
        return top<social::AccessRequestManagementPage>();
    }
    QList<QWidget *> items() const {
        return page() ? page()->findChildren<QWidget *>(QStringLiteral("accessRequestItem"))
                      : QList<QWidget *>{};
    }
    QString notice() const {
        auto *label =
            page() ? page()->findChild<QLabel *>(QStringLiteral("accessRequestsNotice")) : nullptr;
        return label ? label->text() : QString();
    }
    QStringList subtitles() const {
        QStringList texts;
        for (QWidget *item : items())
            texts << item->findChild<QLabel *>(QStringLiteral("accessRequestSubtitle"))->text();
        return texts;
    }
    // The row and a button with this object name must exist, because the lookup result is used
    // unchecked; open() or a wait on items() comes first.
    void press(int item, const char *name) {
        QTest::mouseClick(items().value(item)->findChild<ui::Button *>(QLatin1String(name)),
                          Qt::LeftButton);
    }
    // Builds the body of a review reply. Only insufficientBalance carries amounts, 30 required
    // against a balance of 12, and the recharge request is later checked for those same numbers.
    // An empty code compares unequal, so a success has neither amount.
    static QByteArray grant(bool success, std::optional<protocol::GrantAccessErrorCode> code = {},
                            std::optional<QString> message = {}) {
        protocol::GrantAccessResult result;
        result.success = success;
        result.errorCode = code;
        result.errorMessage = std::move(message);
        if (code == protocol::GrantAccessErrorCode::insufficientBalance) {
            result.requiredPoints = 30;
            result.currentBalance = 12;
        }
        return app_test::jsonText(result.toJson());
    }
};

TEST_F(AccessReviewTest, PendingOnlyWithTheirSubtitles) {
    open({reviewRecord(1, QStringLiteral("小明"), QStringLiteral("函数"),
                       QStringLiteral("函数专题"), QStringLiteral("想学")),
          reviewRecord(2, QStringLiteral("小红"), QString(), QStringLiteral("几何专题"), QString()),
          reviewRecord(3, QStringLiteral("小刚"), QString(), QString(), std::nullopt),
          reviewRecord(4, QStringLiteral("老王"), QStringLiteral("数列"), QString(), std::nullopt,
                       AccessRequestStatus::approved)});
    // The refresh after the first build replaces the rows; the old ones go a turn later.
    ASSERT_TRUE(waitUntil([&] { return items().size() == 3; }));
    // The name falls back in steps. Request 1 shows its spectrum name "函数" although its product is
    // called "函数专题"; request 2 has no spectrum and shows the product name; request 3 has neither
    // and gets "未命名题谱". A null message string and an absent one both leave out the message line.
    // Request 4 is already approved and has no row.
    EXPECT_EQ(subtitles(), (QStringList{"题谱: 函数\n申请时间: 2024-01-02 03:04\n留言: 想学",
                                        "题谱: 几何专题\n申请时间: 2024-01-02 03:04",
                                        "题谱: 未命名题谱\n申请时间: 2024-01-02 03:04"}));
    // Month, day, hour and minute are each padded to two digits.
    EXPECT_EQ(social::formatDate(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime)),
              QStringLiteral("2024-01-02 03:04"));
}

TEST_F(AccessReviewTest, EachAnswerItsToastAndEveryDecisionEndsWithARefresh) {
    // One decision and its outcome: the button pressed, the server's answer, the toast expected,
    // and whether a recharge is asked for. The name goes into the trace, so a failure tells which
    // row it belongs to.
    struct Row {
        const char *name;
        const char *button;
        FakeServer::Reply reply;
        QString toast;
        bool recharge;
    };
    // The first two rows must stay first, because the request bodies checked after the loop are
    // taken from calls 0 and 1. A refusal shows the server's message when there is one and "操作失败"
    // otherwise; only the shortage of points also asks for a recharge.
    const QList<Row> rows{
        {"approved", "approveButton", {.body = grant(true)}, QStringLiteral("已批准申请"), false},
        {"rejected", "rejectButton", {.body = grant(true)}, QStringLiteral("已拒绝申请"), false},
        {"refused with a message",
         "approveButton",
         {.body = grant(false, protocol::GrantAccessErrorCode::invalidOperation,
                        QStringLiteral("无法操作"))},
         QStringLiteral("无法操作"),
         false},
        {"refused without one",
         "approveButton",
         {.body = grant(false, protocol::GrantAccessErrorCode::unknown)},
         QStringLiteral("操作失败"),
         false},
        {"short of points",
         "approveButton",
         {.body = grant(false, protocol::GrantAccessErrorCode::insufficientBalance,
                        QStringLiteral("积分不足"))},
         QStringLiteral("积分不足"),
         true},
    };
    open(
        {reviewRecord(3, QStringLiteral("小明"), QStringLiteral("函数"), QString(), std::nullopt)});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        recharges.clear();
        server.replyAlways("spectrumAccess", "reviewAccessRequest", row.reply);
        // The server's record of calls grows through the loop, so each row compares with counts
        // taken just before its press.
        const int refreshes = calls("getPendingAccessRequests");
        const int reviews = calls("reviewAccessRequest");
        press(0, row.button);
        ASSERT_TRUE(waitUntil([&] { return calls("getPendingAccessRequests") == refreshes + 1; }));
        // Each row's toast differs from the one before it.
        ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty() && toasts().last() == row.toast; }))
            << toasts().join(u'|').toStdString();
        EXPECT_EQ(calls("reviewAccessRequest"), reviews + 1);
        // The list was cleared at the start of the row, so this counts the recharge requests of
        // this decision alone, and a refusal for another reason must leave it empty.
        ASSERT_EQ(recharges.size(), row.recharge ? 1u : 0u);
        if (row.recharge) {
            EXPECT_EQ(recharges[0].requiredPoints, 30);
            EXPECT_EQ(recharges[0].currentBalance, 12);
            EXPECT_EQ(recharges[0].reason, QStringLiteral("审批申请需要消耗席位积分"));
        }
        // The next press needs the decision finished and the row in place. The fake server keeps
        // listing request 3 as pending, so its row is there again even after an approval.
        ASSERT_TRUE(waitUntil([&] { return page()->inFlight().isEmpty() && items().size() == 1; }));
    }
    // The bodies are compared byte for byte, so the order of the fields counts too. Approving and
    // rejecting differ only in the approved flag.
    EXPECT_EQ(bodies("reviewAccessRequest").first(),
              QByteArray(R"({"requestId":3,"approved":true,"method":"reviewAccessRequest"})"));
    EXPECT_EQ(bodies("reviewAccessRequest").at(1),
              QByteArray(R"({"requestId":3,"approved":false,"method":"reviewAccessRequest"})"));
}

TEST_F(AccessReviewTest, OneDecisionPerRequestAndAFailureGoesToTheHandler) {
    open(
        {reviewRecord(3, QStringLiteral("小明"), QStringLiteral("函数"), QString(), std::nullopt)});
    server.replyAlways("spectrumAccess", "reviewAccessRequest",
                       {.status = 500, .body = "{}", .held = true});
    // The capture has to exist before the press, since it is to collect what the failing decision
    // logs.
    app_test::LogCapture log;
    press(0, "approveButton");
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // inFlight() holds request ids, so 3 is the id given to the record, not a row number.
    EXPECT_TRUE(page()->inFlight().contains(3));
    EXPECT_NE(page()->findChild<QWidget *>(QStringLiteral("reviewSpinner")), nullptr);
    // This calls the page directly, asking to reject the request whose approval is still open. The
    // task has to finish although that reply is held, and without a call of its own, so the count
    // stays at one.
    test_support::awaitTask(page()->reviewRequest(
        root->read(contacts::requestProvider).value()->accessRequests().first(), false));
    EXPECT_EQ(calls("reviewAccessRequest"), 1);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_FALSE(log.lines()
                     .filter(QStringLiteral("[AccessRequestManagementPage._reviewRequest]"))
                     .isEmpty());
    // A failed decision must give up its place in inFlight() too, which leaves the request open to
    // another decision.
    ASSERT_TRUE(waitUntil([&] { return page()->inFlight().isEmpty(); }));
}

TEST_F(AccessReviewTest, LeavingThePageDropsTheToastsButNotTheRefresh) {
    open(
        {reviewRecord(3, QStringLiteral("小明"), QStringLiteral("函数"), QString(), std::nullopt)});
    server.replyAlways("spectrumAccess", "reviewAccessRequest",
                       {.body = grant(true), .held = true});
    press(0, "approveButton");
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // The count is taken while the reply is held, so the refresh that follows the decision is not
    // yet in it.
    const int refreshes = calls("getPendingAccessRequests");
    router->go(QStringLiteral("/"));
    // The page must be gone before the reply is released; otherwise the decision would end on a
    // live page and its toast would be expected.
    ASSERT_TRUE(waitUntil([&] { return page() == nullptr; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return calls("getPendingAccessRequests") == refreshes + 1; }));
    // An absence offers nothing to wait for, so the queued events are run first to give a stray
    // toast its chance to appear.
    test_support::drainEvents();
    EXPECT_TRUE(toasts().isEmpty());
}

// A decision removes its row and the next request moves up under the pointer: the second click
// of a double click on "批准" approves nothing more.
// A requester's name of 100,000 characters is cut to the row; its answers stay whole beside it.
TEST_F(AccessReviewTest, ALongRequesterNameIsCutAndTheAnswersStayInTheRow) {
    const QString longName = QStringLiteral("很长的名字").repeated(20'000);
    open(
        {reviewRecord(1, longName, QStringLiteral("函数"), QString(), std::nullopt),
         reviewRecord(2, QStringLiteral("小红"), QStringLiteral("几何"), QString(), std::nullopt)});
    // The refresh after the first build may still be replacing the rows.
    test_support::drainEvents();
    ASSERT_TRUE(waitUntil([&] { return items().size() == 2; }));
    const auto *title = items()[0]->findChild<QLabel *>(QStringLiteral("accessRequestTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().left(40).toStdString();
    EXPECT_TRUE(longName.startsWith(title->text().chopped(1)));
    // The shortened text has to fit its label when drawn, or the ellipsis would itself be clipped.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    EXPECT_EQ(items()[1]->findChild<QLabel *>(QStringLiteral("accessRequestTitle"))->text(),
              QStringLiteral("小红"));
    for (QWidget *item : items()) {
        EXPECT_LE(item->width(), window->width());
        for (const char *name : {"rejectButton", "approveButton"}) {
            const auto *button = item->findChild<ui::Button *>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            const QRect inWindow(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << name;
            // A button narrower than its size hint would have been squeezed by the layout; the
            // title is the part that must give way.
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        }
    }
}

TEST_F(AccessReviewTest, ADoubleClickOnApproveReviewsOneRequest) {
    const auto first = reviewRecord(1, QStringLiteral("小明"), QStringLiteral("代数"),
                                    QStringLiteral("p"), std::nullopt);
    const auto second = reviewRecord(2, QStringLiteral("小红"), QStringLiteral("几何"),
                                     QStringLiteral("p"), std::nullopt);
    server.replyAlways("spectrumAccess", "reviewAccessRequest", {.body = grant(true)});
    // The lines below use the first row without checking it, so the test stops here if the page
    // did not load.
    ASSERT_NO_FATAL_FAILURE(open({first, second}));
    test_support::drainEvents();
    ASSERT_TRUE(waitUntil([&] { return items().size() == 2; }));
    settle();
    auto *approve = items().first()->findChild<ui::Button *>(QStringLiteral("approveButton"));
    // The point is kept in window coordinates because the button it comes from disappears with its
    // row; both clicks use the same spot.
    const QPoint point = approve->mapTo(window.get(), approve->rect().center());
    // From here the server lists only the second request, so the refresh after the approval takes
    // the first row away. It must be set before the click.
    server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                       {.body = listBody<protocol::SpectrumAccessRequest>({second})});
    // Clicking the window handle lets Qt find the widget under the point, as it does for a real
    // pointer. A click sent to a widget would fix the target in advance.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return items().size() == 1; }));
    settle();
    // Without this check the second click could land on empty space, and the count below would be
    // right for the wrong reason.
    ASSERT_EQ(window->childAt(point),
              items().first()->findChild<ui::Button *>(QStringLiteral("approveButton")))
        << "the next request's button stands under the pointer";
    // Within the double-click time of the first click.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    // QTest moves its mouse time on by the double-click interval after a release so that clicks
    // stay separate. With that taken back, this press reaches the window as the second half of a
    // double click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
    settle();
    EXPECT_EQ(calls("reviewAccessRequest"), 1);
    EXPECT_EQ(items().size(), 1);
}

}  // namespace
