#pragma once

// The user's preferences store: an INI file in the user's configuration folder.

#include <QCoreApplication>
#include <QSettings>

#include <functional>
#include <memory>
#include <stdexcept>

namespace app {

inline std::unique_ptr<QSettings> openPreferences() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

// Opens the preferences store; tests give their own, or one that fails.
using PreferencesOpener = std::function<std::unique_ptr<QSettings>()>;

// The preferences store could not be opened, read or written.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store the opener gives (openPreferences when it is empty); a store that is missing or
// unreadable throws PreferencesError, as does the opener's own failure.
std::unique_ptr<QSettings> openPreferencesChecked(const PreferencesOpener &opener);

// Writes the pending changes to disk; throws PreferencesError when they could not be written.
void syncPreferencesChecked(QSettings &preferences);

}  // namespace app
