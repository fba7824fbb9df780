// The social tab over the fake server: its two tabs, the contacts split into learners and
// authors with their links and seat buttons, and the add-contact sheet with its message dialog.

#include "features/social/contacts/add_contact.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/socializes.h"
#include "lib/ui/badge.h"
#include "lib/ui/collapsible_section.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/tile.h"
#include "services/contacts/socializes.h"
#include "shared/seats/seat_grant_dialog.h"
#include "social_fixture.h"
#include "support/toast_visibility.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>

namespace {

using namespace social_test;

// The body expected by the message dialog's test spells this id out, so the two must change
// together.
const QUuid kSearchedUserId{QStringLiteral("{00000000-0000-4000-8000-0000000000d4}")};

// Like the records of the server, a contact holds its user in contacted. The number n makes both
// the contact's id and the end of the user's UUID: 9 ends in 0309. It must stay below 100 for the
// UUID to be valid. Equal numbers give equal ids, so a test can build the same contact again to
// compare with it.
std::shared_ptr<protocol::Contact> contactOf(int n, const QString &name, bool viewer, bool author) {
    const QUuid id(
        QStringLiteral("{00000000-0000-4000-8000-0000000003%1}").arg(n, 2, 10, QChar(u'0')));
    auto user = userRecord(id, name);
    // The flags are independent. A contact with both roles belongs with the authors, and one with
    // neither belongs with the learners but has no viewerId to manage seats for.
    if (viewer)
        user->viewerId = id;
    if (author)
        user->authorId = id;
    auto contact = std::make_shared<protocol::Contact>();
    contact->id = n;
    contact->contactById = meId;
    contact->contactedId = id;
    contact->contacted = user;
    return contact;
}

// Text typed as an input method commits it (Chinese has no key of its own).
void typeText(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    // The commit string goes in at the cursor, so a second call adds to what the field already
    // holds. sendEvent() handles the event before it returns and does not take it over, so it can
    // live on the stack.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(edit, &event);
}

// Collects the contact names and the text shown when there are none, so one comparison checks
// either a filled or an empty section. It goes by object name and ignores visibility, so it also
// works on a collapsed section.
QStringList namesIn(const ui::CollapsibleSection *section) {
    QStringList names;
    for (const QLabel *label : section->content()->findChildren<QLabel *>())
        if (label->objectName() == QStringLiteral("contactName") ||
            label->objectName() == QStringLiteral("emptyContacts"))
            names << label->text();
    return names;
}

// Tests set the user's role and the server's replies first, then show the window and act on the
// page by mouse and keys. What they check is the widgets on one side and the calls and bodies the
// server received on the other.
class SocializesPageTest : public SocialFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp(), so the fixture already has the page for "/".
        homePage = [] { return new social::Socializes(); };
        SocialFixture::SetUp();
    }
    // Changes the signed-in user in place. Call it before showWindow(), so that the page is built
    // for an author from the start.
    void becomeAuthor() { signedIn->authorId = meId; }
    void serveContacts(const QList<std::shared_ptr<protocol::Contact>> &contacts) {
        server.replyAlways("socialize", "getContactsFromDatabase",
                           {.body = listBody<protocol::Contact>(contacts)});
    }
    social::Socializes *page() { return top<social::Socializes>(); }
    // Switches to the contacts tab and waits until the list has replaced the loading view. It
    // returns a value, so it can only report a timeout with EXPECT; the view is returned all the
    // same.
    social::ContactsView *contactsShown() {
        social::Socializes *shown = page();
        shown->tabs()->setCurrentIndex(1);
        EXPECT_TRUE(
            waitUntil([&] { return shown->contactsView()->shown() == QStringLiteral("list"); }));
        return shown->contactsView();
    }
    // Returns null when the section has no button at that index, since value() gives a default for
    // an index out of range. Tests rely on this to check that there is no button.
    ui::Button *seatButton(const ui::CollapsibleSection *section, int index) {
        return section->content()
            ->findChildren<ui::Button *>(QStringLiteral("manageSeats"))
            .value(index);
    }
};

