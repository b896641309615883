// The data module on PostgreSQL against psql, on the large sample data:
//
//   make_sample_db --items 1000000 --postgres - | psql -d velmar_large
//   bench_pg "host=/tmp/... dbname=velmar_large" [rounds]
//
// Each round runs, as separate processes and alternated: psql reading
// Query1's statement with \copy (...) to '/dev/null', and this program
// opening the data module on the same database (every dataset with all its
// records, then Query1 once more) once per way of fetching rows. Reported
// per run: the wall time of the process, the data module's opening until
// every dataset holds its whole result, Query1's reopening inside it until
// its first rows and until its whole result, the peak memory of the
// process, and the load average. The first (cold) round is
// shown on its own beside the best of the warm ones.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "platform/core/Exceptions.h"
#include "platform/db/PgEngine.h"
#include "platform/db/TDatabase.h"

extern char** environ;

namespace {

struct TRun {
    double wallMs = 0;
    double moduleMs = -1;  // reported by our child: the data module's opening
    double firstMs = -1;   // Query1's reopening: its first rows
    double openMs = -1;    // and its whole result
    double peakMb = 0;
    double load = 0;
    int records = 0;
    double recordMb = 0;
};

// Runs a process; its wall time and peak memory. Our child writes its own
// figures to a pipe on standard output.
TRun Spawn(std::vector<std::string> args) {
    TRun run;
    int out[2];
    if (pipe(out) != 0)
        throw Exception("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw Exception(QString("cannot start %1").arg(argv[0]));
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.load = LoadAverage();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Exception(QString("%1 failed: %2").arg(argv[0], QString::fromStdString(text)));
    std::sscanf(text.c_str(), "module %lf first %lf open %lf records %d memory %lf", &run.moduleMs,
                &run.firstMs, &run.openMs, &run.records, &run.recordMb);
    return run;
}

// The child: the data module on the server, Query1 timed on its own.
int Child(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::string mode = argv[2];
    SetPgFetch(mode == "whole"    ? TPgFetch::WholeResult
               : mode == "single" ? TPgFetch::SingleRow
               : mode == "cursor" ? TPgFetch::Cursor
                                  : TPgFetch::Copy);
    TAliasRegistry::SetAlias("DEMODATA",
                             {TAliasTarget::PostgreSQL, QString::fromLocal8Bit(argv[3])});
    try {
        QElapsedTimer t;
        t.start();
        TDataModule1 dm;
        // Every dataset with all its records.
        for (TDataSet* ds : std::initializer_list<TDataSet*>{
                 dm.Table1, dm.Table2, dm.Query1, dm.qrVendors, dm.tCustomer, dm.tEmployee,
                 dm.qCustomer, dm.qCustomer2, dm.qrPartsDescriprion})
            ds->RecordCount();
        const double moduleMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        dm.Query1->Close();
        t.restart();
        dm.Query1->Open();
        const double firstMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const int records = dm.Query1->RecordCount();
        std::printf("module %.1f first %.1f open %.1f records %d memory %.1f\n", moduleMs, firstMs,
                    static_cast<double>(t.nsecsElapsed()) / 1e6, records,
                    static_cast<double>(dm.Query1->RecordMemoryBytes()) / 1e6);
    } catch (const Exception& e) {
        std::printf("%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}

void Print(const char* what, const TRun& r) {
    std::printf("  %-22s wall %8.1f ms", what, r.wallMs);
    if (r.openMs >= 0)
        std::printf("  module %7.1f ms  Query1 reopen: first rows %7.1f ms, whole %7.1f ms",
                    r.moduleMs, r.firstMs, r.openMs);
    std::printf("  peak %7.1f MB  load %.2f\n", r.peakMb, r.load);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc > 3 && std::string(argv[1]) == "--child")
        return Child(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pg CONNECTION [rounds]\n");
        return 2;
    }
    const std::string conninfo = argv[1];
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 4;
    // Query1's text as the engine sends it (names in the database's case),
    // on one line for psql.
    std::string sql;
    try {
        TPgConnection connection("BENCH", QString::fromStdString(conninfo));
        sql = PgStatementText(TDataModule1::Query1Sql().join(' ').simplified(),
                              connection.MixedCaseNames())
                  .toStdString();
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_pg: %s\n", qPrintable(e.Message()));
        return 1;
    }
    const std::vector<std::string> modes = {"copy", "single", "whole", "cursor"};
    std::map<std::string, std::vector<TRun>> runs;
    try {
        for (int round = 0; round < rounds; ++round) {
            // psql first in the first round: the cold read is the peer's.
            runs["psql"].push_back(
                Spawn({"psql", "-X", "-q", conninfo, "-c", "\\copy (" + sql + ") to '/dev/null'"}));
            for (const std::string& m : modes)
                runs[m].push_back(Spawn({"/proc/self/exe", "--child", m, conninfo}));
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_pg: %s\n", qPrintable(e.Message()));
        return 1;
    }
    auto best = [](std::vector<TRun> v) {
        v.erase(v.begin());
        return *std::min_element(v.begin(), v.end(),
                                 [](const TRun& a, const TRun& b) { return a.wallMs < b.wallMs; });
    };
    std::printf("Query1 on PostgreSQL: %d records (%.1f MB of records in memory)\n",
                runs["copy"][0].records, runs["copy"][0].recordMb);
    std::printf("first (cold) round:\n");
    Print("psql \\copy", runs["psql"][0]);
    for (const std::string& m : modes)
        Print(("ours, " + m).c_str(), runs[m][0]);
    std::printf("best of %d warm rounds:\n", rounds - 1);
    const TRun peer = best(runs["psql"]);
    Print("psql \\copy", peer);
    for (const std::string& m : modes) {
        const TRun r = best(runs[m]);
        Print(("ours, " + m).c_str(), r);
        std::printf("  %-22s ratio to psql: wall %.2f, Query1 reopen %.2f (goal <= 1.5)\n", "",
                    r.wallMs / peer.wallMs, r.openMs / peer.wallMs);
    }
    return 0;
}
