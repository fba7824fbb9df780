#pragma once

// The configuration of one run: the shipped "assets/config.json", overlaid key by key by the
// same file on the server's origin.

#include "lib/async/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace app {

// The shipped file is missing, unreadable, not a JSON object, or a listed key has the wrong type.
class AppConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the configuration comes from; tests point it at their own files, server and clock.
struct AppConfigSources {
    // The shipped file; empty: "assets/config.json" next to the executable, else in the
    // installed data folders.
    QString assetPath;
    // How long the server's copy may take.
    std::chrono::milliseconds remoteTimeLimit{2000};
    async::Clock *clock = nullptr;  // null: the system clock
};

struct AppConfig {
    std::optional<QString> apiUrl;
    std::optional<QString> alipayUniversalLink;
    std::optional<QString> wechatAppId;
    std::optional<QString> wechatUniversalLink;
    std::optional<QString> agreementVersion;
    std::optional<QString> agreementText;

    friend bool operator==(const AppConfig &, const AppConfig &) = default;

    // The shipped file alone, without network access.
    static QCoro::Task<AppConfig> loadLocalOnly(AppConfigSources sources = {});
    // The shipped file overlaid by the server's copy; a missing or unusable server copy leaves
    // the shipped values in force.
    static QCoro::Task<AppConfig> loadConfig(AppConfigSources sources = {});

    // The shipped file's path under the default search, or empty when there is none.
    static QString findShippedFile();
};

}  // namespace app
