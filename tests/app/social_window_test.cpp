// The social state through the program's own window against the fake server: signed in on the
// login page, a friend request arrives on the contact stream and its toast's "点击查看" opens the
// friend requests, where "同意" accepts it; back home, a rejected moderation result's "查看详情"
// opens the product's moderation status. Clicks land where the pointer is.

#include "app/home/first_use_manifesto.h"
#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/invites/invite_code_management_page.h"
#include "features/social/notifications/notification_list_view.h"
#include "features/social/requests/access_request_management_page.h"
#include "features/social/requests/add_friend_request_page.h"
#include "features/social/socializes.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/collapsible_section.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/tile.h"
#include "lib/ui/toasts.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/preferences.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "shared/seats/seat_grant_dialog.h"
#include "shared/seats/seat_lists.h"
#include "support/app_fakes.h"
#include "support/toast_visibility.h"
#include "support/user_records.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

using test_support::waitUntil;

// The account that signs in here. The same id receives the friend requests, owns the contacts and
// forms the preference key of the first-use manifesto, so these places must keep using this one
// constant.
const QUuid kSocialUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c010"));
// The sender in the first test. The body of the accept call is compared there with this id written
// out as text, so a change here has to be made in that literal too.
const QUuid kFriendId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c030"));

// A friend request from this user, as the contact stream carries it.
protocol::ContactEvent friendRequestEvent(std::int64_t id, const QUuid &from, const QString &name) {
    // The receiver is fixed to the signed-in user; a test varies the request id, the sender and
    // the name. The tests keep these ids apart: 501, then 7001 to 7007, then 8000 to 8002.
    return app_test::friendRequestEvent(id, from, kSocialUserId, name);
}

// A test scripts its own answers on the fake server, launches, signs in on the login page and
// waits for the bare home; from there it either delivers events on the contact stream or walks the
// social tab by clicks. The helpers that use ASSERT return void, because a fatal assertion leaves
// just the function it stands in. Callers therefore wrap them in ASSERT_NO_FATAL_FAILURE, or the
// test would go on after a failed step.
class SocialWindowTest : public app_test::AuthorWindowTest {
protected:
    SocialWindowTest()
        : AuthorWindowTest(kSocialUserId, QUuid::fromString(QStringLiteral(
                                              "00000000-0000-4000-8000-00000000c020"))) {}

    void SetUp() override {
        // The base comes first, then the answers that the tests of this class share. A test
        // scripts its own after this and before launch, so they are in place when the program
        // asks.
        AuthorWindowTest::SetUp();
        app_test::replyQuietHome(server);
        server.replyAlways("socialize", "acceptFriendRequest", {.body = "true"});
        // What the moderation status dialog is given for product 77. The notification in the first
        // test names the same product, and the request it leads to is checked for that number. All
        // 4 of 4 tasks are done and one violation blocks, which goes with the rejected status.
        protocol::ModerationStatusDetail detail;
        detail.spectrumProductId = 77;
        detail.moderationStatus = protocol::ModerationStatus::rejected;
        detail.totalTasks = 4;
        detail.completedTasks = 4;
        auto violation = std::make_shared<protocol::PublishModerationViolation>();
        violation->field = QStringLiteral("title");
        violation->label = QStringLiteral("广告");
        violation->decision = QStringLiteral("block");
        detail.violations = QList<std::shared_ptr<protocol::PublishModerationViolation>>{violation};
        server.replyAlways("moderationQuery", "getProductModerationStatus",
                           {.body = app_test::jsonText(detail.toJson())});
    }

