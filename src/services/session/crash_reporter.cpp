/*
 * Stores errors as small JSON files and later sends them to the server in one batch. recordError()
 * turns the error into text, and writeReport() shortens it and writes it synchronously under a
 * fresh name. uploadPendingLogs() first checks the accepted agreement, then reads files back
 * through readReport(), sends them and deletes those it sent. The files are the one link between
 * the two halves, so the member names written and read must match.
 */
#include "services/session/crash_reporter.h"

#include "protocol/client/client.h"
#include "protocol/features/telemetry/telemetry.h"
#include "protocol/values/json.h"
#include "protocol/values/timestamp.h"
#include "services/config/app_config.h"
#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"
#include "services/core/operating_system.h"
#include "services/session/agreement_storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <stdexcept>

namespace app {
namespace {

using protocol::Json;

// Added after the cut, so a shortened text is 15 units longer than its limit: 2000 becomes 2015.
const QString truncatedMark = QStringLiteral("... [truncated]");
// A name taken this many times in a row means something else is wrong.
constexpr int nameAttempts = 20;

// A function-local static, built on first use, so it is ready even for an error recorded during
// static initialisation.
CrashReporter::NameSource &nameSource() {
    static CrashReporter::NameSource source;
    return source;
}

std::int64_t nowMs() {
    const auto &source = nameSource();
    return source.nowMs ? source.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

int randomDigits() {
    const auto &source = nameSource();
    // The upper bound is exclusive, so the result is 0 to 9998 and fits the four-digit field of
    // the file name.
    return source.digits ? source.digits() : int(QRandomGenerator::global()->bounded(9999));
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// Creates the report file under a name no other report has; never replaces one.
void writeReport(const QString &text, const std::optional<QString> &stackTrace) {
    const QString directory = CrashReporter::crashDirectory();
    if (directory.isEmpty())
        throw std::runtime_error("cannot create the crash report directory");

    // readReport() looks these members up by the same names; a renamed one would silently read
    // back as its fallback.
    Json report = Json::object();
    report["errorMessage"] = utf8(CrashReporter::truncate(text, CrashReporter::errorMessageLimit));
    report["stackTrace"] = utf8(
        CrashReporter::truncate(stackTrace.value_or(QString()), CrashReporter::stackTraceLimit));
    report["occurredAt"] = protocol::Timestamp::now().toIso8601Utf8();
    report["osVersion"] = utf8(operatingSystemVersion());
    report["deviceModel"] = utf8(operatingSystemName());
    report["appVersion"] = "unknown";
    const QByteArray bytes = QByteArray::fromStdString(protocol::dumpJson(report));

    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        // Time 1700000000000 and digits 42 give "crash_1700000000000_0042.json". Both are drawn
        // anew on each attempt.
        const QString name = QStringLiteral("crash_%1_%2.json")
                                 .arg(nowMs())
                                 .arg(randomDigits(), 4, 10, QLatin1Char('0'));
        QFile file(QDir(directory).filePath(name));
        // NewOnly makes the open fail when the file exists, so check and creation are one step and
        // two processes cannot take the same name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;  // another report has this name: draw again
            // Any other cause, such as a missing permission, would not go away with another name,
            // so the loop stops at once.
            throw std::runtime_error("cannot create " + utf8(file.fileName()) + ": " +
                                     utf8(file.errorString()));
        }
        // write() may just fill the buffer, so a full disk can show up first in flush(); both
        // results are checked.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error("cannot write " + utf8(file.fileName()) + ": " +
                                     utf8(file.errorString()));
        return;
    }
    throw std::runtime_error("no free crash report name");
}

void record(const QString &text, const std::optional<QString> &stackTrace) {
    // Written at once rather than queued: a report that is recorded just before the process
    // ends must still reach the disk.
    try {
        writeReport(text, stackTrace);
    } catch (...) {
        // Building the message or logging it can throw too. That is swallowed, because the caller
        // is already handling an error.
        try {
            logLine(QStringLiteral("CrashReporter.recordError failed: ") +
                    errorText(std::current_exception()));
        } catch (...) {
        }
    }
}

// A member that must be text when present: null and missing give `fallback`.
QString textMember(const Json &object, const char *key, const QString &fallback) {
    // A member of the wrong type throws instead of taking the fallback, which makes
    // uploadPendingLogs() discard the whole report.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    if (!found->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is a " +
                                 protocol::jsonKindName(*found) + ", not a String");
    return QString::fromStdString(found->get<std::string>());
}

