// Searching a user and sending them a friend request, over the fake server, with the toasts the
// sheet's window shows.

#include "features/social/contacts/add_contact.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/text_controller.h"
#include "lib/ui/text_field.h"
#include "social_fixture.h"
#include "support/toast_visibility.h"
#include "widgets/shared/app_dialogs.h"

#include <QLineEdit>

namespace {

using namespace social_test;

// A fixed id, so the request bodies expected below can be written out as literals.
const QUuid foundId{QStringLiteral("{00000000-0000-4000-8000-0000000000d4}")};

// Every text of each toast on screen, "title|description".
QStringList toastTexts(const ui::ToastArea *area) {
    // Labels without text are skipped, so a toast with only a title gives "title" without a
    // trailing bar.
    QStringList texts;
    for (QWidget *toast : area->toasts()) {
        QStringList parts;
        for (const QLabel *label : toast->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                parts << label->text();
        texts << parts.join(u'|');
    }
    return texts;
}

class AddContactTest : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        showWindow(QStringLiteral("/"));
        // An empty listener that keeps the provider's state alive between calls. Without one the
        // state starts over, as the last test shows by dropping it.
        keep = root->listen(social::addContactProvider, [](const auto *, const auto &) {});
    }
    void TearDown() override {
        keep = {};
        SocialFixture::TearDown();
    }
    social::AddContact &notifier() { return root->notifier(social::addContactProvider); }
    const social::AddContactState &current() { return root->read(social::addContactProvider); }
    // Runs a search to its end through the notifier, without the sheet's button, so the state can
    // be checked on return.
    void search(const QString &text) {
        notifier().searchController()->setText(text);
        test_support::awaitTask(notifier().searchUser(stack));
    }
    void send(const QString &message) {
        test_support::awaitTask(notifier().sendFriendRequest(foundId, message, stack));
    }
    // The add-contact sheet over the bottom of the window, where the toasts stand, as the
    // social tab opens it.
    social::AddContactSheet *openSheet() {
        // The sheet's task is not awaited: the empty callback lets it run on and ignores its
        // result, while this function goes on to look for the sheet.
        QCoro::connect(app::showAppSheet([] { return new social::AddContactSheet(); }, stack,
                                         ui::SheetSide::bottom),
                       window.get(), [](const QVariant &) {});
        social::AddContactSheet *sheet = nullptr;
        // ASSERT macros need a void function, so a failure here doesn't stop the test. The result
        // is null if no sheet was found, and callers must check it.
        EXPECT_TRUE(waitUntil([&] {
            sheet = window->findChild<social::AddContactSheet *>();
            return sheet && sheet->isVisible() && sheet->shown() == QStringLiteral("prompt");
        }));
        test_support::finishAnimations(window.get());
        return sheet;
    }
    // Supplies the answer to one search; a test that searches again needs another reply.
    void serveFound(const QString &name) {
        server.reply("socialize", "searchUser",
                     {.body = app_test::jsonText(userRecord(foundId, name)->toJson())});
    }

    state::Subscription keep;
};

TEST_F(AddContactTest, SearchesTheTextAsTypedAndKeepsTheLastAnswer) {
    EXPECT_EQ(current(), social::AddContactState()) << "nothing searched yet";
    serveFound(QStringLiteral("张三"));
    server.reply("socialize", "searchUser", {.body = "null"});

    search(QStringLiteral(" 张三 "));
    // The blanks around the name are sent along: the text isn't trimmed.
    EXPECT_EQ(bodies("searchUser"),
              QList<QByteArray>{QByteArray(R"({"value":" 张三 ","method":"searchUser"})")});
    ASSERT_TRUE(current().searchedUser());
    EXPECT_EQ(current().searchedUser()->id, foundId);
    EXPECT_TRUE(current().searched());
    EXPECT_FALSE(current().loading());

    // The second reply, null, is an answer without a user. `searched` stays true and the user
    // found before is gone, which tells "nobody" from "not searched yet".
    search(QStringLiteral("nobody"));
    EXPECT_TRUE(current().searched());
    EXPECT_FALSE(current().searchedUser()) << "found nobody";
}

