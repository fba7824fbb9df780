#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace test_support {

// A test whose files, preferences (QSettings) and application support directory
// (QStandardPaths::AppDataLocation) all live in a fresh temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An absolute path inside the temporary directory.
    QString path(const QString &relative) const;
    // The application support directory, created on demand.
    QString appDataDir() const;
    // Where QSettings keeps the user's preferences during the test.
    QString configDir() const;

    // Writes a file (creating folders) and returns its absolute path.
    QString writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;

private:
    QTemporaryDir dir_;
    QByteArray savedDataHome_;
    QByteArray savedConfigHome_;
    QByteArray savedCacheHome_;
};

// For fixtures that derive from another: the user's preferences (QSettings, in the INI format)
// go to a temporary folder for the member's lifetime.
struct ScopedPreferences {
    QTemporaryDir dir;
    ScopedPreferences() {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
};

}  // namespace test_support
