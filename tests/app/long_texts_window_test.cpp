// Texts of any length where the user meets them, through the program's own window against the
// fake server, by clicks and keys only: the sign-in page's own registration failure shows whole
// in its toast; one friend request from a 100,000-character name among twelve ordinary ones
// leaves every "同意" in the window, and one of them accepts; a product's 100,000-character name
// leaves the access request's message field its lines at 1024×700 and 1280×800. The friend
// requests and the registration toast go to the gallery, light and dark.

#include "app/feature_errors.h"
#include "app/home/first_use_manifesto.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/auth/pages/email_step_pages.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/social/requests/add_friend_request_page.h"
#include "learner_search_steps.h"
#include "learning_records.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/serializer/protocol.h"
#include "services/core/app_theme_settings.h"
#include "services/core/preferences.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <algorithm>

namespace {

using test_support::waitUntil;

// Runs the program against prepared server replies and judges the result mostly by the geometry of
// the laid-out widgets. Replies are set before the launch, so they are in place by the time a page
// asks for them. After that, clicks alternate with polls that wait for the next page, dialog or
// state, because these appear some time after the click. Rectangles are compared in window
// coordinates, and some heights against a label laid out in the same font, so no pixel sizes are
// written down. The fixture, the friend requests and the stored preference share this one user id
// and must keep doing so.
const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d110"));

// Where a widget stands in its window.
QRect inWindow(const QWidget *widget) {
    // Both rectangles given to contains() must come from here or be the window's own rect(), whose
    // origin is also the window's top left corner.
    return {widget->mapTo(widget->window(), QPoint()), widget->size()};
}

// The height of `lines` lines of a label in `font` holding Chinese and Latin text.
int linesHigh(const QFont &font, int lines) {
    // The last line break is chopped off so that it cannot add an empty line: for 3 lines the text
    // has 12 characters, 11 after the chop, with two breaks between three lines. Chinese, Latin
    // and the ellipsis stand together because fallback fonts can make a mixed line taller than a
    // plain one.
    QLabel label(QStringLiteral("题x…\n").repeated(lines).chopped(1));
    label.setFont(font);
    return label.sizeHint().height();
}

class LongTextsWindowTest : public app_test::AuthorWindowTest {
protected:
    LongTextsWindowTest()
        : AuthorWindowTest(
              kUserId, QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d120"))) {}

    // The friend requests page with its tiles placed; null, with a failure, when it never shows.
    social::AddFriendRequestPage *friendRequestsPage(int tiles) {
        // Looked up again on each poll, so the pointer is the one seen last. The size is compared
        // before last() is called, which must not happen on an empty list; ask for at least one
        // tile.
        social::AddFriendRequestPage *page = nullptr;
        if (!waitUntil([&] {
                page = visible<social::AddFriendRequestPage>();
                return page && page->tiles().size() == tiles &&
                       app_test::placed(page->tiles().last());
            }))
            ADD_FAILURE() << "the friend requests' " << tiles << " tiles";
        return page;
    }
};

TEST_F(LongTextsWindowTest, TheSignInPagesOwnRegistrationFailureShowsWholeInItsToast) {
    const QString failure = QStringLiteral(
        "An error occurred during registration. Please try again later. If the problem persists, "
        "please contact support.");
    // The test sets only a reason on the exception and no wording, so the sentence expected in the
    // toast has to come from the program's own error rules.
    protocol::EmailAccountRequestException refused;
    refused.reason = protocol::EmailAccountRequestExceptionReason::unknown;
    server.replyAlways(
        "emailIdp", "startRegistration",
        {.status = 400,
         .body = app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(refused))});
    // The program's start registers every feature's error rules, the sign-in's among them.
    app::registerFeatureErrorRules();
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    // Done before the failure is provoked: the same toast has to last through the measurements and
    // both gallery shots.
    app_test::keepToastsShowing(window());

