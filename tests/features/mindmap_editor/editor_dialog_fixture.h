/*
 * Runs the editor's dialogs over a real protocol client that talks to an in-process fake server. A
 * test fills a SessionSetup, passes it to start(), waits with waitLoaded() where the session has
 * to load, and calls showWindow() before it opens or looks up a dialog. The container made by
 * start() is shared by the session, the routes and the window, so showWindow() must come after it.
 * TearDown() takes things apart in the opposite order, widgets first and container last. The free
 * functions at the end build author to-do content as JSON.
 */
#pragma once

// The mind-map editor's dialogs against the fake server, in a themed window with a toast area
// (the page's view sits in it and opens the dialogs) and the window's plain toast layer: a
// signed-in author and an editing session, either given as it stands or, for errata, loaded
// from the server's published product.

#include "app_fakes.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/temp_dir_fixture.h"
#include "widget_test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace editor_dialog_test {

using namespace edit_mindmap_test;

inline const QUuid kUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

struct SessionSetup {
    // Errata: the route names the product and the session loads it from the server; else the
    // edit spectrum is given.
    bool errata = false;
    // This and publishedVersion are read only when errata is set; given is read only when it is
    // not.
    std::int64_t productId = 5;
    std::optional<std::int64_t> publishedVersion;
    EditSpectrumPtr given;
    std::vector<state::Override> overrides;
};

class EditorDialogFixture : public test_support::TempDirTest {
protected:
    // Call once per test. Replies that an errata load needs belong on the server before this call,
    // because the session is listened to at its end and may send its request right away.
    void start(SessionSetup setup) {
        server.replyAlways("todoType", "getTodoTypes", {.body = "[]"});
        client = std::make_shared<protocol::Client>(server.url());
        // The client takes its keys from this fake session, which is separate from the session
        // manager that tells the app who is signed in.
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        sessions->signIn(kUserId);
        // The presenter override swallows the session's own toasts, so these do not turn up in
        // areaToasts() or plainToasts().
        std::vector<state::Override> overrides{
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            editMindmapToastPresenterProvider.overrideWithValue(
                [](const QPointer<QWidget> &, const QString &, const std::optional<QString> &) {}),
        };
        if (!setup.errata)
            overrides.push_back(editMindmapInitProvider.overrideWith(
                [given = std::make_shared<EditSpectrumPtr>(setup.given)] {
                    return std::make_shared<GivenInit>(given);
                }));
        // The test's overrides go in last, after the fixture's own.
        overrides.insert(overrides.end(), setup.overrides.begin(), setup.overrides.end());
        root = state::Container::root(std::move(overrides));
        // The route providers are listened to before they are set, so that the values written
        // below are kept alive until the session reads them.
        holds.push_back(root->listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(app::routeSpectrumProductIdProvider, [](auto, auto &) {}));
        holds.push_back(
            root->listen(app::routePublishedSpectrumVersionProvider, [](auto, auto &) {}));
        if (setup.errata) {
            // The mode, product and version are all set before the session is first listened to.
            // Otherwise its first build could see the default route and not the errata one.
            root->notifier(app::routeMindmapEditorModeProvider).set(app::MindmapEditorMode::errata);
            root->notifier(app::routeSpectrumProductIdProvider).set(setup.productId);
            root->notifier(app::routePublishedSpectrumVersionProvider).set(setup.publishedVersion);
        }
        holds.push_back(root->listen(editMindmapProvider, [](auto, auto &) {}));
    }

    void TearDown() override {
        // The window goes first, while the container its widgets are attached to is still alive;
        // the drain then runs deletions the widgets had deferred. After this, area, layer and view
        // no longer point to live objects.
        window.reset();
        test_support::drainEvents();
        holds.clear();
        // Empty when a test ended before start(). The subscriptions are released above, so none is
        // left when the container is disposed.
        if (root)
            root->dispose();
        test_support::drainEvents();
        TempDirTest::TearDown();
    }

    bool waitLoaded() {
        // Waits for data, not just for the end of loading. Tests should assert the result, since
        // mindmap() relies on a value being there.
        return test_support::waitUntil([&] { return root->read(editMindmapProvider).hasData(); });
    }

    // The window; `view` stands for the page's view that opens the dialogs.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 700}) {
        // A second call destroys the earlier window with its children, and area, view and layer
        // then point into the new one.
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        view = new QWidget();
        area->setChild(view);
        // A child of the window itself and not part of the layout, so it takes no space from the
        // page's area.
        layer = new ui::ToastLayer(window.get());
        window->resize(size);
        window->show();
        // A failed assertion leaves only this function, and the calling test goes on unless it
        // checks for a fatal failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QList<ui::Overlay *> overlays() const { return ui::Overlay::openOverlays(window.get()); }
    ui::Dialog *topDialog() const {
        const auto open = overlays();
        // Only the last overlay is looked at. With a dialog open and another kind of overlay
        // opened over it, the cast fails and the result is null, although a dialog is still open
        // below.
        return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
    }
    static ui::Button *action(const QWidget *dialog, const QString &text) {
        // The search covers all descendants and needs the exact text. The first match wins when
        // two buttons read the same, and null means there is none, so check the result before
        // clicking.
        for (ui::Button *button : dialog->findChildren<ui::Button *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // The themed toasts of the page's area, titles only.
    QStringList areaToasts() const { return app_test::toastTitles(area); }
    // The window's plain toasts, which show above dialogs.
    QStringList plainToasts() const {
        QStringList texts;
        // Reads the accessible name of each toast instead of its labels. The layer exists only
        // after showWindow().
        for (QWidget *toast : layer->toasts())
            texts.push_back(toast->accessibleName());
        return texts;
    }

    // Dereferences without a check: call it after waitLoaded() has returned true.
    const EditMindmapState &mindmap() { return *root->read(editMindmapProvider).value(); }

    // Declared before the client and the container, so it is destroyed after them and its address
    // stays served while they exist.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> holds;
    std::unique_ptr<QWidget> window;
    // These three are owned by the window's widget tree and are null until showWindow() runs.
    ui::ToastArea *area = nullptr;
    ui::ToastLayer *layer = nullptr;
    QWidget *view = nullptr;
};

// A Delta JSON text holding one author to-do mark per payload, each after a word.
inline QString todoDelta(const QList<QJsonObject> &marks) {
    // Each mark adds two inserts and the end adds one: two marks give word, mark, word, mark,
    // newline, which is five. An empty list gives the newline alone, an empty text.
    QJsonArray ops;
    for (const QJsonObject &mark : marks) {
        ops.append(QJsonObject{{"insert", "文字"}});
        ops.append(QJsonObject{{"insert", QJsonObject{{"author_todo", mark}}}});
    }
    // A Delta document has to end with a newline, so this one is added whatever the marks are.
    ops.append(QJsonObject{{"insert", "\n"}});
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

inline QJsonObject mark(const QString &id, const QString &content,
                        std::optional<QString> createdAt = {}, std::int64_t typeId = 0,
                        bool resolved = false) {
    // The cast picks the qint64 constructor of QJsonValue; std::int64_t can be a different type of
    // the same width, which would make the call ambiguous.
    QJsonObject made{
        {"id", id}, {"type_id", qint64(typeId)}, {"content", content}, {"is_resolved", resolved}};
    // Without a time the key is left out altogether, not written as null, so tests can cover marks
    // that carry no creation time.
    if (createdAt)
        made.insert("created_at", *createdAt);
    return made;
}

}  // namespace editor_dialog_test
