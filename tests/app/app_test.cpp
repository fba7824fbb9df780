// The application as the program runs it, in process: start-up against the fake server with
// the configuration in a temporary file, the routes with their error pages and wrappers, the
// per-user reset, and the crash hooks. The process's application is the program's own
// (makeTestApplication below).

#include "app/app.h"
#include "app/app_router.h"
#include "app/app_shortcuts_host.h"
#include "app/author_workspace.h"
#include "app/home/signed_home_page.h"
#include "app/mindmap_edit_page_wrapper.h"
#include "app_fakes.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/account/feedback/feedback_case_detail_page.h"
#include "features/auth/pages/email_step_pages.h"
#include "features/auth/pages/login_page.h"
#include "features/auth/pages/login_password_view.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/permission_agreement_section.h"
#include "features/learning/learning_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/title_editor_section.h"
#include "features/spectrum_management/statistics/author_spectrum_data_detail_page.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail_page.h"
#include "fixed_data_products.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/navigation_bar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "lib/ui/toggles.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/features/user/user.h"
#include "protocol/values/json.h"
#include "services/config/app_routes.h"
#include "services/config/route_providers.h"
#include "services/core/app_theme_settings.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/agreement_storage.h"
#include "services/session/crash_reporter.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/providers/auth_gate_provider.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "services/session/sign_in_record_storage.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/crash_file_checks.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/temp_dir_fixture.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

// Stands outside the unnamed namespace so that another source file can link to it. QApplication
// keeps the reference to argc, so the caller's variable has to live as long as the application
// does.
std::unique_ptr<QApplication> makeTestApplication(int &argc, char **argv) {
    return std::make_unique<app::GuardedApplication>(argc, argv);
}

namespace {

using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::crashFiles;
using test_support::FakeServer;
using test_support::waitUntil;

// A sign-in record as the server sends it and the store holds it. The refresh token is derived
// from the token, "old-token" giving "refresh-old-token", and the user id is fixed; a test that
// scripts a user for this record must use the same id.
QByteArray recordJson(const QString &token) {
    protocol::SignInRecord record;
    record.authStrategy = QStringLiteral("jwt");
    record.token = token;
    record.refreshToken = QStringLiteral("refresh-") + token;
    record.authUserId = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a10"));
    record.scopeNames = {QStringLiteral("user")};
    return QByteArray::fromStdString(protocol::dumpJson(record.toJson()));
}

// Reads a record back from the same JSON that the scripted server sends, so the stored session and
// a refreshed one differ in their tokens alone. The JSON has to be that of a complete record, as
// recordJson writes it.
std::shared_ptr<protocol::SignInRecord> recordFrom(const QByteArray &json) {
    auto record = std::make_shared<protocol::SignInRecord>();
    *record = *protocol::SignInRecord::fromJson(nlohmann::ordered_json::parse(json.toStdString()));
    return record;
}

// ---- Start-up ------------------------------------------------------------------------------

class AppStartupTest : public test_support::TempDirTest {
protected:
    // The base class comes first, as path() needs its temporary folder. The store is made here
    // rather than in start(), so that a test can put a session into it before the program starts.
    void SetUp() override {
        TempDirTest::SetUp();
        store = std::make_shared<app::FileSecureStore>(path(QStringLiteral("secure.json")));
    }

    // Runs the program's own start-up with its ways out redirected: an exit only notes its status,
    // and a message to the user only goes into told. Gives null when start-up gives up, which the
    // test of blank URLs expects and the others must assert against.
    std::shared_ptr<app::Running> start(const QByteArray &configJson) {
        app::StartupOptions options;
        options.configSources.assetPath = writeFile(QStringLiteral("config.json"), configJson);
        options.secureStore = store;
        options.exit = [this](int code) { exitCode = code; };
        options.tellUser = [this](const QString &message, std::function<void()> done) {
            told.push_back(message);
            // Answers at once, as if the user had already read the message. Start-up waits for
            // this call before it ends the run, so leaving it out would keep exitCode empty.
            done();
        };
        auto running = awaitTask(app::startApplication(options), 10s);
        // The window is there only when start-up succeeded. The signal is connected after the task
        // has finished, and painted becomes true once the event loop has drawn the first frame, so
        // tests wait for it rather than read it straight away.
        if (running)
            QObject::connect(running->window.get(), &app::AppWindow::firstFramePainted,
                             [this] { painted = true; });
        return running;
    }
    // The URL is pasted in as it is, without JSON escaping, so it must not hold quotes or
    // backslashes. The version "v1" is the one the refusing-server test stores consent for.
    QByteArray configFor(const QString &url) const {
        return QByteArray(R"({"apiUrl": ")") + url.toUtf8() + R"(", "agreementVersion": "v1"})";
    }
    static QString topPath(const app::Running &running) {
        return running.window->app()->pageStack()->router()->top().path;
    }

    FakeServer server;
    app_test::LogCapture log;
    std::shared_ptr<app::FileSecureStore> store;
    // Empty means that no exit was asked for, which differs from an exit with status 0.
    std::optional<int> exitCode;
    QStringList told;
    bool painted = false;
};

TEST_F(AppStartupTest, AgainstTheServerTheStepsRunInOrderAndAuthIsPainted) {
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return painted; }));
    EXPECT_EQ(topPath(*running), "/auth");
    auto *shell = qobject_cast<app::AuthShell *>(running->window->app()->pageStack()->topPage());
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isVisible());
    // The e-mail flow's first screen, once the controller is there.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *child : shell->findChildren<QWidget *>())
            if (dynamic_cast<auth::LoginPage *>(child) && child->isVisible())
                return true;
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ Auth initialized successfully"); }));

    QStringList steps;
    // Takes "✅ Startup" rather than every line with the tick, since "✅ Auth initialized
    // successfully" carries one too and is not a start-up step.
    for (const QString &line : log.lines())
        if (line.startsWith(QStringLiteral("⏳")) || line.startsWith(QStringLiteral("✅ Startup")))
            steps.push_back(line);
    const QStringList labels{
        "preferences store support probe", "preferences fallback file migration",
        "clipboard bridge support check",  "OHOS auth secure storage migration",
        "local app config load",           "merged app config load"};
    // The two platform checks are both started before either is awaited; doing nothing on
    // the desktop, each ends as it starts.
    QStringList expected;
    // Each label gives a begin line and an end line, one straight after the other, so six labels
    // make twelve lines. Comparing the whole list checks the order and also that no step ran twice
    // or is missing.
    for (const QString &label : labels)
        expected << "⏳ Startup: " + label << "✅ Startup: " + label;
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(log.contains("🧭 Platform: linux"));
    // Chinese first, with Qt's own translations (qt6-translations-l10n).
    EXPECT_EQ(QLocale().name(), "zh_CN");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_TRUE(log.contains("🔐 Auth session manager: AuthSessionManager"));
    EXPECT_EQ(running->root->read(app::appConfigProvider).apiUrl, server.url());
    EXPECT_EQ(crashFiles(), 0);
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(AppStartupTest, ARestoredSessionLeavesAuthByItself) {
    // Stored before the start, so the program finds a session to restore. It is refreshed to
    // "new-token", and with the signed-in check and the phone binding both true nothing holds the
    // user on the sign-in or binding page.
    awaitTask(app::createSignInRecordStorage(store)->set(recordFrom(recordJson("old-token"))));
    server.reply("jwtRefresh", "refreshAccessToken", {.body = recordJson("new-token")});
    server.reply("sign_in_core_module.status", "isSignedIn", {.body = "true"});
    server.reply("phoneBind", "isPhoneBound", {.body = "true"});

    auto running = start(configFor(QStringLiteral("  ") + server.url() + QStringLiteral(" ")));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return topPath(*running) == "/"; }));
    EXPECT_NE(dynamic_cast<app::SignedHomePage *>(running->window->app()->pageStack()->topPage()),
              nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ Auth initialized successfully"); }));
    // The client got the trimmed URL; the configuration keeps the value as loaded.
    EXPECT_EQ(running->root->read(app::appConfigProvider).apiUrl,
              QStringLiteral("  ") + server.url() + QStringLiteral(" "));
}

