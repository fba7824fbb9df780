/*
 * Starts the desktop client and keeps its window alive. runMain creates the application object,
 * launches startApplication as a detached coroutine and enters the event loop. The coroutine
 * settles the configuration, builds the client and session, hands them to a root state container
 * as overrides, shows the window and then starts the background work. The window puts the whole
 * interface under a child container and replaces both when the app key changes. Exceptions from
 * event handlers, detached tasks and std::terminate all end up in the CrashReporter.
 */
#include "app/app.h"

#include "app/app_commands.h"
#include "app/app_router.h"
#include "app/app_shortcuts_host.h"
#include "app/display_check.h"
#include "app/errata_publish_wiring.h"
#include "app/feature_errors.h"
#include "app/page_back_navigation.h"
#include "app/window_placement_keeper.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "lib/router/page_stack.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "services/contacts/event_stream.h"
#include "services/core/app_log.h"
#include "services/core/app_theme_settings.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/core/operating_system.h"
#include "services/core/secure_store/secure_store_choice.h"
#include "services/session/agreement_storage.h"
#include "services/session/auth_password_cache_guard.h"
#include "services/session/auth_session_manager.h"
#include "services/session/crash_reporter.h"
#include "services/session/credentials_storage.h"
#include "services/session/providers/session_providers.h"
#include "services/session/session_manager.h"
#include "services/session/sign_in_record_storage.h"
#include "services/startup/startup_steps_internal.h"
#include "shared/authoring/node_editing_seam.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "shared/payment/recharge_dialog.h"
#include "widgets/platform/app_video_player.h"
#include "widgets/platform/mpv_video_backend.h"
#include "widgets/shared/animated_app_theme.h"
#include "widgets/shared/auth_controller_initializer.h"

#include <QEvent>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QTranslator>
#include <QVBoxLayout>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace app {

namespace {

QString describe(const std::exception_ptr &error) {
    return error ? errorText(error) : QStringLiteral("unknown error");
}

// The layout makes the child a child widget of outer, which must not have a layout yet. There are
// no margins, so nested wrappers add no space.
QWidget *wrap(QWidget *outer, QWidget *child) {
    auto *layout = new QVBoxLayout(outer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return outer;
}

}  // namespace

// ---- Crash hooks -------------------------------------------------------------------------

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv) {}

// Exceptions must not travel through Qt's event loop, so each one is stopped at the delivery of
// its event, reported and turned into "not handled". The application goes on with the next event.
bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString where = QStringLiteral("while delivering event %1 to %2")
                                  .arg(int(event->type()))
                                  .arg(QString::fromLatin1(receiver->metaObject()->className()));
        std::fprintf(stderr, "‼️ Uncaught error %s: %s\n", where.toUtf8().constData(),
                     describe(error).toUtf8().constData());
        CrashReporter::recordError(error, where);
        return false;
    }
}

namespace {
// Takes the task by value so that this coroutine's frame owns it until it finishes. The exception
// is carried out of the catch block and reported afterwards; nothing is rethrown.
QCoro::Task<> guarded(QCoro::Task<> task) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("‼️ Uncaught asynchronous error (handled): ") +
                describe(failure));
        CrashReporter::recordError(failure, QStringLiteral("detached task"));
    }
}
}  // namespace

// For work nobody waits for: the caller goes on at once and gets neither a result nor an
// exception. A failure shows only in the log and the crash record.
void runDetached(QCoro::Task<> task) {
    // The guard catches everything, so nothing escapes the detached frame.
    auto run = guarded(std::move(task));
    QCoro::connect(std::move(run), qApp, [] {});
}

// Later calls do nothing, so the handler is installed once per process.
void installTerminateHook() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::set_terminate([] {
        // Null when terminate was called with no exception in flight, for example on destroying a
        // joinable std::thread; a substitute error is then recorded. A terminate handler may not
        // return, hence the abort at the end.
        const std::exception_ptr error = std::current_exception();
        CrashReporter::recordError(error ? error
                                         : std::make_exception_ptr(std::runtime_error(
                                               "terminate called without an active exception")),
                                   QStringLiteral("std::terminate"));
        std::abort();
    });
}

// ---- Hosts -------------------------------------------------------------------------------

WebKeyboardRecoveryScope::WebKeyboardRecoveryScope(QWidget *child, QWidget *parent)
    : QWidget(parent) {
    wrap(this, child);
}

