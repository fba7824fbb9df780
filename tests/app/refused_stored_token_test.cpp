// The program started on a stored session whose token the server no longer knows: every call
// is refused, the refresh too. The home's requests start and are refused while the session is
// being dropped; the run ends on the sign-in page, and nothing crashes on the way.

#include "app/app.h"
#include "features/auth/pages/login_page.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/values/json.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using test_support::waitUntil;

// Runs the whole program once and judges it by the page it ends on, the crash files and what is
// left in storage. One secure store links the start to the final check: the record built here is
// written to it, the program receives it through its options, and a new storage object reads it
// again at the end. The server's answers are scripted before startApplication, because the program
// may send its calls as soon as it runs.
std::shared_ptr<protocol::SignInRecord> refusedStoredRecord() {
    auto record = std::make_shared<protocol::SignInRecord>();
    record->authStrategy = QStringLiteral("jwt");
    record->token = QStringLiteral("forgotten-token");
    record->refreshToken = QStringLiteral("forgotten-refresh");
    record->authUserId = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a77"));
    record->scopeNames = {QStringLiteral("user")};
    return record;
}

class RefusedStoredTokenTest : public test_support::TempDirTest {};

TEST_F(RefusedStoredTokenTest, TheProgramReachesTheSignInPageWithoutACrash) {
    const auto store = std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
    test_support::awaitTask(app::createSignInRecordStorage(store)->set(refusedStoredRecord()));
    test_support::FakeServer server;
    // The refresh is refused with a 400 that carries a named exception, unlike the bare 401 of the
    // calls below.
    server.replyAlways(
        "jwtRefresh", "refreshAccessToken",
        {.status = 400,
         .body =
             R"({"className":"sign_in_core_module.RefreshTokenNotFoundException",)"
             R"("data":{"__className__":"sign_in_core_module.RefreshTokenNotFoundException"}})"});
    server.replyAlways("sign_in_core_module.status", "isSignedIn", {.body = "false"});
    // Scripted with replyAlways, so a call that is repeated is refused again in the same way.
    for (const auto &[endpoint, method] : {std::pair{"phoneBind", "isPhoneBound"},
                                           {"user", "findSelf"},
                                           {"socialize", "findMyFriendRequests"},
                                           {"spectrumAccess", "getPendingAccessRequests"},
                                           {"notification", "getUnreadCount"},
                                           {"notification", "getNotifications"}})
        server.replyAlways(endpoint, method, {.status = 401});

    app::StartupOptions options;
    // The config is composed here because the server's address is known only once the server
    // object exists.
    options.configSources.assetPath = writeFile(
        QStringLiteral("config.json"),
        QByteArray(R"({"apiUrl": ")") + server.url().toUtf8() + R"(", "agreementVersion": "v1"})");
    options.secureStore = store;
    // An empty exit keeps the program from ending the test process.
    options.exit = [](int) {};
    // Calls done at once, so a message to the user cannot hold up the run.
    options.tellUser = [](const QString &, std::function<void()> done) { done(); };
    auto running = test_support::awaitTask(app::startApplication(options), 10s);
    ASSERT_TRUE(running);
    running->window->show();

    // Asks for the route and for a visible page, since "/auth" may be on top before its page is
    // shown. The stack and page are looked up again on each call.
    const auto onLoginPage = [&] {
        router::PageStack *stack = running->window->app()->pageStack();
        if (stack->router()->top().path != QStringLiteral("/auth"))
            return false;
        for (QWidget *child : stack->topPage()->findChildren<QWidget *>())
            if (dynamic_cast<auth::LoginPage *>(child) && child->isVisible())
                return true;
        return false;
    };
    // The recorded request proves that the home had started loading. Without it, a run that went
    // straight to the sign-in page would pass too.
    ASSERT_TRUE(waitUntil([&] {
        return onLoginPage() &&
               std::any_of(server.requests().begin(), server.requests().end(),
                           [](const auto &request) {
                               return request.method == QStringLiteral("findMyFriendRequests");
                           });
    })) << "the home's requests were asked for, and the run ended on the sign-in page";
    test_support::drainEvents();
    EXPECT_TRUE(onLoginPage()) << "it stays there";
    EXPECT_EQ(test_support::crashFiles(), 0) << "something escaped an event handler";
    // A new storage object over the same store reads what was persisted, not a value held by the
    // program.
    EXPECT_TRUE(test_support::awaitTask(app::createSignInRecordStorage(store)->get()) == nullptr)
        << "the refused session is forgotten";
    // The program is torn down before the drain, so what its end leaves queued runs while server
    // and store still exist.
    running.reset();
    test_support::drainEvents();
}

}  // namespace