// Each thing the home needs of the server at start is asked once, however often the session
// manager notifies while it restores and refreshes the stored session.
TEST_F(AppStartupTest, AStartWithAStoredSessionAsksForEachThingOnce) {
    awaitTask(app::createSignInRecordStorage(store)->set(recordFrom(recordJson("old-token"))));
    server.reply("jwtRefresh", "refreshAccessToken", {.body = recordJson("new-token")});
    server.reply("sign_in_core_module.status", "isSignedIn", {.body = "true"});
    server.reply("phoneBind", "isPhoneBound", {.body = "true"});
    protocol::User author;
    author.id = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7a10"));
    author.authUserId = *author.id;
    author.authorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a000"));
    server.reply("user", "findSelf",
                 {.body = QByteArray::fromStdString(protocol::dumpJson(author.toJson()))});
    server.reply("notification", "getUnreadCount", {.body = "3"});

    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ Auth initialized successfully"); }));
    ASSERT_TRUE(waitUntil([&] {
        // Waits for the effect of the answers: the dot on the third item comes from the 3 unread
        // notifications, phoneBound from the binding check. Counting before they had arrived could
        // miss a request that was still to come.
        auto *home =
            dynamic_cast<app::SignedHomePage *>(running->window->app()->pageStack()->topPage());
        return home && home->navigationBar() && home->navigationBar()->isVisible() &&
               home->navigationBar()->item(2)->hasDot() &&
               running->root->read(app::authGateProvider)->phoneBound == true;
    }));
    // A round trip of its own after everything has settled: a request started by the
    // notifications above has reached the server by the time this one is answered.
    const auto before = server.requests().size();
    awaitTask(running->client->user.findSelf());
    // Just one more request, the probe's own. A late request of the program's would raise the
    // number and stop the test here, before the counts are read.
    ASSERT_EQ(server.requests().size(), before + 1);
    QCoreApplication::processEvents();

    QMap<QString, int> asked;
    // Counts the requests up to the probe only. With before at 5, the sixth request is the test's
    // own findSelf and must not be added to the program's.
    for (const FakeServer::Request &request : server.requests().mid(0, before))
        ++asked[request.method];
    // value() gives 0 for a method never asked, so these fail for a missing request as well as for
    // a repeated one.
    EXPECT_EQ(asked.value("findSelf"), 1);
    EXPECT_EQ(asked.value("isPhoneBound"), 1);
    EXPECT_EQ(asked.value("getUnreadCount"), 1);
}

// Signing in on the e-mail log-in page, as the run wires it, leaves "/auth" for "/".
TEST_F(AppStartupTest, AnEmailSignInOnTheLoginPageReachesHome) {
    server.reply("emailIdp", "login", {.body = recordJson("signed-token")});
    server.reply("sign_in_core_module.status", "isSignedIn", {.body = "true"});
    server.reply("phoneBind", "isPhoneBound", {.body = "true"});
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    auth::LoginPage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = running->window->findChild<auth::LoginPage *>();
        return page && page->emailField() && page->isVisible();
    }));
    QTest::keyClicks(page->emailField()->lineEdit(), QStringLiteral("user@example.com"));
    QLineEdit *password = page->passwordView()->field()->lineEdit();
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("Abcdefgh123!"));
    QTest::mouseClick(page->agreementSection()->checkBox(), Qt::LeftButton);
    auto *confirm = page->passwordView()->submitButton();
    // The button and the agreement are both awaited, because a click on a disabled button is
    // dropped and the sign-in would never start.
    ASSERT_TRUE(waitUntil(
        [&] { return confirm->isEnabled() && page->agreementSection()->checkBox()->isChecked(); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPath(*running) == "/"; }));
    const auto logins =
        std::count_if(server.requests().begin(), server.requests().end(),
                      [](const auto &request) { return request.method == "login"; });
    EXPECT_EQ(logins, 1);
}