    // "注册" under the log-in, an address and the agreement, then "确定".
    auth::LoginPage *login = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        login = visible<auth::LoginPage>();
        return login && app_test::placed(login->button(QStringLiteral("注册")));
    }));
    app_test::clickAt(login->button(QStringLiteral("注册")));
    auth::EmailRegisterPage *page = nullptr;
    // Waits for the field to stop moving as well as to appear, since a click is aimed at a
    // position and could miss a page that is still sliding in.
    ASSERT_TRUE(waitUntil([&] {
        page = visible<auth::EmailRegisterPage>();
        return page && page->emailField() && app_test::placed(page->emailField()->lineEdit()) &&
               app_test::standsStill(page->emailField()->lineEdit());
    }));
    // The click gives the field the focus, which the typed keys need.
    app_test::clickAt(page->emailField()->lineEdit());
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("new.user@example.com")));
    app_test::clickAt(page->agreementSection()->checkBox());
    app_test::clickAt(page->button(QStringLiteral("确定")));

    QLabel *title = nullptr;
    QWidget *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The assignment inside the return is meant: the poll ends once a toast is found, and the
        // call fills in its title label too. On a timeout the texts of the toasts that did show
        // are printed, which tells a wrong wording from a missing toast.
        return (toast = app_test::toastWithText(window(), failure, &title));
    })) << app_test::toastTextsIn(window()).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(calls(QStringLiteral("startRegistration")), 1);
    // heightForWidth gives the height the wrapped text needs at the width the label really got. If
    // the sentence wraps to three lines there, a label two lines high fails.
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "every line shows";
    // A label tall enough can still be clipped by its parent, so the toast must contain the title
    // and the window must contain the toast.
    EXPECT_TRUE(inWindow(toast).contains(inWindow(title)));
    EXPECT_TRUE(window()->rect().contains(inWindow(toast)));

    test_support::finishAnimations(window());
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), "registration-failure-toast", false));
    ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::dark));
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), "registration-failure-toast", true));
}

