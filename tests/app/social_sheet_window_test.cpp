// Friend requests through the program's own window against the fake server, signed in on the
// login page: a live request from a user with a long name shows its whole text in its toast, read
// from the window's image; the add-contact sheet searches by Enter, each search replacing what the
// last one left; and a double press on "发送好友请求" sends one request.

#include "app/home/signed_home_page.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/social/contacts/add_contact_sheet.h"
#include "features/social/socializes.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/toasts.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/user/user.h"
#include "services/core/preferences.h"
#include "support/toast_visibility.h"
#include "support/user_records.h"
#include "support/whole_text.h"
#include "support/widget_rendering.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace social_sheet_window_test {
namespace {

using test_support::waitUntil;

const QUuid sheetUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c610"));
const QUuid sheetOtherId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c630"));

class SocialSheetWindowTest : public app_test::AuthorWindowTest {
protected:
    SocialSheetWindowTest()
        : AuthorWindowTest(sheetUserId, QUuid::fromString(QStringLiteral(
                                            "00000000-0000-4000-8000-00000000c620"))) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        app_test::replyQuietHome(server);
        server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});
        // The first-use manifesto was met on an earlier day.
        app::openPreferences()->setValue(
            app::firstUseManifestoShownKey(sheetUserId.toString(QUuid::WithoutBraces)), true);
    }

    void signInToTheHome() {
        ASSERT_NO_FATAL_FAILURE(launch(QSize(1000, 720)));
        ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
        ASSERT_TRUE(app_test::reachHomeClosingManifesto(*running));
    }

    // From the home, the social tab's "+": the sheet once it has slid in, its field focused by a
    // click.
    social::AddContactSheet *openTheSheet() {
        social::Socializes *tab = app_test::openSocialTab(*running);
        if (!tab)
            return nullptr;
        return app_test::openAddContactSheet(*running, tab);
    }

    // Types into the focused search field, replacing what it held, and presses Enter.
    void searchByKeys(const QString &text) {
        app_test::pressKey(Qt::Key_A, Qt::ControlModifier);
        app_test::pressKey(Qt::Key_Backspace);
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(text));
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_Return));
    }

    // The themed toast whose description is this text.
    QWidget *toastDescribing(const QString &text, QLabel **description = nullptr) const {
        return app_test::toastWithText(window(), text, description);
    }

    // The label of the sheet's result area that has this name and shows.
    static const QLabel *resultText(const social::AddContactSheet *sheet, const QString &name) {
        for (const QLabel *label : sheet->findChildren<QLabel *>(name))
            if (label->isVisible())
                return label;
        return nullptr;
    }
};

// 24 Chinese characters: the friend request's toast wraps its description over three lines.
TEST_F(SocialSheetWindowTest, ALiveFriendRequestFromALongNameShowsItsWholeTextInItsToast) {
    ASSERT_NO_FATAL_FAILURE(signInToTheHome());
    const QString name = QStringLiteral("欧阳长风明月清泉松柏竹梅兰菊春夏秋冬东南西北山河");
    ASSERT_EQ(name.size(), 24);
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    server.sendValue(server.streamOpens().last(),
                     learning_records::eventEnvelope(
                         app_test::friendRequestEvent(701, sheetOtherId, sheetUserId, name)));
    const QString text = QStringLiteral("您收到了来自 ") + name + QStringLiteral(" 的好友请求");
    QWidget *toast = nullptr;
    QLabel *description = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = toastDescribing(text, &description);
        return app_test::placed(toast);
    }));
    ASSERT_TRUE(app_test::standsStill(toast));
    EXPECT_TRUE(test_support::seenInItsWindow(toast));

    const QImage shot = test_support::renderWidget(window());
    const QRect card(toast->mapTo(window(), QPoint()), toast->size());
    const QRect shown(description->mapTo(window(), QPoint()), description->size());
    EXPECT_TRUE(card.contains(shown)) << "the description lies within its card";
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    const QColor ground = shot.pixelColor((card.topLeft() + QPoint(6, card.height() / 2)) * 2);
    const int full = test_support::inkedRowsAtFullHeight(description, 2);
    EXPECT_GT(full, 3 * 13) << "three lines of 13-pixel text at twice the size";
    EXPECT_GE(test_support::inkedRows(shot, shown, ground), full - 2)
        << "every line of the description shows in the window";
}

