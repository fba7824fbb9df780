#pragma once

// Reading and writing the text values of the workflow stores; only their .cpp files include it.

#include "services/core/app_log.h"
#include "services/core/errors/error_text.h"
#include "services/core/preferences.h"

#include <QSettings>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

namespace authoring {
namespace workflow_detail {

inline void logFailure(const char *what, const std::exception_ptr &error) {
    app::logLine(QString::fromUtf8(what) + app::errorText(error));
}

// The stored text under the key; absent when there is none. A value that is not text (another
// program's entry) is a damaged value.
inline std::optional<QString> readText(const app::PreferencesOpener &opener, const QString &key) {
    const auto preferences = app::openPreferencesChecked(opener);
    if (!preferences->contains(key))
        return std::nullopt;
    const QVariant value = preferences->value(key);
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw std::runtime_error("the stored value is not text");
    return value.toString();
}

inline void writeText(const app::PreferencesOpener &opener, const QString &key,
                      const QString &text) {
    const auto preferences = app::openPreferencesChecked(opener);
    preferences->setValue(key, text);
    app::syncPreferencesChecked(*preferences);
}

inline QString textOf(const nlohmann::json &value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace workflow_detail

}  // namespace authoring
