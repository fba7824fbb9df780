/*
 * Wires a container to a client on the given server, a fake clock and a signed-in fake session,
 * then lets tests drive the editing providers inside it. The constructor sets the route and
 * listens to the load; loaded() waits for that load and has to succeed before state() is read.
 * ChildEditor runs the current test again in a second process and watches its output for the point
 * at which to kill it. Waits carry time limits, so a stuck load or child comes back as null or
 * false.
 */
#include "server_editing_session.h"

#include "app_fakes.h"
#include "lock_test_support.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "support/await_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace edit_mindmap_test {

using namespace std::chrono_literals;
using test_support::waitUntil;

EditingSession::EditingSession(const QString &serverUrl, const QString &folder,
                               const QString &sessionId, const QUuid &userId) {
    client = clientOn(serverUrl, protocol::ClientTimeouts{});
    auto sessions = std::make_shared<app_test::FakeSessionManager>();
    sessions->signIn(userId);
    // The clock goes in by address and must outlive the container: clock is declared before root,
    // so it is destroyed after it. The toast lambda holds its own reference to the list.
    root = state::Container::root({
        app::clientProvider.overrideWithValue(client),
        app::clockProvider.overrideWithValue(&clock),
        app::sessionManagerProvider.overrideWithValue(
            std::shared_ptr<app::SessionManager>(sessions)),
        mindmapLocalCacheRepositoryProvider.overrideWithValue(
            std::make_shared<const MindmapLocalCacheRepository>(folder)),
        node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        editMindmapToastPresenterProvider.overrideWithValue(
            [toasts = toasts](const QPointer<QWidget> &, const QString &title,
                              const std::optional<QString> &) { toasts->append(title); }),
    });
    holds.push_back(root->listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(app::routeSpectrumIdProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(app::routeSpectrumProductIdProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(app::routeEditorSessionIdProvider, [](auto, auto &) {}));
    // Set after their listeners are in place and before the load is listened to below, so that the
    // load finds this route and not the providers' initial values.
    root->notifier(app::routeMindmapEditorModeProvider).set(app::MindmapEditorMode::editable);
    root->notifier(app::routeSpectrumIdProvider).set(7);
    root->notifier(app::routeEditorSessionIdProvider).setEditorSessionId(sessionId);
    holds.push_back(root->listen(editMindmapInitProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(editMindmapProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(mindmapReplacedDraftNoticeProvider, [](auto, auto &) {}));
}

EditingSession::~EditingSession() {
    // Subscriptions end before the container they were taken from is disposed; left to the
    // member's own destruction, they would end after it.
    holds.clear();
    root->dispose();
}

EditSpectrumPtr EditingSession::loaded() {
    // The wait is on the editor's state, but the answer comes from the load behind it: one that
    // ended without a value gives null, as does one still running after 30 s.
    if (!waitUntil([&] { return !root->read(editMindmapProvider).isLoading(); }, 30s))
        return nullptr;
    const auto &value = root->read(editMindmapInitProvider);
    if (!value.hasValue())
        return nullptr;
    // What a sync reads and writes besides, kept while the session lasts.
    holds.push_back(root->listen(pasteBoardProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(problemIdMappingProvider, [](auto, auto &) {}));
    return *value.value();
}

EditMindmapNotifier &EditingSession::notifier() {
    return root->notifier(editMindmapProvider);
}

const EditMindmapState &EditingSession::state() {
    // Needs a value in the provider, so call it after loaded() has returned a spectrum.
    return *root->read(editMindmapProvider).value();
}

MindmapSaveService &EditingSession::saveService() {
    return *root->read(mindmapSaveServiceProvider);
}

std::shared_ptr<protocol::Problem> problemWithText(const protocol::Problem &problem,
                                                   protocol::Client &client) {
    auto loaded = std::make_shared<protocol::Problem>(problem);
    if (!loaded->content) {
        const auto texts =
            test_support::awaitTask(client.problem.getOwnedProblemContents({loaded}, 7), 30s);
        // One problem was asked for, so exactly one with its text must come back.
        if (texts.size() != 1 || !texts[0]->content)
            return nullptr;
        loaded->content = texts[0]->content;
    }
    // Copying the problem copied only the pointer to its content. A content of its own lets the
    // caller write the text without changing the problem passed in or the one fetched.
    loaded->content = std::make_shared<protocol::ProblemContent>(*loaded->content);
    return loaded;
}

bool ChildEditor::start(const QList<std::pair<QString, QString>> &variables) {
    // Null outside a running test, so start() has to be called from a test body. For test B of
    // suite A the child gets --gtest_filter=A.B.
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    // Inserted after the caller's variables, so it wins over a platform given there or inherited.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.start(QCoreApplication::applicationFilePath(), {filter});
    return process_.waitForStarted(30'000);
}

bool ChildEditor::runToItsEnd() {
    const bool ended = waitUntil(
        [&] {
            // Only whole lines are taken, so a half-written "stopped" is not missed: it waits for
            // its line feed. Once set, stopped_ stays set, whatever lines follow.
            while (process_.canReadLine()) {
                output_ += process_.readLine();
                stopped_ = stopped_ || output_.endsWith("stopped\n");
            }
            return stopped_ || process_.state() == QProcess::NotRunning;
        },
        60s);
    if (!ended)
        return false;
    if (stopped_)
        process_.kill();
    // A kill takes effect later; exitStatus() and exitCode() describe this run only once the
    // process has ended.
    if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 30s))
        return false;
    // Picks up what the line loop left behind, such as a last line without a line feed.
    output_ += process_.readAllStandardOutput();
    errors_ += process_.readAllStandardError();
    return true;
}

std::string ChildEditor::said() const {
    return (output_ + errors_).toStdString();
}

}  // namespace edit_mindmap_test