TEST_F(SocializesPageTest, AnAuthorSeesLearnersAndAuthorsApartWithTheirLinksAndSeatButtons) {
    becomeAuthor();
    // A contact whose user is missing. It has to be left out of both sections, so 幽灵 appears in
    // neither list of names below.
    auto noUser = contactOf(9, QStringLiteral("幽灵"), true, false);
    noUser->contacted = nullptr;
    serveContacts({contactOf(1, QStringLiteral("小明"), true, false),
                   contactOf(2, QStringLiteral("作者乙"), true, true), noUser,
                   contactOf(3, QStringLiteral("小红"), false, false)});
    // Two requests are pending and the third is approved. The badge must read 2, so the count goes
    // by status and not by the length of the list.
    server.replyAlways(
        "spectrumAccess", "getPendingAccessRequests",
        {.body = listBody<protocol::SpectrumAccessRequest>(
             {reviewRecord(1, QStringLiteral("小明"), QStringLiteral("函数"), QStringLiteral("p"),
                           std::nullopt),
              reviewRecord(2, QStringLiteral("小红"), QStringLiteral("几何"), QStringLiteral("p"),
                           std::nullopt),
              reviewRecord(3, QStringLiteral("小刚"), QStringLiteral("几何"), QStringLiteral("p"),
                           std::nullopt, protocol::AccessRequestStatus::approved)})});
    showWindow(QStringLiteral("/"));
    EXPECT_EQ(page()->tabs()->tabText(0), QStringLiteral("消息"));
    EXPECT_EQ(page()->tabs()->currentIndex(), 0);
    EXPECT_TRUE(page()->tabs()->pages()->currentWidget()->inherits("social::NotificationListView"));
    social::ContactsView *view = contactsShown();
    // Compares the whole list of bodies, which also proves that the contacts were fetched only
    // once.
    EXPECT_EQ(bodies("getContactsFromDatabase"),
              QList<QByteArray>{R"({"method":"getContactsFromDatabase"})"});
    // The badge comes with the access requests, which are a separate call, so it may appear later
    // than the contacts.
    ASSERT_TRUE(
        waitUntil([&] { return view->findChild<ui::Badge *>(QStringLiteral("pendingBadge")); }));
    EXPECT_EQ(view->findChild<ui::Badge *>(QStringLiteral("pendingBadge"))->text(),
              QStringLiteral("2"));
    EXPECT_TRUE(view->findChild<ui::Tile *>(QStringLiteral("inviteCodesTile")));
    EXPECT_FALSE(view->learnersSection()->isExpanded());
    EXPECT_FALSE(view->authorsSection()->isExpanded());
    // 小红 has no role and is still listed with the learners, while 作者乙, with both roles, is listed
    // with the authors only.
    EXPECT_EQ(namesIn(view->learnersSection()),
              (QStringList{QStringLiteral("小明"), QStringLiteral("小红")}));
    EXPECT_EQ(namesIn(view->authorsSection()), QStringList{QStringLiteral("作者乙")});

    // The section must be open before the click on its seat button further down can reach it.
    QTest::mouseClick(view->learnersSection()->header(), Qt::LeftButton);
    EXPECT_TRUE(view->learnersSection()->isExpanded());
    // The buttons follow the order of the names: index 0 is 小明, who has a viewerId, and index 1 is
    // 小红, who has none and so gets a disabled button.
    ui::Button *learnerSeats = seatButton(view->learnersSection(), 0);
    ui::Button *unboundSeats = seatButton(view->learnersSection(), 1);
    ASSERT_TRUE(learnerSeats && unboundSeats);
    EXPECT_TRUE(learnerSeats->isEnabled());
    EXPECT_FALSE(unboundSeats->isEnabled());
    // A disabled button gets no pointer: the tooltip hangs on its holder.
    ASSERT_TRUE(unboundSeats->parentWidget()->findChild<ui::Tooltip *>());
    EXPECT_EQ(unboundSeats->parentWidget()->findChild<ui::Tooltip *>()->text(),
              QStringLiteral("该用户暂未绑定学习者身份，无法管理席位"));
    EXPECT_EQ(learnerSeats->parentWidget()->findChild<ui::Tooltip *>()->text(),
              QStringLiteral("管理该用户的学习席位"));
    EXPECT_FALSE(seatButton(view->authorsSection(), 0)) << "author tiles have no suffix";

    // The seat button opens the dialog for this learner.
    server.replyAlways("spectrumProduct", "getOnesProducts",
                       {.body = R"({"spectrumProducts":[]})"});
    // Empty answers are enough, as the test checks only for whom the dialog opens.
    server.replyAlways("spectrumAccess", "getViewerAccesses", {.body = "[]"});
    // Lets the opened section be laid out, so the click lands where the button really is.
    test_support::drainEvents();
    QTest::mouseClick(learnerSeats, Qt::LeftButton);
    seats::SeatGrantDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<seats::SeatGrantDialog *>();
        return dialog && dialog->shown() == QStringLiteral("viewerFixed");
    }));
    // The contact is built again from the number 1, which gives the same viewerId as the one
    // served.
    EXPECT_EQ(dialog->args().viewerId, contactOf(1, {}, true, false)->contacted->viewerId);
    // The dialog has to be closed and gone before the next click, which is meant for the page
    // beneath it.
    ui::Overlay::enclosing(dialog)->done();
    test_support::drainEvents();

    QTest::mouseClick(view->findChild<ui::Tile *>(QStringLiteral("inviteCodesTile")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/invite-code-management"); }));
}

TEST_F(SocializesPageTest, ALearnerSeesOnlyNewFriendsAndNoSeatButtons) {
    // The signed-in user has no authorId here. The contact is a learner with a viewerId, the very
    // case in which an author would get an enabled seat button, so its absence is due to the
    // user's role.
    serveContacts({contactOf(1, QStringLiteral("小明"), true, false)});
    showWindow(QStringLiteral("/"));
    social::ContactsView *view = contactsShown();
    EXPECT_FALSE(view->findChild<ui::Tile *>(QStringLiteral("inviteCodesTile")));
    EXPECT_FALSE(view->findChild<ui::Tile *>(QStringLiteral("accessRequestsTile")));
    EXPECT_FALSE(seatButton(view->learnersSection(), 0));
    EXPECT_EQ(namesIn(view->authorsSection()), QStringList{QStringLiteral("暂无作者联系人")});
    QTest::mouseClick(view->findChild<ui::Tile *>(QStringLiteral("newFriendsTile")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/friend-requests"); }));
}

// A contact's name of 100,000 characters is cut to its tile; the seat button stays in the tile.
TEST_F(SocializesPageTest, ALongContactNameIsCutAndTheSeatButtonStaysInTheTile) {
    becomeAuthor();
    // Five characters repeated 20,000 times make the 100,000.
    const QString longName = QStringLiteral("很长的名字").repeated(20'000);
    serveContacts({contactOf(1, longName, true, false)});
    showWindow(QStringLiteral("/"));
    social::ContactsView *view = contactsShown();
    ASSERT_TRUE(waitUntil([&] { return seatButton(view->learnersSection(), 0) != nullptr; }));
    QTest::mouseClick(view->learnersSection()->header(), Qt::LeftButton);
    // The name is cut to the width of its label, so the layout has to be finished before anything
    // is measured.
    test_support::drainEvents();
    // Looked up again instead of kept from the wait above, so it does not matter whether the tile
    // was rebuilt in between.
    ui::Button *seats = seatButton(view->learnersSection(), 0);
    ASSERT_NE(seats, nullptr);
    auto *tile =
        view->learnersSection()->content()->findChild<QWidget *>(QStringLiteral("contactTile"));
    ASSERT_NE(tile, nullptr);
    const auto *name = tile->findChild<QLabel *>(QStringLiteral("contactName"));
    ASSERT_NE(name, nullptr);
    // U+2026 is the ellipsis put where the text is cut. The failure message prints only the first
    // 40 characters, as an uncut name would flood the log.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().left(40).toStdString();
    // Without its last character, the ellipsis, the shown text must be a true beginning of the
    // name.
    EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
    // The text itself must fit the label; otherwise the label would clip it and the ellipsis could
    // be out of sight.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_LE(tile->width(), window->width());
    // A widget's position is relative to its parent, so the button is mapped to the window before
    // the two rectangles are compared.
    const QRect inWindow(seats->mapTo(window.get(), QPoint(0, 0)), seats->size());
    EXPECT_TRUE(window->rect().contains(inWindow));
}

TEST_F(SocializesPageTest, NoPendingRequestShowsNoBadgeAndAResetFetchesTheContactsAgain) {
    becomeAuthor();
    serveContacts({});
    showWindow(QStringLiteral("/"));
    social::ContactsView *view = contactsShown();
    // Gives a wrongly shown badge the chance to appear, as its absence cannot be waited for.
    test_support::drainEvents();
    EXPECT_FALSE(view->findChild<ui::Badge *>(QStringLiteral("pendingBadge")));
    EXPECT_EQ(namesIn(view->learnersSection()), QStringList{QStringLiteral("暂无用户联系人")});

    serveContacts({contactOf(1, QStringLiteral("新朋友"), true, false)});
    // Held, so that the loading view stays up long enough to be seen after the reset.
    server.reply(
        "socialize", "getContactsFromDatabase",
        {.body = listBody<protocol::Contact>({contactOf(1, QStringLiteral("新朋友"), true, false)}),
         .held = true});
    server.replyAlways(
        "socialize", "getContactsFromDatabase",
        {.body = listBody<protocol::Contact>({contactOf(1, QStringLiteral("新朋友"), true, false)}),
         .held = true});
    root->notifier(contacts::socializesProvider).resetContacts();
    ASSERT_TRUE(waitUntil([&] { return view->shown() == QStringLiteral("loading"); }));
    // The view shows "loading" before the request has reached the server. Released any earlier,
    // there might be no held reply yet, and the list would not arrive.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return view->shown() == QStringLiteral("list"); }));
    // One call for the first load and one for the reset: the reset must not fetch twice.
    EXPECT_EQ(calls("getContactsFromDatabase"), 2);
    EXPECT_EQ(namesIn(view->learnersSection()), QStringList{QStringLiteral("新朋友")});
}

TEST_F(SocializesPageTest, AFailedContactsLoadShowsTheErrorViewAndLeavesTheMessagesAlone) {
    // Only the contacts fail. The notifications are another call, so the first tab must show no
    // error.
    server.replyAlways("socialize", "getContactsFromDatabase", {.status = 500, .body = "{}"});
    showWindow(QStringLiteral("/"));
    social::Socializes *shown = page();
    shown->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(
        waitUntil([&] { return shown->contactsView()->shown() == QStringLiteral("error"); }));
    EXPECT_TRUE(shown->contactsView()->findChild<app::OnErrorWidget *>());
    shown->tabs()->setCurrentIndex(0);
    // The cast gives null if another page is current, so the check below also proves that the
    // messages are the ones on show.
    auto *messages =
        qobject_cast<social::NotificationListView *>(shown->tabs()->pages()->currentWidget());
    ASSERT_TRUE(messages);
    EXPECT_FALSE(messages->findChild<app::OnErrorWidget *>());
}

// Scrolled to its end, the message list ends clear of the floating "+": every row in view, the
// last one whole, lies wholly above the button.
TEST_F(SocializesPageTest, TheMessagesEndClearOfTheAddButton) {
    // Nineteen rows, one fewer than the twenty that leave the list open for more, so the footer is
    // "end" and scrolling to the bottom loads nothing further.
    QList<std::shared_ptr<protocol::AppNotification>> items;
    for (int index = 0; index < 19; ++index)
        items << noticeRecord(index + 1, protocol::NotificationType::becomeFriends,
                              QStringLiteral("好友 %1").arg(index + 1), QStringLiteral("说明"),
                              true, 1'767'000'000'000);
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(items)});
    serveContacts({});
    showWindow(QStringLiteral("/"));
    social::Socializes *shown = page();
    social::NotificationListView *messages = shown->notificationList();
    ASSERT_TRUE(waitUntil([&] { return messages->footer() == QStringLiteral("end"); }));
    settle();
    QListView *list = messages->list();
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the rows overflow the page";
    bar->setValue(bar->maximum());
    test_support::drainEvents();

    QWidget *plus = shown->addButton();
    // The button and the rows have different parents, so both are mapped to the page's coordinates
    // before they are compared.
    const QRect plusBox(plus->mapTo(shown, QPoint(0, 0)), plus->size());
    int inView = 0;
    for (int row = 0; row < items.size(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // visualRect() is relative to the viewport, and rows scrolled out of it lie outside its
        // rectangle. They cannot be seen, so they cannot be covered by the button either.
        if (!list->viewport()->rect().intersects(rect))
            continue;
        ++inView;
        const QRect box(list->viewport()->mapTo(shown, rect.topLeft()), rect.size());
        EXPECT_FALSE(box.intersects(plusBox))
            << "row " << row << " at " << box.top() << "-" << box.bottom() << ", the button at "
            << plusBox.top() << "-" << plusBox.bottom();
    }
    // Without this the loop could skip every row and the test would pass with nothing checked.
    EXPECT_GT(inView, 3);
    // The loop also accepts a row that is only partly in view, so the last one is checked here for
    // lying wholly inside the viewport.
    const QRect last = list->visualRect(list->model()->index(int(items.size()) - 1, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << "the last row shows whole";
}

TEST_F(SocializesPageTest, TheSheetSearchesByEnterOrItsButtonAndShowsEachResult) {
    serveContacts({});
    showWindow(QStringLiteral("/"));
    QTest::mouseClick(page()->addButton(), Qt::LeftButton);
    social::AddContactSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<social::AddContactSheet *>();
        return sheet && sheet->isVisible() && sheet->shown() == QStringLiteral("prompt");
    }));
    // The spaces are there on purpose: the body expected below still has them, so the sheet sends
    // the search text as typed. The friend request's message, in contrast, is trimmed.
    typeText(sheet->searchField()->lineEdit(), QStringLiteral(" 张三 "));

    // A user without a profile, for whom the sheet shows "该用户已注销" in place of a name.
    auto noProfile = userRecord(kSearchedUserId, QString());
    noProfile->userProfile = nullptr;
    // Three replies for three searches, used in order: a user with a name, held to show the
    // loading state; the user without a profile; and null for no user. The fourth search finds the
    // queue empty and gets the 500 set later.
    server.reply(
        "socialize", "searchUser",
        {.body = app_test::jsonText(userRecord(kSearchedUserId, QStringLiteral("张三"))->toJson()),
         .held = true});
    server.reply("socialize", "searchUser", {.body = app_test::jsonText(noProfile->toJson())});
    server.reply("socialize", "searchUser", {.body = "null"});
    // The first by Enter in the field, the others by the button.
    QTest::keyClick(sheet->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("loading"); }));
    // The sheet spins before the request reaches the server: release it once it is held there.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("found"); }));
    EXPECT_EQ(bodies("searchUser").first(),
              QByteArray(R"({"value":" 张三 ","method":"searchUser"})"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("foundUserName"))->text(),
              QStringLiteral("昵称：张三"));

    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    // The sheet already shows "found" from the first search, so that alone would pass at once. The
    // number of calls proves that the second request has been made.
    ASSERT_TRUE(waitUntil(
        [&] { return calls("searchUser") == 2 && sheet->shown() == QStringLiteral("found"); }));
    // The call is counted before its answer is drawn, and the old name can still be up at that
    // moment, so the new text gets its own wait.
    ASSERT_TRUE(waitUntil([&] {
        auto *name = sheet->findChild<QLabel *>(QStringLiteral("foundUserName"));
        return name && name->text() == QStringLiteral("该用户已注销");
    }));
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("notFound"); }));

    // A failed search goes to the handler, and its message replaces what showed.
    server.replyAlways("socialize", "searchUser", {.status = 500, .body = "{}"});
    // Earlier toasts are removed, so the one awaited below can only come from this search.
    app_test::clearToasts(area);
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls("searchUser") == 4; }));
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    // A toast that is still moving or fading may not be fully in sight yet, so its animation is
    // finished before checking that the sheet does not cover it.
    test_support::finishAnimations(window.get());
    EXPECT_TRUE(test_support::seenInItsWindow(area->toasts().last())) << "over the sheet";
    EXPECT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("failed"); }))
        << sheet->shown().toStdString();
    // The previous search found nobody, so this label was on show until the failure replaced it.
    EXPECT_FALSE(sheet->findChild<QLabel *>(QStringLiteral("notFound")));
}

