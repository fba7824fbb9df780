#pragma once

// Crash reports: every uncaught error becomes one JSON file under "crash_reports" in the
// application support directory; a later start sends up to 25 of them and deletes what the
// server took.

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace protocol {
class Client;
}

namespace app {

class AgreementStorage;
struct AppConfig;

class CrashReporter {
public:
    CrashReporter() = delete;

    static constexpr int errorMessageLimit = 2000;
    static constexpr int stackTraceLimit = 8000;
    static constexpr int uploadBatchLimit = 25;

    // Writes one report. Never throws; a failed write is logged.
    static void recordError(const std::exception_ptr &error,
                            const std::optional<QString> &stackTrace = {});
    static void recordError(const QString &errorText,
                            const std::optional<QString> &stackTrace = {});

    // Sends the stored reports when the configured agreement version has been accepted.
    // Reports stay on disk unless the server took them.
    static QCoro::Task<> uploadPendingLogs(protocol::Client &client, const AppConfig &config,
                                           AgreementStorage &agreementStorage);

    // The report directory, created when missing; empty when it cannot be made.
    static QString crashDirectory();

    // `text` cut to `limit` UTF-16 units plus "... [truncated]"; a cut never splits a
    // surrogate pair.
    static QString truncate(const QString &text, int limit);

    // Where file names get their time and digits; tests make collisions happen on purpose.
    struct NameSource {
        std::function<std::int64_t()> nowMs;
        std::function<int()> digits;  // 0..9998
    };
    // Empty functions restore the clock and the random generator. Returns the previous source.
    static NameSource setNameSource(NameSource source);
};

}  // namespace app
