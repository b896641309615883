// Start-up benchmark: the program's own start (settings manager, application,
// data module, the four windows, the message loop, in app/main.cpp's order)
// in a fresh process per run, on a large sample database:
//
//   make_sample_db --items 1000000 large.db
//   bench_startup [--runs N] [--cold] [--today OTHER_BUILD/bench_startup] large.db
//
// Run it with an X server (DISPLAY set; tests/run_under_xvfb.sh starts one)
// so that "shown" is a real window. Each run reports, from the moment the
// process is started: the main window's first paint, the first paint of the
// orders grid with rows, the moment every dataset holds its whole result,
// the longest time the event loop did not answer between the window showing
// and the end of the load, and the process's peak memory. `--today` runs
// the same benchmark built from another tree (the program as it was) in
// alternation. The peer is sqlite3 reading the orders query: its first 40
// rows, and the whole result into a file. The first run of each comes
// first (its file may still be cached from before).
// `--cold` drops the database file from the page cache before every run
// (ours and the peer's), as after a reboot; a shared file is best copied
// first, so other runs on the machine keep their cache.
//
// With a database named "postgresql:CONNECTION" the program reads from that
// server (make the data as the README says) and the peer is psql: the first
// 40 rows, and the whole result with \copy into a file. The server's own
// cache cannot be dropped from here, so --cold applies to SQLite files only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchProcess.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/DM1.h"
#include "exchange/DBGridXClipboard.h"
#include "platform/core/Exceptions.h"
#include "platform/db/PgEngine.h"
#include "platform/db/TDatabase.h"
#include "platform/grid/TDBGridX.h"
#include "platform/storage/TIniPropStorageManX.h"
#include "platform/ui/TApplicationX.h"
#include "ui/CustPrev.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

extern char** environ;

