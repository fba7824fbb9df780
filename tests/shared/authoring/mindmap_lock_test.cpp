// Opening a spectrum under its edit lock: sorting lock failures, one check per spectrum, and
// the guarded navigation with its loading dialog, dialog and toasts on real widgets.

#include "app_fakes.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lock_test_support.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "services/config/route_providers.h"
#include "shared/authoring/session/mindmap_edit_navigation_guard.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "widget_test_helpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

using namespace authoring;
using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::drainEvents;
using test_support::FakeServer;
using test_support::waitUntil;

// Fills in only the type and the message, so the table below can vary them apart:
// InvalidOperationError with an empty message must still sort as a conflict, while UnknownError
// needs wording about another session to get there.
protocol::ServerException serverError(protocol::ErrorType type, const QString &message) {
    protocol::ServerException error;
    error.errorType = type;
    error.message = message;
    return error;
}

// The error is held as an exception_ptr so that one table can mix unrelated exception classes, a
// thrown int and a null pointer.
struct ClassifyCase {
    const char *name;
    std::exception_ptr error;
    MindmapLockFailureKind expected;
};

TEST(ClassifyMindmapLockFailure, SortsEveryKindOfError) {
    // Two things lead to a conflict: the type InvalidOperationError, or text that names the lock
    // or another session, whatever class carries it. Without either, a refused request is the one
    // row sorted as network; a time-out counts as unknown.
    const std::vector<ClassifyCase> cases{
        {"socket error", std::make_exception_ptr(protocol::ClientRequestException("refused", -1)),
         MindmapLockFailureKind::network},
        {"status without record",
         std::make_exception_ptr(protocol::ClientInternalServerErrorException("Internal")),
         MindmapLockFailureKind::unknown},
        {"status whose text names the lock",
         std::make_exception_ptr(protocol::ClientBadRequestException("编辑锁不匹配")),
         MindmapLockFailureKind::conflict},
        {"invalid operation",
         std::make_exception_ptr(serverError(protocol::ErrorType::InvalidOperationError, "")),
         MindmapLockFailureKind::conflict},
        {"other server error naming another session",
         std::make_exception_ptr(
             serverError(protocol::ErrorType::UnknownError, "已被另一个编辑会话占用")),
         MindmapLockFailureKind::conflict},
        {"other server error",
         std::make_exception_ptr(serverError(protocol::ErrorType::NotFoundError, "不存在")),
         MindmapLockFailureKind::unknown},
        {"time-out", std::make_exception_ptr(protocol::TimeoutException("No reply")),
         MindmapLockFailureKind::unknown},
        {"plain error naming the lock", std::make_exception_ptr(std::runtime_error("锁不匹配")),
         MindmapLockFailureKind::conflict},
        {"not an exception", std::make_exception_ptr(42), MindmapLockFailureKind::unknown},
        {"nothing", std::exception_ptr(), MindmapLockFailureKind::unknown},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row name
    // says which one failed.
    for (const auto &row : cases)
        EXPECT_EQ(classifyMindmapLockFailure(row.error).kind, row.expected) << row.name;
}

// The limit is on the characters kept, not on the result: eight pass unchanged, while nine become
// the first eight plus three dots, eleven in all.
TEST(MaskEditorSessionId, KeepsEightCharactersAtMost) {
    EXPECT_EQ(maskEditorSessionId("abc"), "abc");
    EXPECT_EQ(maskEditorSessionId("12345678"), "12345678");
    EXPECT_EQ(maskEditorSessionId("123456789"), "12345678...");
    EXPECT_EQ(maskEditorSessionId("6f9619ff-8b86-4011-b42d-00c04fc964ff"), "6f9619ff...");
}

// ---- The guard against the fake server ------------------------------------------------------

std::shared_ptr<MindmapOpenLockGuard> guardOn(std::shared_ptr<protocol::Client> client) {
    // Only the client is replaced; the guard comes from its real provider. The local reference to
    // the container ends at the return, so callers hold on to the guard through its shared
    // pointer.
    auto root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    return root->read(mindmapOpenLockGuardProvider);
}

struct AcquireCase {
    const char *name;
    std::optional<FakeServer::Reply> reply;  // none: a closed port
    MindmapOpenLockStatus expected;
};

// The body of a successful reply does not decide the outcome: "true" and "false" are both granted,
// and only a failed call leads to another status. A server that stays silent ends as unknownError,
// in line with the time-out row of the classification test.
TEST(MindmapOpenLockGuard, TurnsEveryAnswerIntoAStatus) {
    const std::vector<AcquireCase> cases{
        {"true", FakeServer::Reply{.body = "true"}, MindmapOpenLockStatus::granted},
        {"false", FakeServer::Reply{.body = "false"}, MindmapOpenLockStatus::granted},
        {"held elsewhere",
         FakeServer::Reply{.status = 500,
                           .body = serverException("locked", "InvalidOperationError")},
         MindmapOpenLockStatus::conflict},
        {"lock mismatch text",
         FakeServer::Reply{.status = 500, .body = serverException("锁不匹配", "UnknownError")},
         MindmapOpenLockStatus::conflict},
        {"refused port", std::nullopt, MindmapOpenLockStatus::networkError},
        {"reset", faultReply(NetworkFault::reset), MindmapOpenLockStatus::networkError},
        {"closed socket", faultReply(NetworkFault::closedSocket),
         MindmapOpenLockStatus::networkError},
        {"500 without record", faultReply(NetworkFault::http500),
         MindmapOpenLockStatus::unknownError},
        {"silence", faultReply(NetworkFault::silence), MindmapOpenLockStatus::unknownError},
    };
    for (const auto &row : cases) {
        // A server for each row keeps the recorded calls apart, so the checks below see this row's
        // requests alone.
        FakeServer server;
        const QString url =
            row.reply ? server.url() : QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
        if (row.reply)
            server.reply("spectrum", "touchEditSpectrumLock", *row.reply);
        auto guard = guardOn(clientOn(url));
        const MindmapOpenLockResult result = awaitTask(guard->acquireOrCheck(7));
        EXPECT_EQ(result.status, row.expected) << row.name;
        // QUuid::fromString gives a null id for text it cannot parse, so this asks for a
        // well-formed id even when no server was reached. The id therefore belongs to the check
        // itself and does not come from the reply.
        EXPECT_FALSE(QUuid::fromString(result.editorSessionId).isNull()) << row.name;
        EXPECT_FALSE(guard->isChecking(7)) << row.name << ": the entry goes when the check ends";
        if (row.reply) {
            // A dropped connection may be tried again by the client, under the same id.
            const auto calls = callsOf(server, "touchEditSpectrumLock");
            // Without this the loop below would pass on an empty list and prove nothing.
            ASSERT_FALSE(calls.isEmpty()) << row.name;
            for (const auto &call : calls) {
                EXPECT_EQ(argumentOf(call, "spectrumId"), "7");
                EXPECT_EQ(argumentOf(call, "editorSessionId"), result.editorSessionId);
            }
        }
    }
}

TEST(MindmapOpenLockGuard, JoinsTheRunningCheckOfASpectrumOnly) {
    FakeServer server;
    // Held replies keep the checks in flight, so the second call for 7 surely meets the first one
    // still running.
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true", .held = true});
    auto guard = guardOn(clientOn(server.url()));
    auto first = guard->acquireOrCheck(7);
    auto second = guard->acquireOrCheck(7);
    auto other = guard->acquireOrCheck(8);
    // Three calls but two requests: both calls for 7 share one, and 8 has its own. Waiting for
    // both to arrive also makes sure that the release below covers them.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 2; }));
    EXPECT_TRUE(guard->isChecking(7));
    server.releaseHeld();
    const auto a = awaitTask(std::move(first));
    const auto b = awaitTask(std::move(second));
    const auto c = awaitTask(std::move(other));
    // The whole results are compared, so the joined caller must get the same status as well as the
    // same session id.
    EXPECT_EQ(a, b) << "one check, one session id";
    EXPECT_NE(a.editorSessionId, c.editorSessionId);
    EXPECT_EQ(callsOf(server, "touchEditSpectrumLock").size(), 2);

    // A later check is a new one, under a new id.
    const auto d = awaitTask(guard->acquireOrCheck(7));
    // Joining ends with the check: a finished result is not kept and handed to later callers.
    EXPECT_NE(d.editorSessionId, a.editorSessionId);
}

// The editor a granted check opens finds the grant once, under its own id only; a refusal
// leaves nothing to find.
TEST(MindmapOpenLockGuard, AGrantIsTakenOnceByTheLoadOfItsSession) {
    FakeServer server;
    // The two replies are served in the order they are added: the first check is granted, the
    // second refused.
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "true"});
    server.reply("spectrum", "touchEditSpectrumLock",
                 {.status = 500, .body = serverException("locked", "InvalidOperationError")});
    auto guard = guardOn(clientOn(server.url()));
    const auto granted = awaitTask(guard->acquireOrCheck(7));
    ASSERT_EQ(granted.status, MindmapOpenLockStatus::granted);
    // The two wrong attempts come before the right one on purpose. They must fail without using up
    // the grant, or the matching call after them would find nothing.
    EXPECT_FALSE(guard->takeGrant(8, granted.editorSessionId)) << "another spectrum";
    EXPECT_FALSE(guard->takeGrant(7, QStringLiteral("another-session")));
    EXPECT_TRUE(guard->takeGrant(7, granted.editorSessionId));
    EXPECT_FALSE(guard->takeGrant(7, granted.editorSessionId)) << "taken once";

    const auto refused = awaitTask(guard->acquireOrCheck(7));
    ASSERT_EQ(refused.status, MindmapOpenLockStatus::conflict);
    // Spectrum 7 had a grant earlier in this test, so this also shows that a refusal does not
    // bring the old one back under the new id.
    EXPECT_FALSE(guard->takeGrant(7, refused.editorSessionId));
}

