/*
 * Gives view tests a working window, router and editing session, while the server and the node
 * editor answer as the test scripts them. start() builds the session with overridden providers,
 * sets the editor session id, and then shows a window attached to the same container. Views and
 * test therefore share one state: a test can act on widgets found by the lookup helpers and check
 * the board, or the other way round. The scripted editor shares its record and its answer with the
 * fixture through pointers, so both can be used after start(). TearDown() takes the parts down in
 * a fixed order.
 */
#pragma once

// A loaded editing session behind a window with a page stack, a fake server and a scripted node
// editor: what the paste board's and the recycle bin's view tests start from.

#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media_storage.h"
#include "shared/authoring/edit_mindmap_session.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/widget_rendering.h"
#include "support/widget_test_helpers.h"
#include "widgets/shared/app_dialogs.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace clipboard_views_test {

using namespace edit_mindmap_test;
using test_support::drainEvents;
using test_support::FakeServer;

inline const QString kSessionId = QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201");

// One opening of the scripted editor. The callback is kept too, so a test can save by hand at a
// later point.
struct OpenedEditor {
    node_editing::ContentInitArgsPtr args;
    node_content::NodeSaveCallback onSave;
};

// Session, window, router and stack are null until start() runs; the server's replies and
// saveOnOpen can be prepared before it.
class ClipboardViewsTest : public ::testing::Test {
protected:
    void start(EditSpectrumPtr editSpectrum) {
        client = std::make_shared<protocol::Client>(server.url());
        // The editor's lambda captures copies of these shared pointers instead of the fixture. An
        // answer put into saveOnOpen after start() is still seen, as both sides point to the same
        // function.
        auto editors = opened;
        auto saveAs = saveOnOpen;
        session = std::make_unique<Session>(
            std::move(editSpectrum),
            std::vector<state::Override>{
                app::clientProvider.overrideWithValue(client),
                authoring::mindmapLocalCacheRepositoryProvider.overrideWithValue(
                    std::make_shared<const authoring::MindmapLocalCacheRepository>(storage.path())),
                node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
                // The node editor, scripted: records the opening and saves what the test says.
                node_content::openNodeEditorProvider.overrideWithValue(
                    [editors,
                     saveAs](node_editing::ContentInitArgsPtr args, QWidget *,
                             node_content::NodeSaveCallback onSave,
                             std::optional<node_content::NodeEditRequest>) -> QCoro::Task<void> {
                        // Recorded before any save, so the opening is in the list even when
                        // nothing is saved.
                        editors->append({args, onSave});
                        if (*saveAs) {
                            // The save is awaited, so the editor's task does not end before the
                            // save has.
                            auto saving = onSave((*saveAs)(args), nullptr);
                            co_await std::move(saving);
                        }
                    }),
            });
        auto &container = *session->container();
        // The callback does nothing; what counts is the subscription, taken before the id is set
        // and held until TearDown().
        subscriptions.push_back(
            container.listen(app::routeEditorSessionIdProvider, [](auto, auto &) {}));
        container.notifier(app::routeEditorSessionIdProvider).setEditorSessionId(kSessionId);
        // A session that failed to load has no paste board.
        if (session->value().hasData())
            subscriptions.push_back(container.listen(pasteBoardProvider, [](auto, auto &) {}));

        window = std::make_unique<QWidget>();
        // Attached before the page stack is built inside the window.
        state::Container::attach(window.get(), session->container());
        themeHost = new ui::ThemeHost(window.get());
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {"/", "home", [](const router::RouteMatch &) { return new QWidget(); }}},
            "/");
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new router::PageStack(router.get());
        layout->addWidget(stack);
        window->resize(560, 640);
        window->show();
        drainEvents();
    }
    // The window goes first, because its page stack was given a bare pointer to the router. Left
    // to the destructor, members go in reverse order of declaration, which would take the router
    // before the window. The subscriptions then go before the session whose container they listen
    // to.
    void TearDown() override {
        window.reset();
        subscriptions.clear();
        session.reset();
    }

    PasteBoard &board() { return session->container()->notifier(pasteBoardProvider); }
    QStringList boardNames() { return session->namesOf(board().state().nodeIds); }
    QList<ui::Overlay *> overlays() { return ui::Overlay::openOverlays(window.get()); }
    // The last overlay in the list counts as the top one. No overlay, or one of another type,
    // gives null, so check the result before using it.
    template <class T>
    T *top() {
        const auto list = overlays();
        return list.isEmpty() ? nullptr : qobject_cast<T *>(list.last());
    }
    // Finds any IconButton whose accessible name equals the given tooltip, whatever the button
    // does. Unlike buttonText(), it returns hidden ones too.
    static ui::IconButton *deleteButton(QWidget *dialog, const QString &tooltip) {
        for (auto *button : dialog->findChildren<ui::IconButton *>())
            if (button->accessibleName() == tooltip)
                return button;
        return nullptr;
    }
    // isVisibleTo(root) leaves out buttons hidden inside root, yet still finds the others when
    // root itself is not on screen.
    static ui::Button *buttonText(QWidget *root, const QString &text) {
        for (auto *button : root->findChildren<ui::Button *>())
            if (button->text() == text && button->isVisibleTo(root))
                return button;
        return nullptr;
    }
    // The whole title has to match and visibility is not checked; of several tiles with one title,
    // the first found is returned.
    static ui::Tile *tile(QWidget *root, const QString &title) {
        for (auto *candidate : root->findChildren<ui::Tile *>())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
    static QStringList labelTexts(QWidget *root) {
        QStringList texts;
        for (auto *label : root->findChildren<QLabel *>())
            if (label->isVisibleTo(root))
                texts.append(label->text());
        return texts;
    }

    // Starts with the window in the given brightness, for the gallery's shots.
    void startInTheme(EditSpectrumPtr editSpectrum, ui::Brightness brightness) {
        // Has to come first, as it creates the themeHost and the window used below.
        start(std::move(editSpectrum));
        shotBrightness = brightness;
        themeHost->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        // Qt fills the window's background before painting, so a shot does not depend on the views
        // covering all of it.
        window->setAutoFillBackground(true);
    }
    // The window as the gallery's PNG shotPrefix + name + the brightness, at twice its size.
    void shot(const QString &name) {
        // Animations are brought to their end so that the picture does not depend on the moment it
        // is taken.
        test_support::finishAnimations(window.get());
        drainEvents();
        const QString mode = shotBrightness == ui::Brightness::dark ? "dark" : "light";
        // A shotPrefix of "bin-" and the name "empty" in the light theme give "bin-empty-light".
        const QString file = QStringLiteral("%1%2-%3").arg(shotPrefix, name, mode);
        // A failed ASSERT returns from shot() only: the test is marked as failed but its next
        // lines still run.
        ASSERT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }
    // Back on the page under every sheet and dialog.
    void closeOverlays() {
        app::popUntilEditPage(stack->topPage());
        drainEvents();
    }
    // The server takes one sync of the snapshot at version 3.
    void acceptOneSync() {
        server.replyAlways("spectrum", "getEditSpectrumVersion", {.body = "3"});
        protocol::SyncResult synced;
        // Both lists are set explicitly and left empty, so the sync brings back no flows and no
        // markers.
        synced.solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{};
        synced.violationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>{};
        server.reply("node", "sync", {.body = app_test::jsonText(synced.toJson())});
    }
    // Compares the method name alone, not the service, and counts from the server's first request,
    // so calls made during start() are included.
    int requestsTo(const QString &method) {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.method == method;
        return count;
    }

    QString shotPrefix;
    ui::Brightness shotBrightness = ui::Brightness::light;
    FakeServer server;
    std::shared_ptr<protocol::Client> client;
    // Holds the session's local cache. Each test has its own fixture object and so its own
    // directory, which is removed along with it.
    QTemporaryDir storage;
    std::shared_ptr<QList<OpenedEditor>> opened = std::make_shared<QList<OpenedEditor>>();
    // What the scripted editor saves for the arguments it was opened with; none: it is left.
    std::shared_ptr<
        std::function<std::shared_ptr<protocol::ServerNode>(node_editing::ContentInitArgsPtr)>>
        saveOnOpen = std::make_shared<std::function<std::shared_ptr<protocol::ServerNode>(
            node_editing::ContentInitArgsPtr)>>();
    std::unique_ptr<Session> session;
    std::vector<state::Subscription> subscriptions;
    std::unique_ptr<QWidget> window;
    ui::ThemeHost *themeHost = nullptr;
    std::unique_ptr<router::Router> router;
    // Owned by the window through its layout, so it must not be used once the window is gone.
    router::PageStack *stack = nullptr;
};

}  // namespace clipboard_views_test