// Each search replaces what the last one left under the field, whether it found a user, found
// nobody or failed; a failure also reaches the handler, whose toast shows over the sheet.
TEST_F(AddContactTest, EachSearchReplacesTheLastOnesResultOrMessage) {
    social::AddContactSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    struct Step {
        const char *what;
        int status;
        QByteArray body;
        QString shown;
    };
    // Ordered so that each kind of outcome follows a different one: found, failed, nobody, failed,
    // found. A result or message left over from the step before would show up.
    const Step steps[] = {
        {"found", 200, app_test::jsonText(userRecord(foundId, QStringLiteral("张三"))->toJson()),
         QStringLiteral("found")},
        {"a failure after a user was found", 500, "{}", QStringLiteral("failed")},
        {"nobody after a failure", 200, "null", QStringLiteral("notFound")},
        {"a failure after nobody was found", 500, "{}", QStringLiteral("failed")},
        {"found after a failure", 200,
         app_test::jsonText(userRecord(foundId, QStringLiteral("张三"))->toJson()),
         QStringLiteral("found")},
    };
    // Toasts pile up over the steps, so the count must be 1 at the first failure and 2 at the
    // second. A stray toast from the search between them would break the second check.
    int failures = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        server.replyAlways("socialize", "searchUser", {.status = step.status, .body = step.body});
        search(QStringLiteral("张三"));
        // The sheet may follow the state a little later, so its view is awaited before its labels
        // are collected.
        ASSERT_TRUE(waitUntil([&] { return sheet->shown() == step.shown; }))
            << sheet->shown().toStdString();
        EXPECT_TRUE(current().searched());
        EXPECT_FALSE(current().loading());
        const bool failed = step.status != 200;
        EXPECT_EQ(current().searchFailure().isEmpty(), !failed);
        EXPECT_EQ(bool(current().searchedUser()), step.shown == QStringLiteral("found"));
        const QList<QLabel *> messages = sheet->findChildren<QLabel *>();
        // Looks for a label by object name and counts it only when visible, so a hidden message
        // doesn't pass for a shown one.
        const auto showing = [&](const QString &name) {
            for (const QLabel *label : messages)
                if (label->objectName() == name && label->isVisible())
                    return true;
            return false;
        };
        EXPECT_EQ(showing(QStringLiteral("notFound")), step.shown == QStringLiteral("notFound"));
        EXPECT_EQ(showing(QStringLiteral("searchFailed")), failed);
        if (failed) {
            ++failures;
            ASSERT_EQ(toasts().size(), failures) << "the handler shows the failure";
            EXPECT_TRUE(test_support::seenInItsWindow(area->toasts().last())) << "over the sheet";
        }
    }
}

