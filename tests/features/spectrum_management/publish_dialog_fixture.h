/*
 * Builds scripted server replies as JSON and runs the publish dialog against them. The free
 * functions make records with predictable ids and serialise them; the fixture hands those bytes to
 * the server, opens the dialog on the page stack's top page and reads the outcome from requests,
 * overlays, toasts and what the editor route noted. Replies have to be scripted before open(),
 * because the dialog fetches on opening. The window is built on first use, and one container,
 * router and server serve all dialogs of a test, so request and publish counts add up across them.
 */
#pragma once

// The publish dialog over a page of a real router, in a shown themed window with a toast area
// and the window's toast layer, against the fake server; and the records the tests script.

#include "app_fakes.h"
#include "features/spectrum_management/publishing/publish_spectrum_dialog.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <any>
#include <memory>

namespace publish_test {

using protocol::PublishErrorCode;
using protocol::PublishModerationViolation;
using protocol::PublishResult;
using test_support::FakeServer;

// Pads n with zeros to twelve decimal digits as the last group, so idOf(44) ends in 000000000044.
// Equal numbers give equal ids, which lets a test name the same node in a reply and in an
// expectation.
inline QUuid idOf(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

// The offset of 1000 keeps content ids apart from the small numbers used for nodes. No solution
// flow is set, so a node holding such a problem counts as incomplete.
inline std::shared_ptr<protocol::Problem> problem(int n) {
    auto made = std::make_shared<protocol::Problem>();
    made->contentId = idOf(1000 + n);
    return made;
}

inline std::shared_ptr<protocol::ServerNode> node(int n, const QString &title, int problems = 0) {
    auto made = std::make_shared<protocol::ServerNode>();
    made->id = idOf(n);
    made->title = title;
    // Problem numbers are n * 10 + i: the second problem of node 3 is problem(31), with content id
    // idOf(1031). Beyond ten problems a node would reuse the numbers of the next node.
    for (int i = 0; i < problems; ++i)
        made->problems.push_back(problem(n * 10 + i));
    return made;
}

// A spectrum of `problemsPerNode.size()` nodes, with that many problems each.
inline std::shared_ptr<protocol::Spectrum> spectrumOf(const QList<int> &problemsPerNode,
                                                      std::optional<std::int64_t> id = 9) {
    auto made = std::make_shared<protocol::Spectrum>();
    made->id = id;
    made->spectrumName = QStringLiteral("函数与导数");
    made->description = QStringLiteral("[{\"insert\":\"导数的定义与应用\\n\"}]");
    // Node numbers start at 1, so spectrumOf({2, 0, 3}) holds idOf(1) to idOf(3) with five
    // problems in all.
    for (int i = 0; i < problemsPerNode.size(); ++i) {
        made->nodes.push_back(
            node(i + 1, QStringLiteral("节点 %1").arg(i + 1), problemsPerNode[i]));
        made->rootNodeOrder.push_back(idOf(i + 1));
    }
    return made;
}

inline QByteArray json(const protocol::Json &value) {
    return app_test::jsonText(value);
}

// The fetched copy: the given nodes and markers, no flows (so every problem lacks its flow).
inline QByteArray editSpectrumJson(QList<std::shared_ptr<protocol::ServerNode>> nodes,
                                   int markers = 0) {
    protocol::EditSpectrum fetched;
    fetched.id = 1;
    fetched.spectrumId = 9;
    fetched.spectrum = spectrumOf({});
    // Replaces the nodes alone; rootNodeOrder stays empty. An empty list still gives a spectrum,
    // which is a different case from the reply body "null".
    fetched.spectrum->nodes = std::move(nodes);
    for (int i = 0; i < markers; ++i) {
        auto marker = std::make_shared<protocol::ViolationMarker>();
        marker->field = QStringLiteral("title");
        fetched.violationMarkers.push_back(marker);
    }
    return json(fetched.toJson());
}

// The surcharge is part of the points, not an addition: quoteJson(35, 5) is shown as a fee of 35
// that includes 5.
inline QByteArray quoteJson(int points, int surcharge) {
    protocol::SeatFeeQuoteResult quote;
    quote.seatFeePoints = points;
    quote.mediaSurcharge = surcharge;
    return json(quote.toJson());
}

inline QByteArray resultJson(const std::function<void(PublishResult &)> &change = {}) {
    PublishResult result;
    result.success = true;
    // Runs after the success default, so a change can turn the result into a refusal. An empty
    // function must be skipped, since calling it would throw std::bad_function_call.
    if (change)
        change(result);
    return json(result.toJson());
}

// Leaving out both ids makes a finding that cannot be located, for which the rejection offers no
// jump.
inline std::shared_ptr<PublishModerationViolation> finding(const QString &field,
                                                           std::optional<QUuid> nodeId = {},
                                                           std::optional<QUuid> contentId = {}) {
    auto made = std::make_shared<PublishModerationViolation>();
    made->field = field;
    made->decision = QStringLiteral("block");
    made->nodeId = nodeId;
    made->problemContentId = contentId;
    made->keywords = {QStringLiteral("词")};
    return made;
}

inline QByteArray rejectedJson(QList<std::shared_ptr<PublishModerationViolation>> violations,
                               std::optional<QString> message = {}) {
    // Capturing by reference is enough because resultJson calls the function before it returns;
    // for the same reason the violations can be moved out of the parameter.
    return resultJson([&](PublishResult &r) {
        r.success = false;
        r.errorCode = PublishErrorCode::contentModerationRejected;
        r.errorMessage = message;
        r.violations = std::move(violations);
    });
}

inline QByteArray serverException(const QString &message, const QString &errorType) {
    return QJsonDocument(QJsonObject{{"className", "ServerException"},
                                     {"data", QJsonObject{{"__className__", "ServerException"},
                                                          {"message", message},
                                                          {"errorType", errorType}}}})
        .toJson(QJsonDocument::Compact);
}

// The container and router exist from SetUp on, while the window waits for showWindow() or the
// first open(). A test can therefore pick theme, size and toast timings before a dialog appears.
class PublishDialogFixture : public test_support::TempDirTest {
protected:
    static constexpr std::chrono::milliseconds kLoadingDelay{150};

    void SetUp() override {
        TempDirTest::SetUp();
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        // The overrides have to stand before a widget reads the providers. The clock is passed as
        // a bare pointer, so the member must outlive the container.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(session),
            app::clockProvider.overrideWithValue(&clock),
            authoring::mindmapLockTimingsProvider.overrideWithValue(
                authoring::MindmapLockTimings{.loadingDialogDelay = kLoadingDelay}),
        });
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", [](const router::RouteMatch &) { return new QLabel("home"); }},
                {"/mindmap/:spectrumId", "mindmap",
                 [this](const router::RouteMatch &match) {
                     // Notes whether the publish dialog was still open at the moment the editor
                     // page is built, an order that can no longer be seen once the navigation is
                     // over. any_cast throws if the extra has another type.
                     extras.push_back(std::any_cast<app::MindmapEditRouteExtra>(match.extra));
                     dialogOpenAtRoute.push_back(dialog() != nullptr);
                     return new QLabel("editor");
                 }},
            },
            "/");
    }
    void TearDown() override {
        // The window goes first because its page stack was built on the router's bare pointer. The
        // container is disposed after both, so it is still usable while they are destroyed.
        window.reset();
        router.reset();
        root->dispose();
        TempDirTest::TearDown();
    }

    // Scripts the two fetches of a dialog; replies of other tests' methods stay as scripted.
    void scriptFetches(FakeServer::Reply nodes = {}, FakeServer::Reply quote = {}) {
        server.replyAlways("spectrum", "findEditSpectrumNodes", std::move(nodes));
        server.replyAlways("spectrumAccess", "quoteSeatFeeBySpectrum", std::move(quote));
    }

    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 760}) {
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // area, stack and layer are bare pointers that are set anew with each window; they must
        // not be used once the window has been reset.
        area = new ui::ToastArea();
        layout->addWidget(area);
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        layer = new ui::ToastLayer(window.get());
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    spectrum_management::PublishSpectrumDialog *
    open(std::shared_ptr<protocol::Spectrum> spectrum,
         ui::Brightness brightness = ui::Brightness::light) {
        // An existing window is kept and the brightness is then ignored. To change the theme,
        // reset the window and call showWindow() first.
        if (!window)
            showWindow(brightness);
        // The task is kept so that a test can ask whether it has finished; opening another dialog
        // replaces it.
        shown = spectrum_management::showPublishSpectrumDialog(
            stack->topPage(), std::move(spectrum), [this] { ++published; });
        test_support::drainEvents();
        return dialog();
    }

    spectrum_management::PublishSpectrumDialog *dialog() const {
        // overlays() passes the window on unchecked, so the case without a window is settled here.
        if (!window)
            return nullptr;
        for (ui::Overlay *overlay : overlays())
            if (auto *found = qobject_cast<spectrum_management::PublishSpectrumDialog *>(overlay))
                return found;
        return nullptr;
    }
    // Gives null both when no overlay has the name and when the first one that has it is not a
    // ui::Dialog.
    ui::Dialog *dialogNamed(const QString &name) const {
        for (ui::Overlay *overlay : overlays())
            if (overlay->objectName() == name)
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    ui::Dialog *rejectedDialog() const {
        return dialogNamed(QStringLiteral("ModerationRejectedDialog"));
    }
    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }

    QList<FakeServer::Request> calls(const QString &method) const {
        QList<FakeServer::Request> found;
        for (const auto &request : server.requests())
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // Waits until both fetches of the dialog have been answered.
    bool fetched(int dialogs = 1) {
        // Request counts grow over the whole test, so a second dialog needs fetched(2); with 1,
        // the first dialog's requests would already meet the count. A failed or null reply counts
        // as answered too. For a dialog that sends no fetch this runs into the time limit.
        return test_support::waitUntil([&] {
            return calls(QStringLiteral("findEditSpectrumNodes")).size() >= dialogs &&
                   calls(QStringLiteral("quoteSeatFeeBySpectrum")).size() >= dialogs && dialog() &&
                   !dialog()->adviceLoading() &&
                   !dialog()
                        ->rowValue(QStringLiteral("席位费（积分）"))
                        .contains(QStringLiteral("精算中"));
        });
    }
    bool loading() const { return root->read(spectrum_management::publishDialogLoadingProvider); }

    QStringList plainToasts() const {
        QStringList texts;
        for (QWidget *toast : layer->toasts())
            texts.push_back(toast->accessibleName());
        return texts;
    }
    QStringList areaToasts() const { return app_test::toastTitles(area); }

    // Presses "确定发布" and waits until the publish has ended one way or another.
    void publishAndSettle() {
        // The request count guards against looking too early, since loading() is also false before
        // the publish has begun. A publish refused without a request would time out here, so tests
        // of such refusals await handlePublish() directly.
        const auto before = server.requests().size();
        dialog()->confirmButton()->click();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return server.requests().size() > before && !loading(); }));
        test_support::drainEvents();
    }

    app_test::LogCapture log;
    FakeServer server;
    // The initialiser calls server.url(), so server has to be declared before client.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    test_support::FakeClock clock;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    ui::ToastArea *area = nullptr;
    ui::ToastLayer *layer = nullptr;
    router::PageStack *stack = nullptr;
    QCoro::Task<> shown;
    int published = 0;
    QList<app::MindmapEditRouteExtra> extras;
    QList<bool> dialogOpenAtRoute;
};

}  // namespace publish_test
