/*
 * Builds an AppConfig from a shipped JSON file and, for loadConfig, from a second copy fetched
 * from the server that the shipped file names. The shipped file comes first because its "apiUrl"
 * decides where the second request goes; if it is unusable the load ends with AppConfigError. The
 * fetch answers with nothing when it fails, and the shipped entries then stand alone. The two
 * sources are joined as JSON, before any typed field is filled, so one conversion serves both
 * loaders.
 */
#include "services/config/app_config.h"

#include "protocol/client/http_request.h"
#include "protocol/values/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <initializer_list>
#include <memory>

#ifndef SPECTRUM_BUILD_WECHAT_APP_ID
#define SPECTRUM_BUILD_WECHAT_APP_ID ""
#endif
#ifndef SPECTRUM_BUILD_WECHAT_UNIVERSAL_LINK
#define SPECTRUM_BUILD_WECHAT_UNIVERSAL_LINK ""
#endif

namespace app {
namespace {

using protocol::Json;

const QString assetName = QStringLiteral("assets/config.json");
const QString remotePath = QStringLiteral("/app/assets/assets/config.json");

// A configuration is a few hundred bytes; a file far larger is not one.
constexpr qint64 maxConfigBytes = 1024 * 1024;

// Missing, unreadable, oversized and malformed files surface as AppConfigError, so callers have
// one type to catch. What is returned is a JSON object, which the lookups by key rely on.
Json loadJsonConfig(const QString &assetPath) {
    const QString path = assetPath.isEmpty() ? AppConfig::findShippedFile() : assetPath;
    if (path.isEmpty())
        throw AppConfigError("Unable to load asset: \"assets/config.json\"");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppConfigError("Unable to load asset: \"" + path.toStdString() +
                             "\": " + file.errorString().toStdString());
    // Read on the GUI thread at start-up, where no time limit can stop a huge file.
    if (file.size() > maxConfigBytes)
        throw AppConfigError("assets/config.json is " + std::to_string(file.size()) +
                             " bytes, over the limit of " + std::to_string(maxConfigBytes));
    // The read is bounded as well: a file that grows after the size check still cannot bring in
    // more than the limit.
    const QByteArray bytes = file.read(maxConfigBytes);
    Json json;
    try {
        json = protocol::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception &error) {
        throw AppConfigError("assets/config.json is not valid JSON: " + std::string(error.what()));
    }
    // An array or a bare number is valid JSON too, but has no keys to look up.
    if (!json.is_object())
        throw AppConfigError("assets/config.json is not a JSON object");
    return json;
}

// Null or missing: absent. A string: as it is. Anything else fails the load.
std::optional<QString> textEntry(const Json &entries, const char *key) {
    const auto found = entries.find(key);
    if (found == entries.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw AppConfigError(std::string("\"") + key + "\" in the configuration is a " +
                             protocol::jsonKindName(*found) + ", not a String");
    return QString::fromStdString(found->get<std::string>());
}

// Any value; a string is its own text, anything else its JSON text.
std::optional<QString> anyEntry(const Json &entries, const char *key) {
    const auto found = entries.find(key);
    if (found == entries.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    // A number such as 42 written without quotes thus gives the text "42" instead of failing the
    // load.
    return QString::fromStdString(protocol::dumpJson(*found));
}

// The first candidate whose text, trimmed, is not empty; trimmed.
std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> candidates) {
    // Order is priority: for the candidates none, "  " and " abc " the result is "abc".
    for (const auto &candidate : candidates)
        if (candidate && !candidate->trimmed().isEmpty())
            return candidate->trimmed();
    return std::nullopt;
}

AppConfig fromEntries(const Json &entries) {
    AppConfig config;
    config.apiUrl = textEntry(entries, "apiUrl");
    config.alipayUniversalLink = textEntry(entries, "alipayUniversalLink");
    // The value set at build time is listed first, so it wins over the file's entry unless it is
    // blank. The file's entry may be of any JSON type here, unlike the entries read with
    // textEntry.
    config.wechatAppId = firstNonEmpty(
        {QString::fromUtf8(SPECTRUM_BUILD_WECHAT_APP_ID), anyEntry(entries, "wechatAppId")});
    config.wechatUniversalLink =
        firstNonEmpty({QString::fromUtf8(SPECTRUM_BUILD_WECHAT_UNIVERSAL_LINK),
                       anyEntry(entries, "wechatUniversalLink")});
    config.agreementVersion = textEntry(entries, "agreementVersion");
    config.agreementText = textEntry(entries, "agreementText");
    return config;
}

// Deleter for unique_ptr that leaves the destruction to Qt's event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The server's copy, or nothing on any failure; never throws, logs nothing.
QCoro::Task<std::optional<Json>> loadRemoteJsonConfig(std::optional<QString> apiUrl,
                                                      AppConfigSources sources) {
    if (!apiUrl || apiUrl->isEmpty())
        co_return std::nullopt;
    // Without an absolute URL that has a host there is no origin to ask, so such a value counts as
    // no server.
    const QUrl base(*apiUrl, QUrl::StrictMode);
    if (!base.isValid() || base.isRelative() || base.host().isEmpty())
        co_return std::nullopt;
    // The remote path starts with "/", so it replaces any path of the base: a base ending in
    // "/api/v1" keeps only its scheme, host and port.
    const QUrl target = base.resolved(QUrl(remotePath));

    // Deleted later: this coroutine resumes inside the reply's own signal.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    // The reply is a child of the manager and goes with it, so it needs no deletion of its own.
    QNetworkReply *reply = network->get(protocol::httpRequest(target));
    bool expired = false;
    async::Clock &clock = sources.clock ? *sources.clock : async::Clock::system();
    // Aborting finishes the reply, which resumes the wait below; `expired` then marks the result
    // as unusable. The callback refers to locals of this coroutine, so the alarm is declared after
    // them and destroyed before them.
    auto alarm = clock.schedule(sources.remoteTimeLimit, [&expired, reply] {
        expired = true;
        reply->abort();
    });
    co_await reply;
    // A request that got no HTTP answer has no status; toInt() makes that 0, so it is turned away
    // here too.
    if (expired || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    // The reply has finished, so this is the size of the whole body, checked before it is copied
    // out.
    if (reply->bytesAvailable() > maxConfigBytes)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    try {
        Json json =
            protocol::parseJson(std::string_view(body.constData(), std::size_t(body.size())));
        if (json.is_object())
            co_return json;
    } catch (const std::exception &) {
        // Not JSON: the shipped values stay.
    }
    co_return std::nullopt;
}

}  // namespace

QString AppConfig::findShippedFile() {
    // The folder of the executable goes before the data folders, so a file beside the program
    // hides an installed one.
    QStringList candidates{QDir(QCoreApplication::applicationDirPath()).filePath(assetName)};
    candidates += QStandardPaths::locateAll(QStandardPaths::AppDataLocation, assetName);
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

// There is nothing to wait for here; a load error is kept in the task and comes out where it is
// awaited.
QCoro::Task<AppConfig> AppConfig::loadLocalOnly(AppConfigSources sources) {
    co_return fromEntries(loadJsonConfig(sources.assetPath));
}

QCoro::Task<AppConfig> AppConfig::loadConfig(AppConfigSources sources) {
    Json merged = loadJsonConfig(sources.assetPath);
    // Read before the overlay: an "apiUrl" sent by the server changes the result but not where
    // this fetch goes.
    const std::optional<QString> apiUrl = textEntry(merged, "apiUrl");
    const std::optional<Json> remote = co_await loadRemoteJsonConfig(apiUrl, sources);
    // Shipped keys that the server omits survive: {a: 1, b: 2} overlaid by {b: 3} gives {a: 1, b:
    // 3}. A null from the server replaces the shipped value too, which leaves that field absent.
    if (remote)
        for (const auto &[key, value] : remote->items())
            merged[key] = value;
    co_return fromEntries(merged);
}

}  // namespace app
