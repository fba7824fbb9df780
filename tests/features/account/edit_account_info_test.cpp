// The account page against the fake server: what it shows, renaming, the password change by
// an e-mail reset, and the deletion that takes a long press.

#include "account_fixture.h"
#include "support/qt_printers.h"
#include "support/shown_error_view.h"
#include "support/shown_tool_tip.h"
#include "support/toast_visibility.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QToolTip>

namespace account_test {
namespace {

using EditAccountInfoTest = AccountFixture;

// Every test signs a user in, opens the account page through the router and acts on its real
// widgets. Replies are scripted on the fake server before the action that asks for them, and the
// server's request log shows what was sent and in which order. Since fetches, dialogs and toasts
// arrive through the event loop, a test waits for one visible result and only then reads the rest.
// Toasts, the session and the count in resets belong to the fixture, so tests that loop over rows
// must clear or close what a row leaves behind.
const char *const kRefusal =
    R"({"className":"ServerException","data":{"message":"用户名包含违规内容","errorType":"InvalidOperationError"}})";

// Chinese arrives through the input method: the field's whole text replaced by a commit.
void commitName(ui::TextField *field, const QString &text) {
    // The selection is what makes the commit replace the text. Without it the commit would be
    // inserted at the cursor, and a field prefilled with 小林 would keep that name beside the new
    // one.
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack.
    QApplication::sendEvent(field->lineEdit(), &commit);
    test_support::drainEvents();
}

// Reads every non-empty label inside each toast, so descriptions are found as well as headings.
// Lines of all toasts end up in one list, which suits a contains check but does not tell which
// toast a line came from.
QStringList toastLines(const ui::ToastArea *area) {
    QStringList lines;
    for (QWidget *toast : area->toasts())
        for (const QLabel *label : toast->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                lines.push_back(label->text());
    return lines;
}

// Runs the same page twice, once with picture and address and once with neither, so that each
// optional part is seen both present and absent.
TEST_F(EditAccountInfoTest, ThePageShowsTheUserAndHisAddress) {
    const struct {
        const char *name;
        AccountProfile profile;
        bool picture;
        QString email;
        // Follows the address: the password is changed through an e-mail reset, so without an
        // address the button is disabled and its tool tip gives the reason.
        bool passwordEnabled;
    } rows[] = {
        {"with picture and e-mail",
         {QStringLiteral("小林"), QStringLiteral("lin@example.com"),
          QStringLiteral("https://cdn.example/a.png")},
         true,
         QStringLiteral("邮箱：lin@example.com"),
         true},
        {"without either",
         {QStringLiteral("小林"), std::nullopt, std::nullopt},
         false,
         QStringLiteral("邮箱：未绑定邮箱"),
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        signIn(row.profile);
        // On the second row the root may still hold the user fetched for the first one.
        // Invalidating the provider makes the page load the row's own profile.
        if (root)
            root->invalidate(app::userStateProvider);
        account::EditAccountInfoPage *page = openAccountPage();
        ASSERT_NE(page, nullptr);
        // The address is the sign that the user has arrived. The checks below read the page once
        // without waiting, so they have to come after this.
        ASSERT_TRUE(
            test_support::waitUntil([&] { return page->emailTile()->text() == row.email; }));
        EXPECT_EQ(page->nameTile()->text(), QStringLiteral("用户名：小林"));
        EXPECT_EQ(page->emailTile()->subtitle(), QStringLiteral("暂不支持修改"));
        // The picture and the control for adding one exclude each other: exactly one of the two
        // pointers is set in each row.
        EXPECT_EQ(page->avatar() != nullptr, row.picture);
        EXPECT_EQ(page->addPhoto() != nullptr, !row.picture);
        EXPECT_EQ(page->avatarNote()->text(), QStringLiteral("头像更换功能即将上线"));
        EXPECT_EQ(page->passwordButton()->isEnabled(), row.passwordEnabled);
        EXPECT_EQ(test_support::shownToolTip(page->passwordButton()),
                  row.passwordEnabled ? QString() : QStringLiteral("未绑定邮箱"));
        // The tool tip is shared by the whole application, so one left open by this row could be
        // read as the next row's.
        QToolTip::hideText();
        // Leaves the page so that the next row opens a new one instead of finding this one with
        // the old user.
        router->pop();
        test_support::drainEvents();
    }
}

// The user cannot be fetched: the page shows the user's message, not the error's own text, with
// "重试"; with the server back, "重试" fetches the user again and the page shows him.
TEST_F(EditAccountInfoTest, AFailedFetchShowsTheMessageAndRetryShowsTheUser) {
    signIn();
    // The body carries no message of its own, so the text expected below can only be the page's
    // general one.
    server.replyAlways("user", "findSelf", {.status = 500, .body = "{}"});
    account::EditAccountInfoPage *page =
        open<account::EditAccountInfoPage>(QStringLiteral("/account/edit"));
    ASSERT_NE(page, nullptr);
    app::OnErrorWidget *error = test_support::shownErrorView(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));
    // The tile exists even without a user; it is hidden, not missing, so visibility is what gets
    // checked here and after the retry.
    EXPECT_FALSE(page->nameTile()->isVisible());

    // Counted after the failure, so the check below measures the retry alone: one click must cause
    // exactly one more fetch, however many came before.
    const int fetches = calls(QStringLiteral("findSelf"));
    // Has to be in place before the click, or the retry would meet the failing reply again.
    server.replyAlways("user", "findSelf", {.body = accountJson({})});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return page->nameTile()->isVisible(); }));
    EXPECT_EQ(page->nameTile()->text(), QStringLiteral("用户名：小林"));
    EXPECT_EQ(calls(QStringLiteral("findSelf")), fetches + 1);
    test_support::drainEvents();
    // An error view may still be a child of the page after the retry, so each one found is checked
    // for being hidden rather than the list for being empty.
    for (const app::OnErrorWidget *left : page->findChildren<app::OnErrorWidget *>())
        EXPECT_FALSE(left->isVisible());
}