    // The home with nothing over it: the first-use manifesto closed as the user would.
    void reachHome() {
        // The condition also acts: while a manifesto is the topmost overlay, each poll presses its
        // first action. When none appears, the wait just ends once the home is visible. Any other
        // overlay on top is left alone, so the wait runs out and the assertion fails rather than
        // hiding an unexpected dialog.
        ASSERT_TRUE(waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window());
            if (!open.isEmpty())
                if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                    app_test::clickAt(manifesto->actions().first());
            // The overlays are read afresh here, since the click above may have closed the one
            // that the earlier list still holds.
            return visible<app::SignedHomePage>() && ui::Overlay::openOverlays(window()).isEmpty();
        }));
    }
    // Signed in, the first-use manifesto met before, the home's social tab opened by a press.
    void openTheSocialTab(social::Socializes *&tab) {
        // Written before the launch, so that the program finds the manifesto already marked as
        // shown when it reaches the home. The key holds the user's id without braces; a key built
        // with braces would be a different one and the mark would be missed.
        app::openPreferences()->setValue(
            app::firstUseManifestoShownKey(kSocialUserId.toString(QUuid::WithoutBraces)), true);
        ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_NO_FATAL_FAILURE(reachHome());
        // The tab goes back through the reference parameter because a function that uses ASSERT
        // cannot return a value. It is null when the tab could not be opened, which the next line
        // turns into a fatal failure.
        tab = app_test::openSocialTab(*running);
        ASSERT_NE(tab, nullptr);
    }
    void deliver(const protocol::ContactEvent &event) {
        // An event can be sent once the program has opened its stream, hence the wait. The last
        // open is the newest connection: after a drop the earlier entries stay in the list but are
        // dead, so a caller that has closed the socket must first wait for the next open, or the
        // event would go to the closed stream.
        ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(server.streamOpens().last(), learning_records::eventEnvelope(event));
    }
    // The toast whose texts include this one.
    QWidget *toastShowing(const QString &text) const {
        return app_test::toastWithText(window(), text);
    }
    // The user's contacts: this one learner.
    void serveLearnerContact(std::int64_t id, const QUuid &contactedId, const QString &name) {
        // One contact of the signed-in user, whose embedded record is a learner's, so that it
        // turns up in the learners' section with a seat button. Call it before the contacts are
        // loaded; the answer then serves every later load as well.
        auto contact = std::make_shared<protocol::Contact>();
        contact->id = id;
        contact->contactById = kSocialUserId;
        contact->contactedId = contactedId;
        contact->contacted = test_support::learnerRecord(contactedId, name);
        server.replyAlways(
            "socialize", "getContactsFromDatabase",
            {.body = app_test::jsonText(protocol::Json::array({contact->toJson()}))});
    }
    // From the home, the social tab's contacts, its learners and the first one's seat button:
    // the dialog once its list has loaded.
    seats::SeatGrantDialog *openLearnersSeatDialog() {
        // This helper returns a pointer, so it cannot use ASSERT. A wait that runs out is recorded
        // by EXPECT, and the null check after it stops the walk before a missing widget is used.
        // Each click waits until its target is placed, because a press at a position from an
        // unfinished layout would land elsewhere. The caller must check the result for null.
        social::Socializes *tab = app_test::openSocialTab(*running);
        if (!tab || !waitUntil([&] { return app_test::placed(tab->tabs()->bar()); }))
            return nullptr;
        // The second tab, index 1, holds the contacts. Its rectangle is in the tab bar's own
        // coordinates, so the press goes to the bar and not to the tab widget around it.
        app_test::clickAt(tab->tabs()->bar(), Qt::LeftButton, tab->tabs()->tabRect(1).center());
        social::ContactsView *contacts = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            contacts = visible<social::ContactsView>();
            return contacts && contacts->shown() == QStringLiteral("list") &&
                   app_test::placed(contacts->learnersSection()->header());
        }));
        if (!contacts)
            return nullptr;
        // The header is pressed once, outside the wait: the polls below merely look for the
        // button, so a slow layout cannot lead to a second press on the header.
        app_test::clickAt(contacts->learnersSection()->header());
        ui::Button *seats = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // The first button of this name in the section. With the single contact that
            // serveLearnerContact sets up there is no doubt about whose seat button it is.
            seats = contacts->learnersSection()->content()->findChild<ui::Button *>(
                QStringLiteral("manageSeats"));
            return app_test::placed(seats);
        }));
        if (!seats)
            return nullptr;
        app_test::clickAt(seats);
        seats::SeatGrantDialog *dialog = nullptr;
        // The dialog shows before its list has been answered. Waiting for the loaded list lets the
        // caller read rows straight away; the checks run from dialog to list so that neither is
        // used while null.
        EXPECT_TRUE(waitUntil([&] {
            dialog = visible<seats::SeatGrantDialog>();
            return dialog && dialog->shown() == QStringLiteral("viewerFixed") && dialog->list() &&
                   dialog->list()->loaded() && app_test::placed(dialog);
        }));
        return dialog;
    }
    // The action button of the toast that shows this title.
    ui::Button *toastAction(const QString &title) const {
        // Finds a toast by the exact text of one of its labels, in all toast areas of the window,
        // and gives the first button inside it. With two toasts of one title the first found is
        // taken, and a matching toast without a button gives null. Titles such as "新的好友" do not
        // carry the sender's name, so tests with several requests look toasts up by their full
        // text instead.
        for (auto *area : window()->findChildren<ui::ToastArea *>())
            for (QWidget *toast : area->toasts())
                for (auto *label : toast->findChildren<QLabel *>())
                    if (label->text() == title)
                        return toast->findChild<ui::Button *>();
        return nullptr;
    }
};

