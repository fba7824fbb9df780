/*
 * Routes log lines through one process-wide sink, falling back to standard error while it is
 * empty.
 */
#include "services/core/app_log.h"

#include <cstdio>

namespace app {
namespace {

LogSink &currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void logLine(const QString &line) {
    if (const LogSink &sink = currentSink()) {
        sink(line);
        return;
    }
    // Converted to UTF-8 and flushed, so the line is out before the call returns.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

LogSink setLogSink(LogSink sink) {
    return std::exchange(currentSink(), std::move(sink));
}

}  // namespace app