// Goes through a refused blank name first and then a valid one in the same dialog, which shows
// that a refusal leaves the dialog usable.
TEST_F(EditAccountInfoTest, RenamingTrimsTheNameAndFetchesTheUserAgain) {
    signIn();
    account::EditAccountInfoPage *page = openAccountPage();
    QTest::mouseClick(page->nameTile(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<account::RenameDialog>(); }));
    account::RenameDialog *dialog = topOverlay<account::RenameDialog>();
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("修改用户名"));
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("小林"));
    EXPECT_TRUE(dialog->field()->lineEdit()->hasFocus());

    // Spaces only: refused here, nothing sent.
    app_test::retype(dialog->field()->lineEdit(), QStringLiteral("   "));
    dialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_TRUE(app_test::toastTitles(area).contains(QStringLiteral("用户名不能为空")));
    // The toast may still be moving in, and it is judged by what is visible in the window, so
    // animations are run to their end first.
    test_support::finishAnimations(window.get());
    EXPECT_TRUE(test_support::seenInItsWindow(area->toasts().last())) << "above the shade";
    EXPECT_EQ(calls(QStringLiteral("changeMyName")), 0);
    // Compares pointers: the very same dialog must still be on top, not a new one opened in its
    // place.
    EXPECT_EQ(topOverlay<account::RenameDialog>(), dialog);

    const int fetches = calls(QStringLiteral("findSelf"));
    server.reply("profile", "changeMyName", {.body = "true"});
    // The new name on the page comes from this reply, not from the text typed, so the tile changes
    // only if the user is really fetched again.
    server.replyAlways("user", "findSelf", {.body = accountJson({QStringLiteral("新名")})});
    // Two spaces before and one after: the body sent must hold just 新名.
    commitName(dialog->field(), QStringLiteral("  新名 "));
    dialog->confirmButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return !topOverlay<account::RenameDialog>(); }));
    EXPECT_EQ(bodiesOf(QStringLiteral("changeMyName")),
              QStringList{QStringLiteral(R"({"newName":"新名","method":"changeMyName"})")});
    EXPECT_TRUE(app_test::toastTitles(area).contains(QStringLiteral("用户名修改成功")));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return page->nameTile()->text() == QStringLiteral("用户名：新名"); }));
    // Asks only for more fetches than before, not for an exact number.
    EXPECT_GT(calls(QStringLiteral("findSelf")), fetches);
}

