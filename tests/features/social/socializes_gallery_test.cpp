// The social tab in the component gallery, light and dark: both tabs for an author and a
// learner, the messages at their end, the add-contact sheet in each state and the friend
// request's message dialog.

#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/contacts/contacts_view.h"
#include "features/social/socializes.h"
#include "lib/ui/collapsible_section.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "social_fixture.h"

#include <QListView>
#include <QScrollBar>

namespace {

using namespace social_test;

// The user that the searches in the add-contact sheet find.
const QUuid kGalleryFoundId{QStringLiteral("{00000000-0000-4000-8000-0000000000e5}")};

// Builds a contact of the signed-in user. The number n is the contact's id and also the last two
// digits of the user's UUID, padded with a zero: 3 ends in 0403. It must stay below 100, as a
// third digit would make the last group too long for a UUID.
std::shared_ptr<protocol::Contact> galleryContact(int n, const QString &name, bool viewer,
                                                  bool author) {
    const QUuid id(
        QStringLiteral("{00000000-0000-4000-8000-0000000004%1}").arg(n, 2, 10, QChar(u'0')));
    auto user = userRecord(id, name);
    // Both roles reuse the user's own id. With neither flag the contact has no role, and the page
    // lists it with the learners.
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

// SetUp() serves contacts, one access request and one notification, so a test states only what
// differs. Tests change the signed-in user or a reply before showWindow(), so that the page's
// first load already sees it.
class SocializesGallery : public SocialFixture,
                          public ::testing::WithParamInterface<ui::Brightness> {
protected:
    void SetUp() override {
        // Set before the base SetUp(), so the fixture already knows which page to build for "/".
        homePage = [] { return new social::Socializes(); };
        SocialFixture::SetUp();
        // With these flags 小明 and 小红 fall under the learners and 李老师, who has both roles, under
        // the authors, so both sections have rows.
        server.replyAlways("socialize", "getContactsFromDatabase",
                           {.body = listBody<protocol::Contact>(
                                {galleryContact(1, QStringLiteral("小明"), true, false),
                                 galleryContact(2, QStringLiteral("小红"), false, false),
                                 galleryContact(3, QStringLiteral("李老师"), true, true)})});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests",
                           {.body = listBody<protocol::SpectrumAccessRequest>(
                                {reviewRecord(1, QStringLiteral("小明"), QStringLiteral("函数"),
                                              QStringLiteral("p"), std::nullopt)})});
        server.replyAlways(
            "notification", "getNotifications",
            {.body = listBody<protocol::AppNotification>({noticeRecord(
                 1, protocol::NotificationType::friendRequest, QStringLiteral("新的好友请求"),
                 QStringLiteral("小明 想添加您为好友"), false, 1'767'000'000'000)})});
    }
    social::Socializes *page() { return top<social::Socializes>(); }
    // The ASSERT in here ends only this helper, not the test that calls it. Callers therefore wrap
    // it in ASSERT_NO_FATAL_FAILURE, or they would go on to render a list that never came.
    void showContacts() {
        page()->tabs()->setCurrentIndex(1);
        social::ContactsView *view = page()->contactsView();
        ASSERT_TRUE(waitUntil([&] { return view->shown() == QStringLiteral("list"); }));
        test_support::drainEvents();
        // Both sections start collapsed, and their rows would be missing from the picture.
        view->learnersSection()->setExpanded(true);
        view->authorsSection()->setExpanded(true);
    }
    // ASSERT cannot be used in a function that returns a value, so a failed wait is reported by
    // EXPECT and the caller checks the pointer.
    social::AddContactSheet *openSheet() {
        QTest::mouseClick(page()->addButton(), Qt::LeftButton);
        social::AddContactSheet *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            sheet = window->findChild<social::AddContactSheet *>();
            return sheet && sheet->isVisible() && sheet->shown() == QStringLiteral("prompt");
        }));
        return sheet;
    }
};

TEST_P(SocializesGallery, AuthorsTabs) {
    // Makes the signed-in user an author before the page is built. The learner's test leaves this
    // out and shows the same contacts without the author's tools.
    signedIn->authorId = meId;
    showWindow(QStringLiteral("/"), GetParam());
    ASSERT_TRUE(waitUntil([&] { return calls("getNotifications") > 0; }));
    renderGallery(QStringLiteral("tab-messages-author"), GetParam());
    ASSERT_NO_FATAL_FAILURE(showContacts());
    renderGallery(QStringLiteral("tab-contacts-author"), GetParam());
}