// Holds the client as a value that can be set while the container lives, which the fixed override
// used by guardOn does not allow.
class SwitchableClient : public app::RouteValue<std::shared_ptr<protocol::Client>> {};
const state::NotifierProvider<SwitchableClient> switchableClientProvider("switchableClient");

TEST(MindmapOpenLockGuard, IsRebuiltEmptyWhenTheClientChanges) {
    FakeServer server;
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true", .held = true});
    // The override watches the switchable value instead of returning a constant, so setting a new
    // client reaches the guard provider through its dependency.
    auto root = state::Container::root({app::clientProvider.overrideWithBuild(
        [](state::Ref &ref) { return ref.watch(switchableClientProvider); })});
    // Set before the guard is first read, so that the first guard is built on a working client.
    root->notifier(switchableClientProvider).set(clientOn(server.url()));
    const auto before = root->read(mindmapOpenLockGuardProvider);
    // This check stays in flight across the switch, which gives the old guard something that the
    // new one must not take over.
    auto running = before->acquireOrCheck(7);
    EXPECT_EQ(root->read(mindmapOpenLockGuardProvider), before) << "kept while the client stays";

    // The address is the same as before, so it is the new client object, not another server, that
    // calls for a new guard.
    root->notifier(switchableClientProvider).set(clientOn(server.url()));
    // Lets work queued by the change run before the provider is read again.
    QCoreApplication::processEvents();
    const auto after = root->read(mindmapOpenLockGuardProvider);
    EXPECT_NE(after, before);
    EXPECT_FALSE(after->isChecking(7)) << "a new guard starts with nothing in flight";
    // The old guard is still held by this test and goes on tracking its own check; the switch does
    // not cancel it.
    EXPECT_TRUE(before->isChecking(7));
    server.releaseHeld();
    // The check is finished here, while the server and the container it relies on still exist.
    awaitTask(std::move(running));
}

