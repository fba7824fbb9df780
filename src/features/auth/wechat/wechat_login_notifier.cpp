/*
 * Runs one WeChat sign-in attempt from the log-in page and turns its failure into something the
 * page can show. signIn checks the consent, lets one attempt run at a time and picks the path: the
 * WeChat app when the platform has an SDK, the browser otherwise. Both paths throw their failures
 * back to signIn, which clears the in-flight flag before it reports them. The page may close
 * during any wait, so it is held by a QPointer and tested before it is used again. The providers
 * at the end assemble the controller from the client, the configuration and the platform services.
 */
#include "features/auth/wechat/wechat_login_notifier.h"

#include "features/auth/pages/auth_page_parts.h"
#include "features/auth/pages/login_page_controller.h"
#include "features/auth/wechat/wechat_auth_code_provider.h"
#include "features/auth/wechat/wechat_sign_in_bridge.h"
#include "features/auth/wechat/wechat_sign_in_exception.h"
#include "lib/async/first_accepted.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/wechat_core/wechat_core.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/session/auth_session_manager.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QUrl>
#include <QWidget>

namespace auth {

namespace {

using namespace std::chrono_literals;

void toast(QWidget *context, const QString &title) {
    app::showThemedToast(context, title);
}

// Only a web page may be handed to the browser: the address comes from the server.
bool isWebPage(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Makes absent and blank text alike, so callers need only one isEmpty() test.
QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

}  // namespace

const QString WechatLoginController::tag = QStringLiteral("WechatLoginController.signIn");

WechatLoginController::WechatLoginController(std::shared_ptr<protocol::Client> client,
                                             app::AppConfig config, Platform platform)
    : client_(std::move(client))
    , config_(std::move(config))
    , platform_(std::move(platform)) {}

QCoro::Task<> WechatLoginController::signIn(bool agreementAccepted, QWidget *context) {
    // The attempt keeps its controller even if the provider lets it go meanwhile.
    const std::shared_ptr<WechatLoginController> keep = shared_from_this();
    if (inFlight_)
        co_return;
    if (!agreementAccepted) {
        app::showThemedToast(context, LoginPageController::consentTitle,
                             LoginPageController::consentDescription);
        co_return;
    }
    // Set after the consent check, so a refused consent leaves the controller ready for the next
    // press, and before the first wait, so a second press during the attempt is turned away.
    inFlight_ = true;
    const QPointer<QWidget> page = context;
    std::exception_ptr failure;
    try {
        if (platform_.sdk)
            co_await _signInByMobile(page);
        else
            co_await _signInByWebQr(page);
    } catch (...) {
        // The failure is kept rather than handled here, so that the flag is cleared in one place
        // for success and failure alike. If the page has gone by then, the failure is dropped.
        failure = std::current_exception();
    }
    inFlight_ = false;
    if (!failure || !isPageMounted(page))
        co_return;
    // Rethrown only to sort it by type. Both kinds of timeout show the same text, WeChat failures
    // get a message for their code, and everything else goes to the general error report.
    try {
        std::rethrow_exception(failure);
    } catch (const async::TimeLimitExceeded &) {
        toast(page, QStringLiteral("微信登录超时，请重试"));
    } catch (const protocol::TimeoutException &) {
        toast(page, QStringLiteral("微信登录超时，请重试"));
    } catch (const WechatSignInException &exception) {
        _handleWechatSignInException(page, exception, app::stackTraceOf(failure));
    } catch (...) {
        reportToPage(page, failure, WechatLoginController::tag);
    }
}

QCoro::Task<> WechatLoginController::_signInByWebQr(QPointer<QWidget> context) {
    const std::shared_ptr<protocol::Client> client = client_;
    // These references point into the controller's own platform_. They stay valid across the waits
    // because signIn holds the controller for the whole attempt.
    const app::ExternalUrlOpener &openUrl = platform_.openUrl;
    async::Clock &clock = *platform_.clock;

    const std::shared_ptr<protocol::WechatWebLoginSessionInit> session =
        co_await client->wechatIdp.createWechatWebLoginSession();
    if (!isPageMounted(context))
        co_return;
    const QUrl page(session->qrConnectUrl, QUrl::StrictMode);
    // The order matters: the opener is called only for an accepted address and only if there is
    // one. A rejected address, a missing opener and a failed opening all end in the same toast.
    const bool opened = isWebPage(page) && openUrl && openUrl(page);
    if (!isPageMounted(context))
        co_return;
    if (!opened) {
        toast(context, QStringLiteral("无法打开微信登录页面，请手动重试"));
        co_return;
    }
    toast(context, QStringLiteral("已打开微信登录页面，请完成扫码确认"));

    // Worked out after the browser has opened, so the time already spent is off the limit.
    const std::chrono::milliseconds limit = _resolveWebLoginTimeout(session->expiresAt, clock);
    // Null events and interim statuses are passed over, so the event accepted below can be
    // dereferenced and has one of the three final statuses.
    const auto terminal = [](const std::shared_ptr<protocol::WechatWebLoginEvent> &event) {
        return event && _isTerminalWebLoginStatus(event->status);
    };
    const std::shared_ptr<protocol::WechatWebLoginEvent> event = co_await async::firstAccepted(
        client->wechatIdp.subscribeWechatWebLogin(session->sessionSecret), terminal, limit, clock);
    // If the page has closed by now, even a successful login is abandoned: its ticket is not
    // exchanged and no session is stored.
    if (!isPageMounted(context))
        co_return;

    if (event->status == QLatin1String("success")) {
        const QString ticket = trimmedOrEmpty(event->ticketId);
        if (ticket.isEmpty()) {
            toast(context, QStringLiteral("微信登录失败：缺少登录票据，请重试"));
            co_return;
        }
        // From here the attempt runs to its end without looking at the page: the record is stored
        // even if the page closes meanwhile, and only the navigation is skipped.
        const std::shared_ptr<protocol::SignInRecord> record =
            co_await client->wechatIdp.consumeWechatWebLoginTicket(session->sessionSecret, ticket);
        co_await app::AuthSessionManager::of(*client)->storeSignInRecord(record);
        if (isPageMounted(context))
            goTo(context, QStringLiteral("/"));
        co_return;
    }
    // The server's message comes before the fixed texts, even for an expired login. A message of
    // spaces alone counts as none.
    if (const QString message = trimmedOrEmpty(event->message); !message.isEmpty())
        toast(context, *event->message);
    else if (event->status == QLatin1String("expired"))
        toast(context, QStringLiteral("登录会话已过期，请重试"));
    else
        toast(context, QStringLiteral("微信登录失败，请重试"));
}

QCoro::Task<> WechatLoginController::_signInByMobile(QPointer<QWidget> context) {
    // Built anew for each attempt, together with its code provider. The provider's registered_
    // flag therefore starts as false, and each attempt that reaches the SDK registers the app
    // again.
    const std::shared_ptr<WechatSignInBridge> bridge =
        _buildWechatSignInBridge(client_, config_, platform_.sdk, *platform_.clock);
    if (!bridge) {
        if (isPageMounted(context))
            toast(context, QStringLiteral("缺少微信登录配置，请检查 WECHAT_APP_ID 或 config.json"));
        co_return;
    }
    // The bridge has stored the session by the time it returns, so its record is not needed here.
    co_await bridge->signIn();
    if (isPageMounted(context))
        goTo(context, QStringLiteral("/"));
}

std::chrono::milliseconds
WechatLoginController::_resolveWebLoginTimeout(const protocol::Timestamp &expiresAt,
                                               const async::Clock &clock) {
    // Both times are taken in microseconds since the epoch, so the clock must count from the same
    // epoch as the server's timestamp.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch())
            .count();
    const std::int64_t left = expiresAt.microsecondsSinceEpoch() - now;
    if (left <= 0)
        return 1s;
    // Rounded up, so that a wait never ends before the expiry.
    return std::chrono::milliseconds((left + 999) / 1000);
}

bool WechatLoginController::_isTerminalWebLoginStatus(const QString &status) {
    // The match is exact and case-sensitive. Any other status keeps _signInByWebQr waiting until
    // its limit.
    return status == QLatin1String("success") || status == QLatin1String("expired") ||
           status == QLatin1String("failed");
}

std::shared_ptr<WechatSignInBridge> WechatLoginController::_buildWechatSignInBridge(
    std::shared_ptr<protocol::Client> client, const app::AppConfig &config,
    std::shared_ptr<WechatSdkBridge> sdk, async::Clock &clock) {
    const QString appId = config.wechatAppId.value_or(QString()).trimmed();
    // The null result makes _signInByMobile show the missing-configuration toast instead of
    // starting the SDK.
    if (appId.isEmpty())
        return nullptr;
    WechatAuthOptions options;
    options.appId = appId;
    // A blank link leaves universalLink unset, so the SDK bridge gets no link rather than an empty
    // one.
    if (const QString link = config.wechatUniversalLink.value_or(QString()).trimmed();
        !link.isEmpty())
        options.universalLink = link;
    auto codes =
        std::make_shared<WechatSdkAuthCodeProvider>(std::move(options), std::move(sdk), clock);
    const std::shared_ptr<app::AuthSessionManager> session = app::AuthSessionManager::of(*client);
    // The callbacks own the client and the session manager through shared pointers, so both last
    // as long as the bridge.
    return std::make_shared<WechatSignInBridge>(
        std::move(codes),
        [client](QString code) { return client->wechatIdp.loginByCode(std::move(code)); },
        [session](std::shared_ptr<const protocol::SignInRecord> record) {
            return session->storeSignInRecord(std::move(record));
        });
}

void WechatLoginController::_handleWechatSignInException(
    QWidget *context, const WechatSignInException &exception,
    const std::optional<QString> &caughtStackTrace) {
    // There is no default case: a new error code needs its own case here, or its failure shows
    // nothing.
    switch (exception.code()) {
    case WechatSignInErrorCode::userCancelled:
        toast(context, QStringLiteral("已取消微信授权"));
        return;
    case WechatSignInErrorCode::notInstalled:
        toast(context, QStringLiteral("未安装微信或微信不可用"));
        return;
    case WechatSignInErrorCode::authDenied:
        toast(context, QStringLiteral("微信授权被拒绝"));
        return;
    case WechatSignInErrorCode::noAuthCode:
        toast(context, QStringLiteral("微信未返回有效授权码，请重试"));
        return;
    case WechatSignInErrorCode::authTimeout:
        toast(context, QStringLiteral("微信授权超时，请重试"));
        return;
    case WechatSignInErrorCode::backendFailed:
    case WechatSignInErrorCode::sessionUpdateFailed:
        // The wrapped cause says more than the wrapper. When the server call fails inside the
        // bridge, that original error is reported, with the stack trace saved at wrapping time if
        // there is one, else the one signIn took.
        if (exception.cause()) {
            reportToPage(context, exception.cause(), WechatLoginController::tag,
                         exception.stackTrace() ? exception.stackTrace() : caughtStackTrace);
            return;
        }
        toast(context, exception.message());
        return;
    case WechatSignInErrorCode::unknown:
        toast(context, exception.message());
        return;
    }
}

const state::Provider<std::shared_ptr<WechatSdkBridge>>
    wechatSdkBridgeProvider("wechatSdkBridgeProvider",
                            [](state::Ref &) { return std::shared_ptr<WechatSdkBridge>(); });

const state::Provider<std::shared_ptr<WechatLoginController>> wechatLoginControllerProvider(
    "wechatLoginControllerProvider",
    [](state::Ref &ref) {
        WechatLoginController::Platform platform;
        // These three are read once, while the client and configuration below are watched: only a
        // change of the watched ones replaces the controller.
        platform.openUrl = ref.read(app::externalUrlOpenerProvider);
        platform.sdk = ref.read(wechatSdkBridgeProvider);
        platform.clock = ref.read(app::clockProvider);
        return std::make_shared<WechatLoginController>(
            ref.watch(app::clientProvider), ref.watch(app::appConfigProvider), std::move(platform));
    },
    state::Lifetime::autoDispose);

}  // namespace auth