// ---- App ---------------------------------------------------------------------------------

App::App(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [] {}) {
    // The returned settings are not used here; the call is made for the dependency on the
    // provider.
    consumer_.watch(appThemeSettingsProvider);
    const auto appRouter = consumer_.watch(appRouterProvider);
    toastLayer_ = new ui::ToastLayer(this);
    pageStack_ = new router::PageStack(appRouter.get(), appRouteErrorPage);
    new PageBackNavigation(pageStack_);
    // From the inside out the page stack sits in the auth initializer, the shortcuts host, the
    // command palette shell, the toast area, this themed widget and the keyboard scope. The theme
    // is attached last, when the tree below it is complete.
    auto *themed = new QWidget();
    toastArea_ = new ui::ToastArea();
    toastArea_->setChild(new detail::CommandPaletteNavigatorShell(
        new AppShortcutsHost(new AuthControllerInitializer(pageStack_))));
    wrap(themed, toastArea_);
    wrap(this, new WebKeyboardRecoveryScope(themed));
    new AnimatedAppTheme(themed);
    // Ties the layer's end to the App's; deleteLater lets the App's destruction finish first.
    connect(this, &QObject::destroyed, toastLayer_, &QObject::deleteLater);
}

AppWindow::AppWindow(std::shared_ptr<state::Container> root, QWidget *parent)
    : QWidget(parent)
    , root_(std::move(root)) {
    setWindowTitle(QStringLiteral("题谱"));
    new WindowPlacementKeeper(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    keySubscription_ = root_->listen(appKeyProvider, [this](const auto *, const auto &) {
        // Queued because rebuild deletes the App, and the key may be changed by code running
        // inside that App. The rebuild then starts from the event loop, when that code has
        // returned.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    rebuild();
}

// The order matters. The old App is deleted at once, not later, so that its widgets are gone
// before the scope they use is disposed. A fresh child of the root follows, then the new App; the
// root and its overrides stay as they are.
void AppWindow::rebuild() {
    if (app_) {
        layout()->removeWidget(app_);
        delete app_;
    }
    if (scope_)
        scope_->dispose();
    scope_ = root_->child();
    auto *holder = new QWidget(this);
    // Must precede the App's construction, because the App's constructor already watches providers
    // and needs a scope by then.
    state::Container::attach(holder, scope_);
    app_ = new App(holder);
    wrap(holder, app_);
    // The holder is the scope's widget; it goes with the App it carries.
    connect(app_, &QObject::destroyed, holder, &QObject::deleteLater);
    layout()->addWidget(holder);
    emit appRebuilt(app_);
}

bool AppWindow::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // A top-level widget paints its whole tree on an update request (it gets no paint event of
    // its own while its children cover it); once handled, the frame is painted and flushed.
    if (event->type() == QEvent::UpdateRequest && isVisible() && !painted_) {
        // Set before the signal, so that a slot causing another update cannot make it fire again.
        // The flag belongs to the window, so a rebuilt App does not report a second first frame.
        painted_ = true;
        logLine(QStringLiteral("🖼️ First frame painted"));
        emit firstFramePainted();
    }
    return handled;
}

// ---- Start-up ----------------------------------------------------------------------------

namespace {

using startup::detail::runStartupStep;
using startup::detail::runStartupVoidStep;
using namespace std::chrono_literals;

QCoro::Task<> nothing() {
    co_return;
}

// Free coroutines: their arguments live in their own frames, whatever outlives what.
QCoro::Task<> initializeSession(std::shared_ptr<AuthSessionManager> session) {
    co_await session->initialize();
}

QCoro::Task<> uploadCrashReports(std::shared_ptr<protocol::Client> client, AppConfig config,
                                 std::shared_ptr<AgreementStorage> agreement) {
    co_await CrashReporter::uploadPendingLogs(*client, config, *agreement);
}

void loadTranslations() {
    // Comes first because the translator below loads for the default locale. Without a matching
    // qtbase translation Qt's own texts, such as standard dialog buttons, keep their source
    // language and start-up continues.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void attachConnectivityMonitor(protocol::Client *client) {
    // It only listens: a change of reachability is logged, nothing else.
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QObject::connect(
        QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
        QNetworkInformation::instance(), [client](QNetworkInformation::Reachability reachability) {
            Q_UNUSED(client);
            logLine(QStringLiteral("🌐 Connectivity: reachability %1").arg(int(reachability)));
        });
}

}  // namespace

// Gives a null pointer in one case, a blank server URL, after arranging for the application to
// exit. Otherwise the returned object holds the configuration, client, session, root container and
// window, and the caller must keep it for as long as the application runs.
QCoro::Task<std::shared_ptr<Running>> startApplication(StartupOptions options) {
    // 4: the video layer's process set-up.
    try {
        // libmpv requires the "C" numeric locale, while constructing the Qt application adopts the
        // user's locale on Unix. So this has to run after that constructor; under a locale with a
        // decimal comma, C functions would read "1.5" as 1. A failure is logged and start-up goes
        // on.
        if (!std::setlocale(LC_NUMERIC, "C"))
            throw std::runtime_error("LC_NUMERIC \"C\" is not available");
    } catch (const std::exception &error) {
        logLine(QStringLiteral("⚠️ Video initialization skipped: ") +
                QString::fromUtf8(error.what()));
        logLine(QStringLiteral("Stack trace: "));
    }
    // 5: the OpenHarmony preparation does nothing here, but logs its steps. Actions are named
    // before they are awaited: GCC 12 mishandles lambdas built inside a co_await expression.
    std::function<QCoro::Task<bool>()> probe = []() -> QCoro::Task<bool> { co_return true; };
    const std::function<QCoro::Task<>()> noop = nothing;
    const bool preferencesSupported = co_await runStartupStep<bool>(
        probe, false, QStringLiteral("preferences store support probe"), 3s);
    if (preferencesSupported)
        co_await runStartupVoidStep(noop, QStringLiteral("preferences fallback file migration"));
    // Both steps are started before either is awaited, so neither waits for the other.
    auto clipboard = runStartupVoidStep(noop, QStringLiteral("clipboard bridge support check"));
    auto secureMigration =
        runStartupVoidStep(noop, QStringLiteral("OHOS auth secure storage migration"));
    co_await std::move(clipboard);
    co_await std::move(secureMigration);

    // 6, 7: the configuration.
    const AppConfigSources sources = options.configSources;
    std::function<QCoro::Task<AppConfig>()> loadLocal = [sources] {
        return AppConfig::loadLocalOnly(sources);
    };
    std::function<QCoro::Task<AppConfig>()> loadMerged = [sources] {
        return AppConfig::loadConfig(sources);
    };
    const AppConfig local = co_await runStartupStep<AppConfig>(
        loadLocal, AppConfig{}, QStringLiteral("local app config load"), 3s);
    // The local result is passed in as the fallback of the merged load, which is why the local
    // load has to finish first.
    const AppConfig config = co_await runStartupStep<AppConfig>(
        loadMerged, local, QStringLiteral("merged app config load"), 5s);

    // 8: the one hard stop.
    const QString serverUrl = config.apiUrl.value_or(QString()).trimmed();
    if (serverUrl.isEmpty()) {
        const QString message = QString::fromLatin1(serverUrlEmptyMessage);
        CrashReporter::recordError(std::make_exception_ptr(std::logic_error(serverUrlEmptyMessage)),
                                   QStringLiteral("startup: server URL"));
        logLine(QStringLiteral("❌ ") + message);
        auto exit = options.exit ? options.exit : [](int code) { QCoreApplication::exit(code); };
        // Exiting is left to this callback, so the message can be read first: it is handed to
        // tellUser, or runs when the message box is finished.
        auto done = [exit] { exit(1); };
        if (options.tellUser) {
            options.tellUser(message, done);
        } else {
            auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("题谱"), message);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::finished, box, done);
            // Opens without blocking, so the coroutine can return while the box is up. Closing it
            // makes exec in runMain return 1.
            box->open();
        }
        co_return std::shared_ptr<Running>();
    }

    // 9: session and client.
    auto running = std::make_shared<Running>();
    running->config = config;
    // The sign-in record and the stored credentials share this one store.
    std::shared_ptr<SecureStore> store =
        options.secureStore ? options.secureStore : defaultSecureStore();
    auto storage = createSignInRecordStorage(store);
    running->client = std::make_shared<protocol::Client>(serverUrl, options.clientTimeouts);
    if (options.clock)
        running->client->setClock(*options.clock);
    // The session receives a plain pointer to the client, so the client has to live as long as the
    // session; Running holds both.
    running->session =
        std::make_shared<AuthSession>(wireAuthSession(storage, running->client.get()));
    auto credentials = std::make_shared<CredentialsStorage>(store);
    // Attached before the session is initialized in step 11, so it is in place for whatever that
    // does.
    setupAuthPasswordCacheGuard(*running->session->manager, credentials);
    attachConnectivityMonitor(running->client.get());
    logLine(QStringLiteral("🌐 Server: ") + serverUrl);
    logLine(QStringLiteral("🧭 Platform: ") + operatingSystemName());
    logLine(QStringLiteral("🔐 Auth session manager: AuthSessionManager"));

    // 10: the view under the root scope.
    loadTranslations();
    std::shared_ptr<SessionManager> manager = running->session->manager;
    // The providers hand out the very objects built above, so widgets share one client and one
    // session manager with the start-up code.
    std::vector<state::Override> overrides{
        clientProvider.overrideWithValue(running->client),
        appConfigProvider.overrideWithValue(config),
        sessionManagerProvider.overrideWithValue(manager),
        appCommandGroupsOverride(),
        nodeEditorOpenerOverride(),
        solutionFlowEditPageOverride(),
        nodeReferenceEditorOverride(),
        indexManipulateTileOverride(),
        errataPublishHooksOverride(),
        // Every opener of the recharge dialog (sync, uploads, AI drafts) reaches the real one.
        authoring::showRechargeDialogProvider.overrideWithValue(
            authoring::ShowRechargeDialog(payment::showRechargeDialog)),
        authoring::mindmapEditingSeamOverride(),
        mindmap_editor::editMindmapToastPresenterOverride(),
        credentialsStorageProvider.overrideWithValue(credentials),
        // Each sign-in subscribes to the contact events again.
        userStateProvider.overrideWith([] {
            return std::make_shared<UserState>(
                std::vector<const state::ProviderBase *>{&contacts::eventStreamProvider});
        }),
    };
    // The same clock that the client was given, so both follow one time when a caller supplies it.
    if (options.clock)
        overrides.push_back(clockProvider.overrideWithValue(options.clock));
    running->root = state::Container::root(std::move(overrides));
    // For the application, so that its dialogs carry it as well as the window.
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(appIconPath)));
    // The constructor builds the whole App, so the root with its overrides must be ready. The
    // window is shown before the session work starts, so the first frame does not wait for that
    // work to end.
    running->window = std::make_unique<AppWindow>(running->root);
    running->window->show();

    // 11: background work, first the session, then the crash upload.
    auto session = running->session->manager;
    // Neither background task is awaited: the crash upload is launched after this one, but does
    // not wait for the session to be initialized. The lambdas copy shared pointers, which keep the
    // objects alive for the tasks.
    runDetached(
        startup::detail::runAuthInitialization([session] { return initializeSession(session); }));
    auto client = running->client;
    auto agreement = running->root->read(agreementStorageProvider);
    runDetached(startup::detail::runCrashUpload(
        [client, config, agreement] { return uploadCrashReports(client, config, agreement); }));
    co_return running;
}

int runMain(int argc, char **argv) {
    // Checked before the application object exists, because Qt aborts the process when it cannot
    // connect to a display.
    if (const std::optional<QString> message = missingDisplayMessage(argc, argv)) {
        std::fprintf(stderr, "%s\n", qPrintable(*message));
        return 1;
    }
    GuardedApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("spectrum"));
    QApplication::setApplicationName(QStringLiteral("spectrum-client"));
    installTerminateHook();
    registerFeatureErrorRules();
    // Video embeds play through libmpv; tests install fakes instead.
    setDefaultVideoBackendFactory(MpvVideoBackend::factory());
    // Declared after the application and so destroyed before it, since widgets must not outlive
    // the QApplication. It stays null if start-up ends at the blank server URL.
    std::shared_ptr<Running> running;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The
    // closure must therefore be a named local that lives through exec; a temporary would leave the
    // reference to running dangling after the first suspension.
    auto start = [&running]() -> QCoro::Task<> { running = co_await startApplication(); };
    runDetached(start());
    return application.exec();
}

}  // namespace app

#include "app.moc"