// Unlike the other tests, this one does not mark the manifesto as shown beforehand, so reachHome
// has to deal with it if it opens. The two halves share one run: the friend request first, then,
// from the home again, the moderation result.
TEST_F(SocialWindowTest, AFriendRequestToastLeadsToItsAcceptanceAndARejectionToItsStatus) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());

    // A request from a friend arrives on the stream; its toast's button opens the requests.
    ASSERT_NO_FATAL_FAILURE(deliver(friendRequestEvent(501, kFriendId, QStringLiteral("小明"))));
    ui::Button *look = nullptr;
    // The toast is built some time after the event was sent, so the button is looked up again in
    // each poll and the last one found is used below.
    ASSERT_TRUE(waitUntil([&] {
        look = toastAction(QStringLiteral("新的好友"));
        return app_test::placed(look);
    }));
    EXPECT_EQ(look->text(), QStringLiteral("点击查看"));
    // A toast can be placed and still be sliding in. The press waits until the button has stopped
    // moving.
    ASSERT_TRUE(app_test::standsStill(look));
    // The toast layer lets the window's pointer events pass through to the page below it, so
    // the press goes to the button itself.
    QTest::mouseClick(look, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/friend-requests"); }))
        << topPath().toStdString();

    social::AddFriendRequestPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = visible<social::AddFriendRequestPage>();
        // Exactly one tile: a request listed twice would fail here, and the first tile is then
        // surely the one from the stream.
        return page && page->tiles().size() == 1;
    }));
    social::FriendRequestTile *tile = page->tiles().first();
    EXPECT_EQ(tile->title(), QStringLiteral("小明"));
    auto *accept = tile->findChild<ui::Button *>(QStringLiteral("acceptButton"));
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(accept); }));
    app_test::clickAt(accept);
    // The tile changes to accepted after the press has been handled. Reading the server's requests
    // before that could miss the call.
    ASSERT_TRUE(
        waitUntil([&] { return tile->action() == social::FriendRequestTile::Action::accepted; }));
    bool accepted = false;
    // Bodies are compared byte for byte as compact JSON, with the argument first and the method
    // name last; another key order would not match. The two raw strings join into one:
    // {"fromUserId":"…c030","method":"acceptFriendRequest"}. One matching call among all the
    // recorded ones is enough.
    for (const auto &call : server.requests())
        accepted |= call.body == R"({"fromUserId":"00000000-0000-4000-8000-00000000c030",)"
                                 R"("method":"acceptFriendRequest"})";
    EXPECT_TRUE(accepted);

    // Back home, a rejection's "查看详情" opens the product's status.
    app_test::clickAt(page->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    // Product 77 again, the one SetUp has a status for. The event carries a moderation result and
    // no friend request, so the toast that follows comes from the moderation side.
    auto result = std::make_shared<protocol::ModerationNotification>();
    result->spectrumProductId = 77;
    result->spectrumName = QStringLiteral("函数");
    result->moderationStatus = protocol::ModerationStatus::rejected;
    protocol::ContactEvent moderationEvent;
    moderationEvent.userId = kSocialUserId;
    moderationEvent.moderationResult = result;
    ASSERT_NO_FATAL_FAILURE(deliver(moderationEvent));
    ui::Button *details = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        details = toastAction(QStringLiteral("审核未通过"));
        return app_test::placed(details);
    }));
    EXPECT_EQ(details->text(), QStringLiteral("查看详情"));
    ASSERT_TRUE(app_test::standsStill(details));
    QTest::mouseClick(details, Qt::LeftButton);
    moderation::ModerationStatusView *status = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        status = visible<moderation::ModerationStatusView>();
        if (!status)
            return false;
        // Looked up inside the status view, since the toast's title has the same words "审核未通过". A
        // search through the whole window could be met by the toast before the dialog has loaded
        // anything.
        auto *label = status->findChild<QLabel *>(QStringLiteral("moderationStatusLabel"));
        return label && label->isVisible() && label->text() == QStringLiteral("审核未通过");
    }));
    ui::Button *close = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Cleared in each poll, so that a button found earlier which is no longer placed does not
        // count as found now.
        close = nullptr;
        for (auto *button : status->findChildren<ui::Button *>())
            if (button->text() == QStringLiteral("关闭") && app_test::placed(button))
                close = button;
        return close != nullptr;
    }));
    QTest::mouseClick(close, Qt::LeftButton);
    // The dialog is gone (the home may greet the author with its manifesto again meanwhile).
    ASSERT_TRUE(waitUntil([&] { return visible<moderation::ModerationStatusView>() == nullptr; }));
    // The dialog must have asked for product 77, the one in the notification; the text it shows
    // would not prove which product was asked about.
    bool asked = false;
    for (const auto &call : server.requests())
        asked |= call.body == R"({"spectrumProductId":77,"method":"getProductModerationStatus"})";
    EXPECT_TRUE(asked);
}

// The contact stream's connection drops again and again, each time after it delivered a request:
// the run goes on reconnecting, and the seventh request still shows its toast in the window.
TEST_F(SocialWindowTest, AStreamDroppedSixTimesWithEventsBetweenStillDeliversTheSeventh) {
    using namespace std::chrono_literals;
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(kSocialUserId.toString(QUuid::WithoutBraces)), true);
    // The run uses the fixture's fake clock, so the growing or fixed waits between reconnections
    // cost no real time. The loop below moves that clock on by hand.
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());
    // Each round has its own sender and name. The number fills four decimal digits, which are
    // valid hexadecimal too: round 3 ends the id in 0000000d0003, a full last group of twelve.
    const auto requestOf = [](int round) {
        const QUuid from = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000d%1")
                                                 .arg(round, 4, 10, QLatin1Char('0')));
        return friendRequestEvent(7000 + round, from, QStringLiteral("重连者%1").arg(round));
    };
    // The text holds the round's name, so a toast still up from an earlier round cannot stand in
    // for this one. It returns a bool so that the loop can stop on it while the last round merely
    // records it.
    const auto shown = [&](int round) {
        QWidget *toast = nullptr;
        const QString text = QStringLiteral("您收到了来自 重连者%1 的好友请求").arg(round);
        return waitUntil([&] {
            toast = toastShowing(text);
            return app_test::placed(toast);
        });
    };
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        // Round 1 needs the first open of the stream, round 2 the second, and so on; the end of
        // each round has already waited for the open that the next one uses.
        ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() >= round; }));
        ASSERT_NO_FATAL_FAILURE(deliver(requestOf(round)));
        // The toast must show before the socket is closed. Otherwise the drop could overtake the
        // event, and the test would no longer be about a connection that had delivered something.
        ASSERT_TRUE(shown(round));
        server.closeSocket();
        // The waits before the next attempt pass on the program's clock, a second at a time.
        for (int second = 0; second < 120 && server.streamOpens().size() == round; ++second) {
            // Events are drained before the clock moves, so that the program has noticed the drop
            // and begun its wait; time that passes earlier would not count towards it. The loop
            // ends at the new open, or after 120 seconds of program time, in which case the
            // assertion below fails.
            test_support::drainEvents();
            clock.advance(1s);
        }
        // Exactly one more: after drop 3 there are four opens. Two connections for one drop fail
        // the check as well, and deliver in the next round can rely on the last open being the
        // live one.
        ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == round + 1; }))
            << "the stream was not opened again after drop " << round;
    }
    ASSERT_NO_FATAL_FAILURE(deliver(requestOf(7)));
    EXPECT_TRUE(shown(7));
}