TEST_F(AddContactTest, ASentRequestIsToastedAndGoesFirstInTheFriendRequests) {
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = listBody<protocol::FriendRequest>(
                            {incomingRequest(1, QStringLiteral("小明"), QStringLiteral("在吗"))})});
    // The friend requests are kept alive and loaded before sending, so there is a list for the new
    // request to go into.
    auto requestsKept = root->listen(contacts::requestProvider, [](const auto *, const auto &) {});
    ASSERT_TRUE(waitUntil([&] { return root->read(contacts::requestProvider).hasData(); }));
    // Replies are used in order: the first send is answered with request 9, the second with null.
    server.reply("socialize", "sendFriendRequest",
                 {.body = app_test::jsonText(sentRequest(9, QStringLiteral("张三"))->toJson())});
    server.reply("socialize", "sendFriendRequest", {.body = "null"});
    // Sent from the message dialog over the sheet.
    social::AddContactSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    serveFound(QStringLiteral("张三"));
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->addButton() && sheet->addButton()->isVisible(); }));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    // The last open overlay is the topmost one. Waiting for a dialog there makes sure the toast
    // has both the dialog and the sheet to stand over.
    ASSERT_TRUE(waitUntil([&] {
        const QList<ui::Overlay *> open = ui::Overlay::openOverlays(window.get());
        return !open.isEmpty() && qobject_cast<ui::Dialog *>(open.last());
    }));
    test_support::finishAnimations(window.get());

    // Sent through the notifier; the open dialog serves only as something the toast might be
    // covered by.
    send(QStringLiteral("你好"));
    EXPECT_EQ(
        bodies("sendFriendRequest"),
        QList<QByteArray>{QByteArray(R"({"sendToUserId":"00000000-0000-4000-8000-0000000000d4",)"
                                     R"("message":"你好","method":"sendFriendRequest"})")});
    EXPECT_EQ(toastTexts(area), QStringList{QStringLiteral("请求已发送|好友请求已发送成功")});
    EXPECT_TRUE(test_support::seenInItsWindow(area->toasts().first()))
        << "over the dialog and the sheet";
    // One request came from the server and the sent one is put before it: two in all, with 9
    // first.
    const auto listed = root->read(contacts::requestProvider).value()->friendRequests();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.first()->id, 9);
    EXPECT_FALSE(current().sendingRequest());

    // The null answer brings a second toast, but there is no request to add, so the list stays at
    // two.
    send(QStringLiteral("再发一次"));
    EXPECT_EQ(toasts().size(), 2) << "an answer without a request is still a success";
    EXPECT_EQ(root->read(contacts::requestProvider).value()->friendRequests().size(), 2)
        << "and adds nothing";
}

TEST_F(AddContactTest, OneSendAtATimeAndARefusalShowsTheServersMessage) {
    server.reply("socialize", "sendFriendRequest",
                 {.status = 400,
                  .body = learning_records::refusalJson("InvalidOperationError", "你们已经是好友"),
                  .held = true});
    // The reply is held back, so the task is kept unfinished here and the state stays in the
    // middle of sending.
    auto first = notifier().sendFriendRequest(foundId, QStringLiteral("你好"), stack);
    ASSERT_TRUE(waitUntil([&] { return calls("sendFriendRequest") == 1; }));
    EXPECT_TRUE(current().sendingRequest());
    // This send returns while the first is still waiting. Draining the events gives a stray
    // request the chance to arrive before the calls are counted.
    send(QStringLiteral("你好"));
    test_support::drainEvents();
    EXPECT_EQ(calls("sendFriendRequest"), 1) << "a second send while one runs does nothing";

    server.releaseHeld();
    test_support::awaitTask(std::move(first));
    // Exactly one toast: the ignored second send reports nothing, and the refused one shows the
    // server's text as its description.
    EXPECT_EQ(toastTexts(area), QStringList{QStringLiteral("发送失败|你们已经是好友")});
    EXPECT_FALSE(current().sendingRequest());
}

// Enter in the search field searches the text typed, as the button does.
TEST_F(AddContactTest, EnterInTheSearchFieldSearches) {
    social::AddContactSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    serveFound(QStringLiteral("张三"));
    sheet->searchField()->lineEdit()->setFocus();
    QTest::keyClicks(sheet->searchField()->lineEdit(), QStringLiteral("zhang"));
    QTest::keyClick(sheet->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("found"); }))
        << sheet->shown().toStdString();
    // A list with one body also shows that typing alone searches nothing and that Enter searches
    // once.
    EXPECT_EQ(bodies("searchUser"),
              QList<QByteArray>{QByteArray(R"({"value":"zhang","method":"searchUser"})")});
}

