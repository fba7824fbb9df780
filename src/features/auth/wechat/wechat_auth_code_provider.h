#pragma once

// The WeChat app authorisation of mobile builds: an authorisation code from the WeChat app,
// asked for through the WeChat SDK. Desktop builds have no SDK and never ask.

#include "lib/async/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace auth {

class WechatAuthCodeProvider {
public:
    virtual ~WechatAuthCodeProvider() = default;
    // The code, trimmed; fails with WechatSignInException.
    virtual QCoro::Task<QString> requestAuthCode() = 0;
};

// A response the SDK delivers to its subscribers.
struct WechatSdkResponse {
    // Only authorisation responses concern sign-in.
    bool isAuthorization = false;
    int errCode = 0;
    std::optional<QString> errStr;
    std::optional<QString> code;
    std::optional<QString> state;
};

// What sign-in needs of the WeChat SDK.
class WechatSdkBridge {
public:
    using ResponseHandler = std::function<void(const WechatSdkResponse &response)>;

    virtual ~WechatSdkBridge() = default;
    // Whether the SDK accepted the app.
    virtual QCoro::Task<bool> registerApp(QString appId, std::optional<QString> universalLink) = 0;
    virtual QCoro::Task<bool> isInstalled() = 0;
    // Each response goes to every handler until it unsubscribes; a handler may unsubscribe
    // itself while it is called.
    virtual int subscribe(ResponseHandler handler) = 0;
    virtual void unsubscribe(int subscription) = 0;
    // Whether the SDK sent the request.
    virtual QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) = 0;
};

struct WechatAuthOptions {
    // Sent with each request and expected back, so that answers to other requests are ignored.
    static const QString stateLabel;

    QString appId;
    std::optional<QString> universalLink;
    QString scope = QStringLiteral("snsapi_userinfo");
    QString state = stateLabel;
    std::chrono::milliseconds timeLimit{20'000};
};

class WechatSdkAuthCodeProvider : public WechatAuthCodeProvider {
public:
    WechatSdkAuthCodeProvider(WechatAuthOptions options, std::shared_ptr<WechatSdkBridge> sdk,
                              async::Clock &clock = async::Clock::system());

    // Registers the app on the first request only.
    QCoro::Task<QString> requestAuthCode() override;
    bool registered() const { return registered_; }

private:
    QCoro::Task<> ensureRegistered();

    WechatAuthOptions options_;
    std::shared_ptr<WechatSdkBridge> sdk_;
    async::Clock &clock_;
    bool registered_ = false;
};

}  // namespace auth