// "点击查看" stands at the same place in each friend-request toast, however long the sender's
// name, and wholly inside its toast.
TEST_F(SocialWindowTest, TheFriendRequestToastsActionKeepsItsPlaceWhateverTheName) {
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(kSocialUserId.toString(QUuid::WithoutBraces)), true);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());
    // A short name, a long Chinese one and a long Latin one, so that the description wraps
    // differently from toast to toast.
    const QStringList names{QStringLiteral("小明"),
                            QStringLiteral("一位名字非常非常非常非常非常非常长的同学"),
                            QStringLiteral("Bartholomew-Maximilian-Alexander-Fitzgerald")};
    QList<QPoint> places;
    for (int index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index].toStdString());
        // The pattern leaves room for one digit: index 2 gives 0000000e0002. A list of more than
        // ten names would need a wider field.
        const QUuid from =
            QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000e000%1").arg(index));
        ASSERT_NO_FATAL_FAILURE(deliver(friendRequestEvent(8000 + index, from, names[index])));
        QWidget *toast = nullptr;
        ui::Button *look = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The whole sentence with the name is looked up, because the toasts of the previous
            // names may still be showing. The button is then taken from this toast and not by its
            // title, which is the same for all of them.
            toast = toastShowing(QStringLiteral("您收到了来自 ") + names[index] +
                                 QStringLiteral(" 的好友请求"));
            look = toast ? toast->findChild<ui::Button *>() : nullptr;
            return app_test::placed(look);
        }));
        // Both rectangles below are measured once, so the toast itself must be at rest. Measured
        // in the middle of a slide, the two could belong to different moments.
        ASSERT_TRUE(app_test::standsStill(toast));
        // Button and card are both expressed in the window's coordinates, since they have
        // different parents and their own positions cannot be compared.
        const QRect box(look->mapTo(window(), QPoint(0, 0)), look->size());
        const QRect card(toast->mapTo(window(), QPoint(0, 0)), toast->size());
        EXPECT_TRUE(card.contains(box)) << "the action inside its toast";
        // The deepest widget at the button's centre is the button itself, so no label or other
        // toast lies over it there.
        EXPECT_EQ(window()->childAt(box.center()), look);
        // From the card's top-right corner.
        places << box.topLeft() - card.topRight();
    }
    // The places are offsets from the card's corner, so toasts that stand at different heights
    // still compare equal. Offsets of (-90, 20), (-90, 20) and (-90, 34), for example, give a
    // count of 2 against a size of 3, and the check fails.
    EXPECT_EQ(places.count(places.first()), places.size()) << "one place for every toast";
}