// By keys only: a search that finds nobody, one that fails and one that finds the user, each
// started by Enter in the field, each replacing what the last left under it.
TEST_F(SocialSheetWindowTest, EnterSearchesAndEachSearchReplacesTheLastResult) {
    ASSERT_NO_FATAL_FAILURE(signInToTheHome());
    social::AddContactSheet *sheet = openTheSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(QApplication::focusWidget(), sheet->searchField()->lineEdit());

    server.replyAlways("socialize", "searchUser", {.body = "null"});
    ASSERT_NO_FATAL_FAILURE(searchByKeys(QStringLiteral("nobody")));
    ASSERT_TRUE(waitUntil([&] { return resultText(sheet, QStringLiteral("notFound")); }))
        << sheet->shown().toStdString();

    server.replyAlways("socialize", "searchUser", {.status = 500, .body = "{}"});
    ASSERT_NO_FATAL_FAILURE(searchByKeys(QStringLiteral("broken")));
    ASSERT_TRUE(waitUntil([&] { return resultText(sheet, QStringLiteral("searchFailed")); }))
        << sheet->shown().toStdString();
    EXPECT_FALSE(resultText(sheet, QStringLiteral("notFound")))
        << "the failure does not leave the last search's message";

    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::userRecord(sheetOtherId, QStringLiteral("小红"))->toJson())});
    ASSERT_NO_FATAL_FAILURE(searchByKeys(QStringLiteral("xiaohong")));
    ASSERT_TRUE(waitUntil([&] { return resultText(sheet, QStringLiteral("foundUserName")); }))
        << sheet->shown().toStdString();
    EXPECT_EQ(resultText(sheet, QStringLiteral("foundUserName"))->text(),
              QStringLiteral("昵称：小红"));
    EXPECT_FALSE(resultText(sheet, QStringLiteral("searchFailed")));

    QStringList values;
    for (const auto &call : server.requests())
        if (call.body.contains("\"method\":\"searchUser\""))
            values << QString::fromUtf8(call.body);
    EXPECT_EQ(values,
              (QStringList{QStringLiteral(R"({"value":"nobody","method":"searchUser"})"),
                           QStringLiteral(R"({"value":"broken","method":"searchUser"})"),
                           QStringLiteral(R"({"value":"xiaohong","method":"searchUser"})")}));
}

// A double press on "发送好友请求", and one more once the request was taken: one request.
TEST_F(SocialSheetWindowTest, ADoublePressOnSendSendsOneRequest) {
    server.replyAlways(
        "socialize", "sendFriendRequest",
        {.body = app_test::jsonText(
             app_test::friendRequestRecord(92, sheetUserId, sheetOtherId)->toJson())});
    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::userRecord(sheetOtherId, QStringLiteral("小红"))->toJson())});
    ASSERT_NO_FATAL_FAILURE(signInToTheHome());
    social::AddContactSheet *sheet = openTheSheet();
    ASSERT_TRUE(sheet);
    ASSERT_NO_FATAL_FAILURE(searchByKeys(QStringLiteral("xiaohong")));
    social::FriendRequestMessageView *message = app_test::openFriendRequestMessage(*running, sheet);
    ASSERT_NE(message, nullptr);
    app_test::clickAt(message->messageField()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("一起学习吧")));
    ASSERT_TRUE(waitUntil([&] { return message->sendButton()->isEnabled(); }));

    // Two presses at one point of the window, the second within the double-click time.
    const QPoint point =
        message->sendButton()->mapTo(window(), message->sendButton()->rect().center());
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
    QWidget *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = toastDescribing(QStringLiteral("好友请求已发送成功"));
        return app_test::placed(toast);
    }));
    // Once the answer has come, a press again on the dialog that stays open.
    ASSERT_NE(visible<social::FriendRequestMessageView>(), nullptr) << "the dialog stays open";
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, point);
    test_support::drainEvents();
    EXPECT_EQ(calls(QStringLiteral("sendFriendRequest")), 1);
    EXPECT_FALSE(message->sendButton()->isEnabled());
}