// An author opens a spectrum from his list on the home and edits it on the narrow page as the
// run wires it: the route's session takes the lock and loads the map from the server; a title typed
// into the node's editor, opened from the node's sheet, is undone and redone with the page's
// buttons, saved to the draft file and synchronised once; leaving releases the lock, and the
// spectrum opened again shows the synchronised map.
TEST_F(AppStartupTest, AnAuthorEditsSavesAndSyncsASpectrumOnTheEditingPage) {
    const auto stored = recordFrom(recordJson("old-token"));
    awaitTask(app::createSignInRecordStorage(store)->set(stored));
    server.replyAlways("jwtRefresh", "refreshAccessToken", {.body = recordJson("new-token")});
    app_test::scriptSignedInAuthor(
        server, stored->authUserId,
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000a007")));
    const QUuid rootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));
    const QUuid childId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000b1"));
    // Kept in a shared pointer that the edit spectrum below also holds. When the test later
    // changes the version and the title here, the edit spectrum's JSON changes with it.
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 7;
    spectrum->spectrumName = QStringLiteral("函数");
    spectrum->spectrumVersion = 3;
    // Two nodes: the root names the child by its id, and the child is listed after it. The root
    // must stay at index 0, which the change after the sync relies on.
    spectrum->nodes = {app_test::serverNode(rootId, "函数的概念", {childId}),
                       app_test::serverNode(childId, "定义域")};
    spectrum->rootNodeOrder = QList<QUuid>{rootId};
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 70;
    editSpectrum->spectrumId = 7;
    editSpectrum->spectrum = spectrum;
    server.replyAlways("spectrum", "getEditSpectrumVersion", {.body = "3"});
    app_test::replyAuthorsSpectrum(server, *editSpectrum);
    protocol::SyncResult synced;
    // One above the version 3 the author starts from. The test looks for this 4 after the sync,
    // which shows that the editor took over the server's answer.
    synced.spectrumVersion = 4;
    synced.solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{};
    synced.violationMarkers = QList<std::shared_ptr<protocol::ViolationMarker>>{};
    server.reply("node", "sync",
                 {.body = QByteArray::fromStdString(protocol::dumpJson(synced.toJson()))});

    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return topPath(*running) == "/"; }));
    // 900 is under the 1100 from which the editor splits in two, so the narrow editing page is the
    // one that appears.
    ASSERT_NO_FATAL_FAILURE(app_test::bringWindowToFront(*running, QSize(900, 700)));
    // From the home's list of the author's spectrums, by a click on the spectrum's card.
    const auto open = [&] {
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value. On failure the page may be null, and each caller asserts on it.
        EXPECT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        mindmap_editor::MindmapEditPage *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            page = running->window->findChild<mindmap_editor::MindmapEditPage *>();
            return page && page->isVisible() && page->body() && page->body()->isVisible();
        }));
        return page;
    };
    const auto calls = [&](const QString &method) {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const auto &request) { return request.method == method; });
    };

    mindmap_editor::MindmapEditPage *page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->header()->title(), "题谱 函数");
    EXPECT_GE(calls("touchEditSpectrumLock"), 1) << "the lock is taken";
    EXPECT_EQ(calls("findEditSpectrumNodes"), 1);
    // The editing state belongs to the session of this page, so it is reached through the page's
    // container and not the root's. The reference is good for this visit only; after leaving and
    // opening again the test fetches it anew.
    auto ref = state::Container::of(page);
    auto &editing = ref->notifier(authoring::editMindmapProvider);
    const auto titleNow = [&] {
        return rich_text::titleDeltaToPlainText(editing.current().nodeById(rootId)->title);
    };

    // The title typed into the node's editor, opened from its sheet on the map, and saved.
    auto *map = page->findChild<mindmap_editor::EditMindMapView *>()->mapView();
    // rowOf is below 0 as long as the map has no row for the node, and chipRectInView needs a real
    // row to aim the click at.
    ASSERT_TRUE(waitUntil([&] { return map->rowOf(rootId) >= 0; }));
    QTest::mouseClick(map, Qt::LeftButton, {},
                      map->chipRectInView(map->rowOf(rootId)).center().toPoint());
    QAbstractButton *editTile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The tile is looked for in the open overlays instead of in the page, by its text and only
        // if visible, because the node's sheet lies above the page in the window.
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(running->window.get()))
            for (QAbstractButton *button : overlay->findChildren<QAbstractButton *>())
                if (button->text() == QStringLiteral("编辑节点") && button->isVisible())
                    editTile = button;
        return editTile != nullptr;
    }));
    QTest::mouseClick(editTile, Qt::LeftButton);
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = running->window->findChild<node_editor::NodeEditPage *>();
        return editor && editor->isVisible() && editor->titleSection() &&
               editor->titleSection()->editor() && editor->saveButton();
    }));
    QTextEdit *titleField = editor->titleSection()->editor()->textEdit();
    // A QTextEdit takes its mouse events on its viewport, not on the widget itself. The focus must
    // have arrived before the keys: Ctrl+A then selects the old title, and the committed text
    // replaces it instead of being added to it.
    QTest::mouseClick(titleField->viewport(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return titleField->hasFocus(); }));
    QTest::keyClick(titleField, Qt::Key_A, Qt::ControlModifier);
    // Chinese comes in through the input method.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("函数的定义"));
    QApplication::sendEvent(titleField, &commit);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return titleNow() == "函数的定义"; }));
    // Whatever is still open over the page would catch the clicks on its undo and redo buttons.
    for (ui::Overlay *overlay : ui::Overlay::openOverlays(running->window.get()))
        overlay->dismiss();

    // Undone and redone with the page's buttons.
    auto *cluster =
        qobject_cast<mindmap_editor::detail::_MindmapTopToolCluster *>(page->body()->toolCluster());
    ASSERT_NE(cluster, nullptr);
    // The waits before undo and redo show that the step before has reached the history: the edit
    // first, then the undone step. A click on a button still disabled would be lost.
    ASSERT_TRUE(waitUntil([&] { return cluster->undoButton()->button()->isEnabled(); }));
    QTest::mouseClick(cluster->undoButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return titleNow() == "函数的概念"; }));
    ASSERT_TRUE(waitUntil([&] {
        return cluster->redoButton()->button() && cluster->redoButton()->button()->isEnabled();
    }));
    QTest::mouseClick(cluster->redoButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return titleNow() == "函数的定义"; }));

    // Saved to the draft file, then synchronised with one call.
    ASSERT_TRUE(waitUntil([&] { return page->syncActions()->saveButton()->isEnabled(); }));
    QTest::mouseClick(page->syncActions()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editing.current().localSaved(); }));
    const authoring::MindmapLocalCacheRepository drafts;
    // The draft goes by the spectrum's id 7, not by the edit spectrum's id 70.
    EXPECT_TRUE(QFile::exists(drafts.filePath(7)));
    ASSERT_TRUE(waitUntil([&] { return page->syncActions()->syncButton()->isEnabled(); }));
    QTest::mouseClick(page->syncActions()->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editing.current().remoteSynced(); }));
    EXPECT_EQ(calls("sync"), 1);
    EXPECT_EQ(editing.current().spectrumSource()->spectrumVersion.value_or(0), 4);
    // The sync starts the history over: the title change could be undone before, and now a single
    // state is left, the synchronised one.
    EXPECT_EQ(editing.current().historyLength(), 1);
    ASSERT_TRUE(waitUntil([&] { return page->backAction()->historyLength() == 1; }));

    // The server now holds the synchronised spectrum.
    spectrum->spectrumVersion = 4;
    spectrum->nodes[0]->title = editing.current().nodeById(rootId)->title;
    server.replyAlways("spectrum", "getEditSpectrumVersion", {.body = "4"});
    server.replyAlways(
        "spectrum", "findEditSpectrumNodes",
        {.body = QByteArray::fromStdString(protocol::dumpJson(editSpectrum->toJson()))});

    // Leaving asks nothing after the sync, and gives the lock back.
    QTest::mouseClick(page->backAction()->backButton()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPath(*running) == "/"; }));
    // The release is a request of its own and may arrive after the home is shown, so it is awaited
    // and not checked at once.
    ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") == 1; }));

    // Opened again from the list: the synchronised map.
    page = open();
    ASSERT_NE(page, nullptr);
    auto &again = state::Container::of(page)->notifier(authoring::editMindmapProvider);
    ASSERT_TRUE(waitUntil([&] { return page->body() != nullptr; }));
    EXPECT_EQ(rich_text::titleDeltaToPlainText(again.current().nodeById(rootId)->title),
              "函数的定义");
    EXPECT_TRUE(again.current().remoteSynced());
    EXPECT_EQ(again.current().spectrumSource()->spectrumVersion.value_or(0), 4);
    EXPECT_EQ(again.current().historyLength(), 1);
    // Still the one call: opening the synchronised map again must not send it back.
    EXPECT_EQ(calls("sync"), 1);
    EXPECT_EQ(crashFiles(), 0);
}