// ---- Guarded navigation on widgets -----------------------------------------------------------

// The client's own limits are left long, except where a row is about a silent server: a loaded
// machine must not turn a slow answer into a time-out.
const protocol::ClientTimeouts kPatient{};

// Puts the guard, a real router and a page stack into one shown window. Requests travel to the
// fake server in real time, but the loading delay runs on the fake clock, so tests wait for the
// first and advance the second by hand.
class GuardedNavigation : public ::testing::Test {
protected:
    void SetUp() override { open(server.url()); }

    // Can be called again within a test to start over with another address or other time-outs. The
    // server, the clock and extras are not reset by it.
    void open(const QString &url, protocol::ClientTimeouts timeouts = kPatient) {
        // The old window goes first because its page stack was built on the router, and the window
        // is attached to the container, both of which are replaced below.
        window.reset();
        client = clientOn(url, timeouts);
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::clockProvider.overrideWithValue(&clock),
            mindmapLockTimingsProvider.overrideWithValue(
                MindmapLockTimings{.loadingDialogDelay = kLoadingDelay}),
        });
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", [](const router::RouteMatch &) { return new QLabel("home"); }},
                {"/mindmap/:spectrumId", "mindmap",
                 [this](const router::RouteMatch &match) {
                     // The cast throws std::bad_any_cast for any other type, so whoever opens this
                     // route must pass a MindmapEditRouteExtra, even an empty one. Each editor
                     // page built adds one entry.
                     extras.push_back(std::any_cast<app::MindmapEditRouteExtra>(match.extra));
                     return new QLabel("editor");
                 }},
            },
            "/");
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        state::Container::attach(window.get(), root);
        // The window is its parent and deletes it, so no pointer is kept; ThemeHost::of finds it
        // again where the theme is changed.
        new ui::ThemeHost(window.get());
        // Created without a parent: adding it to the window's layout makes the window its owner.
        area = new ui::ToastArea();
        (new QVBoxLayout(window.get()))->addWidget(area);
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Read from the new container, so a guard from an earlier open() is not used with the new
        // client.
        guard = root->read(mindmapOpenLockGuardProvider);
    }

    // Asked afresh each time, since the top page changes with navigation and with open().
    QWidget *page() const { return stack->topPage(); }
    QStringList toasts() const { return app_test::toastTitles(area); }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    // The cast passes over overlays of other kinds, so this list can be shorter than overlays().
    QStringList dialogTitles() const {
        QStringList titles;
        for (auto *overlay : overlays())
            if (auto *dialog = qobject_cast<ui::Dialog *>(overlay))
                titles.push_back(dialog->titleLabel()->text());
        return titles;
    }
    // Recognises the dialog by its exact text in any open overlay, so it needs no pointer to the
    // dialog and can be asked after it has closed.
    bool loadingShown() const {
        for (auto *overlay : overlays())
            for (auto *label : overlay->findChildren<QLabel *>())
                if (label->text() == QString::fromUtf16(kLockLoadingText))
                    return true;
        return false;
    }

    static constexpr std::chrono::milliseconds kLoadingDelay{150};

    // Members are destroyed in reverse order, so the window goes before the router and the
    // container it uses, and the clock and the server go last. Keep that order when adding
    // members.
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    // Like the stack below, this belongs to the window and is replaced whenever open() builds a
    // new one.
    ui::ToastArea *area = nullptr;
    router::PageStack *stack = nullptr;
    MindmapOpenLockGuardPtr guard;
    // Its size tells how many editor pages were built, which is how the tests prove that nothing
    // was opened.
    QList<app::MindmapEditRouteExtra> extras;
};

