// Dataset layer benchmark on a large variant of the sample database:
//
//   make_sample_db --items 1000000 large.db
//   bench_db large.db
//
// Measures, in one run: the raw SQLite C API stepping through Query1's
// statement and reading every column of every row; Query1's open (which
// reads every record into memory); the memory held for the records against
// the size of the values; iteration from First to Eof reading every field;
// and applying and clearing a filter.
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/DM1.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TDatabase.h"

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

double Best(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : app.applicationDirPath() + "/large.db";
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    try {
        TAliasRegistry::SetAliasPath("DEMODATA", path);
        TDataModule1 dm;
        TQuery* q = dm.Query1;
        const QString sql = q->SQL.join('\n');

        std::vector<double> raw, open;
        TRawResult rr;
        for (int i = 0; i < rounds; ++i) {
            rr = RawRead(path, sql);
            raw.push_back(rr.ms);
            q->Close();
            QElapsedTimer t;
            t.start();
            q->Open();
            open.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        const double rawMs = Best(raw), openMs = Best(open);
        std::printf("records                  %d (raw rows %lld)\n", q->RecordCount(), rr.rows);
        std::printf("raw C API step+read      %9.1f ms\n", rawMs);
        std::printf("Query1 open              %9.1f ms   ratio %.2f (goal <= 1.5)\n", openMs,
                    openMs / rawMs);

        const double mem = static_cast<double>(q->RecordMemoryBytes());
        std::printf("record memory            %9.1f MB\n", mem / 1e6);
        std::printf("value bytes              %9.1f MB   ratio %.2f (goal <= 2)\n",
                    rr.valueBytes / 1e6, mem / static_cast<double>(rr.valueBytes));

        // First to Eof reading every field; the first pass also computes
        // the lookup field of every record, later passes read it back.
        const int fields = q->FieldCount();
        std::vector<TField*> list;
        for (int i = 0; i < fields; ++i)
            list.push_back(q->Fields(i));
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer t;
            t.start();
            long long reads = 0;
            double sum = 0;
            long long chars = 0;
            for (q->First(); !q->Eof(); q->Next()) {
                for (TField* f : list) {
                    if (f->DataType() == ftString)
                        chars += f->AsString().size();
                    else
                        sum += f->AsFloat();
                    ++reads;
                }
            }
            double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
            std::printf(
                "iterate, %s pass       %9.1f ms   %.1f M field reads/s (goal >= 10)  [%g %lld]\n",
                pass == 0 ? "first " : "second", s * 1000, reads / s / 1e6, sum, chars);
        }

        // Filtering: apply and clear, on a number and on a text.
        for (const char* filter : {"VNo = 2014", "PDescription = 'Skipper''s Dive Light'",
                                   "IQty > 50 and (PCost < 100 or VPreferred = True)"}) {
            QElapsedTimer t;
            t.start();
            q->SetFilter(filter);
            double applyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            int count = q->RecordCount();
            t.restart();
            q->SetFilter("");
            double clearMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            std::printf(
                "filter %-48s apply %6.1f ms  clear %5.1f ms  (%d records; goal <= 100 ms)\n",
                filter, applyMs, clearMs, count);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