// Three ways to fail: a refusal with the server's own message, which is shown as it stands, a
// dropped connection, and an answer of false. The last two share one general text.
TEST_F(EditAccountInfoTest, AFailedRenameKeepsTheDialogAndTheName) {
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        const char *toast;
    } rows[] = {
        {"refusal", {.status = 500, .body = kRefusal}, "用户名包含违规内容"},
        {"transport", {.drop = true}, "修改失败，请检查网络后重试"},
        {"false", {.body = "false"}, "修改失败，请检查网络后重试"},
    };
    signIn();
    account::EditAccountInfoPage *page = openAccountPage();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The transport and false rows expect the same toast. Without clearing, the wait in the
        // last row would be satisfied by the toast of the row before it.
        app_test::clearToasts(area);
        server.replyAlways("profile", "changeMyName", row.reply);
        QTest::mouseClick(page->nameTile(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<account::RenameDialog>(); }));
        account::RenameDialog *dialog = topOverlay<account::RenameDialog>();
        // Counted just before confirming, so that the comparison below proves a failed rename
        // causes no new fetch.
        const int fetches = calls(QStringLiteral("findSelf"));
        commitName(dialog->field(), QStringLiteral("新名"));
        dialog->confirmButton()->click();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return app_test::toastTitles(area).contains(QString::fromUtf8(row.toast)); }));
        EXPECT_EQ(topOverlay<account::RenameDialog>(), dialog);
        // The button must be usable again after the failure, so that the user can try once more
        // from the same dialog.
        EXPECT_TRUE(dialog->confirmButton()->isEnabled());
        EXPECT_EQ(calls(QStringLiteral("findSelf")), fetches);
        EXPECT_EQ(page->nameTile()->text(), QStringLiteral("用户名：小林"));
        // The dialog stays open after a failure, so the test closes it itself; the next row has to
        // open its own.
        dialog->done();
        test_support::drainEvents();
    }
}

// Confirming has several effects: sign-out, the popping of routes, a cleared password, a filled
// address and the request for the reset. They are all checked after the reset request has been
// seen.
TEST_F(EditAccountInfoTest, ChangingThePasswordSignsOutAndAsksTheResetForTheAddress) {
    signIn();
    showWindow();
    // Opened before the account page so that the stack holds another route besides it when the
    // confirmation pops.
    open<account::SettingsCenterPage>(QStringLiteral("/settings"));
    account::EditAccountInfoPage *page = openAccountPage();
    const std::shared_ptr<app::EmailSignInController> controller =
        root->read(app::authControllerProvider);
    // Gives the sign-in form an old password, so that the empty field checked later shows it was
    // cleared and not merely never filled.
    controller->password().setText(QStringLiteral("Old123456!"));
    page->passwordButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return topOverlay<ui::Dialog>(); }));
    ui::Dialog *dialog = topOverlay<ui::Dialog>();
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("提示"));
    ASSERT_EQ(dialog->actions().size(), 2);
    EXPECT_EQ(dialog->actions()[0]->text(), QStringLiteral("确认"));
    EXPECT_EQ(dialog->actions()[1]->text(), QStringLiteral("取消"));
    dialog->actions()[0]->click();
    // Waits for the reset request because it comes after the sign-out; by then the checks below
    // can read their results directly.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return calls(QStringLiteral("startPasswordReset")) == 1; }));
    EXPECT_EQ(router->stack().size(), 1) << "every route above the first popped";
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_FALSE(session.manager->isSignedIn());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(controller->email().text(), QStringLiteral("lin@example.com"));
    EXPECT_TRUE(controller->password().text().isEmpty());
    // value(0) yields an empty string for an empty list, so a missing request would fail the check
    // instead of reading out of range.
    EXPECT_TRUE(bodiesOf(QStringLiteral("startPasswordReset"))
                    .value(0)
                    .contains(QStringLiteral(R"("email":"lin@example.com")")));
    // Both searches give a position in the request log, and the earlier position is the earlier
    // request. A sign-out that was never sent gives the end position, which is not before the
    // reset, so that case fails too.
    const auto signOut = std::find_if(server.requests().begin(), server.requests().end(),
                                      [](const auto &r) { return r.method == "signOutDevice"; });
    const auto reset = std::find_if(server.requests().begin(), server.requests().end(),
                                    [](const auto &r) { return r.method == "startPasswordReset"; });
    EXPECT_LT(signOut, reset) << "signed out before the reset is asked";
}