TEST_F(GuardedNavigation, AQuickGrantOpensTheEditorWithoutTheLoadingDialog) {
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "true"});
    int successes = 0;
    awaitTask(navigateToMindmapEditGuarded(page(), guard, 7, {.onSuccess = [&] { ++successes; }}));
    EXPECT_EQ(router->top().location, "/mindmap/7");
    EXPECT_EQ(router->stack().size(), 2) << "pushed on top";
    ASSERT_EQ(extras.size(), 1);
    EXPECT_EQ(extras[0].mode, app::MindmapEditorMode::editable);
    // The editor must get the very id that was sent to the server, since a grant can only be taken
    // under that id.
    EXPECT_EQ(extras[0].editorSessionId,
              argumentOf(callsOf(server, "touchEditSpectrumLock")[0], "editorSessionId"));
    EXPECT_FALSE(extras[0].spectrumProductId.has_value());
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(clock.pendingAlarms(), 0) << "the dialog's timer was cancelled";
    // One second is far beyond the 150 ms delay, so a timer left running would have brought up the
    // dialog by now.
    clock.advance(1s);
    drainEvents();
    EXPECT_FALSE(loadingShown());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_FALSE(isMindmapEditNavigationRunning(7));
}

TEST_F(GuardedNavigation, ASlowGrantShowsTheLoadingDialogAndClosesItBeforeNavigating) {
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "false", .held = true});
    // The first hook notes whether the loading dialog is still up at the moment it runs. The plain
    // "before" expected below therefore proves that the dialog closed first, and the order of
    // entries proves that success came last.
    std::vector<std::string> events;
    auto running = navigateToMindmapEditGuarded(
        page(), guard, 7,
        {.isGo = true,
         .onGrantedBeforeRoute =
             [&] { events.push_back(loadingShown() ? "before: loading" : "before"); },
         .onSuccess = [&] { events.push_back("success"); },
         .router = router.get()});
    // The request must have reached the server before fake time moves, so that the delay is
    // measured against a check that is truly waiting.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Stops at 149 ms, one short of the delay; the next step of 1 ms reaches exactly 150.
    clock.advance(kLoadingDelay - 1ms);
    drainEvents();
    EXPECT_FALSE(loadingShown()) << "not before the delay";
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return loadingShown(); }));
    EXPECT_TRUE(overlays().first()->isVisible());
    EXPECT_FALSE(overlays().first()->dismissible());
    server.releaseHeld();
    awaitTask(std::move(running));
    EXPECT_EQ(events, (std::vector<std::string>{"before", "success"}));
    EXPECT_EQ(router->stack().size(), 1) << "went, replacing the list";
    EXPECT_EQ(router->top().location, "/mindmap/7");
    // Waits instead of checking once, so a dialog that takes a few event rounds to disappear is
    // accepted.
    EXPECT_TRUE(waitUntil([&] { return !loadingShown(); }));
}