TEST_F(AppStartupTest, ARefusingServerStillOpensOnAuthAndOnlyLogs) {
    // A stored crash report and consent: the upload is tried, fails on the refused
    // connection, and says so in the log only.
    app::CrashReporter::recordError(QStringLiteral("an earlier failure"));
    app::PreferencesAgreementStorage consent;
    awaitTask(consent.saveAcceptedVersion(QStringLiteral("v1")));

    auto running = start(configFor(QStringLiteral("http://127.0.0.1:1/")));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return painted; }));
    EXPECT_EQ(topPath(*running), "/auth");
    // Two pieces of work run side by side and may end in either order, so both are awaited in one
    // condition. How the session's own start ends is left open here: success and failure are both
    // accepted.
    ASSERT_TRUE(waitUntil([&] {
        return !log.lines().filter("CrashReporter: upload").isEmpty() &&
               (log.contains("✅ Auth initialized successfully") ||
                !log.lines().filter("❌ Auth initialization failed").isEmpty());
    }));
    EXPECT_EQ(log.lines().filter("CrashReporter: upload").size(), 1)
        << log.lines().join('\n').toStdString();
    // The filter above also matches "CrashReporter: uploaded", as that begins the same way. This
    // check makes sure that the one line found is not a report of success.
    EXPECT_TRUE(log.lines().filter("CrashReporter: uploaded").isEmpty());
    EXPECT_EQ(topPath(*running), "/auth");
    EXPECT_EQ(crashFiles(), 1) << "the stored report stays for the next start; nothing new";
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(exitCode);
}

TEST_F(AppStartupTest, ABlankServerUrlIsToldRecordedAndEndsWithStatusOne) {
    // The two ways to have no URL: a value of blanks only and a missing key. Both must end in the
    // same message.
    for (const QByteArray &config : {QByteArray(R"({"apiUrl": "  \t"})"), QByteArray("{}")}) {
        told.clear();
        exitCode.reset();
        // The reports of the first round are still in the folder in the second, so each round is
        // measured against its own start: 0 to 1, then 1 to 2.
        const int before = crashFiles();
        auto running = start(config);
        EXPECT_EQ(running, nullptr) << config.constData();
        EXPECT_EQ(told,
                  QStringList{"SERVER_URL is empty. Set SERVER_URL env or app_config.apiUrl."});
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(crashFiles(), before + 1);
        for (QWidget *top : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<app::AppWindow *>(top), nullptr);
    }
    EXPECT_FALSE(log.lines().filter("🧭 Platform").size());
}

TEST_F(AppStartupTest, ABlankServerUrlIsShownInAMessageBoxWhoseClosingEndsTheRun) {
    // tellUser is left unset here, so the message goes the program's normal way, into a message
    // box.
    app::StartupOptions options;
    options.configSources.assetPath =
        writeFile(QStringLiteral("config.json"), R"({"apiUrl": " "})");
    options.secureStore = store;
    options.exit = [this](int code) { exitCode = code; };
    // The task ends with null while the box is still open, so the end of the run hangs on the box
    // and not on this call.
    EXPECT_EQ(awaitTask(app::startApplication(options)), nullptr);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QMessageBox *>(top); found && found->isVisible())
                box = found;
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), "SERVER_URL is empty. Set SERVER_URL env or app_config.apiUrl.");
    EXPECT_FALSE(exitCode) << "the run ends once the user has read it";
    box->accept();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(crashFiles(), 1);
}

TEST_F(AppStartupTest, AResetRebuildsTheViewsAndDropsToastsButKeepsThemeAndWindow) {
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return painted; }));
    // Sets a theme that the reset must keep, and waits until the pages show it, so that the check
    // at the end compares with a known state.
    awaitTask(running->root->notifier(app::appThemeSettingsProvider)
                  .setMode(app::AppThemeModeOption::dark));
    app::App *before = running->window->app();
    ASSERT_TRUE(waitUntil([&] { return ui::themeOf(before->pageStack()).dark; }));
    before->toastLayer()->setTimings({0, 60'000});
    // QPointer turns null when its widget is destroyed. That makes the later check possible: a
    // plain pointer would still hold the old address after the reset.
    QPointer<QWidget> toast = before->toastLayer()->showToast(QStringLiteral("已复制"));
    QPointer<QWidget> themed = before->toastArea()->showToast({QStringLiteral("标题")});
    ASSERT_TRUE(toast && themed);
    QWidget *window = running->window.get();

    running->root->notifier(app::appKeyProvider).reset();
    ASSERT_TRUE(waitUntil([&] { return running->window->app() != before; }));
    QApplication::processEvents();
    EXPECT_TRUE(toast.isNull());
    EXPECT_TRUE(themed.isNull());
    EXPECT_EQ(running->window.get(), window);
    EXPECT_TRUE(window->isVisible());
    app::App *after = running->window->app();
    EXPECT_TRUE(ui::themeOf(after->pageStack()).dark);
    EXPECT_EQ(after->pageStack()->router()->top().path, "/auth");
}

TEST_F(AppStartupTest, TheShortcutHostKnowsWhenAnOverlayCoversItsPage) {
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return painted; }));
    auto *host = running->window->findChild<app::AppShortcutsHost *>();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->isCovered());
    // The application fills the registry's groups: every key of the shortcut map is bound.
    ASSERT_TRUE(waitUntil([&] { return host->shortcuts().size() == 7; }));
    // The dialog covers the host's page from open() until it has gone. Both changes are awaited,
    // so the host may learn of them a turn later.
    auto *dialog = new ui::Dialog(running->window.get(), QStringLiteral("确认"),
                                  new QLabel(QStringLiteral("内容")));
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return host->isCovered(); }));
    dialog->done();
    ASSERT_TRUE(waitUntil([&] { return !host->isCovered(); }));
}