TEST_F(LongTextsWindowTest, ALongRequestAmongTwelveLeavesEveryAcceptInTheWindow) {
    const auto sender = [](int index) {
        // A version 5 UUID depends only on its inputs, so the same index gives the same sender
        // again; the check of the accept request's body relies on this.
        return QUuid::createUuidV5(kUserId, QStringLiteral("sender %1").arg(index));
    };
    // Seven characters repeated 14,286 times make 100,002; the message below is ten characters
    // repeated 10,000 times, 100,000 in all.
    auto endless = app_test::namedFriendRequest(100, sender(100), kUserId,
                                                QStringLiteral("名字很长的同学").repeated(14'286));
    endless->message = QStringLiteral("很长的留言 abc ").repeated(10'000);
    // The endless request goes in first and number 12 last. The checks on the first and last tiles
    // rely on the page keeping this order.
    QList<std::shared_ptr<protocol::FriendRequest>> requests{endless};
    for (int index = 1; index <= 12; ++index)
        requests.append(app_test::namedFriendRequest(index, sender(index), kUserId,
                                                     QStringLiteral("同学%1").arg(index)));
    app_test::replyQuietHome(server);
    // This reply stays the same after a request is accepted, so the lower count seen on the second
    // visit cannot come from a changed list.
    server.replyAlways("socialize", "findMyFriendRequests",
                       {.body = learning_records::listJson(requests)});
    server.replyAlways("socialize", "acceptFriendRequest", {.body = "true"});
    server.replyAlways("socialize", "getContactsFromDatabase", {.body = "[]"});

    // The first-use manifesto was met before.
    app::openPreferences()->setValue(
        app::firstUseManifestoShownKey(kUserId.toString(QUuid::WithoutBraces)), true);
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::reachHomeClosingManifesto(*running));
    ASSERT_NE(app_test::openSocialTab(*running), nullptr);

    // Each "同意" (of a request not yet accepted) shows whole in the window once wheeled into
    // view; the name keeps to its line.
    const auto everyAcceptInTheWindow = [&](social::AddFriendRequestPage *page) {
        // An ASSERT in here leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        for (social::FriendRequestTile *tile : page->tiles()) {
            // Twenty characters are enough to tell the tiles apart and keep the endless name out
            // of a failure's message.
            SCOPED_TRACE(tile->title().left(20).toStdString());
            // QRect::right() is left + width - 1, so in a window 1024 wide the last column allowed
            // is 1023.
            EXPECT_LE(inWindow(tile).right(), window()->width() - 1);
            // A tile already accepted skips the button check, but its width and title are still
            // measured.
            if (tile->action() == social::FriendRequestTile::Action::accept) {
                auto *accept = tile->findChild<ui::Button *>(QStringLiteral("acceptButton"));
                ASSERT_TRUE(app_test::wheelIntoView(accept));
                EXPECT_TRUE(window()->rect().contains(inWindow(accept)));
            }
            const auto *title = tile->findChild<QLabel *>(QStringLiteral("friendRequestTitle"));
            EXPECT_TRUE(inWindow(tile).contains(inWindow(title)));
            // Less than two line spacings leaves room for padding: with a spacing of 20, a title
            // 39 high passes and one 40 high, enough for a second line, fails.
            EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing()) << "one line";
        }
    };
    const auto accepting = [](social::AddFriendRequestPage *page) {
        // Held in a local so that both iterators come from the same list even if tiles() returns a
        // copy.
        const QList<social::FriendRequestTile *> tiles = page->tiles();
        return std::count_if(tiles.begin(), tiles.end(), [](const auto *tile) {
            return tile->action() == social::FriendRequestTile::Action::accept;
        });
    };
    ASSERT_TRUE(app_test::openContactsLink(window(), QStringLiteral("newFriendsTile")));
    social::AddFriendRequestPage *page = friendRequestsPage(13);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(accepting(page), 13);
    ASSERT_NO_FATAL_FAILURE(everyAcceptInTheWindow(page));
    // The title's own string ends in an ellipsis, so the text itself was shortened, not just its
    // drawing.
    EXPECT_TRUE(page->tiles().first()->title().endsWith(QChar(0x2026)));

    // The long message expanded shows its bounded start, and the page keeps its width.
    social::FriendRequestTile *first = page->tiles().first();
    auto *toggle = first->findChild<ui::Button *>(QStringLiteral("friendRequestToggle"));
    ASSERT_TRUE(app_test::pressInView(toggle));
    ASSERT_TRUE(waitUntil([&] { return first->expanded(); }));
    auto *message = first->findChild<QLabel *>(QStringLiteral("friendRequestMessage"));
    // The tile can report itself expanded before the label has its text, so the length is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return message->text().size() > 100; }));
    // Leaves 40 characters of leeway over the bound; the ellipsis checked next is part of the
    // counted text.
    EXPECT_LE(message->text().size(), ui::messageTextLength + 40);
    EXPECT_TRUE(message->text().endsWith(QChar(0x2026)));
    EXPECT_LE(message->height(), linesHigh(message->font(), ui::messageClamp.maxLines));
    // Measured again because the expanded message takes more height and moves the tiles below it.
    ASSERT_NO_FATAL_FAILURE(everyAcceptInTheWindow(page));
    // The walk over the tiles ended at the last button, so the first tile has to be brought back
    // for the shots.
    ASSERT_TRUE(app_test::wheelIntoView(first));
    test_support::finishAnimations(window());
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), "friend-requests-long-name", false));
    ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::dark));
    ASSERT_NO_FATAL_FAILURE(app_test::saveGalleryShot(window(), "friend-requests-long-name", true));

    // The last request's "同意" accepts it.
    social::FriendRequestTile *last = page->tiles().last();
    ASSERT_TRUE(
        app_test::pressInView(last->findChild<ui::Button *>(QStringLiteral("acceptButton"))));
    ASSERT_TRUE(
        waitUntil([&] { return last->action() == social::FriendRequestTile::Action::accepted; }));
    EXPECT_EQ(calls(QStringLiteral("acceptFriendRequest")), 1);
    // Compared byte for byte with the whole body, so key order, the absence of spaces and the id
    // without braces all matter. A new field in the request would break the match.
    const QByteArray accepted = R"({"fromUserId":")" +
                                sender(12).toString(QUuid::WithoutBraces).toUtf8() +
                                R"(","method":"acceptFriendRequest"})";
    EXPECT_TRUE(std::any_of(server.requests().begin(), server.requests().end(),
                            [&](const auto &request) { return request.body == accepted; }));

    // Left and entered again, the page still holds every "同意" in the window.
    app_test::clickAt(page->findChild<app::FBackButton *>()->button());
    ASSERT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }));
    ASSERT_TRUE(app_test::openContactsLink(window(), QStringLiteral("newFriendsTile")));
    // Fetched anew, since leaving may have destroyed the former page; the tiles taken from it must
    // not be used from here on.
    page = friendRequestsPage(13);
    ASSERT_NE(page, nullptr);
    // Thirteen less the one accepted, which still counts as accepted after the page was left.
    EXPECT_EQ(accepting(page), 12);
    ASSERT_NO_FATAL_FAILURE(everyAcceptInTheWindow(page));
}