// Toasts and dialogs are the complete lists expected afterwards, so a second report, or one of the
// wrong kind, fails the row as well.
struct FailureCase {
    const char *name;
    std::optional<FakeServer::Reply> reply;  // none: a closed port; held: the loading shows first
    QStringList toasts;
    QStringList dialogs;
    protocol::ClientTimeouts timeouts = kPatient;
};

TEST_F(GuardedNavigation, EveryFailureIsReportedOnceAndOpensNothing) {
    const std::vector<FailureCase> cases{
        {"conflict",
         FakeServer::Reply{.status = 500,
                           .body = serverException("locked", "InvalidOperationError"),
                           .held = true},
         {},
         {QString::fromUtf16(kLockConflictTitle)}},
        {"refused port", std::nullopt, {QString::fromUtf16(kLockNetworkErrorToast)}, {}},
        {"reset",
         faultReply(NetworkFault::reset),
         {QString::fromUtf16(kLockNetworkErrorToast)},
         {}},
        {"closed socket",
         faultReply(NetworkFault::closedSocket),
         {QString::fromUtf16(kLockNetworkErrorToast)},
         {}},
        {"500",
         faultReply(NetworkFault::http500),
         {QString::fromUtf16(kLockUnknownErrorToast)},
         {}},
        {"silence",
         faultReply(NetworkFault::silence),
         {QString::fromUtf16(kLockUnknownErrorToast)},
         {},
         quickTimeouts()},
    };
    for (const auto &row : cases) {
        // open() leaves extras alone, so entries from an earlier row would otherwise count against
        // this one.
        extras.clear();
        if (row.reply) {
            open(server.url(), row.timeouts);
            // The server is shared by all rows, so each sets its own standing answer. A standing
            // one also covers a request that the client repeats after a dropped connection.
            server.replyAlways("spectrum", "touchEditSpectrumLock", *row.reply);
        } else {
            open(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), row.timeouts);
        }
        auto running = navigateToMindmapEditGuarded(page(), guard, 7);
        // Only the conflict row is held. It shows that the loading dialog is taken down on failure
        // too, leaving the conflict dialog alone on screen.
        if (row.reply && row.reply->held) {
            ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; })) << row.name;
            clock.advance(kLoadingDelay);
            EXPECT_TRUE(loadingShown()) << row.name;
            server.releaseHeld();
        }
        awaitTask(std::move(running));
        EXPECT_EQ(toasts(), row.toasts) << row.name;
        EXPECT_EQ(dialogTitles(), row.dialogs) << row.name;
        EXPECT_FALSE(loadingShown()) << row.name;
        // One entry means that only the home page is there.
        EXPECT_EQ(router->stack().size(), 1) << row.name;
        EXPECT_TRUE(extras.isEmpty()) << row.name;
    }
}

