/*
 * Wraps the opening and syncing of QSettings so that failures, which QSettings only records in its
 * status, become PreferencesError.
 */
#include "services/core/preferences.h"

namespace app {

std::unique_ptr<QSettings> openPreferencesChecked(const PreferencesOpener &opener) {
    std::unique_ptr<QSettings> preferences = opener ? opener() : openPreferences();
    if (!preferences)
        throw PreferencesError("PreferencesError: no preferences store");
    // QSettings does not throw on an unreadable or malformed file, so its status must be asked.
    if (preferences->status() != QSettings::NoError)
        throw PreferencesError("PreferencesError: the preferences store cannot be read");
    return preferences;
}

void syncPreferencesChecked(QSettings &preferences) {
    // Changed values may still be only in memory; the status tells of a failed write only after
    // sync has tried it.
    preferences.sync();
    if (preferences.status() != QSettings::NoError)
        throw PreferencesError("PreferencesError: the preferences store cannot be written");
}

}  // namespace app
