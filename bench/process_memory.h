#pragma once

// The process's own memory as the kernel counts it, for the benchmarks' `peak_MB` and `added_MB`.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <malloc.h>
#include <optional>

// A field of /proc/self/status ("VmHWM", "VmRSS") in megabytes; -1 when it cannot be read.
inline double statusMegabytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Resets the kernel's high-water mark of the resident set to the resident set now; false when
// it cannot.
inline bool resetPeakMemory() {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    return reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
}

// The resident set as a measured step begins, once what earlier steps freed went back to the
// system and the high-water mark was reset to it, so that the step's own memory shows in
// VmHWM; none when the mark cannot be reset.
inline std::optional<double> residentBeforeAStep() {
    malloc_trim(0);
    if (!resetPeakMemory())
        return std::nullopt;
    return statusMegabytes("VmRSS");
}
