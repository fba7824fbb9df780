#pragma once

// The native WeChat sign-in of mobile builds: a code from the WeChat app, the server's sign-in
// for it, then the local session.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace protocol {
struct SignInRecord;
}

namespace auth {

class WechatAuthCodeProvider;

class WechatSignInBridge {
public:
    using BackendLogin =
        std::function<QCoro::Task<std::shared_ptr<protocol::SignInRecord>>(QString code)>;
    using SessionUpdate =
        std::function<QCoro::Task<>(std::shared_ptr<const protocol::SignInRecord> record)>;

    WechatSignInBridge(std::shared_ptr<WechatAuthCodeProvider> codes, BackendLogin backendLogin,
                       SessionUpdate sessionUpdate);

    // Fails with WechatSignInException; the failures of the two steps after the code keep
    // their cause.
    QCoro::Task<std::shared_ptr<protocol::SignInRecord>> signIn();

private:
    std::shared_ptr<WechatAuthCodeProvider> codes_;
    BackendLogin backendLogin_;
    SessionUpdate sessionUpdate_;
};

}  // namespace auth