// One long walk that begins and ends its detours at the home: the notifications, each link of the
// contacts, the add-contact sheet and the seat dialog. One learner id runs through it as contact,
// search result and the viewer the seat dialog must be opened for. Pages and views are looked up
// again after each return instead of keeping the earlier pointers.
TEST_F(SocialWindowTest, TheSocialTabLeadsToEveryViewOfTheContactsAndTheSeatDialog) {
    const QUuid seatLearnerId =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c040"));
    serveLearnerContact(1, seatLearnerId, QStringLiteral("小明"));
    auto unread = std::make_shared<protocol::AppNotification>();
    unread->id = 31;
    unread->recipientId = kSocialUserId;
    // The type is what sends a press on this row to the friend requests; the title and body are
    // plain text for display.
    unread->type = protocol::NotificationType::friendRequest;
    unread->title = QStringLiteral("新的好友请求");
    unread->body = QStringLiteral("小明 想添加您为好友");
    unread->read = false;
    unread->createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);
    server.replyAlways("notification", "getNotifications",
                       {.body = app_test::jsonText(protocol::Json::array({unread->toJson()}))});
    server.replyAlways("notification", "markAsRead", {.body = "true"});
    server.replyAlways("user", "getMyInviteCodes", {.body = "[]"});
    server.replyAlways("user", "getInviteStats",
                       {.body =
                            R"({"currentLevel":1,"currentBonusRate":0.1,"activeInvitedCount":0,)"
                            R"("totalRebateEarned":0,"nextLevelRequirement":null})"});
    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::learnerRecord(seatLearnerId, QStringLiteral("小明"))->toJson())});
    // No products and no seats: the dialog's list still finishes loading, which is all this walk
    // needs, and no row has to be handled.
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = R"({"spectrumProducts":[]})"});
    server.replyAlways("spectrumAccess", "getViewerAccesses", {.body = "[]"});

    social::Socializes *tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheSocialTab(tab));
    // Kept for the failure message further down, which reports the navigation bar's index when the
    // social tab does not come back.
    app::SignedHomePage *const home = visible<app::SignedHomePage>();

    // "消息": the list, and a friend request's notification opens the requests.
    auto *messages = visible<social::NotificationListView>();
    // The view is visible before its notifications have been answered, so the wait asks for a
    // model with at least one row. Index 0 below would otherwise be invalid and its rectangle
    // empty.
    ASSERT_TRUE(waitUntil([&] {
        messages = visible<social::NotificationListView>();
        return messages && messages->list()->model() && messages->list()->model()->rowCount() > 0;
    }));
    QListView *list = messages->list();
    ASSERT_TRUE(waitUntil([&] { return app_test::placed(list); }));
    // A list view gives its row rectangles in the viewport's coordinates, so the viewport is the
    // widget to press.
    app_test::clickAt(list->viewport(), Qt::LeftButton,
                      list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/friend-requests"); }));
    // Each page brings its own back button, so the visible one is searched for on every call. It
    // returns once the path is "/" again, which lets the next step begin from the home.
    const auto back = [&] {
        app::FBackButton *button = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            button = visible<app::FBackButton>();
            return button && app_test::placed(button->button());
        }));
        app_test::clickAt(button->button());
        EXPECT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    };
    back();

    // "联系人" and each of its links.
    ASSERT_TRUE(waitUntil([&] { return (tab = visible<social::Socializes>()) != nullptr; }))
        << ui::Overlay::openOverlays(window()).size() << " index "
        << home->navigationBar()->currentIndex() << " "
        << (topOverlay() ? topOverlay()->metaObject()->className() : "none");
    // The social tab is pressed over to the contacts again, since the walk so far has been on the
    // messages.
    app_test::clickAt(tab->tabs()->bar(), Qt::LeftButton, tab->tabs()->tabRect(1).center());
    social::ContactsView *contacts = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        contacts = visible<social::ContactsView>();
        return contacts && contacts->shown() == QStringLiteral("list");
    }));
    // The object name of a tile in the contacts, paired with the path that a press on it must lead
    // to. Every target page has to offer a visible back button, because the loop leaves by it.
    const QList<std::pair<QString, QString>> links{
        {QStringLiteral("newFriendsTile"), QStringLiteral("/friend-requests")},
        {QStringLiteral("accessRequestsTile"), QStringLiteral("/access-request-management")},
        {QStringLiteral("inviteCodesTile"), QStringLiteral("/invite-code-management")}};
    for (const auto &[name, path] : links) {
        SCOPED_TRACE(path.toStdString());
        ui::Tile *link = nullptr;
        // The structured binding is copied into the lambda by name, which also compiles where
        // implicit capture of a binding is not accepted. The same is done for the path below.
        ASSERT_TRUE(waitUntil([&, name = name] {
            contacts = visible<social::ContactsView>();
            link = contacts ? contacts->findChild<ui::Tile *>(name) : nullptr;
            return app_test::placed(link);
        }));
        app_test::clickAt(link);
        ASSERT_TRUE(waitUntil([&, path = path] { return topPath() == path; }));
        // The invite codes are asked for a turn after the page shows.
        if (path == QStringLiteral("/invite-code-management")) {
            EXPECT_TRUE(waitUntil([&] { return calls(QStringLiteral("getMyInviteCodes")) >= 1; }));
        }
        back();
    }
    EXPECT_TRUE(waitUntil([&] { return visible<social::ContactsView>() != nullptr; }))
        << "the contacts tab is still the one shown";

    // The "+" opens the sheet; a found user's "添加好友" opens the message dialog.
    tab = visible<social::Socializes>();
    social::AddContactSheet *sheet = app_test::openAddContactSheet(*running, tab);
    ASSERT_NE(sheet, nullptr);
    // Chinese text comes from an input method and not from single keys, so it is sent as a commit
    // event. sendEvent returns after the field has handled it, and the search button is pressed
    // with the text already in place.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("小明"));
    QCoreApplication::sendEvent(sheet->searchField()->lineEdit(), &typed);
    app_test::clickAt(sheet->searchButton());
    social::FriendRequestMessageView *message = app_test::openFriendRequestMessage(*running, sheet);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->messageField()->text().isEmpty());
    // One Escape for each layer. The dialog must be gone before the second key, or that key could
    // still reach the closing dialog and leave the sheet open.
    app_test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return visible<social::FriendRequestMessageView>() == nullptr; }));
    app_test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return visible<social::AddContactSheet>() == nullptr; }));

    // A learner's seat button opens "授予学习席位" for that learner.
    contacts = visible<social::ContactsView>();
    ASSERT_TRUE(contacts);
    // The contacts are already on show behind the closed sheet, so the walk goes straight to the
    // learners' header instead of through openLearnersSeatDialog, which starts from the home.
    app_test::clickAt(contacts->learnersSection()->header());
    ui::Button *seats = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        seats = contacts->learnersSection()->content()->findChild<ui::Button *>(
            QStringLiteral("manageSeats"));
        return app_test::placed(seats);
    }));
    app_test::clickAt(seats);
    seats::SeatGrantDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = visible<seats::SeatGrantDialog>();
        return dialog && dialog->shown() == QStringLiteral("viewerFixed") && dialog->list() &&
               dialog->list()->loaded();
    }));
    // The view is the content of a dialog, and the title belongs to that outer dialog. The type is
    // asserted before the cast is used for the title.
    auto *overlay = ui::Overlay::enclosing(dialog);
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(qobject_cast<ui::Dialog *>(overlay));
    EXPECT_EQ(qobject_cast<ui::Dialog *>(overlay)->titleLabel()->text(),
              QStringLiteral("授予学习席位"));
    // The viewer must be the learner whose row was pressed, not the signed-in user.
    EXPECT_EQ(dialog->args().viewerId, seatLearnerId);
    app_test::clickAt(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return visible<seats::SeatGrantDialog>() == nullptr; }));
}

