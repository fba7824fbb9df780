/*
 * Turns the callback-driven WeChat SDK into one awaited call that yields an authorisation code or
 * throws. requestAuthCode registers the app if needed, checks for the WeChat client, subscribes,
 * arms a time limit, sends the request and waits on a shared Request. The SDK's response, the
 * alarm and a failed send compete to complete that Request, and the first of them decides the
 * outcome.
 */
#include "features/auth/wechat/wechat_auth_code_provider.h"

#include "features/auth/wechat/wechat_sign_in_exception.h"
#include "lib/async/completion.h"

namespace auth {

namespace {

[[noreturn]] void fail(WechatSignInErrorCode code, const QString &message) {
    throw WechatSignInException(code, message);
}

// The first outcome of one request; later ones are dropped.
struct Request {
    // Once done is complete, exactly one of code and error is set, and requestAuthCode relies on
    // that when it reads them. Both are stored before complete(), so a resumed waiter finds them.
    std::optional<QString> code;
    std::exception_ptr error;
    async::Completion done;

    void succeed(QString value) {
        if (done.isComplete())
            return;
        code = std::move(value);
        done.complete();
    }
    void failWith(WechatSignInErrorCode errorCode, const QString &message) {
        if (done.isComplete())
            return;
        error = std::make_exception_ptr(WechatSignInException(errorCode, message));
        done.complete();
    }
};

void answer(Request &request, const WechatSdkResponse &response) {
    switch (response.errCode) {
    case 0: {
        // A zero errCode alone is not enough: " abc " succeeds as "abc", while a missing or blank
        // code fails as noAuthCode.
        const QString code = response.code.value_or(QString()).trimmed();
        if (code.isEmpty())
            request.failWith(WechatSignInErrorCode::noAuthCode,
                             QStringLiteral("微信授权成功但未返回 code"));
        else
            request.succeed(code);
        return;
    }
    case -2:
        request.failWith(WechatSignInErrorCode::userCancelled,
                         QStringLiteral("用户取消了微信授权"));
        return;
    case -4:
        request.failWith(WechatSignInErrorCode::authDenied, QStringLiteral("微信授权被拒绝"));
        return;
    case -6:
        request.failWith(WechatSignInErrorCode::notInstalled, QStringLiteral("微信客户端不可用"));
        return;
    default:
        request.failWith(WechatSignInErrorCode::unknown, QStringLiteral("微信授权失败: errCode=") +
                                                             QString::number(response.errCode) +
                                                             QStringLiteral(" errStr=") +
                                                             response.errStr.value_or(QString()));
    }
}

}  // namespace

const QString WechatAuthOptions::stateLabel = QStringLiteral("spectrum-wechat-app-auth");

// The clock is held by reference and must outlive the provider.
WechatSdkAuthCodeProvider::WechatSdkAuthCodeProvider(WechatAuthOptions options,
                                                     std::shared_ptr<WechatSdkBridge> sdk,
                                                     async::Clock &clock)
    : options_(std::move(options))
    , sdk_(std::move(sdk))
    , clock_(clock) {}

QCoro::Task<> WechatSdkAuthCodeProvider::ensureRegistered() {
    if (registered_)
        co_return;
    const QString appId = options_.appId.trimmed();
    if (appId.isEmpty())
        fail(WechatSignInErrorCode::unknown,
             QStringLiteral(
                 "微信 AppID 为空，无法注册微信 SDK，请检查 AppID 与 Universal Link 配置"));
    if (!co_await sdk_->registerApp(appId, options_.universalLink))
        fail(WechatSignInErrorCode::unknown,
             QStringLiteral("微信 SDK 拒绝注册应用，请检查 AppID 与 Universal Link 配置"));
    // Set only after the SDK has accepted the app, so a failed registration is tried again by the
    // next request.
    registered_ = true;
}

QCoro::Task<QString> WechatSdkAuthCodeProvider::requestAuthCode() {
    // The SDK stays with this request even if the provider goes first.
    const std::shared_ptr<WechatSdkBridge> sdk = sdk_;
    co_await ensureRegistered();
    if (!co_await sdk->isInstalled())
        fail(WechatSignInErrorCode::notInstalled, QStringLiteral("未检测到微信客户端"));

    const auto request = std::make_shared<Request>();
    const QString state = options_.state;
    // Subscribed before sending, so that a response arriving while sendAuth is still awaited is
    // not lost. The handler holds the request weakly, so a response after the request has ended
    // finds nothing to answer. A response whose state is absent or different is ignored and the
    // wait goes on.
    const int subscription = sdk->subscribe(
        [weak = std::weak_ptr<Request>(request), state](const WechatSdkResponse &response) {
            const auto current = weak.lock();
            if (current && response.isAuthorization && response.state == state)
                answer(*current, response);
        });
    // Armed before sendAuth, so the time spent sending counts towards the limit.
    const std::unique_ptr<async::Alarm> alarm =
        clock_.schedule(options_.timeLimit, [weak = std::weak_ptr<Request>(request)] {
            if (const auto current = weak.lock())
                current->failWith(WechatSignInErrorCode::authTimeout,
                                  QStringLiteral("微信授权超时，请重试"));
        });
    try {
        // A refused send is recorded rather than thrown, so that it too passes the unsubscribe
        // below.
        if (!co_await sdk->sendAuth(options_.scope, state, false))
            request->failWith(WechatSignInErrorCode::unknown,
                              QStringLiteral("无法发起微信授权，请确认配置是否正确"));
    } catch (...) {
        // An exception from the send counts only if no response or timeout has settled the request
        // first.
        if (!request->done.isComplete()) {
            request->error = std::current_exception();
            request->done.complete();
        }
    }
    co_await request->done.wait();
    sdk->unsubscribe(subscription);
    if (request->error)
        std::rethrow_exception(request->error);
    co_return *request->code;
}

}  // namespace auth
