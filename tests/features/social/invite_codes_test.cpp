// The invite-code page over the fake server: its calls, rows and statistics, creating and
// deleting codes, and its gallery.

#include "features/social/invites/invite_code_management_page.h"
#include "social_fixture.h"

namespace {

using namespace social_test;

// Builds one code record as the server would send it. The creation time is fixed at 2026-03-09
// 10:00, so the details text in the tests can be compared word for word. An id given here comes
// back in the delete request, as with 5 in the creation and deletion test.
std::shared_ptr<protocol::AuthorInviteCode> inviteCode(std::int64_t id, const QString &code,
                                                       std::optional<QDateTime> expiredAt,
                                                       std::int64_t used = 0) {
    auto record = std::make_shared<protocol::AuthorInviteCode>();
    record->id = id;
    record->authorId = meId;
    record->code = code;
    record->createdAt =
        protocol::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
    // Without an expiry the field stays unset; the page then shows the code as "有效" and leaves the
    // "过期" line out of its details.
    if (expiredAt)
        record->expiredAt = protocol::Timestamp::fromDateTime(*expiredAt);
    record->usedCount = used;
    return record;
}

// The invited count is fixed at 7 and the page shows the distance to the next level, so a
// requirement of 10 reads as 3 people to go. A requirement of nullopt stands for no further level,
// and the line about it is absent. The rate goes out as given, negative or huge, so the page has
// to judge it.
QByteArray statsBody(double rate, std::optional<std::int64_t> next, std::int64_t level = 2) {
    protocol::InviteStatsResult stats;
    stats.currentLevel = level;
    stats.activeInvitedCount = 7;
    stats.totalRebateEarned = 1200;
    stats.nextLevelRequirement = next;
    stats.currentBonusRate = rate;
    return app_test::jsonText(stats.toJson());
}

// Answers createInviteCode. The page's rows come from the next getMyInviteCodes reply and not from
// this record, so MADE99 need not be in that list.
QByteArray createdBody() {
    return app_test::jsonText(inviteCode(9, QStringLiteral("MADE99"), std::nullopt)->toJson());
}

// Each test sets the replies with serve(), then calls showPage(), whose first load uses them, then
// waits with idle(). Replies stand until another is given for the same method, which is how a test
// makes a later load differ from the first. The helpers find widgets by object name, so renaming
// one in the page breaks them.
class InviteCodesTest : public SocialFixture {
protected:
    // Puts the page in a bare window of its own, inside a toast area and without a router. A
    // failed ASSERT here ends this helper and not the calling test, so callers still check idle()
    // afterwards.
    void showPage(ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        // Long enough that the creation's toast is still up when a test later lists it together
        // with the deletion's.
        area->setDefaultDuration(600'000);
        layout->addWidget(area);
        page = new social::InviteCodeManagementPage();
        area->setChild(page);
        window->resize(720, 560);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Says that loading has ended, not that it succeeded: it also holds after a failed load. Just
    // after a click the page may not have begun yet, so tests wait for the server call they expect
    // before they rely on it.
    bool idle() {
        return waitUntil([&] { return !page->loading(); });
    }
    // Gives the texts in the order of the widget tree, which the tests expect to be the order of
    // the rows. Hidden labels count too.
    QStringList labels(const char *name) const {
        QStringList texts;
        for (const QLabel *label : page->findChildren<QLabel *>(QLatin1String(name)))
            texts << label->text();
        return texts;
    }
    // Joined by line breaks, so a phrase without one can match inside a single label but not
    // across two neighbours.
    QString pageText() const {
        QStringList texts;
        for (const QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(u'\n');
    }
    void clickCreate() {
        auto *button = page->findChild<ui::Button *>(QStringLiteral("createInviteCode"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Opens the confirmation for the row, counted from 0; the request goes out after the dialog is
    // answered with done(true). The size check keeps at() within the list.
    void clickDelete(int row) {
        const auto buttons = page->findChildren<ui::Button *>(QStringLiteral("deleteInviteCode"));
        ASSERT_GT(buttons.size(), row);
        QTest::mouseClick(buttons.at(row), Qt::LeftButton);
    }
    // Returns the last overlay in the list, or null once the wait runs out, so callers assert on
    // it. A dialog still closing would be taken for the new one, which is why events are drained
    // between dismissing one and opening the next.
    ui::Overlay *openDialog() {
        ui::Overlay *found = nullptr;
        waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window.get());
            found = open.isEmpty() ? nullptr : open.last();
            return found != nullptr;
        });
        return found;
    }
    // Gives both replies that one load needs. To fail or hold just one of them, a test calls
    // replyAlways for that method afterwards.
    void serve(const QList<std::shared_ptr<protocol::AuthorInviteCode>> &codes, QByteArray stats) {
        server.replyAlways("user", "getMyInviteCodes",
                           {.body = listBody<protocol::AuthorInviteCode>(codes)});
        server.replyAlways("user", "getInviteStats", {.body = std::move(stats)});
    }

    // Belongs to the widget tree under the window: after window.reset() it must not be used until
    // showPage() sets it again.
    social::InviteCodeManagementPage *page = nullptr;
};

// Far enough back that the code reads as expired on whatever day the tests run.
const QDateTime past{QDate(2020, 1, 2), QTime(8, 0)};

TEST_F(InviteCodesTest, LoadsCodesThenStatsAndShowsEachRow) {
    serve({inviteCode(1, QStringLiteral("OLD123"), past, 3),
           inviteCode(2, QStringLiteral("NEW456"), std::nullopt)},
          statsBody(0.155, 10));
    showPage();
    ASSERT_TRUE(idle());
    ASSERT_GE(server.requests().size(), 2);
    // Other endpoints may be called as well, so just the "user" requests are kept. Comparing the
    // whole list proves the order, codes before statistics, and that neither was asked twice.
    QList<QByteArray> sequence;
    for (const auto &request : server.requests())
        if (request.endpoint == QLatin1String("user"))
            sequence << request.body;
    EXPECT_EQ(sequence, (QList<QByteArray>{R"({"method":"getMyInviteCodes"})",
                                           R"({"method":"getInviteStats"})"}));
    EXPECT_EQ(labels("inviteCode"), (QStringList{"OLD123", "NEW456"}));
    EXPECT_EQ(labels("inviteCodeStatus"), (QStringList{"已过期", "有效"}));
    EXPECT_EQ(labels("inviteCodeDetails"),
              (QStringList{"创建：2026-03-09\n使用次数：3\n过期：2020-01-02",
                           "创建：2026-03-09\n使用次数：0"}));
    const QString text = pageText();
    EXPECT_TRUE(text.contains(QStringLiteral("当前等级：LV 2")));
    // A rate of 0.155 is 15.5 %, shown as 15: the fraction is dropped, not rounded up.
    EXPECT_TRUE(text.contains(QStringLiteral("提供 15% 额外赠送"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("7 人")));
    EXPECT_TRUE(text.contains(QStringLiteral("1200 积分")));
    EXPECT_TRUE(text.contains(QStringLiteral("距离下一级还需 3 人，升级后解锁更高首充赠送特权！")));
}

// The time of day plays no part, even at 23:59. Month and day are padded to two digits, but the
// year 987 stays at three.
TEST(InviteCodeFormats, Dates) {
    EXPECT_EQ(social::formatInviteDate(QDateTime(QDate(2026, 3, 9), QTime(0, 0))),
              QStringLiteral("2026-03-09"));
    EXPECT_EQ(social::formatInviteDate(QDateTime(QDate(987, 11, 23), QTime(23, 59))),
              QStringLiteral("987-11-23"));
}

// One rule for a bonus rate wherever one shows: a negative rate from the server, or one past what
// an order can pay, shows no bonus line (once in the log why), while the rest of the card stays;
// the others show their line, worded as the recharge dialog words it.
TEST_F(InviteCodesTest, ARefusedBonusRateShowsNoBonusLine) {
    // -1e-9 would print as 0 % yet is refused for its sign, while 0.0 itself shows a line. 0.29
    // guards the conversion: 0.29 * 100 is 28.999999999999996 in a double, so plain truncation
    // would show 28. The limit for large rates lies somewhere between 9.0 and 1e9.
    const struct {
        double rate;
        const char *line;  // null: no bonus line
    } rows[] = {
        {-0.5, nullptr},
        {-1e-9, nullptr},
        {-3.0, nullptr},
        {0.0, "🌟 专属特权：您的专属邀请码可为新用户首充提供 0% 额外赠送"},
        {0.155, "🌟 专属特权：您的专属邀请码可为新用户首充提供 15% 额外赠送"},
        {0.29, "🌟 专属特权：您的专属邀请码可为新用户首充提供 29% 额外赠送"},
        {2.5, "🌟 专属特权：您的专属邀请码可为新用户首充提供 250% 额外赠送"},
        {9.0, "🌟 专属特权：您的专属邀请码可为新用户首充提供 900% 额外赠送"},
        {1e9, nullptr},
        {1e16, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rate);
        // Made anew for each row and before the page, so the count of one below belongs to this
        // rate alone.
        app_test::LogCapture log;
        serve({inviteCode(1, QStringLiteral("RATE01"), std::nullopt)}, statsBody(row.rate, 10));
        showPage();
        ASSERT_TRUE(idle());
        // Proves that the card is there; without it, a missing bonus line could just mean that
        // nothing had loaded.
        ASSERT_TRUE(pageText().contains(QStringLiteral("当前等级：LV 2")));
        EXPECT_TRUE(pageText().contains(QStringLiteral("距离下一级还需 3 人")));
        if (row.line) {
            EXPECT_EQ(labels("inviteBonusLine"), QStringList{QString::fromUtf8(row.line)});
            EXPECT_TRUE(log.lines().filter(QStringLiteral("bonus")).isEmpty());
        } else {
            EXPECT_TRUE(labels("inviteBonusLine").isEmpty());
            EXPECT_FALSE(pageText().contains(QStringLiteral("额外赠送")))
                << pageText().toStdString();
            // Exactly one: a page that logged again on each rebuild would fail here.
            EXPECT_EQ(log.lines().filter(QStringLiteral("Invite bonus not shown")).size(), 1)
                << log.lines().join(u'\n').toStdString();
        }
        // The old page goes, and its pending events run, before the next row builds another.
        window.reset();
        test_support::drainEvents();
    }
}

TEST_F(InviteCodesTest, StatsFailingAfterTheCodesStoresNeither) {
    // First a load that succeeds and leaves something to keep: one code and a rate of 29 %, with
    // no next level.
    serve({inviteCode(1, QStringLiteral("FIRST1"), std::nullopt)}, statsBody(0.29, std::nullopt));
    showPage();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(pageText().contains(QStringLiteral("提供 29% 额外赠送")));
    EXPECT_FALSE(pageText().contains(QStringLiteral("距离下一级还需")));

    server.replyAlways("user", "createInviteCode", {.body = createdBody()});
    server.replyAlways("user", "getMyInviteCodes",
                       {.body = listBody<protocol::AuthorInviteCode>(
                            {inviteCode(2, QStringLiteral("SECOND"), std::nullopt),
                             inviteCode(1, QStringLiteral("FIRST1"), std::nullopt)})});
    // The codes now arrive with SECOND in them, but the statistics asked for after them fail.
    server.replyAlways("user", "getInviteStats", {.status = 500, .body = "{}"});
    clickCreate();
    // The first call came from showPage(), so the second shows that the reload got past the codes
    // and reached the step that fails.
    ASSERT_TRUE(waitUntil([&] { return calls("getInviteStats") == 2; }));
    ASSERT_TRUE(idle());
    // A code made from the button has no expiry, and the request says so with an explicit null.
    EXPECT_EQ(bodies("createInviteCode"),
              QList<QByteArray>{R"({"expiredAt":null,"method":"createInviteCode"})"});
    EXPECT_EQ(labels("inviteCode"), QStringList{"FIRST1"}) << "the new codes are not stored";
    EXPECT_TRUE(pageText().contains(QStringLiteral("提供 29% 额外赠送")));
    EXPECT_EQ(toasts().size(), 1) << "the failure's toast, not the creation's";
    // The creation itself succeeded, yet its toast depends on the reload after it.
    EXPECT_NE(toasts().first(), QStringLiteral("邀请码已生成"));
}

// Loaded while the server is down, the page shows the user's message and "重试", which loads the
// codes once the server is back.
TEST_F(InviteCodesTest, AFailedFirstLoadShowsTheErrorAndRetryLoadsTheCodes) {
    serve({inviteCode(7, QStringLiteral("BACK77"), std::nullopt)}, statsBody(0.1, 10));
    // The replies stay in place while the server is down, so the retry finds them once it listens
    // again.
    server.stopListening();
    showPage();
    ASSERT_TRUE(idle());
    app::OnErrorWidget *error = nullptr;
    // The error view may appear a moment after loading ends, so it is polled for, and its pointer
    // is kept for the checks that follow.
    ASSERT_TRUE(waitUntil([&] {
        error = page->findChild<app::OnErrorWidget *>();
        return error && error->isVisible() && error->retryButton() &&
               error->retryButton()->isVisible();
    }));
    EXPECT_EQ(error->errorText(), QStringLiteral("网络连接出现问题，请检查网络后重试"));
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    EXPECT_TRUE(labels("inviteCode").isEmpty());
    server.resumeListening();
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return labels("inviteCode") == QStringList{"BACK77"}; }));
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr);
}

TEST_F(InviteCodesTest, CreateAndDeleteReloadAndToast) {
    // This list is never replaced, so after the creation row 0 is still the code with id 5.
    serve({inviteCode(5, QStringLiteral("DEL555"), std::nullopt)}, statsBody(0.1, 10));
    showPage();
    ASSERT_TRUE(idle());
    server.replyAlways("user", "createInviteCode", {.body = createdBody()});
    clickCreate();
    // One call from the first load and one from the reload after the creation; the deletion below
    // brings the third.
    ASSERT_TRUE(waitUntil([&] { return calls("getMyInviteCodes") == 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(toasts(), QStringList{"邀请码已生成"});

    server.replyAlways("user", "deleteInviteCode", {.body = "true"});
    clickDelete(0);
    ui::Overlay *dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->dismiss();
    // Lets the page act on the dismissal first; otherwise the count of 0 could be read too early.
    test_support::drainEvents();
    EXPECT_EQ(calls("deleteInviteCode"), 0) << "dismissed: nothing deleted";

    clickDelete(0);
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The answer that confirms, in contrast to dismiss() above.
    dialog->done(true);
    ASSERT_TRUE(waitUntil([&] { return calls("getMyInviteCodes") == 3; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(bodies("deleteInviteCode"),
              QList<QByteArray>{R"({"inviteCodeId":5,"method":"deleteInviteCode"})"});
    EXPECT_EQ(toasts(), (QStringList{"邀请码已生成", "邀请码已删除"}));
}

TEST_F(InviteCodesTest, ADeleteConfirmedWhileLoadingDoesNothing) {
    serve({inviteCode(5, QStringLiteral("DEL555"), std::nullopt)}, statsBody(0.1, 10));
    showPage();
    ASSERT_TRUE(idle());
    server.replyAlways("user", "deleteInviteCode", {.body = "true"});
    // Held back, this reply keeps the page loading for as long as the test needs.
    server.replyAlways("user", "createInviteCode", {.body = createdBody(), .held = true});
    // The dialog opens while the page is idle and is confirmed after the creation has begun, so
    // the check for loading has to come at the confirmation, not just when the dialog opens.
    clickDelete(0);
    ui::Overlay *dialog = openDialog();
    ASSERT_TRUE(dialog);
    clickCreate();
    ASSERT_TRUE(waitUntil([&] { return calls("createInviteCode") == 1; }));
    dialog->done(true);
    test_support::drainEvents();
    // The creation now completes and reloads. The count of 0 afterwards shows that the deletion
    // was dropped and not put off until the page was idle.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return calls("getMyInviteCodes") == 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(calls("deleteInviteCode"), 0);
    EXPECT_EQ(toasts(), QStringList{"邀请码已生成"});
}

// Renders the page's states in both brightnesses. Each state ends with window.reset() and a drain,
// so no widget or pending event of one picture reaches the next.
TEST_F(InviteCodesTest, Gallery) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        serve({inviteCode(1, QStringLiteral("OLD123"), past, 3),
               inviteCode(2, QStringLiteral("NEW456"), std::nullopt, 12)},
              statsBody(0.155, 10));
        showPage(brightness);
        ASSERT_TRUE(idle());
        renderGallery(QStringLiteral("invites"), brightness);
        clickDelete(0);
        ASSERT_TRUE(openDialog());
        renderGallery(QStringLiteral("invites-delete"), brightness);
        window.reset();
        test_support::drainEvents();

        // No codes, the first level and no next one: the page with the least to show.
        serve({}, statsBody(0.05, std::nullopt, 1));
        showPage(brightness);
        ASSERT_TRUE(idle());
        renderGallery(QStringLiteral("invites-empty"), brightness);
        window.reset();
        test_support::drainEvents();

        // A negative rate from the server: the card without its bonus line.
        serve({inviteCode(3, QStringLiteral("NEG050"), std::nullopt, 1)}, statsBody(-0.5, 10));
        showPage(brightness);
        ASSERT_TRUE(idle());
        renderGallery(QStringLiteral("invites-negative-bonus"), brightness);
        window.reset();
        test_support::drainEvents();

        // With the list held the page stays in its loading state, so this step must not wait for
        // idle().
        server.replyAlways("user", "getMyInviteCodes", {.body = "[]", .held = true});
        showPage(brightness);
        renderGallery(QStringLiteral("invites-loading"), brightness);
        // The window goes before the held reply is released, so the answer arrives with no page
        // left to show it.
        window.reset();
        server.releaseHeld();
        test_support::drainEvents();

        server.stopListening();
        showPage(brightness);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(waitUntil([&] { return page->findChild<app::OnErrorWidget *>() != nullptr; }));
        renderGallery(QStringLiteral("invites-error"), brightness);
        window.reset();
        // The server must listen again before the loop starts over with the dark pictures.
        server.resumeListening();
        test_support::drainEvents();
    }
}

}  // namespace
