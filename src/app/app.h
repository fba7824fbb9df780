#pragma once

// Start-up and wiring of the application: the guarded QApplication, the start-up sequence, the
// root provider scope with its child keyed by the app key, and the root view `App`. Tests run
// all of it in process.

#include "lib/state/state.h"
#include "lib/state_widgets/consumer.h"
#include "protocol/client/client_base.h"
#include "services/config/app_config.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace async {
class Clock;
}
namespace protocol {
class Client;
}
namespace router {
class PageStack;
}
namespace ui {
class ToastArea;
class ToastLayer;
}  // namespace ui

namespace app {

class AuthSessionManager;
class SecureStore;
struct AuthSession;

// Catches what escapes an event handler (painting, input, timers): prints it, records a crash
// report and lets the program go on.
class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Runs a task nobody awaits; what escapes it is recorded as a crash report and counts as
// handled.
void runDetached(QCoro::Task<> task);
// Records an uncaught failure before the process ends (std::set_terminate); once per process.
void installTerminateHook();

// A pass-through on the desktop: the keyboard-recovery binding is inert here.
class WebKeyboardRecoveryScope : public QWidget {
    Q_OBJECT

public:
    explicit WebKeyboardRecoveryScope(QWidget *child, QWidget *parent = nullptr);
};

// The root view: toasts, theme, hosts and the router's page stack.
class App : public QWidget {
    Q_OBJECT

public:
    explicit App(QWidget *parent = nullptr);
    router::PageStack *pageStack() const { return pageStack_; }
    ui::ToastLayer *toastLayer() const { return toastLayer_; }
    ui::ToastArea *toastArea() const { return toastArea_; }

private:
    state::Consumer consumer_;
    router::PageStack *pageStack_ = nullptr;
    ui::ToastLayer *toastLayer_ = nullptr;
    ui::ToastArea *toastArea_ = nullptr;
};

// The window: holds the root scope's child keyed by appKeyProvider, rebuilding `App` under a
// new child scope at every key.
class AppWindow : public QWidget {
    Q_OBJECT

public:
    explicit AppWindow(std::shared_ptr<state::Container> root, QWidget *parent = nullptr);
    App *app() const { return app_; }
    std::shared_ptr<state::Container> scope() const { return scope_; }

signals:
    void appRebuilt(App *app);
    void firstFramePainted();

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();

    std::shared_ptr<state::Container> root_;
    std::shared_ptr<state::Container> scope_;
    state::Subscription keySubscription_;
    QPointer<App> app_;
    bool painted_ = false;
};

struct StartupOptions {
    AppConfigSources configSources;
    // null: the process's default store (the keyring, else the owner-only file).
    std::shared_ptr<SecureStore> secureStore;
    // How the run ends after a hard stop (an unusable server URL).
    std::function<void(int code)> exit;
    // Shows the hard stop's message; the default is a message box.
    std::function<void(const QString &message, std::function<void()> done)> tellUser;
    // Heartbeats and the time limits of the server calls run on it. null: the system clock.
    // Tests give one they move by hand; it must outlive every call the program leaves running.
    async::Clock *clock = nullptr;
    // The server calls' time limits; tests set them apart to tell which one ran out.
    protocol::ClientTimeouts clientTimeouts;
};

// What start-up builds; lives until the process ends.
struct Running {
    AppConfig config;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<AuthSession> session;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<AppWindow> window;
};

inline constexpr const char *appIconPath = ":/assets/icons/app.svg";

inline constexpr const char *serverUrlEmptyMessage =
    "SERVER_URL is empty. Set SERVER_URL env or app_config.apiUrl.";

// Steps 4 to 11 of start-up: gives the running application, or null after a hard stop (told
// to the user, recorded, exit(1) asked for).
QCoro::Task<std::shared_ptr<Running>> startApplication(StartupOptions options = {});

// The whole program: what main() calls.
int runMain(int argc, char **argv);

}  // namespace app
