#pragma once

// How many crash reports the crash reporter has stored: a test that expects nothing to escape
// an event handler checks that none was added.

#include "services/session/crash_reporter.h"

#include <QDir>

namespace test_support {

inline int crashFiles() {
    return int(QDir(app::CrashReporter::crashDirectory()).entryList(QDir::Files).size());
}

}  // namespace test_support
