// Settings benchmark: reading and saving the main window's section of a
// settings file that holds thousands of junk keys, as a start and a close of
// the program do, against QSettings reading the same file and writing one
// key. Every run is a process of its own on a real file; ours and the peer
// alternate in pairs, the first (cold) pair is shown beside the median of
// the warm ones, with each process's peak memory and the load average.
//
//   bench_settings [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchProcess.h"
#include "platform/storage/TIniPropStorageManX.h"

namespace {

QByteArray SettingsFile(int junk) {
    QByteArray bytes = "[Other]\r\nKey=value\r\n[TForm1]\r\nLine0='object Form1: TForm1'\r\n";
    bytes += "Line1='  Left = 40'\r\nLine2='end'\r\n";
    for (int k = 3; k < 3 + junk; ++k)
        bytes += "Line" + QByteArray::number(k) + "=''\r\n";
    return bytes;
}

// One run in this process: the time in milliseconds.
double RunOnce(bool ours, const QString& path) {
    QElapsedTimer timer;
    timer.start();
    if (ours) {
        TIniPropStorageManX manager(path);
        const auto lines = manager.ReadListing(QStringLiteral("TForm1"));
        manager.WriteListing(
            QStringLiteral("TForm1"),
            {"object Form1: TForm1", "  Left = " + QString::number(lines->size()), "end"});
    } else {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("TForm1"));
        const QStringList keys = settings.childKeys();
        settings.setValue(QStringLiteral("Line1"), QString::number(keys.size()));
        settings.endGroup();
        settings.sync();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct TResult {
    double ms;
    long peakKb;
};

// Runs one child process on a fresh copy of the file.
TResult Child(const char* self, bool ours, const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::exit(1);
    file.close();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], 1);
        ::execl(self, self, ours ? "ours" : "peer", path.toLocal8Bit().constData(), nullptr);
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipeFds[0], text, sizeof text - 1);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(1);
    return {std::atof(text), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        QCoreApplication app(argc, argv);
        std::printf("%.3f\n",
                    RunOnce(QByteArray(argv[1]) == "ours", QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Velmar.Ini"));
    std::printf("%-8s %-8s %10s %10s %10s %8s\n", "keys", "who", "cold ms", "warm ms", "peak MB",
                "load");
    for (int junk : {5000, 10000, 40000}) {
        const QByteArray bytes = SettingsFile(junk);
        std::vector<TResult> results[2];
        for (int run = 0; run < runs; ++run)
            for (int who = 0; who < 2; ++who)
                results[who].push_back(Child(argv[0], who == 0, path, bytes));
        for (int who = 0; who < 2; ++who) {
            std::vector<double> warm;
            long peak = 0;
            for (size_t i = 0; i < results[who].size(); ++i) {
                if (i > 0)
                    warm.push_back(results[who][i].ms);
                peak = std::max(peak, results[who][i].peakKb);
            }
            std::sort(warm.begin(), warm.end());
            std::printf("%-8d %-8s %10.1f %10.1f %10.1f %8.2f\n", junk + 3,
                        who == 0 ? "velmar" : "QSettings", results[who][0].ms,
                        warm[warm.size() / 2], peak / 1024.0, LoadAverage());
        }
    }
    return 0;
}
