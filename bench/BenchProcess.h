#pragma once
// What the benchmarks read about their own process: wall time, memory from
// /proc/self/status (Linux), the machine's load beside each figure, and the
// minimum and median of repeated runs.
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <vector>

template <class F>
double Seconds(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e9;
}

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

// The one-minute load average; -1 when unknown.
inline double LoadAverage() {
    double avg[1] = {0};
    return getloadavg(avg, 1) == 1 ? avg[0] : -1;
}
// The same as printed beside a figure: "load 1.25".
inline QString LoadText() {
    const double load = LoadAverage();
    return load < 0 ? QStringLiteral("load ?") : QStringLiteral("load %1").arg(load, 0, 'f', 2);
}

// The resident set and its peak since the start or the last ResetPeak, in MiB.
inline double CurrentMb() {
    return KiB("VmRSS:") / 1024.0;
}
inline double PeakMb() {
    return KiB("VmHWM:") / 1024.0;
}

inline double MinOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
inline double MedianOf(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Takes every byte and keeps none: what an export costs without its target.
class TNullDevice : public QIODevice {
  public:
    TNullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 Written() const { return written_; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        written_ += size;
        return size;
    }

  private:
    qint64 written_ = 0;
};
