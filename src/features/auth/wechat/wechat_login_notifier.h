#pragma once

// WeChat sign-in from the log-in page. Desktop builds sign in through the service's web login:
// its QR page opens in the browser, the outcome comes on a method stream, and its one-time
// ticket is exchanged for the sign-in record. Builds with the WeChat SDK sign in through the
// WeChat app instead.

#include "lib/async/clock.h"
#include "lib/state/state.h"
#include "protocol/values/timestamp.h"
#include "services/config/app_config.h"
#include "services/core/external_url_provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace protocol {
class Client;
}

namespace auth {

class WechatSdkBridge;
class WechatSignInBridge;
class WechatSignInException;

class WechatLoginController : public std::enable_shared_from_this<WechatLoginController> {
public:
    // What the controller takes from where it runs.
    struct Platform {
        app::ExternalUrlOpener openUrl;
        // None on desktop builds, which have no WeChat SDK; with one the app path is taken.
        std::shared_ptr<WechatSdkBridge> sdk;
        async::Clock *clock = &async::Clock::system();
    };

    static const QString tag;

    WechatLoginController(std::shared_ptr<protocol::Client> client, app::AppConfig config,
                          Platform platform);

    // One attempt; a press while one runs does nothing. Messages go to `context`'s toast area
    // and nothing is shown, nor navigated, once it is gone.
    QCoro::Task<> signIn(bool agreementAccepted, QWidget *context);
    bool inFlight() const { return inFlight_; }

private:
    // How long to wait for the outcome of a web login that expires at `expiresAt`: until then,
    // or one second when that has passed.
    static std::chrono::milliseconds _resolveWebLoginTimeout(const protocol::Timestamp &expiresAt,
                                                             const async::Clock &clock);
    static bool _isTerminalWebLoginStatus(const QString &status);
    // None without a WeChat app id.
    static std::shared_ptr<WechatSignInBridge>
    _buildWechatSignInBridge(std::shared_ptr<protocol::Client> client, const app::AppConfig &config,
                             std::shared_ptr<WechatSdkBridge> sdk, async::Clock &clock);
    static void _handleWechatSignInException(QWidget *context,
                                             const WechatSignInException &exception,
                                             const std::optional<QString> &caughtStackTrace);

    QCoro::Task<> _signInByWebQr(QPointer<QWidget> context);
    QCoro::Task<> _signInByMobile(QPointer<QWidget> context);

    std::shared_ptr<protocol::Client> client_;
    app::AppConfig config_;
    Platform platform_;
    bool inFlight_ = false;
};

// A new controller, and so no attempt in flight, whenever the client or the configuration
// changes or no page holds it.
extern const state::Provider<std::shared_ptr<WechatLoginController>> wechatLoginControllerProvider;

// The WeChat SDK of the build; none on desktop builds.
extern const state::Provider<std::shared_ptr<WechatSdkBridge>> wechatSdkBridgeProvider;

}  // namespace auth