TEST_F(SocializesPageTest, TheMessageDialogSendsATrimmedMessageOnceAndStartsEmptyAgain) {
    serveContacts({});
    server.replyAlways("socialize", "searchUser",
                       {.body = app_test::jsonText(
                            userRecord(kSearchedUserId, QStringLiteral("张三"))->toJson())});
    showWindow(QStringLiteral("/"));
    QTest::mouseClick(page()->addButton(), Qt::LeftButton);
    social::AddContactSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<social::AddContactSheet *>();
        return sheet && sheet->isVisible() && sheet->shown() == QStringLiteral("prompt");
    }));
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    // The add button may not exist before a user is found, hence the null check before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return sheet->addButton() && sheet->addButton()->isVisible(); }));

    // Used twice, the second time after the first dialog was closed. It gives null if no dialog
    // shows up, which the callers check, because a lambda that returns a value cannot use ASSERT.
    const auto openDialog = [&] {
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        social::FriendRequestMessageView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // A closed dialog may still be among the window's children, so the visible one is
            // taken and not simply the first.
            for (auto *candidate : window->findChildren<social::FriendRequestMessageView *>())
                if (candidate->isVisible())
                    view = candidate;
            return view != nullptr;
        }));
        return view;
    };
    social::FriendRequestMessageView *view = openDialog();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->sendButton()->isEnabled());
    typeText(view->messageField()->lineEdit(), QStringLiteral("   "));
    test_support::drainEvents();
    EXPECT_FALSE(view->sendButton()->isEnabled()) << "spaces only";
    // Held, so the first send is still running when the button is clicked a second time.
    server.reply("socialize", "sendFriendRequest",
                 {.body = app_test::jsonText(sentRequest(9, QStringLiteral("张三"))->toJson()),
                  .held = true});
    // This is added to the three spaces already typed. The field then has spaces on both sides of
    // 你好, and the message sent must have neither.
    typeText(view->messageField()->lineEdit(), QStringLiteral("你好 "));
    ASSERT_TRUE(waitUntil([&] { return view->sendButton()->isEnabled(); }));
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Lets the button take on its disabled state before it is checked.
    test_support::drainEvents();
    EXPECT_FALSE(view->sendButton()->isEnabled()) << "one send at a time";
    // A click while the first send is running must send nothing. The comparison of all sent bodies
    // below would show a second request.
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("请求已发送")); }));
    // The comparison is byte for byte, so the order of the keys matters as well: the arguments
    // first, the method last. A single entry means a single send.
    EXPECT_EQ(bodies("sendFriendRequest"),
              QList<QByteArray>{R"({"sendToUserId":"00000000-0000-4000-8000-0000000000d4",)"
                                R"("message":"你好","method":"sendFriendRequest"})"});
    EXPECT_TRUE(view->isVisible()) << "the dialog stays open after the send";

    // Closed and drained before the dialog is opened again, so openDialog() cannot pick up the old
    // view while it is still visible.
    ui::Overlay::enclosing(view)->done();
    test_support::drainEvents();
    view = openDialog();
    ASSERT_TRUE(view);
    // The text of the last message must not come back, and with the field empty the send button
    // has to start disabled again.
    EXPECT_TRUE(view->messageField()->text().isEmpty());
    EXPECT_FALSE(view->sendButton()->isEnabled());
}

}  // namespace
