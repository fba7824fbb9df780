#include "protocol/client/client_base.h"

#include "lib/async/clock.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/client/http_request.h"
#include "protocol/client/method_stream_manager.h"
#include "protocol/serializer/protocol.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace protocol {
namespace {

// The refresh of a credential is itself a call; its own refusal must not wait for itself.
constexpr QStringView tokenRefreshEndpoint = u"jwtRefresh";

// A reply other than 200: the server's own exception record when the body is one, else the
// failure of its status.
[[noreturn]] void throwFailure(const Protocol &serializer, int status, const QByteArray &bytes) {
    const QString body = QString::fromUtf8(bytes);
    if (!bytes.isEmpty()) {
        std::optional<Value> decoded;
        try {
            const Json data =
                parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            if (data.is_object())
                decoded = serializer.deserializeByClassName(data);
        } catch (const std::exception &) {
            // Not an envelope we can read: the status decides.
        }
        if (decoded)
            if (const AnyRecord *record = decoded->get<AnyRecord>();
                record && record->isException())
                record->raise();
    }
    switch (status) {
    case 400:
        throw ClientBadRequestException(body.isEmpty() ? QStringLiteral("Bad request")
                                                       : QStringLiteral("Bad request: ") + body);
    case 401:
        throw ClientUnauthorizedException(QStringLiteral("Unauthorized"));
    case 403:
        throw ClientForbiddenException(QStringLiteral("Forbidden"));
    case 404:
        throw ClientNotFoundException(QStringLiteral("Not found"));
    case 500:
        throw ClientInternalServerErrorException(QStringLiteral("Internal server error"));
    default:
        throw ClientRequestException(QStringLiteral("Unknown error, data: ") + body, status);
    }
}

bool isSocketFailure(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

}  // namespace

ClientBase::ClientBase(const QString &serverUrl, ClientTimeouts timeouts)
    : serverUrl_(serverUrl.endsWith(u'/') ? serverUrl : serverUrl + u'/')
    , serializer_(&Protocol::instance())
    , timeouts_(timeouts)
    , clock_(&async::Clock::system())
    , network_(std::make_unique<QNetworkAccessManager>()) {}

ClientBase::~ClientBase() = default;

QCoro::AsyncGenerator<Value> ClientBase::callStreamMethod(QString endpoint, QString method,
                                                          Json arguments, Auth auth) {
    if (!streams_)
        streams_ = std::make_unique<MethodStreamManager>(this, timeouts_);
    return streams_->openStream(std::move(endpoint), std::move(method), std::move(arguments), auth);
}

void ClientBase::setAuthKeyProvider(std::shared_ptr<AuthKeyProvider> provider) {
    authKeyProvider_ = std::move(provider);
}

QCoro::Task<QByteArray> ClientBase::callMethodRaw(QString endpoint, QString method, Json arguments,
                                                  Auth auth) {
    // The provider of this call, even if another is installed meanwhile.
    const std::shared_ptr<AuthKeyProvider> provider = authKeyProvider_;
    std::exception_ptr refused;
    try {
        co_return co_await attempt(endpoint, method, arguments, auth);
    } catch (const ClientUnauthorizedException &) {
        refused = std::current_exception();
    }
    if (!provider || !provider->canRefresh() || endpoint == tokenRefreshEndpoint)
        std::rethrow_exception(refused);
    if (co_await provider->refreshAuthKey(false) != RefreshAuthKeyResult::success)
        std::rethrow_exception(refused);
    co_return co_await attempt(endpoint, method, std::move(arguments), auth);
}

QCoro::Task<QByteArray> ClientBase::attempt(QString endpoint, QString method, Json arguments,
                                            Auth auth) {
    std::optional<QString> authorization;
    if (auth == Auth::required && authKeyProvider_)
        authorization = co_await authKeyProvider_->authHeaderValue();

    arguments["method"] = method.toStdString();
    const QByteArray body = QByteArray::fromStdString(dumpJson(arguments));

    QNetworkRequest request = httpRequest(QUrl(serverUrl_ + endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    if (authorization)
        request.setRawHeader(QByteArrayLiteral("authorization"), authorization->toUtf8());
    // Our own timers tell a slow connection from a slow reply; Qt's would look like an abort.
    request.setTransferTimeout(0);

    // Deleted later: the coroutine may resume inside the reply's own finished signal.
    const auto deleteLater = [](QNetworkReply *finished) { finished->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(network_->post(request, body),
                                                                deleteLater);
    bool connectionTimedOut = false;
    bool replyTimedOut = false;
    std::unique_ptr<async::Alarm> connectionAlarm;
    std::unique_ptr<async::Alarm> replyAlarm;
    // A client torn down mid-call deletes the reply with its network manager, and this call
    // then never resumes: its limits, still on the clock, must find nothing to touch.
    const QPointer<QNetworkReply> replyAlive(reply.get());
    // The limit runs again from each sign of life: a body that stops part-way must end too.
    const auto restartReplyLimit = [&] {
        replyAlarm = clock_->schedule(timeouts_.replyStart, [&, replyAlive] {
            if (!replyAlive)
                return;
            replyTimedOut = true;
            reply->abort();
        });
    };
    // The reply outlives this call (deleted later); what it signals then reaches nothing here.
    QObject callLifetime;
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &callLifetime, [&] {
        connectionAlarm.reset();
        restartReplyLimit();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &callLifetime,
                     restartReplyLimit);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &callLifetime, restartReplyLimit);
    connectionAlarm = clock_->schedule(timeouts_.connection, [&, replyAlive] {
        if (!replyAlive)
            return;
        connectionTimedOut = true;
        reply->abort();
    });

    co_await reply.get();

    if (connectionTimedOut)
        throw ClientRequestException(QStringLiteral("Connection timed out"), -1);
    if (replyTimedOut)
        throw TimeoutException(QStringLiteral("No reply from the server within %1 ms")
                                   .arg(timeouts_.replyStart.count()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isSocketFailure(reply->error()))
        throw ClientRequestException(reply->errorString(), -1);
    const QByteArray replyBody = reply->readAll();
    if (!QByteArrayView(replyBody).isValidUtf8())
        throw FormatError("The reply is not valid UTF-8");
    if (status.toInt() == 200)
        co_return replyBody;
    throwFailure(*serializer_, status.toInt(), replyBody);
}

}  // namespace protocol
