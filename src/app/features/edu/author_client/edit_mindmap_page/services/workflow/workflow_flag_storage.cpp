/*
 * Stores two values per spectrum as JSON text in the preferences, a list of flagged node ids and a
 * map of remarks, and turns them back into Qt containers. The coroutine getters only wrap the
 * synchronous readers, and the two mutators start from those same readers, so loading rules live
 * in one place. readText separates a missing key, which returns nothing, from a value of the wrong
 * type, which throws. Exceptions from opening, parsing or writing end in the catch blocks and the
 * log.
 */
#include "app/features/edu/author_client/edit_mindmap_page/services/workflow/workflow_flag_storage.h"

#include "app/core/errors/error_text.h"
#include "app/core/logging/app_log.h"

#include <QSettings>

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

namespace edit_mindmap {
namespace {

void logFailure(const char *what, const std::exception_ptr &error) {
    app::logLine(QString::fromUtf8(what) + app::errorText(error));
}

// The stored text under the key; absent when there is none. A value that is not text (another
// program's entry) is a damaged value.
std::optional<QString> readText(const app::PreferencesOpener &opener, const QString &key) {
    const auto preferences = app::openPreferencesChecked(opener);
    if (!preferences->contains(key))
        return std::nullopt;
    const QVariant value = preferences->value(key);
    // A byte array passes too, because QVariant turns it into a string as UTF-8. Other types throw
    // and so reach the caller's catch block instead of looking like a missing key.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw std::runtime_error("the stored value is not text");
    return value.toString();
}

void writeText(const app::PreferencesOpener &opener, const QString &key, const QString &text) {
    const auto preferences = app::openPreferencesChecked(opener);
    preferences->setValue(key, text);
    // setValue may only cache the text, so the sync pushes it out now, while the caller's try
    // block can still catch an exception.
    app::syncPreferencesChecked(*preferences);
}

// Null becomes an empty text, which readRemarks drops. A string loses its JSON quotes, and other
// values keep their JSON spelling, so 12 reads as "12".
QString textOf(const nlohmann::json &value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace

QString workflowFlagsKey(std::int64_t spectrumId) {
    return QStringLiteral("workflow_flags_") + QString::number(spectrumId);
}

QString workflowRemarksKey(std::int64_t spectrumId) {
    return QStringLiteral("workflow_remarks_") + QString::number(spectrumId);
}

// Flags and remarks are found by comparing this text, so lookups and writes must both use this
// form.
QString workflowNodeKey(const QUuid &nodeId) {
    return nodeId.toString(QUuid::WithoutBraces);
}

WorkflowFlagSet WorkflowFlagStorage::readFlags(std::int64_t spectrumId) const {
    try {
        const auto text = readText(opener_, workflowFlagsKey(spectrumId));
        if (!text)
            return {};
        const auto decoded = nlohmann::json::parse(text->toStdString());
        // A stored null counts as no flags and is not logged as damage.
        if (decoded.is_null())
            return {};
        if (!decoded.is_array())
            throw std::runtime_error("the stored flags are not a JSON array");
        WorkflowFlagSet flags;
        // One element that is not a string rejects the whole list. A repeated id keeps its first
        // place: a, b, a reads as a, b.
        for (const auto &element : decoded) {
            if (!element.is_string())
                throw std::runtime_error("a stored flag is not a string");
            const QString id = QString::fromStdString(element.get<std::string>());
            if (!flags.contains(id))
                flags.append(id);
        }
        return flags;
    } catch (...) {
        logFailure("WorkflowFlagStorage.getFlaggedNodeIds: ", std::current_exception());
    }
    return {};
}

QCoro::Task<WorkflowFlagSet> WorkflowFlagStorage::getFlaggedNodeIds(std::int64_t spectrumId) const {
    co_return readFlags(spectrumId);
}

QCoro::Task<> WorkflowFlagStorage::toggleFlag(std::int64_t spectrumId, QUuid nodeId) const {
    try {
        WorkflowFlagSet flags = readFlags(spectrumId);
        const QString id = workflowNodeKey(nodeId);
        // removeAll returns how many entries it took out, so zero means the node was not flagged.
        // From a, b, toggling a leaves b, and toggling it again gives b, a.
        if (!flags.removeAll(id))
            flags.append(id);
        // Starting from an explicit array stores "[]" when the last flag goes; a default JSON
        // value would be written as "null".
        nlohmann::json array = nlohmann::json::array();
        for (const QString &flag : flags)
            array.push_back(flag.toStdString());
        writeText(opener_, workflowFlagsKey(spectrumId), QString::fromStdString(array.dump()));
    } catch (...) {
        logFailure("WorkflowFlagStorage.toggleFlag: ", std::current_exception());
    }
    co_return;
}

WorkflowRemarkMap WorkflowRemarkStorage::readRemarks(std::int64_t spectrumId) const {
    try {
        const auto text = readText(opener_, workflowRemarksKey(spectrumId));
        if (!text)
            return {};
        const auto decoded = nlohmann::json::parse(text->toStdString());
        // Valid JSON of another kind gives an empty map without a log line, while text that does
        // not parse throws and is logged below.
        if (!decoded.is_object())
            return {};
        WorkflowRemarkMap remarks;
        for (const auto &[key, value] : decoded.items()) {
            const QString remark = textOf(value);
            if (!remark.isEmpty())
                remarks.insert(QString::fromStdString(key), remark);
        }
        return remarks;
    } catch (...) {
        logFailure("WorkflowRemarkStorage.getRemarks: ", std::current_exception());
    }
    return {};
}

QCoro::Task<WorkflowRemarkMap> WorkflowRemarkStorage::getRemarks(std::int64_t spectrumId) const {
    co_return readRemarks(spectrumId);
}

QCoro::Task<> WorkflowRemarkStorage::setRemark(std::int64_t spectrumId, QUuid nodeId,
                                               std::optional<QString> remark) const {
    try {
        WorkflowRemarkMap remarks = readRemarks(spectrumId);
        const QString id = workflowNodeKey(nodeId);
        if (!remark || remark->isEmpty())
            remarks.remove(id);
        else
            remarks.insert(id, *remark);
        // An explicit object makes an emptied map store as "{}".
        nlohmann::json object = nlohmann::json::object();
        for (auto entry = remarks.cbegin(); entry != remarks.cend(); ++entry)
            object[entry.key().toStdString()] = entry.value().toStdString();
        writeText(opener_, workflowRemarksKey(spectrumId), QString::fromStdString(object.dump()));
    } catch (...) {
        logFailure("WorkflowRemarkStorage.setRemark: ", std::current_exception());
    }
    co_return;
}

}  // namespace edit_mindmap