TEST_F(GuardedNavigation, TheConflictDialogSaysWhyAndCloses) {
    server.reply("spectrum", "touchEditSpectrumLock",
                 {.status = 500, .body = serverException("locked", "InvalidOperationError")});
    awaitTask(navigateToMindmapEditGuarded(page(), guard, 7));
    // Exactly one overlay is required before first() is used; it also shows that no loading dialog
    // was left beneath.
    ASSERT_EQ(overlays().size(), 1);
    auto *dialog = qobject_cast<ui::Dialog *>(overlays().first());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "无法编辑");
    auto *body = qobject_cast<QLabel *>(dialog->body());
    // If the body is not a label, an empty string is compared, so the test fails with a message
    // instead of reading through a null pointer.
    EXPECT_EQ(body ? body->text() : QString(),
              "检测到题谱在打开后未被关闭，目前题库仍处于锁定状态。");
    ASSERT_EQ(dialog->actions().size(), 1);
    QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
}

TEST_F(GuardedNavigation, TwoTapsMakeOneCheckAndOneNavigation) {
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "true", .held = true});
    auto first = navigateToMindmapEditGuarded(page(), guard, 7);
    // Starts while the first call is unanswered, so it has to notice the running navigation by its
    // spectrum id.
    auto second = navigateToMindmapEditGuarded(page(), guard, 7);
    EXPECT_TRUE(isMindmapEditNavigationRunning(7));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Gives a second request the chance to show itself; counting straight after the first arrived
    // could miss it.
    drainEvents();
    EXPECT_EQ(callsOf(server, "touchEditSpectrumLock").size(), 1);
    server.releaseHeld();
    awaitTask(std::move(first));
    // The second call must finish as well, not wait for ever on a navigation it did not start.
    awaitTask(std::move(second));
    // Counted again after the release, in case the second call only asks once the first is done.
    EXPECT_EQ(callsOf(server, "touchEditSpectrumLock").size(), 1);
    EXPECT_EQ(extras.size(), 1);
    EXPECT_EQ(router->stack().size(), 2);
}

TEST_F(GuardedNavigation, AViewGoneMeanwhileOpensNothingAndGivesTheLockBack) {
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "true", .held = true});
    server.reply("spectrum", "releaseEditSpectrumLock", {.body = "true"});
    // A QPointer turns null when its widget is deleted, so the test keeps no dangling pointer
    // after the delete below.
    QPointer<QWidget> list = page();
    auto running = navigateToMindmapEditGuarded(list, guard, 7);
    // Moves the router while the check is pending and then returns to the list. This builds one
    // editor page, which is why extras holds one entry at the end and not none.
    router->push("/mindmap/9", app::MindmapEditRouteExtra{});
    router->pop();
    // The page goes while the answer is still held, so the grant arrives with no view left to
    // navigate from.
    delete list;  // the list page is gone
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    awaitTask(std::move(running));
    EXPECT_EQ(extras.size(), 1) << "only the page pushed by the test";
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(overlays().isEmpty());
    // The release is waited for on its own, because the navigation may end before that request
    // reaches the server.
    ASSERT_TRUE(waitUntil([&] { return callsOf(server, "releaseEditSpectrumLock").size() == 1; }));
    const auto release = callsOf(server, "releaseEditSpectrumLock")[0];
    EXPECT_EQ(argumentOf(release, "spectrumId"), "7");
    // Giving the lock back must use the id it was taken under, so that this session's lock is the
    // one released.
    EXPECT_EQ(argumentOf(release, "editorSessionId"),
              argumentOf(callsOf(server, "touchEditSpectrumLock")[0], "editorSessionId"));
}