// Throws on an unreadable file, broken JSON or a member of the wrong type. The caller then drops
// the file, so an added check here also decides which reports are deleted.
std::shared_ptr<protocol::CrashLog> readReport(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read: " + utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    const Json json =
        protocol::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!json.is_object())
        throw std::runtime_error("not a JSON object");

    auto log = std::make_shared<protocol::CrashLog>();
    const QString unknown = QStringLiteral("unknown");
    log->appVersion = textMember(json, "appVersion", unknown);
    log->osVersion = textMember(json, "osVersion", unknown);
    log->deviceModel = textMember(json, "deviceModel", unknown);
    log->errorMessage = textMember(json, "errorMessage", QString());
    log->stackTrace = textMember(json, "stackTrace", QString());
    const auto occurredAt = json.find("occurredAt");
    // A report without a time gets the time of reading, not that of the crash.
    if (occurredAt == json.end() || occurredAt->is_null())
        log->occurredAt = protocol::Timestamp::now();
    else if (occurredAt->is_string())
        log->occurredAt = protocol::Timestamp::parse(occurredAt->get<std::string>());
    else
        throw std::runtime_error(std::string("\"occurredAt\" is a ") +
                                 protocol::jsonKindName(*occurredAt) + ", not a String");
    log->createdAt = protocol::Timestamp::now();
    return log;
}

}  // namespace

QString CrashReporter::truncate(const QString &text, int limit) {
    // A text of exactly `limit` units is returned whole and without the mark.
    if (text.size() <= limit)
        return text;
    // The text is longer than `limit` here, so index `cut` is valid. With limit 5 and a pair at
    // indexes 4 and 5, the cut moves to 4 and the whole pair is left out.
    qsizetype cut = limit;
    // Keep a surrogate pair whole: cut before its first half.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + truncatedMark;
}

QString CrashReporter::crashDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    const QString directory = base + QStringLiteral("/crash_reports");
    // mkpath() also succeeds when the directory already exists, so repeated calls are harmless.
    if (!QDir().mkpath(directory))
        return {};
    return directory;
}

CrashReporter::NameSource CrashReporter::setNameSource(NameSource source) {
    return std::exchange(nameSource(), std::move(source));
}

void CrashReporter::recordError(const std::exception_ptr &error,
                                const std::optional<QString> &stackTrace) {
    QString text;
    // errorText() may itself throw; a report with a generic text is still better than none.
    try {
        text = app::errorText(error);
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    record(text, stackTrace);
}

void CrashReporter::recordError(const QString &errorText,
                                const std::optional<QString> &stackTrace) {
    record(errorText, stackTrace);
}

QCoro::Task<> CrashReporter::uploadPendingLogs(protocol::Client &client, const AppConfig &config,
                                               AgreementStorage &agreementStorage) {
    if (!config.agreementVersion || config.agreementVersion->isEmpty()) {
        logLine(QStringLiteral("CrashReporter: agreementVersion not configured, skipping upload "
                               "for compliance safety."));
        co_return;
    }
    // Without acceptance nothing is read or deleted, so the reports wait for a later call.
    if (!co_await agreementStorage.hasAcceptedVersion(*config.agreementVersion))
        co_return;
    const QString directory = crashDirectory();
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        co_return;

    // Paths are collected before any file is removed. The listing is unsorted, so with 30 reports
    // the 25 taken need not be the oldest; the other 5 wait for a later call.
    QStringList files;
    for (const QFileInfo &entry :
         QDir(directory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (entry.filePath().endsWith(QStringLiteral(".json")))
            files.push_back(entry.filePath());
        if (files.size() == uploadBatchLimit)
            break;
    }

    QList<std::shared_ptr<protocol::CrashLog>> batch;
    QStringList sent;
    for (const QString &path : files) {
        try {
            // Parsed before either list grows: if readReport() throws, batch and sent still match
            // entry for entry.
            batch.push_back(readReport(path));
            sent.push_back(path);
        } catch (...) {
            logLine(QStringLiteral("CrashReporter: failed to parse ") + path +
                    QStringLiteral(": ") + errorText(std::current_exception()));
            // Removed because it would fail again on each upload and take one of the 25 places.
            QFile::remove(path);
        }
    }
    if (batch.isEmpty())
        co_return;

    QString failure;
    try {
        if (!co_await client.telemetry.reportCrashBatch(batch))
            failure = QStringLiteral("the server did not accept the batch");
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        logLine(QStringLiteral("CrashReporter: upload failed, will retry next launch: ") + failure);
        co_return;
    }
    // Deleted after the server's answer, since an earlier removal would lose the reports if
    // sending failed. With 25 files of which 2 were unreadable, these are the other 23.
    for (const QString &path : sent)
        QFile::remove(path);
    logLine(QStringLiteral("CrashReporter: uploaded ") + QString::number(batch.size()) +
            QStringLiteral(" crash log(s)"));
}

}  // namespace app