// The message dialog stays open after the send. A second press on "发送好友请求" sends nothing,
// whether it comes while the request is on its way or after the server took it; after a refusal
// the request may be sent again.
struct SecondSendCase {
    // Also becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *what;
    // If false, the server holds its reply until after the second press.
    bool answeredBeforeSecondPress;
    bool refused;
    // How many requests must have reached the server by the end, the first one included.
    int sends;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. It prints the case's name in place of its raw bytes.
void PrintTo(const SecondSendCase &each, std::ostream *out) {
    *out << each.what;
}

// Adds GetParam to the fixture, so the cases can use its sheet and server helpers.
class AddContactSecondSend : public AddContactTest,
                             public ::testing::WithParamInterface<SecondSendCase> {};

TEST_P(AddContactSecondSend, TheMessageDialogSendsItsRequestOnce) {
    const SecondSendCase &each = GetParam();
    social::AddContactSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    serveFound(QStringLiteral("张三"));
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->addButton() && sheet->addButton()->isVisible(); }));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    social::FriendRequestMessageView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<social::FriendRequestMessageView *>();
        return view && view->isVisible();
    }));
    test_support::finishAnimations(window.get());
    view->messageField()->setText(QStringLiteral("你好"));
    // A mouse click on a disabled button does nothing, so the button has to be ready before the
    // first press.
    ASSERT_TRUE(waitUntil([&] { return view->sendButton()->isEnabled(); }));
    // Two replies are queued even where one send is expected, so an unwanted second request would
    // be answered like the first and show up in the count.
    for (int reply = 0; reply < 2; ++reply)
        server.reply(
            "socialize", "sendFriendRequest",
            each.refused
                ? test_support::FakeServer::Reply{.status = 400,
                                                  .body = learning_records::refusalJson(
                                                      "InvalidOperationError", "你们已经是好友"),
                                                  .held = !each.answeredBeforeSecondPress}
                : test_support::FakeServer::Reply{
                      .body = app_test::jsonText(sentRequest(9, QStringLiteral("张三"))->toJson()),
                      .held = !each.answeredBeforeSecondPress});

    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls("sendFriendRequest") == 1; }));
    // Here the second press must come after the answer has been handled; in the other case the
    // request is still on its way.
    if (each.answeredBeforeSecondPress)
        ASSERT_TRUE(waitUntil([&] { return !current().sendingRequest(); }));
    // The press reaches the button whatever it shows, as a quick second click would.
    view->sendButton()->click();
    test_support::drainEvents();
    // Lets the held reply go in the case that pressed twice while waiting.
    server.releaseHeld();
    // Waits until nothing is in flight and the count is reached. The count is checked once more
    // after draining, because a request too many could still come in later.
    ASSERT_TRUE(waitUntil([&] {
        return !current().sendingRequest() && server.heldReplies() == 0 &&
               calls("sendFriendRequest") == each.sends;
    }));
    test_support::drainEvents();
    EXPECT_EQ(calls("sendFriendRequest"), each.sends);
    // After a success the button stays disabled; after each refusal it is enabled again, here even
    // after the second.
    EXPECT_EQ(view->sendButton()->isEnabled(), each.refused)
        << "only a refused request is sent again";
}

// An accepted request is sent once, whenever the second press comes. Only the refused one reaches
// the server twice, once for each press.
INSTANTIATE_TEST_SUITE_P(Presses, AddContactSecondSend,
                         ::testing::Values(SecondSendCase{"WhileOnItsWay", false, false, 1},
                                           SecondSendCase{"AfterTheServerTookIt", true, false, 1},
                                           SecondSendCase{"AfterARefusal", true, true, 2}),
                         [](const auto &row) { return std::string(row.param.what); });

TEST_F(AddContactTest, TheMessageFieldFeedsTheStateAndANewSheetStartsEmpty) {
    notifier().messageController()->setText(QStringLiteral("你好"));
    EXPECT_EQ(current().messageText(), QStringLiteral("你好"));
    notifier().searchController()->setText(QStringLiteral("张三"));
    // Dropping the listener and draining the events lets the provider's state go; listening again
    // starts a new one. The controllers are then fetched afresh through notifier(), as pointers
    // taken earlier would belong to the old state.
    keep = {};
    test_support::drainEvents();
    keep = root->listen(social::addContactProvider, [](const auto *, const auto &) {});
    EXPECT_EQ(current(), social::AddContactState());
    EXPECT_TRUE(notifier().messageController()->text().isEmpty());
    EXPECT_TRUE(notifier().searchController()->text().isEmpty());
}

}  // namespace