TEST_F(GuardedNavigation, AHookBeforeTheRouteNeedsAnExplicitRouter) {
    bool ran = false;
    // The error travels through the task and is thrown again by awaitTask, so it can be expected
    // here like one from a plain call.
    EXPECT_THROW(awaitTask(navigateToMindmapEditGuarded(
                     page(), guard, 7, {.onGrantedBeforeRoute = [&] { ran = true; }})),
                 state::StateError);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(server.requests().isEmpty()) << "no server call";
    // The refusal must not leave spectrum 7 marked as running, as a later tap would then be taken
    // for a repeat.
    EXPECT_FALSE(isMindmapEditNavigationRunning(7));
}

}  // namespace
}  // namespace edit_mindmap_test

namespace edit_mindmap_test {
namespace {

// The loading dialog and the conflict dialog over the page, light and dark, for review by eye.
TEST_F(GuardedNavigation, GalleryOfTheLoadingAndConflictDialogs) {
    // GALLERY_DIR has to be defined by the build as a string literal, because QStringLiteral
    // accepts nothing else.
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto shoot = [&](const QString &name, ui::Brightness brightness) {
        ui::ThemeHost::of(window.get())
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        QApplication::processEvents();
        // Twice the pixels with a pixel ratio of 2 keeps the layout and doubles the sharpness: a
        // window of 800 by 600 gives an image of 1600 by 1200.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
        image.fill(Qt::transparent);
        window->render(&image);
        // The dark loading picture, for example, is named zinc-dark-mindmap-lock-loading.png. An
        // earlier picture of the same name is overwritten.
        const QString file =
            QStringLiteral("%1/zinc-%2-%3.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light", name);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    };
    // Both rounds share one window and one server, so each has to end on the home page with no
    // overlay open, or the next would photograph the leftovers.
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        // The answer waits while the loading dialog is shot.
        server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true", .held = true});
        auto slow = navigateToMindmapEditGuarded(page(), guard, 7);
        ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
        clock.advance(kLoadingDelay);
        ASSERT_TRUE(loadingShown());
        drainEvents();
        shoot(QStringLiteral("mindmap-lock-loading"), brightness);
        server.releaseHeld();
        awaitTask(std::move(slow));
        EXPECT_TRUE(toasts().isEmpty()) << toasts().join(u'|').toStdString();
        // The grant has pushed the editor; this returns to the home page, so that page() below is
        // the list again.
        router->go("/");
        ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));

        // Replaces the held standing answer with an immediate refusal, so no clock step is needed
        // before the conflict dialog appears.
        server.replyAlways(
            "spectrum", "touchEditSpectrumLock",
            {.status = 500, .body = serverException("locked", "InvalidOperationError")});
        awaitTask(navigateToMindmapEditGuarded(page(), guard, 8));
        ASSERT_EQ(dialogTitles(), QStringList{QStringLiteral("无法编辑")});
        drainEvents();
        shoot(QStringLiteral("mindmap-lock-conflict"), brightness);
        // Closes the dialog through its only button, as a user would, so the dark round starts
        // without it.
        QTest::mouseClick(qobject_cast<ui::Dialog *>(overlays().first())->actions().first(),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));
    }
}

}  // namespace
}  // namespace edit_mindmap_test