TEST_F(LongTextsWindowTest, ALongProductNameLeavesTheRequestsMessageItsLines) {
    namespace records = learning_records;
    // Ten characters repeated 10,000 times, 100,000 in all.
    const QString name = QStringLiteral("高一数学函数专题题谱").repeated(10'000);
    app_test::replyLearnerHome(server, "[]");
    server.replyAlways("spectrumProduct", "searchSpectrumProducts",
                       {.body = records::listJson<protocol::SpectrumProductSearchResult>(
                            {records::product(5, 50, name, QStringLiteral("函数的概念与性质"))})});
    server.replyAlways("spectrumAccess", "requestAccess",
                       {.body = records::recordJson(records::accessRequest(
                            40, 5, protocol::AccessRequestStatus::pending))});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    learning::ViewerClient *home = app_test::openLearnerHome(*running);
    ASSERT_NE(home, nullptr);
    learning::SearchSpectrumProductPage *search =
        app_test::sendSearchFromHome(*running, home, QStringLiteral("函数"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(waitUntil([&] { return search->rows().size() == 1; }));

    // The order of sizes matters: the first pass cancels and only the second submits, since a
    // request sent earlier would already have changed the row's state when the dialog is to be
    // opened again.
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "×" << size.height());
        ASSERT_NO_FATAL_FAILURE(app_test::bringWindowToFront(*running, size));
        ui::Dialog *dialog = app_test::openAccessDialogOnRow(*running, search);
        ASSERT_NE(dialog, nullptr);
        ui::Button *submit = app_test::dialogAction(dialog, QStringLiteral("提交申请"));
        ASSERT_NE(submit, nullptr);
        EXPECT_TRUE(window()->rect().contains(inWindow(dialog->card())));
        const auto *named = dialog->findChild<QLabel *>(QStringLiteral("requestProductName"));
        // The name may take three lines at most, measured in its own font; the ellipsis shows that
        // the rest was cut from the text.
        EXPECT_LE(named->height(), linesHigh(named->font(), 3));
        EXPECT_TRUE(named->text().endsWith(QChar(0x2026)));
        auto *field = dialog->findChild<ui::TextArea *>(QStringLiteral("requestMessage"));
        ASSERT_NE(field, nullptr);
        const QPlainTextEdit *edit = field->edit();
        // The viewport is measured, not the whole field, because frame and margins hold no text:
        // with a line spacing of 20 it must be at least 60 high.
        EXPECT_GE(edit->viewport()->height(), 3 * edit->fontMetrics().lineSpacing())
            << "the message field keeps its three lines";
        if (size.width() == 1024) {
            app_test::clickAt(app_test::dialogAction(dialog, QStringLiteral("取消")));
            // The cancelled dialog must be gone before the next pass resizes the window and opens
            // another.
            ASSERT_TRUE(waitUntil([&] { return topOverlay() == nullptr; }));
            continue;
        }
        // Typed there, the message goes with the request.
        app_test::clickAt(field->edit()->viewport());
        ASSERT_NO_FATAL_FAILURE(app_test::commitText(QStringLiteral("老师好，想学习这个题谱")));
        app_test::clickAt(submit);
        // The row's new state shows that the reply has arrived, so the request is certain to be
        // among those recorded.
        ASSERT_TRUE(
            waitUntil([&] { return app_test::rowAccess(search, 0) == QStringLiteral("审批中"); }));
        EXPECT_TRUE(std::any_of(server.requests().begin(), server.requests().end(),
                                [](const auto &request) {
                                    return request.method == QStringLiteral("requestAccess") &&
                                           request.body.contains("老师好，想学习这个题谱");
                                }));
    }
}

}  // namespace