namespace {

long long NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Whether a dataset still reads its result; a build without background
// reading holds every result once the data module exists.
template <class D>
bool StillLoading(const D* ds) {
    if constexpr (requires { ds->Loading(); })
        return ds->Loading();
    else
        return false;
}

// A database on a server, rather than a file.
const QString kServer = "postgresql:";

// Whether the grid had rows to paint. RowsReady never waits; IsEmpty waits
// for the first rows, which would stop the very frame being timed.
template <class D>
bool RowsIn(const D* ds) {
    if constexpr (requires { ds->RowsReady(); })
        return ds->RowsReady() > 0;
    else
        return !ds->IsEmpty();
}

// --- the child: the program's start, watched

class TWatch : public QObject {
  public:
    TWatch(TForm1* form, TDataModule1* dm) : form_(form), dm_(dm) {
        form_->installEventFilter(this);
        form_->DBGridX1->viewport()->installEventFilter(this);
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.setInterval(5);
        connect(&ticks_, &QTimer::timeout, this, [this] { Tick(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        // Paint first, then take the time: the frame is done.
        watched->removeEventFilter(this);
        static_cast<QObject*>(watched)->event(event);
        watched->installEventFilter(this);
        const long long now = NowNs();
        if (watched == form_ && !shown_) {
            shown_ = now;
            lastTick_ = now;
            ticks_.start();
        } else if (watched == form_->DBGridX1->viewport() && !rows_ && RowsIn(dm_->Query1)) {
            rows_ = now;
        }
        return true;
    }

  private:
    void Tick() {
        const long long now = NowNs();
        longest_ = std::max(longest_, now - lastTick_);
        lastTick_ = now;
        if (!loaded_ && rows_) {
            bool loading = false;
            for (TDataSet* ds : std::initializer_list<TDataSet*>{
                     dm_->Table1, dm_->Table2, dm_->Query1, dm_->qrVendors, dm_->tCustomer,
                     dm_->tEmployee, dm_->qCustomer, dm_->qCustomer2, dm_->qrPartsDescriprion})
                loading = loading || StillLoading(ds);
            if (!loading)
                loaded_ = now;
        }
        // A little past the load, so a stall at its end counts too.
        if (loaded_ && now - loaded_ > 200000000LL) {
            ticks_.stop();
            std::printf("shown %lld\nrows %lld\nloaded %lld\nstall %lld\n", shown_, rows_, loaded_,
                        longest_);
            std::fflush(stdout);
            form_->close();
        }
    }

    TForm1* form_;
    TDataModule1* dm_;
    QTimer ticks_;
    long long shown_ = 0, rows_ = 0, loaded_ = 0, lastTick_ = 0, longest_ = 0;
};

int Child(int argc, char** argv, const char* db) {
    static TIniPropStorageManX storageManager(FileNextToProgram("Velmar.Ini"));
    SetDefaultPropStorageManager(&storageManager);
    TApplicationX app(argc, argv);
    InstallClipboardActions();
    const QString database = QString::fromUtf8(db);
    if (database.startsWith(kServer))
        TAliasRegistry::SetAlias("DEMODATA",
                                 {TAliasTarget::PostgreSQL, database.mid(kServer.size())});
    else
        TAliasRegistry::SetAliasPath("DEMODATA", database);
    auto dataModule = std::make_unique<TDataModule1>();
    DataModule1 = dataModule.get();
    auto form1 = std::make_unique<TForm1>();
    Form1 = form1.get();
    auto customPreview = std::make_unique<TfCustomPreview>();
    fCustomPreview = customPreview.get();
    auto form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    TWatch watch(form1.get(), dataModule.get());
    form1->show();
    return app.exec();
}

// --- the parent: runs and pairs

struct TRun {
    double shownMs = 0, rowsMs = 0, loadedMs = 0, stallMs = 0, peakMb = 0;
    bool ok = false;
};

// Runs a program to its end; its standard output goes to `out` (a file
// path, or empty to capture it into `captured`).
bool Spawn(const std::vector<std::string>& args, const std::string& out, std::string* captured,
           long long& startNs, long long& endNs, rusage& usage) {
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out.empty()) {
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    startNs = NowNs();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    if (out.empty()) {
        close(pipeFds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
            captured->append(buf, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    wait4(pid, &status, 0, &usage);
    endNs = NowNs();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file's pages leave the page cache (clean pages only: the file is
// only read here).
void DropFromPageCache(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

bool coldRuns = false;

TRun RunProgram(const std::string& program, const std::string& db) {
    if (coldRuns)
        DropFromPageCache(db);
    long long start, end;
    rusage usage{};
    std::string out;
    TRun r;
    if (!Spawn({program, "--child", db}, {}, &out, start, end, usage))
        return r;
    std::map<std::string, long long> at;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t eol = out.find('\n', pos);
        const std::string line = out.substr(pos, eol - pos);
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            at[line.substr(0, blank)] = std::atoll(line.c_str() + blank + 1);
        pos = eol == std::string::npos ? out.size() : eol + 1;
    }
    if (!at.count("shown") || !at.count("rows") || !at.count("loaded"))
        return r;
    r.shownMs = (at["shown"] - start) / 1e6;
    r.rowsMs = (at["rows"] - start) / 1e6;
    r.loadedMs = (at["loaded"] - start) / 1e6;
    r.stallMs = at["stall"] / 1e6;
    r.peakMb = usage.ru_maxrss / 1024.0;
    r.ok = true;
    return r;
}

bool OnServer(const std::string& db) {
    return QString::fromStdString(db).startsWith(kServer);
}

// sqlite3, or psql on a server: the statement's rows into the file `out`.
double RunPeer(const std::string& db, const std::string& sql, const std::string& out) {
    long long start, end;
    rusage usage{};
    std::vector<std::string> args;
    if (OnServer(db)) {
        const std::string conninfo = db.substr(static_cast<size_t>(kServer.size()));
        args = {"psql", "-X", "-q", conninfo, "-c", "\\copy (" + sql + ") to '" + out + "'"};
    } else {
        if (coldRuns)
            DropFromPageCache(db);
        args = {"sqlite3", db, sql};
    }
    if (!Spawn(args, OnServer(db) ? "/dev/null" : out, nullptr, start, end, usage))
        return -1;
    return (end - start) / 1e6;
}

// The orders query as the data module holds it, on one line; on a server
// with the names in the database's case, as the engine sends it.
std::string Query1Sql(const std::string& db) {
    const QString sql = TDataModule1::Query1Sql().join(' ').simplified();
    if (!OnServer(db))
        return sql.toStdString();
    TPgConnection connection(
        "BENCH", QString::fromStdString(db.substr(static_cast<size_t>(kServer.size()))));
    return PgStatementText(sql, connection.MixedCaseNames()).toStdString();
}

void Print(const char* who, int pair, const TRun& r) {
    if (!r.ok) {
        std::printf("  %-6s pair %d: failed   %s\n", who, pair, qPrintable(LoadText()));
        return;
    }
    std::printf(
        "  %-6s pair %d%s: window %7.1f ms  first rows %7.1f ms  whole load %8.1f ms  "
        "longest stall %6.1f ms  peak %6.0f MB   %s\n",
        who, pair, pair == 1 || coldRuns ? " (cold)" : "       ", r.shownMs, r.rowsMs, r.loadedMs,
        r.stallMs, r.peakMb, qPrintable(LoadText()));
}

struct TSummary {
    std::vector<double> shown, rows, loaded, stall;
    void Add(const TRun& r) {
        if (!r.ok)
            return;
        shown.push_back(r.shownMs);
        rows.push_back(r.rowsMs);
        loaded.push_back(r.loadedMs);
        stall.push_back(r.stallMs);
    }
};

double Max(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void PrintSummary(const char* who, const TSummary& s) {
    std::printf(
        "%-6s median: window %.1f ms (max %.1f), first rows %.1f ms (max %.1f), whole load %.1f "
        "ms, longest stall %.1f ms (max %.1f)\n",
        who, MedianOf(s.shown), Max(s.shown), MedianOf(s.rows), Max(s.rows), MedianOf(s.loaded),
        MedianOf(s.stall), Max(s.stall));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return Child(argc, argv, argv[2]);
    int runs = 5;
    std::string today, db;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cold")
            coldRuns = true;
        else if (a == "--today" && i + 1 < argc)
            today = argv[++i];
        else
            db = a;
    }
    if (db.empty()) {
        std::fprintf(stderr,
                     "usage: bench_startup [--runs N] [--cold] [--today OTHER/bench_startup] db\n");
        return 2;
    }
    const std::string self = argv[0];
    std::string sql;
    try {
        sql = Query1Sql(db);
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(e.Message()));
        return 1;
    }
    const char* peer = OnServer(db) ? "psql   " : "sqlite3";
    const std::string peerOut = "/tmp/bench_startup_peer.txt";
    std::printf("database %s, %d pairs%s, %s\n", db.c_str(), runs,
                coldRuns ? ", every run with the file out of the page cache" : "",
                qPrintable(LoadText()));
    TSummary ours, then;
    std::vector<double> peerFirst, peerWhole;
    for (int pair = 1; pair <= runs; ++pair) {
        const TRun r = RunProgram(self, db);
        Print("ours", pair, r);
        ours.Add(r);
        if (!today.empty()) {
            const TRun t = RunProgram(today, db);
            Print("today", pair, t);
            then.Add(t);
        }
        const double first = RunPeer(db, sql + " LIMIT 40", peerOut);
        const double whole = RunPeer(db, sql, peerOut);
        std::printf(
            "  peer   pair %d%s: %s first 40 rows %7.1f ms  whole result to a file "
            "%8.1f ms   %s\n",
            pair, pair == 1 || coldRuns ? " (cold)" : "       ", peer, first, whole,
            qPrintable(LoadText()));
        peerFirst.push_back(first);
        peerWhole.push_back(whole);
    }
    std::remove(peerOut.c_str());
    PrintSummary("ours", ours);
    if (!today.empty())
        PrintSummary("today", then);
    std::printf("peer   median: %s first 40 rows %.1f ms, whole result %.1f ms\n", peer,
                MedianOf(peerFirst), MedianOf(peerWhole));
    return 0;
}