// Two products of the author, neither with a seat for the learner yet: "代数" before "几何" in
// the dialog. A double click on the second one's "开通席位" grants that seat once, and its row
// stays where it was, although a granted seat sorts first.
TEST_F(SocialWindowTest, ADoubleClickOnAGrantInTheSeatDialogMakesOneGrant) {
    const QUuid grantLearnerId =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c050"));
    serveLearnerContact(2, grantLearnerId, QStringLiteral("小红"));
    protocol::SpectrumProducts products;
    for (const auto &[id, name] :
         {std::pair{1, QStringLiteral("代数")}, {2, QStringLiteral("几何")}}) {
        auto product = std::make_shared<protocol::SpectrumProduct>();
        product->id = id;
        // Both products have the same name of their own and differ in their spectrum's name. The
        // row titles checked below can therefore tell the rows apart by the spectrum's name alone.
        product->name = QStringLiteral("product");
        auto spectrum = std::make_shared<protocol::Spectrum>();
        spectrum->spectrumName = name;
        product->spectrum = spectrum;
        products.spectrumProducts << product;
    }
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = app_test::jsonText(products.toJson())});
    server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct",
                       {.body = R"({"seatFeePoints":30})"});
    server.replyAlways("spectrumAccess", "grantViewerAccess", {.body = R"({"success":true})"});
    // Neither call is expected. They are scripted so that a second click that reached such an
    // action would be answered normally and show up in the counts at the end.
    server.replyAlways("spectrumAccess", "revokeViewerAccess", {.body = "true"});
    server.replyAlways("spectrumAccess", "rechargeViewerEnergy", {.body = R"({"success":true})"});
    // Before the grant no seat; after it, the seat on "几何".
    server.reply("spectrumAccess", "getViewerAccesses", {.body = "[]"});
    // The seat belongs to product 2, which is "几何". Replies given with reply are used once and in
    // order here: the dialog's first load gets the empty list, the reload after the grant gets
    // this seat.
    auto granted = std::make_shared<protocol::ViewerSpectrumAccess>();
    granted->viewerId = grantLearnerId;
    granted->spectrumProductId = 2;
    granted->hasAccess = true;
    granted->seatFeePaid = true;
    server.reply("spectrumAccess", "getViewerAccesses",
                 {.body = app_test::jsonText(protocol::Json::array({granted->toJson()}))});
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(kSocialUserId.toString(QUuid::WithoutBraces)), true);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());
    seats::SeatGrantDialog *dialog = openLearnersSeatDialog();
    ASSERT_TRUE(dialog);

    // The row of a product, as the window shows it at a point.
    const auto rowTitleAt = [&](QPoint point) -> QString {
        // Starts at the deepest widget under the point and climbs through its parents to the row.
        // It searches the window on every call and so works after a reload has replaced the rows;
        // a point outside any row gives an empty string.
        for (QWidget *under = window()->childAt(point); under; under = under->parentWidget())
            if (under->objectName() == QStringLiteral("seatRow"))
                return under->findChild<QLabel *>(QStringLiteral("seatTitle"))->text();
        return {};
    };
    QWidget *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The rows may not exist yet while the dialog loads. The second one is taken once there
        // are exactly two, so that index 1 is "几何".
        const auto rows = dialog->list() && dialog->list()->rowsView()
                              ? dialog->list()->rowsView()->rowWidgets()
                              : QList<QWidget *>();
        row = rows.size() == 2 ? rows.at(1) : nullptr;
        return app_test::placed(row);
    }));
    ui::Button *grant = nullptr;
    for (auto *button : row->findChildren<ui::Button *>())
        if (button->text() == QStringLiteral("开通席位"))
            grant = button;
    ASSERT_TRUE(app_test::placed(grant));
    // The point is fixed in the window's coordinates before the first click. The reload may
    // destroy this button, so the second click can refer to the place but not to the widget.
    const QPoint point = grant->mapTo(window(), grant->rect().center());
    ASSERT_EQ(rowTitleAt(point), QStringLiteral("几何"));
    // The list's identity before the grant. A different value later tells that the dialog has put
    // a reloaded list in its place.
    const auto firstList = dialog->list()->identity();

    // The first click's grant is answered and the list reloaded before the second click, which
    // comes within the double-click time, at the same point of the window.
    app_test::clickAt(grant);
    // A second load, a new list and two placed rows are all required: the call is counted when it
    // reaches the server, which is earlier than the moment its answer is on the screen.
    ASSERT_TRUE(waitUntil([&] {
        return calls(QStringLiteral("getViewerAccesses")) == 2 && dialog->list() &&
               dialog->list()->identity() != firstList && dialog->list()->rowsView() &&
               dialog->list()->rowsView()->rowWidgets().size() == 2 &&
               app_test::placed(dialog->list()->rowsView()->rowWidgets().at(1));
    }));
    EXPECT_EQ(rowTitleAt(point), QStringLiteral("几何")) << "the granted row stays in its place";
    const QString reloaded = dialog->list()->identity();
    // QTest moves its mouse timestamp on by the double-click interval after a click, to keep
    // separate clicks apart. Taking that back puts the next press just after the first release in
    // event time, so Qt sees a double click however long the reload took.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    // Sent to the window and not to a widget, so that whatever now stands at the point receives
    // it, as with a real pointer.
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
    test_support::drainEvents();
    // A seat call started by the second click shows at once: the dialog submits, or has
    // reloaded after its answer. Its calls are counted once its reload has come.
    const bool acted = dialog->dialogState().submitting() || dialog->list()->identity() != reloaded;
    // Entered when the second click did start something, that is, when the test is about to fail.
    // Waiting for the third load makes the counts reported below complete.
    if (acted) {
        EXPECT_TRUE(waitUntil([&] {
            return !dialog->dialogState().submitting() &&
                   calls(QStringLiteral("getViewerAccesses")) == 3 && dialog->list()->loaded();
        }));
    }
    EXPECT_FALSE(acted) << "the second click of the double click started a seat call";
    EXPECT_EQ(calls(QStringLiteral("grantViewerAccess")), 1);
    EXPECT_EQ(calls(QStringLiteral("revokeViewerAccess")), 0);
    EXPECT_EQ(calls(QStringLiteral("rechargeViewerEnergy")), 0);
    EXPECT_EQ(calls(QStringLiteral("getViewerAccesses")), 2) << "no other seat call reloaded";
    EXPECT_EQ(rowTitleAt(point), QStringLiteral("几何"));
}

