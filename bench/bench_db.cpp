// Dataset layer benchmark on a large variant of the sample database:
//
//   make_sample_db --items 1000000 large.db
//   bench_db large.db
//
// Measures, in one run: the raw SQLite C API stepping through Query1's
// statement and reading every column of every row; the start a user waits
// for (every dataset opened, the main window shown and painted); Query1's
// re-open; the memory held for the records against the size of the values,
// after the open and after every field (the lookup field too) has been read;
// iteration from First to Eof reading every field; and applying and clearing
// a filter with the main window's grids following. The load average is
// printed beside each figure.
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TDatabase.h"
#include "ui/Unit1.h"

namespace {

struct TRawResult {
    double ms = 0;
    long long rows = 0;
    long long valueBytes = 0;  // 8 per number, the length of each text
    double checksum = 0;
};

TRawResult RawRead(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw Exception("cannot open " + path);
    TRawResult r;
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* stmt = nullptr;
    QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw Exception(sqlite3_errmsg(db));
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++r.rows;
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    r.checksum += static_cast<double>(sqlite3_column_int64(stmt, c));
                    r.valueBytes += 8;
                    break;
                case SQLITE_FLOAT:
                    r.checksum += sqlite3_column_double(stmt, c);
                    r.valueBytes += 8;
                    break;
                case SQLITE_TEXT: {
                    const unsigned char* s = sqlite3_column_text(stmt, c);
                    int len = sqlite3_column_bytes(stmt, c);
                    r.checksum += len ? s[0] : 0;
                    r.valueBytes += len;
                    break;
                }
                default:
                    break;
            }
        }
    }
    sqlite3_finalize(stmt);
    r.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : app.applicationDirPath() + "/large.db";
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    try {
        TAliasRegistry::SetAliasPath("DEMODATA", path);
        // The raw read first, so that both find the file in the cache.
        const QString sql = TDataModule1::Query1Sql().join('\n');
        TRawResult rr = RawRead(path, sql);
        std::printf("raw C API step+read (first)   %9.1f ms  [%s]\n", rr.ms,
                    qPrintable(LoadText()));

        // The start a user waits for: the data module opens every dataset,
        // the main window is made and shown, and its first paint is done.
        std::unique_ptr<TDataModule1> dm;
        std::unique_ptr<TForm1> form;
        const double moduleSeconds = Seconds([&] {
            dm = std::make_unique<TDataModule1>();
            DataModule1 = dm.get();
        });
        const double startSeconds = moduleSeconds + Seconds([&] {
                                        form = std::make_unique<TForm1>();
                                        Form1 = form.get();
                                        form->show();
                                        QCoreApplication::processEvents();
                                    });
        std::printf(
            "start: data module %.2f s, to the main window shown and painted %.2f s  [%s]\n",
            moduleSeconds, startSeconds, qPrintable(LoadText()));
        TQuery* q = dm->Query1;

        std::vector<double> raw, open;
        for (int i = 0; i < rounds; ++i) {
            rr = RawRead(path, sql);
            raw.push_back(rr.ms);
            q->Close();
            // Open returns with the first rows; the whole result is what the
            // raw read is compared with.
            open.push_back(Seconds([&] {
                               q->Open();
                               q->RecordCount();
                           }) *
                           1000);
        }
        const double rawMs = MinOf(raw), openMs = MinOf(open);
        std::printf("records                  %d (raw rows %lld)\n", q->RecordCount(), rr.rows);
        std::printf("raw C API step+read      %9.1f ms  [%s]\n", rawMs, qPrintable(LoadText()));
        std::printf(
            "Query1 re-open to the whole result %9.1f ms   ratio %.2f, best of %d, grids "
            "attached  [%s]\n",
            openMs, openMs / rawMs, rounds, qPrintable(LoadText()));

        const auto reportMemory = [&](const char* when) {
            const double mem = static_cast<double>(q->RecordMemoryBytes());
            std::printf(
                "record memory %-26s %8.1f MB = %.2f x the %.1f MB of values (goal <= 1.5)  "
                "[%s]\n",
                when, mem / 1e6, mem / static_cast<double>(rr.valueBytes), rr.valueBytes / 1e6,
                qPrintable(LoadText()));
        };
        reportMemory("after the open");

        // First to Eof reading every field; the first pass also computes
        // the lookup field of every record, later passes read it back.
        const int fields = q->FieldCount();
        std::vector<TField*> list;
        for (int i = 0; i < fields; ++i)
            list.push_back(q->Fields(i));
        q->DisableControls();
        for (int pass = 0; pass < 2; ++pass) {
            long long reads = 0;
            double sum = 0;
            long long chars = 0;
            const double s = Seconds([&] {
                for (q->First(); !q->Eof(); q->Next()) {
                    for (TField* f : list) {
                        if (f->DataType() == ftString)
                            chars += f->AsString().size();
                        else
                            sum += f->AsFloat();
                        ++reads;
                    }
                }
            });
            std::printf(
                "iterate, %s pass       %9.1f ms   %.1f M field reads/s (goal >= 10)  [%g %lld]  "
                "[%s]\n",
                pass == 0 ? "first " : "second", s * 1000, reads / s / 1e6, sum, chars,
                qPrintable(LoadText()));
        }
        q->First();
        q->EnableControls();
        reportMemory("with every field read");
        std::printf("process peak resident    %9.1f MB\n", PeakMb());

        // Filtering on the real form: its grids follow the dataset and
        // repaint before the figure is taken.
        for (const char* filter : {"VNo = 2014", "PDescription = 'Skipper''s Dive Light'",
                                   "IQty > 50 and (PCost < 100 or VPreferred = True)"}) {
            const double applyMs = Seconds([&] {
                                       q->SetFilter(filter);
                                       QCoreApplication::processEvents();
                                   }) *
                                   1000;
            const int count = q->RecordCount();
            const double clearMs = Seconds([&] {
                                       q->SetFilter("");
                                       QCoreApplication::processEvents();
                                   }) *
                                   1000;
            std::printf(
                "filter %-48s apply %6.1f ms  clear %5.1f ms  (%d records; goal <= 100 ms; "
                "main window shown)  [%s]\n",
                filter, applyMs, clearMs, count, qPrintable(LoadText()));
        }
        Form1 = nullptr;
        form.reset();
        DataModule1 = nullptr;
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
