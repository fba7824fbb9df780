/*
 * Redirects the places where Qt looks for user data, configuration and cache into subfolders of
 * the fixture's temporary directory, and puts the environment back after the test. SetUp must run
 * before code under test asks for a standard path or creates a QSettings; the file helpers resolve
 * their arguments through path().
 */
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace test_support {

void TempDirTest::SetUp() {
    ASSERT_TRUE(dir_.isValid()) << dir_.errorString().toStdString();
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    savedCacheHome_ = qgetenv("XDG_CACHE_HOME");
    // QStandardPaths reads these on every call on Linux.
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", path(QStringLiteral("cache")).toLocal8Bit());
    // The default format applies to QSettings objects built without naming one. Both formats get
    // the same folder, so code that asks for the native format is redirected too.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
}

void TempDirTest::TearDown() {
    // A null value means the variable was unset before the test, so it is removed again; an empty
    // but non-null value is put back as empty.
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", savedDataHome_);
    restore("XDG_CONFIG_HOME", savedConfigHome_);
    restore("XDG_CACHE_HOME", savedCacheHome_);
}

// QDir::filePath returns an absolute argument unchanged, so only relative paths stay inside the
// directory.
QString TempDirTest::path(const QString &relative) const {
    return QDir(dir_.path()).filePath(relative);
}

QString TempDirTest::appDataDir() const {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(location);
    return location;
}

QString TempDirTest::configDir() const {
    return path(QStringLiteral("config"));
}

QString TempDirTest::writeFile(const QString &relative, const QByteArray &content) const {
    const QString absolute = path(relative);
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QFile file(absolute);
    // A short write counts as a failure too. The failure is non-fatal, and the path is returned
    // either way.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        ADD_FAILURE() << "cannot write " << absolute.toStdString();
    }
    return absolute;
}

QByteArray TempDirTest::readFile(const QString &relative) const {
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    return file.readAll();
}

}  // namespace test_support
