#pragma once

// The user's preferences store: an INI file in the user's configuration folder.

#include <QCoreApplication>
#include <QSettings>

#include <memory>

namespace app {

inline std::unique_ptr<QSettings> openPreferences() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

}  // namespace app