TEST_F(AppStartupTest, TheAuthShellCrossFadesToTheScreenOfTheSignInFlow) {
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    auto *shell = running->window->findChild<app::AuthShell *>();
    ASSERT_NE(shell, nullptr);
    const auto shows = [shell]<class Page>(Page *) {
        // Looks in the current page only, so a screen that is still fading out does not count. The
        // parameter just carries the type: callers pass a null pointer cast to the page wanted,
        // and it is never read.
        for (QWidget *child : shell->currentPage()->findChildren<QWidget *>())
            if (dynamic_cast<Page *>(child))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return shows(static_cast<auth::LoginPage *>(nullptr)); }));
    auto controller = running->root->read(app::authControllerProvider);
    const std::pair<app::EmailSignInScreen, std::function<bool()>> screens[] = {
        {app::EmailSignInScreen::startRegistration,
         [&] { return shows(static_cast<auth::EmailRegisterPage *>(nullptr)); }},
        {app::EmailSignInScreen::verifyRegistration,
         [&] { return shows(static_cast<auth::ValidatePage *>(nullptr)); }},
        {app::EmailSignInScreen::completeRegistration,
         [&] { return shows(static_cast<auth::RegisterFinishPage *>(nullptr)); }},
        {app::EmailSignInScreen::requestPasswordReset,
         [&] { return shows(static_cast<auth::PasswordResetPage *>(nullptr)); }},
        {app::EmailSignInScreen::verifyPasswordReset,
         [&] { return shows(static_cast<auth::PasswordResetPage *>(nullptr)); }},
        {app::EmailSignInScreen::completePasswordReset,
         [&] { return shows(static_cast<auth::ResetFinishPage *>(nullptr)); }},
        {app::EmailSignInScreen::login,
         [&] { return shows(static_cast<auth::LoginPage *>(nullptr)); }},
    };
    // The two password-reset steps, request and verify, share one page class. The list ends at
    // login, so the move to startRegistration after the loop is a real change of screen with a
    // fade to observe.
    for (const auto &[screen, shown] : screens) {
        controller->navigateTo(screen);
        ASSERT_TRUE(waitUntil(shown)) << int(screen);
    }
    // A new screen fades in over 300 ms, then stands without its effect.
    controller->navigateTo(app::EmailSignInScreen::startRegistration);
    ASSERT_TRUE(waitUntil([&] { return shows(static_cast<auth::EmailRegisterPage *>(nullptr)); }));
    // The effect exists only during the fade, so it is read straight after the screen is found. An
    // opacity below 1 shows the fade under way, and the wait below ends when the effect is taken
    // off.
    auto *fading = qobject_cast<QGraphicsOpacityEffect *>(shell->currentPage()->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    EXPECT_LT(fading->opacity(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return shell->currentPage()->graphicsEffect() == nullptr; }));
}

TEST_F(AppStartupTest, GalleryRendersTheWindowOnAuthInLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    auto running = start(configFor(server.url()));
    ASSERT_TRUE(running);
    QWidget *window = running->window.get();
    window->resize(1000, 720);
    auto &theme = running->root->notifier(app::appThemeSettingsProvider);
    for (auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
        awaitTask(theme.setMode(mode));
        const bool dark = mode == app::AppThemeModeOption::dark;
        // A theme change may reach the views some time after the setting, so the picture waits for
        // the page stack to report the new one.
        ASSERT_TRUE(waitUntil(
            [&] { return ui::themeOf(running->window->app()->pageStack()).dark == dark; }));
        test_support::finishAnimations(window);  // the theme's and the shell's animations
        // Twice the window's size with a pixel ratio of 2: a window of 1000 by 720 gives 2000 by
        // 1440 pixels, drawn sharply rather than enlarged. The fill is needed because a new QImage
        // holds whatever was in memory.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/zinc-%2-auth-shell.png").arg(folder, dark ? "dark" : "light");
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
    EXPECT_EQ(crashFiles(), 0);
}

// ---- Crash hooks ---------------------------------------------------------------------------

class ThrowingPaint : public QWidget {
protected:
    // Counts before it throws, so the first call is recorded even though it fails. Only that first
    // call throws; later ones show whether painting goes on.
    void paintEvent(QPaintEvent *) override {
        ++paints;
        if (paints == 1)
            throw std::runtime_error("paint failed on purpose");
    }

public:
    int paints = 0;
};

class CrashHookTest : public test_support::TempDirTest {};

TEST_F(CrashHookTest, AThrowInAPaintEventWritesOneReportAndTheProgramGoesOn) {
    ThrowingPaint widget;
    widget.resize(100, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(waitUntil([&] { return widget.paints >= 1; }));
    EXPECT_EQ(crashFiles(), 1);
    widget.repaint();
    EXPECT_GE(widget.paints, 2);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_EQ(crashFiles(), 1);
}

TEST_F(CrashHookTest, AFailureEscapingADetachedTaskWritesOneReportAndCountsAsHandled) {
    app_test::LogCapture log;
    bool reached = false;
    // The coroutine is a lambda with captures, and its body reads them through the lambda object.
    // failing must therefore outlive the task, which it does by living to the end of the test. A
    // temporary lambda would leave the captures dangling after the first suspension.
    auto failing = [&]() -> QCoro::Task<> {
        // The pause makes the failure come after runDetached has returned, when no caller is left
        // to catch it.
        co_await state::Delay(5ms);
        reached = true;
        throw std::runtime_error("detached failure");
    };
    app::runDetached(failing());
    ASSERT_TRUE(waitUntil([&] { return crashFiles() == 1; }));
    EXPECT_TRUE(reached);
    EXPECT_EQ(log.lines().filter("detached failure").size(), 1);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_EQ(crashFiles(), 1);
}

// ---- Routes --------------------------------------------------------------------------------

// The app's routes in a window of their own, without the redirect unless a test asks for it.
class RoutesTest : public test_support::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        session->signIn(QUuid::createUuid());
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::appConfigProvider.overrideWithValue(app::AppConfig{}),
            app::sessionManagerProvider.overrideWithValue(session),
            spectrum_management::authorDataProductsProvider.overrideWith([] {
                auto product = std::make_shared<protocol::SpectrumProduct>();
                // The one product known here. Tests ask for 5 to find it and for 6 to find
                // nothing.
                product->id = 5;
                product->name = QStringLiteral("函数");
                return std::make_shared<app_test::FixedDataProducts>(
                    spectrum_management::SpectrumProductList{product});
            }),
        });
        // Built from the route table directly and not through appRouterProvider, which leaves the
        // redirect out.
        router = std::make_unique<router::Router>(app::appRoutes(), "/");
        window = std::make_unique<QWidget>();
        // The container and the theme are attached before the page stack is made, since pages look
        // both up through the window they are in.
        state::Container::attach(window.get(), root);
        auto *host = new ui::ThemeHost(window.get());
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new router::PageStack(router.get(), app::appRouteErrorPage);
        layout->addWidget(stack);
        window->resize(800, 600);
        window->show();
        // The uses of the client with just the home on show, as the measure for requests that
        // outlive their page.
        clientUsesAtStart = client.use_count();
    }
    void TearDown() override {
        // Counted before the base class's TearDown, while the test's folder is still there. The
        // window goes before the container, as its pages read from it. One test has already done
        // both steps itself, so they must bear being done twice.
        EXPECT_EQ(crashFiles(), 0) << "something escaped an event handler";
        window.reset();
        root->dispose();
        TempDirTest::TearDown();
    }
    QString errorMessage() const {
        // Tests take this label as the mark of the error page, so an empty string means that some
        // other page is shown.
        auto *label = stack->topPage()->findChild<QLabel *>(QStringLiteral("routeErrorMessage"));
        return label ? label->text() : QString();
    }
    // The page of this type on top, or inside the top page.
    template <class Page>
    Page *top() const {
        QWidget *page = stack->topPage();
        // findChildren leaves out the object it is called on, so the page itself is tried first.
        if (auto *found = dynamic_cast<Page *>(page))
            return found;
        for (QWidget *child : page->findChildren<QWidget *>())
            if (auto *found = dynamic_cast<Page *>(child))
                return found;
        return nullptr;
    }

    FakeServer server;
    // Members are initialised in the order they are declared, and the client takes the server's
    // URL: server has to stay above it. At the end they go in reverse, the window before the
    // router and the container.
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    std::shared_ptr<app_test::FakeSessionManager> session =
        std::make_shared<app_test::FakeSessionManager>();
    std::shared_ptr<state::Container> root;
    std::unique_ptr<router::Router> router;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, so it is not to be used once the window is reset.
    router::PageStack *stack = nullptr;
    long clientUsesAtStart = 0;
};

