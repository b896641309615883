#pragma once
// What every benchmark measures the same way: wall time, the process's
// resident and peak memory, the machine's load beside each figure, and the
// minimum and median of repeated runs.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <vector>

namespace bench {

template <class F>
double Seconds(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e9;
}

// A line of /proc/self/status in MB ("VmRSS:", "VmHWM:").
inline double StatusMb(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}
inline double CurrentMb() {
    return StatusMb("VmRSS:");
}
// The peak resident set since the start or the last ResetPeak.
inline double PeakMb() {
    return StatusMb("VmHWM:");
}
// Sets the peak to the current resident set (Linux 4.0 and later).
inline void ResetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// "load 12.3": the one-minute load average, printed beside each figure.
inline QString Load() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load ?");
    return QStringLiteral("load ") + QString::fromLatin1(file.readAll().split(' ').value(0));
}

inline double Min(std::vector<double> v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace bench
