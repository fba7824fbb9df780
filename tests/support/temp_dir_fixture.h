#pragma once

#include <QByteArray>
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

}  // namespace test_support