TEST_F(RoutesTest, BadParametersAndUnknownLocationsShowTheirErrorPage) {
    // Some rows need care. 9223372036854775808 is one more than the largest signed 64-bit number.
    // Percent codes are decoded before they are shown, so %20%20 appears as two blanks, which do
    // not make a case id. With two bad parameters in one location the first is named. A location
    // with its id missing matches no route and is not a parameter error.
    const std::pair<const char *, const char *> cases[] = {
        {"/mindmap/abc", "页面参数无效: spectrumId=abc"},
        {"/errata/1.5", "页面参数无效: spectrumProductId=1.5"},
        {"/presentation/9223372036854775808", "页面参数无效: spectrumId=9223372036854775808"},
        {"/preview/99999999999999999999", "页面参数无效: spectrumProductId=99999999999999999999"},
        {"/learning/x1", "页面参数无效: accessId=x1"},
        {"/data/author/%E9%A2%98", "页面参数无效: spectrumProductId=题"},
        {"/data/author/q/students", "页面参数无效: spectrumProductId=q"},
        {"/data/author/q/students/r", "页面参数无效: spectrumProductId=q"},
        {"/data/author/7/students/r", "页面参数无效: learningSpectrumId=r"},
        {"/data/student/-", "页面参数无效: accessId=-"},
        {"/feedback/%20%20", "页面参数无效: caseId=  "},
        {"/x", "页面未找到: /x"},
        {"/mindmap", "页面未找到: /mindmap"},
        {"/settings/more", "页面未找到: /settings/more"},
    };
    for (const auto &[location, message] : cases) {
        router->go(QString::fromUtf8(location));
        EXPECT_EQ(errorMessage(), QString::fromUtf8(message)) << location;
    }
    // The largest 64-bit id still parses; the next one does not wrap.
    router->go(QStringLiteral("/presentation/9223372036854775807"));
    EXPECT_EQ(errorMessage(), QString());

    router->go(QStringLiteral("/x"));
    auto *home = stack->topPage()->findChild<ui::Button *>();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->text(), QStringLiteral("返回首页"));
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(router->top().path, "/");
    EXPECT_NE(top<app::SignedHomePage>(), nullptr);
}

TEST_F(RoutesTest, EveryNamedRouteShowsItsPage) {
    // Each location with the object name of the page it must show. The id in "/data/author/5" is
    // the fixture's product: with any other, the wrapper shows its missing-data page instead.
    const std::pair<const char *, const char *> cases[] = {
        {"/phone-login", "PhoneLoginPage"},
        {"/phone-password-login", "PhonePasswordLoginPage"},
        {"/phone-password-setup", "PhonePasswordSetupPage"},
        {"/bind-phone", "PhoneBindPage"},
        {"/", "SignedHomePage"},
        {"/pick-user-type", "PickUserTypeView"},
        {"/settings", "SettingsCenterPage"},
        {"/account/edit", "EditAccountInfoPage"},
        {"/balance-transactions", "BalanceTransactionPage"},
        {"/balance-transaction-export", "BalanceTransactionExportPage"},
        {"/feedback", "FeedbackCenterPage"},
        {"/feedback/c-1", "FeedbackCaseDetailPage"},
        {"/presentation/4", "PresentationPage"},
        {"/production-spectrums", "ProductionSpectrumsPage"},
        {"/preview/8", "PreviewMindmaps"},
        {"/search", "SearchSpectrumProductPage"},
        {"/learning/3", "LearningPage"},
        {"/data/author/5", "AuthorSpectrumDataDetailPage"},
        {"/data/author/5/students", "TeacherSpectrumStudentsPage"},
        {"/data/author/5/students/6", "TeacherStudentSpectrumDetailPage"},
        {"/friend-requests", "AddFriendRequestPage"},
        {"/access-request-management", "AccessRequestManagementPage"},
        {"/invite-code-management", "InviteCodeManagementPage"},
    };
    // A route added to the application or taken from it changes this number, which has to be
    // updated along with the cases above.
    EXPECT_EQ(app::appRoutes().size(), 27);
    for (const auto &[location, name] : cases) {
        router->go(QString::fromUtf8(location));
        // The name is copied into a variable of the lambda's own, as not all compilers can capture
        // a structured binding. The page is searched for by name below the top page and also at
        // it, because findChild does not look at the object it is called on.
        EXPECT_TRUE(waitUntil([&, pageName = name] {
            return stack->topPage()->findChild<QWidget *>(QString::fromUtf8(pageName)) ||
                   stack->topPage()->objectName() == QString::fromUtf8(pageName);
        })) << location;
    }
    // Every page's requests end once the pages are gone: one still holding the client at the
    // process's exit keeps its network thread connecting while Qt is torn down, a crash.
    window.reset();
    // With the window gone no page can start anything new, and the count must fall back to what it
    // was with the home alone.
    root->dispose();
    EXPECT_TRUE(waitUntil([&] { return client.use_count() <= clientUsesAtStart; }))
        << "a request of a page gone still holds the client";
}

// The data detail's list fails to load: the plain page with the back button shows the user's
// message with "重试", which asks the server again.
TEST_F(RoutesTest, AFailedDataDetailListShowsTheMessageAndRetryLoadsAgain) {
    // The failure is a standing reply, so each request gets it until the test replaces it. Once an
    // empty list has taken its place, only a new request can bring the not-found text, as id 3 is
    // not in that list.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    router->go(QStringLiteral("/data/student/3"));
    app::OnErrorWidget *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        error = stack->topPage()->findChild<app::OnErrorWidget *>();
        return error && error->isVisible();
    }));
    EXPECT_NE(stack->topPage()->findChild<QWidget *>(QStringLiteral("dataDetailFallback")),
              nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        for (const QLabel *label : stack->topPage()->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("未找到题谱数据"))
                return true;
        return false;
    }));
    EXPECT_EQ(stack->topPage()->findChild<app::OnErrorWidget *>(), nullptr);
}