// Holds the deletion's button down for the long press on the test's clock.
// The dialog may be gone by the release, when the deletion was quick.
void longPress(ui::Button *button, test_support::FakeClock &clock) {
    // The guarded pointer turns null when the button is destroyed, which is what the check before
    // the release relies on; a plain pointer would dangle.
    const QPointer<ui::Button> held = button;
    // Must come before the press, so that the hold is timed by the test's clock and needs no real
    // waiting.
    button->setClock(clock);
    QTest::mousePress(button, Qt::LeftButton);
    // Advances by exactly the threshold, so a hold of just that length has to count as a long
    // press.
    clock.advance(std::chrono::milliseconds(ui::Button::longPressMs));
    test_support::drainEvents();
    if (held)
        QTest::mouseRelease(held, Qt::LeftButton);
    test_support::drainEvents();
}

// Looks only at the topmost overlay and polls until it is the deletion dialog. If it never
// appears, the result is null, so a caller should check it before use.
account::DeleteAccountDialog *openDeletion(account::EditAccountInfoPage *page) {
    page->deleteButton()->click();
    account::DeleteAccountDialog *dialog = nullptr;
    test_support::waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(page->window());
        dialog =
            open.isEmpty() ? nullptr : qobject_cast<account::DeleteAccountDialog *>(open.last());
        return dialog != nullptr;
    });
    return dialog;
}

