// The publication's hooks as the application fills them: the editor's drawer opens the publish
// dialog of the spectrum, and a publish through it loads the author's list again.

#include "app/errata_publish_wiring.h"
#include "app_fakes.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the hooks that errataPublishHooksOverride installs, through a real protocol client and a
// FakeServer, so the proof is in the requests the server receives and the overlays found on the
// window. Each test builds a root container, attaches it to a plain window and reads the hooks
// from their provider before calling one. The hooks hand back awaitable tasks that finish when the
// dialog closes, and a closed flag records that moment. The publish test follows the list's
// request count from one load to two; the moderation test moves a fake clock to bring on the
// second status request.
TEST(PublishHooks, APublishFromTheEditorOpensTheDialogAndReloadsTheAuthorsList) {
    test_support::FakeServer server;
    server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
    server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = "null"});
    server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum", {.body = "null"});
    protocol::PublishResult published;
    // Success is what lets the confirm click end in a closed dialog; closed would stay false if
    // the dialog stayed open.
    published.success = true;
    server.replyAlways("spectrumProduct", "publishProduct",
                       {.body = app_test::jsonText(published.toJson())});
    auto client = std::make_shared<protocol::Client>(server.url());
    auto session = std::make_shared<app_test::FakeSessionManager>();
    auto root = state::Container::root({app::errataPublishHooksOverride(),
                                        app::clientProvider.overrideWithValue(client),
                                        app::appConfigProvider.overrideWithValue(app::AppConfig{}),
                                        app::sessionManagerProvider.overrideWithValue(session)});
    QWidget window;
    state::Container::attach(&window, root);
    new ui::ToastLayer(&window);
    window.resize(900, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Counts by method name over all the requests so far, so the checks compare running totals and
    // not differences.
    const auto calls = [&](const char *method) {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == QLatin1String(method);
        return count;
    };
    // The author's list, as the home holds it while the editor is open.
    auto watch = root->listen(spectrum_management::spectrumListProvider, [](auto *, auto &) {});
    // The first load must be finished before the dialog opens, or its request could be mistaken
    // for the reload.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(spectrum_management::spectrumListProvider).hasData(); }));
    ASSERT_EQ(calls("findSpectrums"), 1);

    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 9;
    spectrum->spectrumName = QStringLiteral("函数");
    const mindmap_editor::ErrataPublishHooks hooks =
        root->read(mindmap_editor::errataPublishHooksProvider);
    ASSERT_TRUE(hooks.showPublishDialog);
    bool closed = false;
    // The coroutine reads hooks, window, spectrum and closed through the lambda's captures, which
    // live in the closure and not in the coroutine frame. The closure therefore needs a name that
    // outlives the task; calling a temporary lambda would leave the captures dangling after the
    // first suspension.
    auto run = [&]() -> QCoro::Task<> {
        auto shown = hooks.showPublishDialog(&window, spectrum);
        co_await std::move(shown);
        closed = true;
    };
    // A QCoro task starts running when called, so the hook has already been entered here; the task
    // then stays suspended until the dialog closes.
    auto task = run();
    test_support::drainEvents();

    const auto open = ui::Overlay::openOverlays(&window);
    ASSERT_EQ(open.size(), 1);
    auto *dialog = qobject_cast<spectrum_management::PublishSpectrumDialog *>(open[0]);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->spectrum()->spectrumName, "函数");
    EXPECT_EQ(calls("findSpectrums"), 1) << "opening the dialog reloads nothing";

    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    EXPECT_EQ(calls("publishProduct"), 1);
    // The reload may arrive after the dialog has closed, hence a wait of its own. Draining the
    // events and counting again catches a third load that the wait alone would miss.
    ASSERT_TRUE(test_support::waitUntil([&] { return calls("findSpectrums") == 2; }));
    test_support::drainEvents();
    EXPECT_EQ(calls("findSpectrums"), 2);
    // The subscription is dropped before the container it listens to is disposed.
    watch = {};
    root->dispose();
}

}  // namespace

namespace {

// The errata publication asks for the status with polling: the hook opens the real dialog,
// which reloads a pending product every 3 s.
TEST(PublishHooks, TheErrataHookOpensTheModerationStatusThatPollsWhilePending) {
    test_support::FakeServer server;
    protocol::ModerationStatusDetail pending;
    pending.spectrumProductId = 12;
    pending.moderationStatus = protocol::ModerationStatus::pending;
    server.replyAlways("moderationQuery", "getProductModerationStatus",
                       {.body = app_test::jsonText(pending.toJson())});
    test_support::FakeClock clock;
    auto client = std::make_shared<protocol::Client>(server.url());
    auto root = state::Container::root({app::errataPublishHooksOverride(),
                                        app::clientProvider.overrideWithValue(client),
                                        app::clockProvider.overrideWithValue(&clock)});
    QWidget window;
    state::Container::attach(&window, root);
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Matching the whole body counts only status requests for product 12, so a wrong id passed on
    // by the hook would leave the count at 0.
    const auto asked = [&] {
        int count = 0;
        for (const auto &request : server.requests())
            count +=
                request.body == R"({"spectrumProductId":12,"method":"getProductModerationStatus"})";
        return count;
    };
    const mindmap_editor::ErrataPublishHooks hooks =
        root->read(mindmap_editor::errataPublishHooksProvider);
    bool closed = false;
    QCoro::connect(hooks.showModerationStatusDialog(&window, 12, true), &window,
                   [&] { closed = true; });
    ASSERT_TRUE(test_support::waitUntil([&] { return asked() == 1; }));
    // value(0) yields null for an empty list, so a dialog that never opened fails the assertion
    // below instead of crashing here.
    auto *view = ui::Overlay::openOverlays(&window).value(0)
                     ? ui::Overlay::openOverlays(&window)
                           .value(0)
                           ->findChild<moderation::ModerationStatusView *>()
                     : nullptr;
    ASSERT_NE(view, nullptr);
    // The clock may move only once polling has begun: time advanced earlier would not count
    // towards the 3 s wait, and the second request would not come.
    ASSERT_TRUE(test_support::waitUntil([&] { return view->polling(); }));
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(test_support::waitUntil([&] { return asked() == 2; }));
    // Closing the overlay from code finishes the hook's task, which sets closed through the
    // connected callback.
    ui::Overlay::openOverlays(&window).value(0)->done();
    ASSERT_TRUE(test_support::waitUntil([&] { return closed; }));
    root->dispose();
}

}  // namespace