TEST_F(RoutesTest, StudentRoutesTakeTheirQueriesAndExtra) {
    // The blanks around the name are dropped, those inside are kept.
    router->go(app::AppRoutes::authorSpectrumStudentsPath(7, QStringLiteral(" 高一 1 班 ")));
    ASSERT_NE(top<spectrum_management::TeacherSpectrumStudentsPage>(), nullptr);
    EXPECT_EQ(top<spectrum_management::TeacherSpectrumStudentsPage>()->spectrumProductId(), 7);
    EXPECT_EQ(top<spectrum_management::TeacherSpectrumStudentsPage>()->name(),
              QStringLiteral("高一 1 班"));

    // The name can come by two ways: the query in the path or the extra handed to go(). The extra
    // is used when there is no query, the query wins when there are both, and an extra that is not
    // a string, like 42, counts as no name.
    router->go(QStringLiteral("/data/author/7/students"), QStringLiteral("来自参数"));
    EXPECT_EQ(top<spectrum_management::TeacherSpectrumStudentsPage>()->name(),
              QStringLiteral("来自参数"));
    router->go(QStringLiteral("/data/author/7/students?name=q"), QStringLiteral("来自参数"));
    EXPECT_EQ(top<spectrum_management::TeacherSpectrumStudentsPage>()->name(), QStringLiteral("q"));
    router->go(QStringLiteral("/data/author/7/students"), 42);
    EXPECT_EQ(top<spectrum_management::TeacherSpectrumStudentsPage>()->name(), std::nullopt);

    router->go(
        app::AppRoutes::authorSpectrumStudentDetailPath(7, 9, QStringLiteral(" 张 三 "), {}));
    using spectrum_management::TeacherStudentSpectrumDetailPage;
    auto *detail = top<TeacherStudentSpectrumDetailPage>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->spectrumProductId(), 7);
    EXPECT_EQ(detail->learningSpectrumId(), 9);
    EXPECT_EQ(detail->displayName(), QStringLiteral("张 三"));
    EXPECT_EQ(detail->spectrumName(), std::nullopt);
    // A plus sign in a query is often read as a blank. It has to come back as "a+b", so the path
    // must carry it in a form that survives the reading.
    router->go(app::AppRoutes::authorSpectrumStudentDetailPath(7, 9, {}, QStringLiteral("a+b")));
    EXPECT_EQ(top<TeacherStudentSpectrumDetailPage>()->displayName(), std::nullopt);
    EXPECT_EQ(top<TeacherStudentSpectrumDetailPage>()->spectrumName(), QStringLiteral("a+b"));

    // A case id stays one segment, whatever it holds.
    router->go(app::AppRoutes::feedbackDetailPath(QStringLiteral("a/b?c#d")));
    ASSERT_NE(top<account::FeedbackCaseDetailPage>(), nullptr);
    // Unencoded, the slash would begin a new segment, the question mark a query and the hash a
    // fragment, and the page would get "a" at best.
    EXPECT_EQ(top<account::FeedbackCaseDetailPage>()->caseId(), QStringLiteral("a/b?c#d"));
}

TEST_F(RoutesTest, DataWrappersFindTheirItemOrSayItIsMissing) {
    router->go(app::AppRoutes::authorDataDetailPath(5));
    ASSERT_TRUE(waitUntil(
        [&] { return top<spectrum_management::AuthorSpectrumDataDetailPage>() != nullptr; }));
    EXPECT_EQ(top<spectrum_management::AuthorSpectrumDataDetailPage>()->product()->name,
              QStringLiteral("函数"));

    router->go(app::AppRoutes::authorDataDetailPath(6));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : stack->topPage()->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("未找到题谱数据"))
                return true;
        return false;
    }));
    EXPECT_NE(stack->topPage()->findChild<app::FBackButton *>(), nullptr);
}

TEST_F(RoutesTest, TheLearningWrapperPublishesItsAccessIdALaterTurn) {
    router->go(app::AppRoutes::learningPath(3));
    EXPECT_NE(top<learning::LearningPage>(), nullptr) << "shown at once";
    // The page is there as soon as go() returns, but the id reaches the provider in a later turn
    // of the event loop, so it is awaited. The second route shows that a new id replaces the old
    // one.
    ASSERT_TRUE(waitUntil([&] { return root->read(app::routeLearningAccessIdProvider) == 3; }));
    router->go(app::AppRoutes::learningPath(4));
    ASSERT_TRUE(waitUntil([&] { return root->read(app::routeLearningAccessIdProvider) == 4; }));
}

TEST_F(RoutesTest, AGateChangeMovesASignedInUserWithAnUnboundPhoneToBinding) {
    // The answers are given in this order: true for the first check, false for the refresh further
    // down, which is what moves the user.
    server.reply("phoneBind", "isPhoneBound", {.body = "true"});
    server.reply("phoneBind", "isPhoneBound", {.body = "false"});
    // Keeps the router's provider listened to for the whole test; the callback has nothing to do.
    state::Subscription keep =
        root->listen(app::appRouterProvider, [](const auto *, const auto &) {});
    // A second router beside the fixture's, this one with the redirect.
    auto appRouter = root->read(app::appRouterProvider);
    ASSERT_TRUE(waitUntil([&] { return root->read(app::authGateProvider)->phoneBound == true; }));
    EXPECT_EQ(appRouter->top().path, "/");
    appRouter->go(QStringLiteral("/settings"));
    EXPECT_EQ(appRouter->top().path, "/settings");
    awaitTask(root->notifier(app::authGateProvider).refreshPhoneBinding());
    ASSERT_TRUE(waitUntil([&] { return appRouter->top().path == "/bind-phone"; }));
    // Not even the sign-in page is open to a signed-in user whose phone is unbound.
    appRouter->go(QStringLiteral("/auth"));
    EXPECT_EQ(appRouter->top().path, "/bind-phone");
}

// ---- The mind-map wrapper -------------------------------------------------------------------