TEST_F(EditAccountInfoTest, APlainPressOnlyHintsALongPressDeletesAndSignsOut) {
    signIn();
    account::EditAccountInfoPage *page = openAccountPage();
    account::DeleteAccountDialog *dialog = openDeletion(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("您确定要销毁账户吗？"));
    EXPECT_EQ(dialog->actions().value(0)->text(), QStringLiteral("返回"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("长按此处确定"));

    // A click presses and releases without the clock moving, so it can never reach the long-press
    // threshold.
    dialog->confirmButton()->click();
    test_support::drainEvents();
    EXPECT_EQ(calls(QStringLiteral("deleteAccount")), 0);
    // Asserted, not expected, because the lines below take the last toast, which an empty list
    // does not have.
    ASSERT_FALSE(area->toasts().isEmpty());
    EXPECT_EQ(ui::ToastArea::iconOf(area->toasts().last()), ui::IconKind::warning);
    EXPECT_TRUE(toastLines(area).contains(QStringLiteral("请长按此按钮以确认销毁")));
    EXPECT_TRUE(toastLines(area).contains(
        QStringLiteral("为防止误操作，需长按\"确定\"按钮才能执行销毁。此操作不可撤销。")));
    // At the bottom centre, above the dialog's shade.
    QWidget *hint = area->toasts().last();
    EXPECT_TRUE(test_support::seenInItsWindow(hint));
    // Both centres are mapped to window coordinates before comparing; one pixel of difference is
    // allowed for rounding.
    EXPECT_NEAR(hint->mapTo(window.get(), hint->rect().center()).x(),
                area->mapTo(window.get(), area->rect().center()).x(), 1);
    EXPECT_GT(hint->mapTo(window.get(), QPoint()).y(), window->height() / 2);

    server.reply("user", "deleteAccount", {.body = "true"});
    longPress(dialog->confirmButton(), clock);
    // The reset count is still zero up to here, so reaching 1 marks the end of the deletion, after
    // which the remaining effects are read.
    ASSERT_TRUE(test_support::waitUntil([&] { return resets == 1; }));
    EXPECT_EQ(bodiesOf(QStringLiteral("deleteAccount")),
              QStringList{QStringLiteral(R"({"method":"deleteAccount"})")});
    EXPECT_TRUE(app_test::toastTitles(area).contains(QStringLiteral("账户已销毁")));
    EXPECT_FALSE(session.manager->isSignedIn());
    EXPECT_EQ(calls(QStringLiteral("signOutDevice")), 1);
    // The stored record is gone: reading the store again finds none.
    test_support::awaitTask(session.manager->restore());
    EXPECT_FALSE(session.manager->isSignedIn());
    EXPECT_EQ(root->read(app::authControllerProvider)->screen(), app::EmailSignInScreen::login);
}

TEST_F(EditAccountInfoTest, AFailedDeletionKeepsTheDialogAndTheSession) {
    const struct {
        const char *name;
        test_support::FakeServer::Reply reply;
        const char *toast;
    } rows[] = {
        {"false", {.body = "false"}, "操作失败，请稍后重试"},
        {"server error", {.status = 500, .body = "{}"}, "操作失败，请稍后重试"},
        {"refusal",
         {.status = 500,
          .body =
              R"({"className":"ServerException","data":{"message":"账户存在未结订单","errorType":"InvalidOperationError"}})"},
         "账户存在未结订单"},
    };
    // One sign-in and one page serve all rows, which works only because a failed deletion must
    // leave both the session and the page as they were.
    signIn();
    account::EditAccountInfoPage *page = openAccountPage();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.replyAlways("user", "deleteAccount", row.reply);
        account::DeleteAccountDialog *dialog = openDeletion(page);
        ASSERT_NE(dialog, nullptr);
        longPress(dialog->confirmButton(), clock);
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return app_test::toastTitles(area).contains(QString::fromUtf8(row.toast)); }));
        EXPECT_EQ(topOverlay<account::DeleteAccountDialog>(), dialog);
        EXPECT_EQ(resets, 0);
        EXPECT_TRUE(session.manager->isSignedIn());
        dialog->done();
        test_support::drainEvents();
        // The first two rows expect the same text, so a toast left over would end the next row's
        // wait before its own answer had come.
        app_test::clearToasts(area);
    }
}

// The server does answer true, but only after dialog and page are gone. The late answer must then
// cause no toast, no reset and no sign-out.
TEST_F(EditAccountInfoTest, ADeletionAnsweredAfterThePageWentDoesNothingMore) {
    signIn();
    account::EditAccountInfoPage *page = openAccountPage();
    account::DeleteAccountDialog *dialog = openDeletion(page);
    // A held reply is kept back by the server until releaseHeld, which lets the test fix the order
    // of answer and page closing.
    server.reply("user", "deleteAccount", {.body = "true", .held = true});
    longPress(dialog->confirmButton(), clock);
    // The request must have reached the server before the page goes; otherwise the test would
    // cover a deletion never sent.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    dialog->done();
    router->pop();
    test_support::drainEvents();
    server.releaseHeld();
    test_support::drainEvents();
    // Once nothing is held the answer is out, and the further drain gives the client the chance to
    // act on it before the absence of effects is checked.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 0; }));
    test_support::drainEvents();
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(app_test::toastTitles(area).isEmpty());
    EXPECT_TRUE(session.manager->isSignedIn());
}

}  // namespace
}  // namespace account_test