// A refusal whose message runs to 100,000 characters of Chinese, Latin and emoji with a skin
// tone: "发送失败" shows its start up to a message's bound, closed with an ellipsis, its card
// within the window and every line it shows whole in the window's image.
TEST_F(SocialSheetWindowTest, ARefusalOfAHundredThousandCharactersShowsABoundedStartInItsToast) {
    const QString piece = QStringLiteral("对方暂时不接受好友请求 reason \U0001F44D\U0001F3FD ");
    const QString message = piece.repeated(100'000 / piece.size());
    server.replyAlways(
        "socialize", "sendFriendRequest",
        {.status = 500,
         .body = QByteArray(R"({"className":"ServerException","data":{"message":")") +
                 message.toUtf8() + R"(","errorType":"InvalidOperationError"}})"});
    server.replyAlways(
        "socialize", "searchUser",
        {.body = app_test::jsonText(
             test_support::userRecord(sheetOtherId, QStringLiteral("小红"))->toJson())});
    ASSERT_NO_FATAL_FAILURE(signInToTheHome());
    app_test::keepToastsShowing(window());
    social::AddContactSheet *sheet = openTheSheet();
    ASSERT_TRUE(sheet);
    ASSERT_NO_FATAL_FAILURE(searchByKeys(QStringLiteral("xiaohong")));
    social::FriendRequestMessageView *view = app_test::openFriendRequestMessage(*running, sheet);
    ASSERT_NE(view, nullptr);
    app_test::clickAt(view->messageField()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("一起学习吧")));
    ASSERT_TRUE(waitUntil([&] { return view->sendButton()->isEnabled(); }));
    app_test::clickAt(view->sendButton());

    QWidget *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = toastDescribing(QStringLiteral("发送失败"));
        return app_test::placed(toast);
    }));
    ASSERT_TRUE(app_test::standsStill(toast));
    EXPECT_TRUE(test_support::seenInItsWindow(toast));
    EXPECT_TRUE(app_test::insideItsWindow(toast));
    const QList<QLabel *> labels = toast->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    const QLabel *description = labels.at(1);
    const QString shown = description->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.size();
    EXPECT_TRUE(message.startsWith(shown.chopped(1)));
    EXPECT_GT(shown.size(), piece.size()) << "more than a word of it";
    EXPECT_TRUE(shown.isValidUtf16());
    EXPECT_LE(shown.size(), ui::messageTextLength + 1);
    // No more lines than a message's bound allows (Chinese and emoji lines a little taller than
    // the font's own), with the title's and the card's padding.
    const int line = description->fontMetrics().lineSpacing();
    EXPECT_LE(description->height(), 2 * ui::messageClamp.maxLines * line);
    EXPECT_LE(toast->height(), description->height() + 6 * line);

    const QImage shot = test_support::renderWidget(window());
    const QRect card(toast->mapTo(window(), QPoint()), toast->size());
    const QRect lines(description->mapTo(window(), QPoint()), description->size());
    EXPECT_TRUE(card.contains(lines)) << "the description lies within its card";
    const QColor ground = shot.pixelColor((card.topLeft() + QPoint(6, card.height() / 2)) * 2);
    EXPECT_GE(test_support::inkedRows(shot, lines, ground),
              test_support::inkedRowsAtFullHeight(description, 2) - 2)
        << "every line it shows shows whole in the window";
    ASSERT_NO_FATAL_FAILURE(app_test::saveWindowShot(
        window(),
        QStringLiteral(GALLERY_DIR) + QStringLiteral("/window-refusal-100000-characters.png")));
}

}  // namespace
}  // namespace social_sheet_window_test