TEST_F(RoutesTest, TheMindmapWrapperSyncsTheRouteThenSplitsFrom1100) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    const tools::WorkspaceSelectedNodeState selected{node, nullptr};
    state::Subscription keepSelection =
        root->listen(tools::workspaceSelectedNodeProvider, [](const auto *, const auto &) {});
    // A node is selected before the route changes, so that an empty selection afterwards shows
    // that the wrapper cleared it.
    root->notifier(tools::workspaceSelectedNodeProvider).set(node);

    window->resize(1100, 700);
    router->go(
        app::AppRoutes::mindmapErrataPath(3),
        app::MindmapEditRouteExtra{QStringLiteral("s-0"), app::MindmapEditorMode::errata, 3, 11});
    ASSERT_TRUE(waitUntil([&] { return top<app::AuthorWorkspace>() != nullptr; }));
    EXPECT_EQ(root->read(app::routeSpectrumProductIdProvider), 3);
    EXPECT_EQ(root->read(app::routePublishedSpectrumVersionProvider), 11);
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider), std::nullopt);
    root->notifier(tools::workspaceSelectedNodeProvider).set(node);

    // The path has the last word. The extra asks for errata with product 99 and version 98, but
    // the editing path gives the editable mode with spectrum 12 and no product or version. Of the
    // extra only the session id is taken, with its blanks cut off: "  s-1 " becomes "s-1".
    router->go(app::AppRoutes::mindmapEditPath(12),
               app::MindmapEditRouteExtra{QStringLiteral("  s-1 "), app::MindmapEditorMode::errata,
                                          99, 98});
    ASSERT_TRUE(waitUntil([&] { return top<app::AuthorWorkspace>() != nullptr; }));
    EXPECT_EQ(root->read(app::routeMindmapEditorModeProvider), app::MindmapEditorMode::editable);
    EXPECT_EQ(root->read(app::routeSpectrumIdProvider), 12);
    EXPECT_EQ(root->read(app::routeSpectrumProductIdProvider), std::nullopt);
    EXPECT_EQ(root->read(app::routePublishedSpectrumVersionProvider), std::nullopt);
    EXPECT_EQ(root->read(app::routeEditorSessionIdProvider), QStringLiteral("s-1"));
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider), std::nullopt)
        << "cleared on a change";

    // The same route again, a new page: in sync, nothing cleared.
    root->notifier(tools::workspaceSelectedNodeProvider).set(node);
    QWidget *first = stack->topPage();
    router->push(app::AppRoutes::mindmapEditPath(12),
                 app::MindmapEditRouteExtra{QStringLiteral("s-1")});
    ASSERT_NE(stack->topPage(), first);
    ASSERT_TRUE(waitUntil([&] { return top<app::AuthorWorkspace>() != nullptr; }));
    // A clearing would come in a later turn, so the queue is emptied before the selection is found
    // unchanged; without that the check could pass too early.
    test_support::drainEvents();
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider), selected);

    // One pixel below the split, so this and the next resize pin the border: 1099 gives the single
    // page with its overlay host, 1100 the workspace.
    window->resize(1099, 700);
    ASSERT_TRUE(waitUntil([&] { return top<node_editor::NodeEditorOverlayHost>() != nullptr; }));
    EXPECT_TRUE(top<node_editor::NodeEditorOverlayHost>()->enabled());
    EXPECT_FALSE(top<node_editor::NodeEditorOverlayHost>()->secondaryOverlay());
    EXPECT_NE(top<mindmap_editor::MindmapEditPage>(), nullptr);
    window->resize(1100, 700);
    ASSERT_TRUE(waitUntil([&] { return top<app::AuthorWorkspace>() != nullptr; }));

    // A blank session id counts as none.
    router->go(app::AppRoutes::mindmapEditPath(14),
               app::MindmapEditRouteExtra{QStringLiteral("   ")});
    ASSERT_TRUE(waitUntil([&] {
        return root->read(app::routeSpectrumIdProvider) == 14 &&
               !root->read(app::routeEditorSessionIdProvider).has_value() &&
               top<app::AuthorWorkspace>() != nullptr;
    }));
}

TEST_F(RoutesTest, ACoveredWrapperWritesNothing) {
    window->resize(1200, 700);
    router->go(app::AppRoutes::mindmapEditPath(12));
    ASSERT_TRUE(waitUntil([&] { return top<app::AuthorWorkspace>() != nullptr; }));
    // Once the next push is done, two pages lie over the one for spectrum 12. If that one still
    // wrote its route while covered, it would set the provider back from 13 to 12.
    router->push(QStringLiteral("/settings"));
    router->push(app::AppRoutes::mindmapEditPath(13));
    ASSERT_TRUE(waitUntil([&] { return root->read(app::routeSpectrumIdProvider) == 13; }));
    test_support::drainEvents();
    EXPECT_EQ(root->read(app::routeSpectrumIdProvider), 13) << "the covered page stays quiet";
    router->pop();
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return root->read(app::routeSpectrumIdProvider) == 12; }));
}

// Dragged across the split width and back, twice: the node editor panel is the same one (its
// live editors and their drafts with it) and the session's own state, the rollback mode here,
// is not disposed between the two layouts. Another route's values end the kept editors.
TEST_F(RoutesTest, AcrossTheSplitWidthTheWrapperKeepsItsNodeEditorsAndTheSessionsState) {
    window->resize(1100, 700);
    router->go(app::AppRoutes::mindmapEditPath(12));
    // Null in the narrow layout, where there is no workspace, so the panel can be reached through
    // this only while the window is wide.
    const auto shownPanel = [&]() -> node_editor::NodeEditorPanel * {
        auto *workspace = top<app::AuthorWorkspace>();
        return workspace ? workspace->nodeEditorPanel() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownPanel() != nullptr; }));
    test_support::drainEvents();
    // Follows the panel without owning it: it turns null when the panel is destroyed, which must
    // not happen during the resizes and must happen at the new route.
    QPointer<node_editor::NodeEditorPanel> panel = shownPanel();
    // The rollback mode stands for the state the session holds; it is off at the start and would
    // be off again if the session were built anew.
    root->notifier(authoring::rollbackProvider).toggleRollbackMode();
    ASSERT_TRUE(root->read(authoring::rollbackProvider).isActive);

    for (const int width : {1099, 1100, 1099, 1100}) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        // Each width has its own sign that the switch is complete: the panel inside the workspace
        // from 1100 on, the editing page below it.
        ASSERT_TRUE(waitUntil([&] {
            return width >= 1100 ? shownPanel() != nullptr
                                 : top<mindmap_editor::MindmapEditPage>() != nullptr;
        }));
        test_support::drainEvents();
        EXPECT_TRUE(panel) << "the node editors are kept";
        EXPECT_TRUE(root->read(authoring::rollbackProvider).isActive)
            << "the session's state outlives the switch";
    }
    EXPECT_EQ(shownPanel(), panel.data());

    router->go(app::AppRoutes::mindmapEditPath(14));
    EXPECT_TRUE(waitUntil([&] { return !panel; })) << "another route's session: they end";
}

// ---- Gallery -------------------------------------------------------------------------------

TEST_F(RoutesTest, GalleryRendersTheAuthShellErrorPagesAndDataFallback) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // An unknown location, a bad parameter, and a product the fixture does not have: it knows 5
    // only, so 6 gives the missing-data page.
    const std::pair<const char *, QString> shots[] = {
        {"route-not-found", QStringLiteral("/x")},
        {"route-invalid-param", QStringLiteral("/mindmap/abc")},
        {"data-fallback", app::AppRoutes::authorDataDetailPath(6)},
    };
    auto *host = ui::ThemeHost::of(window.get());
    window->resize(1000, 720);
    for (ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        // Two themes by three shots make six files, such as zinc-dark-route-not-found.png. The
        // animations are finished before each picture, so that no page is caught half faded.
        for (const auto &[name, location] : shots) {
            router->go(location);
            test_support::finishAnimations(window.get());
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString file =
                QStringLiteral("%1/zinc-%2-%3.png")
                    .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light",
                         QString::fromLatin1(name));
            ASSERT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

}  // namespace