// A request sent from the add-contact sheet says so in a toast that shows over the sheet, not
// hidden beneath its shade.
TEST_F(SocialWindowTest, TheRequestSentFromTheAddContactSheetShowsItsToastOverTheSheet) {
    const QUuid otherId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c041"));
    server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});
    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::learnerRecord(otherId, QStringLiteral("小红"))->toJson())});
    server.replyAlways("socialize", "sendFriendRequest",
                       {.body = app_test::jsonText(
                            app_test::friendRequestRecord(91, kSocialUserId, otherId)->toJson())});
    social::Socializes *tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheSocialTab(tab));

    // The "+", a search, the found user's "添加好友", and the message dialog's send.
    social::AddContactSheet *sheet = app_test::openAddContactSheet(*running, tab);
    ASSERT_NE(sheet, nullptr);
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("小红"));
    QCoreApplication::sendEvent(sheet->searchField()->lineEdit(), &typed);
    app_test::clickAt(sheet->searchButton());
    social::FriendRequestMessageView *message = app_test::openFriendRequestMessage(*running, sheet);
    ASSERT_NE(message, nullptr);
    app_test::clickAt(message->messageField()->lineEdit());
    QInputMethodEvent greeting;
    greeting.setCommitString(QStringLiteral("一起学习吧"));
    QCoreApplication::sendEvent(message->messageField()->lineEdit(), &greeting);
    // The button becomes enabled once the message has been taken in. A click on it while disabled
    // would send nothing, and the test would wait in vain for the toast.
    ASSERT_TRUE(waitUntil([&] { return message->sendButton()->isEnabled(); }));
    ASSERT_TRUE(app_test::standsStill(message->sendButton()));
    app_test::clickAt(message->sendButton());

    QWidget *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = toastShowing(QStringLiteral("请求已发送"));
        return app_test::placed(toast);
    }));
    ASSERT_TRUE(app_test::standsStill(toast));
    EXPECT_EQ(calls(QStringLiteral("sendFriendRequest")), 1);
    // Without an open overlay nothing could cover the toast, and the visibility check that follows
    // would prove nothing about the order of the layers.
    ASSERT_NE(topOverlay(), nullptr) << "the sheet is still open under the toast";
    EXPECT_TRUE(test_support::seenInItsWindow(toast));
}

// The invite page reached from the home through "联系人" and "邀请码管理": a negative bonus rate
// from the server, or one past what any order can pay, shows the statistics without a bonus line
// (the log says why); back and in again at a rate of 0.29, the line reads 29 %, as the recharge
// dialog words it.
TEST_F(SocialWindowTest, TheInvitePageShowsNoBonusLineForARateNoOrderCanPay) {
    server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});
    server.replyAlways("user", "getMyInviteCodes", {.body = "[]"});
    // The rate is spliced in as text, so the JSON holds it just as written: "1e16" gives
    // "currentBonusRate":1e16. A later call replaces the answer, and the next visit to the page
    // reads the new rate.
    const auto serveRate = [&](const char *rate) {
        server.replyAlways("user", "getInviteStats",
                           {.body = QByteArray(R"({"currentLevel":3,"currentBonusRate":)") + rate +
                                    R"(,"activeInvitedCount":4,"totalRebateEarned":90,)"
                                    R"("nextLevelRequirement":6})"});
    };
    serveRate("-0.5");
    social::Socializes *tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheSocialTab(tab));

    // The page's texts once its statistics have arrived.
    const auto openInvites = [&]() -> QStringList {
        // On failure the list stays empty, and the callers' checks for a required text then fail.
        if (!app_test::openContactsLink(window(), QStringLiteral("inviteCodesTile")))
            return {};
        QStringList texts;
        // The level line comes from the served currentLevel of 3, so finding it shows that the
        // statistics are on the page and not just its frame.
        EXPECT_TRUE(waitUntil([&] {
            auto *page = visible<social::InviteCodeManagementPage>();
            if (!page || page->loading() || topPath() != QStringLiteral("/invite-code-management"))
                return false;
            // Emptied in each poll; otherwise the texts of the loading page would remain among
            // those of the finished one.
            texts.clear();
            for (const QLabel *label : page->findChildren<QLabel *>())
                if (label->isVisible())
                    texts << label->text();
            return texts.contains(QStringLiteral("当前等级：LV 3"));
        }));
        return texts;
    };

    app::FBackButton *back = nullptr;
    const auto goBack = [&] {
        ASSERT_TRUE(waitUntil([&] {
            back = visible<app::FBackButton>();
            return back && app_test::placed(back->button());
        }));
        app_test::clickAt(back->button());
        ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    };
    for (const char *rate : {"-0.5", "1e16", "1e9"}) {
        SCOPED_TRACE(rate);
        serveRate(rate);
        // Begun before the page opens, because the line it counts is logged during the visit, and
        // made anew in each round so that the previous rate's line is not counted.
        app_test::LogCapture log;
        const QStringList texts = openInvites();
        // The invited count of 4 must be on the page. Without this check a page that showed no
        // statistics at all would also pass as having no bonus line.
        ASSERT_TRUE(texts.contains(QStringLiteral("4 人"))) << texts.join(u'|').toStdString();
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(QStringLiteral("额外赠送"))) << text.toStdString();
        // Exactly one line for a visit: none would leave the missing bonus unexplained, and
        // several would mean that the page logs repeatedly.
        EXPECT_EQ(log.lines().filter(QStringLiteral("Invite bonus not shown")).size(), 1)
            << log.lines().join(u'\n').toStdString();
        // Pictures are taken for one rate in both themes, after the log was counted, so that
        // nothing logged by a theme change enters the count. The dark theme comes last and stays
        // on for the remaining rates, whose checks read texts alone.
        if (QByteArray(rate) == "1e16")
            for (const bool dark : {false, true}) {
                ASSERT_TRUE(
                    app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
                ASSERT_NO_FATAL_FAILURE(app_test::saveGalleryShot(
                    window(), QStringLiteral("invite-unpayable-bonus"), dark));
            }
        ASSERT_NO_FATAL_FAILURE(goBack());
    }

    // In double arithmetic 0.29 * 100 is 28.999999999999996, so a text that cut off the fraction
    // would read 28 %. The expected line needs the value rounded.
    serveRate("0.29");
    const QStringList texts = openInvites();
    EXPECT_TRUE(
        texts.contains(QStringLiteral("🌟 专属特权：您的专属邀请码可为新用户首充提供 29% 额外赠送")))
        << texts.join(u'|').toStdString();
}

