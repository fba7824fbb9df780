// The social state through the program's own window against the fake server: signed in on the
// login page, a friend request arrives on the contact stream and its toast's "点击查看" opens the
// friend requests, where "同意" accepts it; back home, a rejected moderation result's "查看详情"
// opens the product's moderation status. Clicks land where the pointer is.

#include "app/home/signed_home_page.h"
#include "author_window_fixture.h"
#include "features/social/requests/add_friend_request_page.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/toasts.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>

namespace {

using test_support::waitUntil;

const QUuid kSocialUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c010"));
const QUuid kFriendId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c030"));

// Laid out and shown: a click at its centre lands on it.
bool laidOut(const QWidget *widget) {
    test_support::drainEvents();
    return widget && widget->isVisible() && !widget->geometry().isEmpty();
}

// A toast slides in: it is clicked once it stands still where the pointer will land.
bool settledInPlace(const QWidget *widget) {
    QPoint last(-1, -1);
    return waitUntil([&] {
        test_support::drainEvents();
        const QPoint now = widget->mapTo(widget->window(), widget->rect().center());
        return std::exchange(last, now) == now;
    });
}

class SocialWindowTest : public app_test::AuthorWindowTest {
protected:
    SocialWindowTest()
        : AuthorWindowTest(kSocialUserId, QUuid::fromString(QStringLiteral(
                                              "00000000-0000-4000-8000-00000000c020"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
        server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
        server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
        server.replyAlways("notification", "getNotifications", {.body = "[]"});
        server.replyAlways("socialize", "acceptFriendRequest", {.body = "true"});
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
        ASSERT_TRUE(waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window());
            if (!open.isEmpty())
                if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                    app_test::clickAt(manifesto->actions().first());
            return visible<app::SignedHomePage>() && ui::Overlay::openOverlays(window()).isEmpty();
        }));
    }
    void deliver(const protocol::ContactEvent &event) {
        ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
        server.sendValue(server.streamOpens().last(), learning_records::eventEnvelope(event));
    }
    // The action button of the toast that shows this title.
    ui::Button *toastAction(const QString &title) const {
        for (auto *area : window()->findChildren<ui::ToastArea *>())
            for (QWidget *toast : area->toasts())
                for (auto *label : toast->findChildren<QLabel *>())
                    if (label->text() == title)
                        return toast->findChild<ui::Button *>();
        return nullptr;
    }
};

TEST_F(SocialWindowTest, AFriendRequestToastLeadsToItsAcceptanceAndARejectionToItsStatus) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NO_FATAL_FAILURE(reachHome());

    // A request from a friend arrives on the stream; its toast's button opens the requests.
    auto request = std::make_shared<protocol::FriendRequest>();
    request->id = 501;
    request->sendById = kFriendId;
    auto friendUser = std::make_shared<protocol::User>();
    friendUser->id = kFriendId;
    auto profile = std::make_shared<protocol::SignInUserProfile>();
    profile->authUserId = kFriendId;
    profile->userName = QStringLiteral("小明");
    friendUser->userProfile = profile;
    request->sendBy = friendUser;
    request->sendToId = kSocialUserId;
    request->message = QStringLiteral("一起学习吧");
    request->foundTime = protocol::Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000);
    protocol::ContactEvent event;
    event.userId = kFriendId;
    event.friendRequest = request;
    ASSERT_NO_FATAL_FAILURE(deliver(event));
    ui::Button *look = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        look = toastAction(QStringLiteral("新的好友"));
        return laidOut(look);
    }));
    EXPECT_EQ(look->text(), QStringLiteral("点击查看"));
    ASSERT_TRUE(settledInPlace(look));
    // The toast layer lets the window's pointer events pass through to the page below it, so
    // the press goes to the button itself.
    QTest::mouseClick(look, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/friend-requests"); }))
        << topPath().toStdString();

    social::AddFriendRequestPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = visible<social::AddFriendRequestPage>();
        return page && page->tiles().size() == 1;
    }));
    social::FriendRequestTile *tile = page->tiles().first();
    EXPECT_EQ(tile->title(), QStringLiteral("小明"));
    auto *accept = tile->findChild<ui::Button *>(QStringLiteral("acceptButton"));
    ASSERT_TRUE(waitUntil([&] { return laidOut(accept); }));
    app_test::clickAt(accept);
    ASSERT_TRUE(
        waitUntil([&] { return tile->action() == social::FriendRequestTile::Action::accepted; }));
    bool accepted = false;
    for (const auto &call : server.requests())
        accepted |= call.body == R"({"fromUserId":"00000000-0000-4000-8000-00000000c030",)"
                                 R"("method":"acceptFriendRequest"})";
    EXPECT_TRUE(accepted);

    // Back home, a rejection's "查看详情" opens the product's status.
    app_test::clickAt(page->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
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
        return laidOut(details);
    }));
    EXPECT_EQ(details->text(), QStringLiteral("查看详情"));
    ASSERT_TRUE(settledInPlace(details));
    QTest::mouseClick(details, Qt::LeftButton);
    moderation::ModerationStatusView *status = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        status = visible<moderation::ModerationStatusView>();
        if (!status)
            return false;
        auto *label = status->findChild<QLabel *>(QStringLiteral("moderationStatusLabel"));
        return label && label->isVisible() && label->text() == QStringLiteral("审核未通过");
    }));
    ui::Button *close = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        close = nullptr;
        for (auto *button : status->findChildren<ui::Button *>())
            if (button->text() == QStringLiteral("关闭") && laidOut(button))
                close = button;
        return close != nullptr;
    }));
    QTest::mouseClick(close, Qt::LeftButton);
    // The dialog is gone (the home may greet the author with its manifesto again meanwhile).
    ASSERT_TRUE(waitUntil([&] { return visible<moderation::ModerationStatusView>() == nullptr; }));
    bool asked = false;
    for (const auto &call : server.requests())
        asked |= call.body == R"({"spectrumProductId":77,"method":"getProductModerationStatus"})";
    EXPECT_TRUE(asked);
}

}  // namespace