TEST_P(SocializesGallery, LearnersContacts) {
    showWindow(QStringLiteral("/"), GetParam());
    ASSERT_NO_FATAL_FAILURE(showContacts());
    renderGallery(QStringLiteral("tab-contacts-learner"), GetParam());
}

// The messages scrolled to their end: the last row and "没有更多通知" above the "+".
TEST_P(SocializesGallery, MessagesAtTheirEnd) {
    // Thirteen rows, fewer than the twenty that would leave the list open for more, so the footer
    // becomes "end". The first two are unread. The row added after the loop is older than the
    // other twelve, whose times go back eleven hours from the first.
    QList<std::shared_ptr<protocol::AppNotification>> items;
    for (int index = 0; index < 12; ++index)
        items << noticeRecord(20 + index, protocol::NotificationType::becomeFriends,
                              QStringLiteral("你和同学 %1 已成为好友").arg(index + 1),
                              QStringLiteral("现在可以一起学习了"), index > 1,
                              1'767'000'000'000 - index * 3'600'000LL);
    items << noticeRecord(40, protocol::NotificationType::friendRequest,
                          QStringLiteral("最后一条：新的好友请求"),
                          QStringLiteral("小红 想添加您为好友"), false, 1'766'000'000'000);
    server.replyAlways("notification", "getNotifications",
                       {.body = listBody<protocol::AppNotification>(items)});
    showWindow(QStringLiteral("/"), GetParam());
    social::NotificationListView *messages = page()->notificationList();
    ASSERT_TRUE(waitUntil([&] { return messages->footer() == QStringLiteral("end"); }));
    settle();
    QScrollBar *bar = messages->list()->verticalScrollBar();
    // Without an overflow there would be nothing to scroll, and the picture would not show the end
    // of the list.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    renderGallery(QStringLiteral("tab-messages-end"), GetParam());
}

TEST_P(SocializesGallery, TheSheetAndItsMessageDialog) {
    showWindow(QStringLiteral("/"), GetParam());
    social::AddContactSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    renderGallery(QStringLiteral("sheet-prompt"), GetParam());

    // Replies given with reply() are used once, in order. The first search gets this held null,
    // which shows "loading" and then "notFound"; the second gets the user queued below it.
    server.reply("socialize", "searchUser", {.body = "null", .held = true});
    server.reply("socialize", "searchUser",
                 {.body = app_test::jsonText(
                      userRecord(kGalleryFoundId, QStringLiteral("张三"))->toJson())});
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    renderGallery(QStringLiteral("sheet-loading"), GetParam());
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("notFound"); }));
    renderGallery(QStringLiteral("sheet-not-found"), GetParam());
    server.reply("socialize", "searchUser", {.status = 500, .body = "{}"});
    // This click takes the user queued earlier, not the 500 queued just above. The 500 waits for
    // the third search, which ends in "failed".
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("found"); }));
    renderGallery(QStringLiteral("sheet-found"), GetParam());
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("failed"); }));
    renderGallery(QStringLiteral("sheet-search-failed"), GetParam());
    server.replyAlways("socialize", "searchUser",
                       {.body = app_test::jsonText(
                            userRecord(kGalleryFoundId, QStringLiteral("张三"))->toJson())});
    // The fourth search brings a result back, as the add button belongs to a found user.
    QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() == QStringLiteral("found"); }));

    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    social::FriendRequestMessageView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<social::FriendRequestMessageView *>();
        return view && view->isVisible();
    }));
    view->messageField()->setText(QStringLiteral("你好，我是小明的同学"));
    renderGallery(QStringLiteral("message-dialog"), GetParam());

    // The dialog stays open after the send, under the toast.
    server.reply("socialize", "sendFriendRequest", {.body = "null"});
    // The send button is disabled while the message is empty, and a click on a disabled button
    // does nothing, so the test waits until the new text has enabled it.
    ASSERT_TRUE(waitUntil([&] { return view->sendButton()->isEnabled(); }));
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    // The toast is the sign that the send is over, since the dialog itself stays as it was.
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    renderGallery(QStringLiteral("message-dialog-sent"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Themes, SocializesGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) {
                             return row.param == ui::Brightness::dark ? "Dark" : "Light";
                         });

}  // namespace