// Nineteen notifications, the last a friend request: scrolled to its end by the wheel, the list
// shows its last row whole and clear of the "+", and a click on that row's lower right corner,
// in the column where the "+" stands, opens the friend requests, not the add-contact sheet.
TEST_F(SocialWindowTest, TheLastNotificationStaysClearOfThePlusButtonAndOpens) {
    QList<std::shared_ptr<protocol::AppNotification>> items;
    // Ids 700 to 718, all with one creation time, so the list has to keep the order served for
    // index 18 to be its last row. That row alone is of the friend request type, so reaching the
    // friend requests proves which row took the press.
    for (int index = 0; index < 19; ++index) {
        auto item = std::make_shared<protocol::AppNotification>();
        item->id = 700 + index;
        item->recipientId = kSocialUserId;
        const bool last = index == 18;
        item->type = last ? protocol::NotificationType::friendRequest
                          : protocol::NotificationType::becomeFriends;
        item->title = last ? QStringLiteral("新的好友请求")
                           : QStringLiteral("你和同学 %1 已成为好友").arg(index + 1);
        item->body = QStringLiteral("一行说明");
        item->read = true;
        item->createdAt = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);
        items << item;
    }
    protocol::Json list = protocol::Json::array();
    for (const auto &item : items)
        list.push_back(item->toJson());
    server.replyAlways("notification", "getNotifications", {.body = app_test::jsonText(list)});
    server.replyAlways("notification", "markAsRead", {.body = "true"});

    social::Socializes *tab = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheSocialTab(tab));
    social::NotificationListView *messages = nullptr;
    // The footer "end" tells that the list has finished loading. Scrolling earlier could reach an
    // end that later rows would move.
    ASSERT_TRUE(waitUntil([&] {
        messages = visible<social::NotificationListView>();
        return messages && messages->footer() == QStringLiteral("end") &&
               app_test::placed(messages->list());
    }));
    QListView *view = messages->list();
    QScrollBar *bar = view->verticalScrollBar();
    // If all rows fitted, the scroll loop would do nothing and the last row would not be tested
    // against the button at all.
    ASSERT_GT(bar->maximum(), 0) << "the rows overflow the window";

    // The wheel over the list, as the user turns it, until the list stands at its end.
    for (int turn = 0; turn < 100 && bar->value() < bar->maximum(); ++turn) {
        // One notch of the wheel downwards: an angle delta of -120, with no pixel delta. The event
        // goes to the viewport, and the events are drained so that the new position is in effect
        // before the bar is read again. The maximum is read in each turn too, and 100 turns bound
        // the loop.
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        test_support::drainEvents();
    }
    ASSERT_EQ(bar->value(), bar->maximum());

    const QModelIndex lastIndex = view->model()->index(18, 0);
    // The rectangle is in the viewport's coordinates. Being contained in the viewport's own
    // rectangle means that no part of the row is cut off at the bottom.
    const QRect row = view->visualRect(lastIndex);
    ASSERT_TRUE(view->viewport()->rect().contains(row)) << "the last row shows whole";
    QWidget *plus = tab->addButton();
    // The button and the row are mapped to the window before they are compared, as they do not
    // share a parent.
    const QRect plusBox(plus->mapTo(window(), QPoint(0, 0)), plus->size());
    const QRect rowBox(view->viewport()->mapTo(window(), row.topLeft()), row.size());
    EXPECT_FALSE(rowBox.intersects(plusBox))
        << "row " << rowBox.top() << "-" << rowBox.bottom() << ", button " << plusBox.top() << "-"
        << plusBox.bottom();

    // The row's lower right corner, in the button's column: the row takes the press.
    const QPoint corner(view->viewport()->mapFrom(window(), plusBox.center()).x(),
                        row.bottom() - 6);
    // The point takes its x from the centre of the "+" and its y from 6 pixels above the row's
    // lower edge; a row whose bottom is at 560 is pressed at 554. A button or an invisible margin
    // of it reaching down to there would take the press instead.
    app_test::clickAt(view->viewport(), Qt::LeftButton, corner);
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/friend-requests"); }))
        << topPath().toStdString();
    EXPECT_EQ(visible<social::AddContactSheet>(), nullptr);
    // The row was served as already read, and the press still asks for it to be marked, exactly
    // once. The call may arrive after the page has changed, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return calls(QStringLiteral("markAsRead")) == 1; }));
}

}  // namespace
