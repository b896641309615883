#pragma once
// What the benchmarks read about their own process: memory from
// /proc/self/status (Linux) and the machine's load beside each figure.
#include <QFile>
#include <QString>
#include <cstdlib>

// A "VmRSS:" or "VmHWM:" line of /proc/self/status in KiB; -1 when unknown.
inline long KiB(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
inline void ResetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The one-minute load average, as printed beside a figure.
inline QString LoadText() {
    double avg[3] = {0, 0, 0};
    if (getloadavg(avg, 3) < 1)
        return QStringLiteral("load ?");
    return QStringLiteral("load %1").arg(avg[0], 0, 'f', 2);
}
