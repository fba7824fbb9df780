#pragma once

// Diagnostic logging: one line per event to standard error, no levels, no files. Tests swap the
// sink to read the lines back.

#include <QString>

#include <functional>

namespace app {

using LogSink = std::function<void(const QString &line)>;

// Writes one line (a line break is added).
void logLine(const QString &line);

// Replaces where lines go; an empty sink restores standard error. Returns the previous sink.
LogSink setLogSink(LogSink sink);

}  // namespace app
