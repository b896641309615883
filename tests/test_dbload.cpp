// Results read in the background: Open returns with the first rows, the
// rest follows, and whatever needs more waits for it, on both engines. A SQL
// function of the test ("gate") holds the whole-result reader back past the
// first rows until the test lets it go, so "still loading" is a state the
// test controls. On SQLite it waits for a flag of this process; on the
// server for an advisory lock that the test's own connection holds while
// the gate is closed.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

#include "TestDb.h"
#include "ThreadRefusal.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TQuery.h"
#include "platform/db/TRecordStore.h"
#include "platform/db/TTable.h"
#include "platform/grid/TDBGridX.h"

namespace {

constexpr int kRows = 5000;
constexpr int kGateRow = 1500;  // past the first rows a dataset opens with

std::atomic<bool> gateOpen{true};
std::atomic<int> failAt{0};
std::atomic<bool> readerAtGate{false};

void Gate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const sqlite3_int64 n = sqlite3_value_int64(argv[0]);
    if (n == failAt) {
        sqlite3_result_error(ctx, "the gate broke", -1);
        return;
    }
    if (n > kGateRow && !gateOpen)
        readerAtGate = true;
    // Bounded, so a fault in the test cannot hang the run.
    for (int i = 0; n > kGateRow && !gateOpen && i < 5000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sqlite3_result_int64(ctx, n);
}

int RegisterGate(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "gate", 1, SQLITE_UTF8, nullptr, Gate, nullptr, nullptr);
}

// The server's gate: closed while the test's connection holds the lock 42
// (bounded as above); the row whose number gate_fail holds fails.
constexpr const char* kPgGate = R"(
CREATE TABLE gate_fail (n bigint);
INSERT INTO gate_fail VALUES (0);
CREATE FUNCTION gate(n bigint) RETURNS bigint LANGUAGE plpgsql AS $$
BEGIN
    IF n = (SELECT gate_fail.n FROM gate_fail) THEN
        RAISE EXCEPTION 'the gate broke';
    END IF;
    IF n > 1500 THEN
        FOR i IN 1..5000 LOOP
            IF pg_try_advisory_lock_shared(42) THEN
                PERFORM pg_advisory_unlock_shared(42);
                RETURN n;
            END IF;
            PERFORM pg_sleep(0.001);
        END LOOP;
    END IF;
    RETURN n;
END $$;
)";

// The gate of the engine under test, opened and closed from any one thread
// at a time.
class TGate {
  public:
    explicit TGate(const TTestDb& db) {
        if (!db.OnServer())
            return;
        conn_ = PQconnectdb(db.Parameters().toUtf8().constData());
        if (PQstatus(conn_) != CONNECTION_OK)
            qFatal("cannot reach the test server: %s", PQerrorMessage(conn_));
        Run(kPgGate);
    }
    ~TGate() {
        if (conn_)
            PQfinish(conn_);
    }
    TGate(const TGate&) = delete;
    TGate& operator=(const TGate&) = delete;

    void SetOpen(bool open) {
        std::lock_guard lock(mutex_);
        if (open == gateOpen)
            return;
        gateOpen = open;
        if (conn_)
            Run(open ? "SELECT pg_advisory_unlock(42)" : "SELECT pg_advisory_lock(42)");
    }
    // Whether a reader waits at the closed gate, within a few seconds.
    bool ReaderWaits() {
        for (int i = 0; i < 500; ++i) {
            if (conn_ ? AtGateOnServer() : readerAtGate.load())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void FailAt(int row) {
        failAt = row;
        if (conn_)
            Run(QString("UPDATE gate_fail SET n = %1").arg(row).toUtf8().constData());
    }

  private:
    bool AtGateOnServer() {
        std::lock_guard lock(mutex_);
        PGresult* r = PQexec(conn_,
                             "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
                             "AND datname = current_database()");
        const bool waiting =
            PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) > 0;
        PQclear(r);
        return waiting;
    }
    void Run(const char* sql) {
        PGresult* r = PQexec(conn_, sql);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            qFatal("%s: %s", sql, PQresultErrorMessage(r));
        PQclear(r);
    }
    PGconn* conn_ = nullptr;
    std::mutex mutex_;
};

}  // namespace

class TestDbLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;
    std::unique_ptr<TGate> gate_;
    int waits_ = 0;
    bool waitEnded_ = false;

    // A query over the big table; the gate sits in its select list.
    std::unique_ptr<TQuery> Query(const QString& where = {}) {
        auto q = std::make_unique<TQuery>();
        q->setObjectName("qBig");
        q->SQL = QStringList{"SELECT n, gate(n) AS g FROM big" + where};
        q->Add<TIntegerField>("n");
        q->Add<TIntegerField>("g");
        return q;
    }
    // While something waits, the first tick lets the reader go.
    void OpenGateOnWait() {
        TDataSet::OnLoadWait = [this](TDataSet*, int, bool finished) {
            if (finished) {
                waitEnded_ = true;
                return;
            }
            ++waits_;
            gate_->SetOpen(true);
        };
    }

    // A store of (key, tag) records, tags as text.
    static TRecordStore Store(const QString& rows) {
        TRecordStore store;
        store.AddColumn(TStoreKind::Int);
        store.AddColumn(TStoreKind::Text);
        for (const QString& row : rows.split(' ', Qt::SkipEmptyParts)) {
            const int rec = store.AddRecord();
            store.SetInt(0, rec, row.left(1).toInt());
            store.SetText(1, rec, row.mid(1).toStdString());
        }
        return store;
    }
    static QString Shown(const TRecordStore& store, const std::vector<std::int32_t>& ids) {
        QStringList out;
        for (std::int32_t id : ids)
            out << QString::number(store.Int(0, id)) +
                       QString::fromStdString(std::string(store.Text(1, id)));
        return out.join(' ');
    }

  private slots:
    void initTestCase_data() { TTestDb::AddEngineRows(); }

    // The whole result may order rows with tied keys otherwise than the
    // first rows did: the records shown keep their ids (bookmarks still
    // name them), the rows keep the whole result's order.
    void shownRecordsKeepTheirIds_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("same order") << "1a 1b 2c"
                                    << "1a 1b 2c 3d" << 1 << 1;
        QTest::newRow("ties swapped") << "1a 1b 2c"
                                      << "1b 1a 2c 3d" << 0 << 1;
        QTest::newRow("tie across the end of the first rows") << "1a 1b"
                                                              << "1c 1a 1b 2d" << 1 << 2;
        QTest::newRow("many ties reversed") << "1a 1b 1c 1d"
                                            << "1d 1c 1b 1a 1e" << 3 << 0;
        QTest::newRow("a shown record gone meanwhile") << "1a 1z"
                                                       << "1a 1b 2c" << 0 << 0;
    }
    void shownRecordsKeepTheirIds() {
        QFETCH(QString, first);
        QFETCH(QString, whole);
        QFETCH(int, current);
        QFETCH(int, currentAfter);
        const TRecordStore before = Store(first);
        TRecordStore store = Store(whole);
        std::vector<std::int32_t> order(static_cast<size_t>(store.RecordCount()));
        std::iota(order.begin(), order.end(), 0);
        const int shown = before.RecordCount();
        QCOMPARE(KeepShownRecords(store, order, before, shown, current), currentAfter);
        QCOMPARE(Shown(store, order), whole);  // the rows as the whole result has them
        const QStringList wanted = first.split(' ');
        for (int id = 0; id < shown; ++id) {
            const QString at = Shown(store, {id});
            if (whole.split(' ').contains(wanted[id]))
                QCOMPARE(at, wanted[id]);
        }
    }

    void initTestCase() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(RegisterGate)); }
    void init() {
        VELMAR_INIT_ENGINE();
        db_ = std::make_unique<TTestDb>();
        QCOMPARE(db_->Exec("CREATE TABLE big (n INTEGER PRIMARY KEY, m INTEGER)"), QString());
        QCOMPARE(db_->Exec(QString("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                   "WHERE n < %1) INSERT INTO big SELECT n, n % 7 FROM c")
                               .arg(kRows)),
                 QString());
        gateOpen = true;
        failAt = 0;
        readerAtGate = false;
        gate_ = std::make_unique<TGate>(*db_);
        waits_ = 0;
        waitEnded_ = false;
        TDataSet::OnLoadWait = nullptr;
    }
    void cleanup() {
        if (gate_)
            gate_->SetOpen(true);
        TDataSet::OnLoadWait = nullptr;
        db_.reset();
        gate_.reset();
    }

    // Whether a result is whole after Open turns on its size against the
    // first rows; every size gives every row, in order.
    void everySizeGivesEveryRow_data() {
        QTest::addColumn<int>("rows");
        for (int rows : {0, 10, 100, 101, 1000, 1001, 1002, kRows})
            QTest::addRow("%d", rows) << rows;
    }
    void everySizeGivesEveryRow() {
        QFETCH(int, rows);
        auto q = Query(QString(" WHERE n <= %1").arg(rows));
        q->Open();
        QCOMPARE(q->RecordCount(), rows);
        QVERIFY(!q->Loading());
        int expected = 0;
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("g")->AsInteger(), ++expected);
        QCOMPARE(expected, rows);
    }

    // The system refuses the readers' threads (none, or only the first):
    // the result still comes whole and in order.
    void threadsRefusedStillGiveEveryRow() {
        for (int allowed : {0, 1}) {
            const TThreadRefusal refusal(allowed);
            auto q = Query();
            q->Open();
            q->Last();
            QVERIFY(!q->Loading());
            QCOMPARE(q->RecordCount(), kRows);
            int expected = 0;
            for (q->First(); !q->Eof(); q->Next())
                QCOMPARE(q->FieldByName("g")->AsInteger(), ++expected);
            QCOMPARE(expected, kRows);
            QVERIFY(refusal.Refused() > 0);
        }
    }

    void opensWithTheFirstRowsAndWaitsForTheRest() {
        gate_->SetOpen(false);
        auto q = Query();
        q->CachedUpdates = true;
        q->Open();
        QVERIFY(q->Loading());
        const int ready = q->RowsReady();
        QVERIFY(ready > 0 && ready < kGateRow);
        {
            TDataSet::TRowScope scope(q.get(), ready - 1);
            QCOMPARE(q->FieldByName("n")->AsInteger(), ready);
        }
        const TBookmark kept = q->BookmarkAt(ready - 1);
        QCOMPARE(waits_, 0);

        // An edit belongs to the whole result: it waits, and stays.
        OpenGateOnWait();
        q->Edit();
        QVERIFY(waits_ > 0);
        QVERIFY(waitEnded_);
        QVERIFY(!q->Loading());
        q->FieldByName("n")->SetAsInteger(-1);
        q->Post();
        QCOMPARE(q->RecordCount(), kRows);
        QCOMPARE(q->RowOf(kept), ready - 1);
        q->First();
        QCOMPARE(q->FieldByName("n")->AsInteger(), -1);
        q->Last();
        QCOMPARE(q->FieldByName("g")->AsInteger(), kRows);
    }

    // A screenful comes first, the rows for scrolling next: neither waits
    // for the rest (a wait would open the gate after a while).
    void theRowsForScrollingComeBeforeTheRest() {
        gate_->SetOpen(false);
        auto q = Query();
        q->Open();
        TDataSet::OnLoadWait = [this](TDataSet*, int, bool finished) {
            if (!finished && ++waits_ == 40)
                gate_->SetOpen(true);
        };
        QVERIFY(q->BookmarkAt(999) != NoBookmark);
        QVERIFY(q->Loading());
        QCOMPARE(q->RowsReady(), 1001);
        gate_->SetOpen(true);  // SQLite's reader stops only past the gate
    }

    void walkingPastTheFirstRowsWaits() {
        gate_->SetOpen(false);
        auto q = Query();
        q->Open();
        QVERIFY(q->Loading());
        OpenGateOnWait();
        int expected = 0;
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("g")->AsInteger(), ++expected);
        QCOMPARE(expected, kRows);
        QVERIFY(waits_ > 0);
    }

    // Painting shows the rows in and never waits; the rest appears when the
    // reader is done, announced as a refresh.
    void gridPaintsWithoutWaiting() {
        gate_->SetOpen(false);
        auto q = Query();
        q->Open();
        TDataSource source(nullptr, q.get());
        TDBGridX grid;
        grid.SetDataSource(&source);
        grid.resize(400, 300);
        QSignalSpy refreshed(q.get(), &TDataSet::AfterRefresh);
        TDataSet::OnLoadWait = [this](TDataSet*, int, bool) { ++waits_; };
        grid.grab();
        QCOMPARE(waits_, 0);
        const int firstMaximum = grid.verticalScrollBar()->maximum();
        QVERIFY(firstMaximum < q->RowsReady());
        gate_->SetOpen(true);
        QTRY_VERIFY(!q->Loading());
        QTRY_COMPARE(refreshed.count(), 1);
        grid.grab();
        QVERIFY(grid.verticalScrollBar()->maximum() > firstMaximum + kGateRow);
        QCOMPARE(waits_, 0);
    }

    // The database's own message, from a row past the first ones.
    void aFailedReadClosesTheDataset() {
        gate_->FailAt(3000);
        auto q = Query();
        try {
            q->Open();
            q->RecordCount();
            QFAIL("the broken read was not reported");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains("the gate broke"), qPrintable(e.Message()));
        }
        QVERIFY(!q->Active());
        QVERIFY(!q->Loading());
        gate_->FailAt(0);
        q->Open();
        QCOMPARE(q->RecordCount(), kRows);
    }

    // A write to the database waits, with the progress shown, for readers
    // on other connections, which would otherwise hold the file.
    void aWriteWaitsForTheReaders() {
        TTable table;
        table.setObjectName("tBig");
        table.TableName = "big";
        table.Open();
        QCOMPARE(table.RecordCount(), kRows);  // read whole before the gate closes
        gate_->SetOpen(false);
        auto q = Query();
        q->Open();
        QVERIFY(q->Loading());
        TDataSet* shown = nullptr;
        TDataSet::OnLoadWait = [&](TDataSet* reading, int, bool finished) {
            if (finished)
                return;
            shown = reading;
            gate_->SetOpen(true);
        };
        table.Edit();
        table.FieldByName("m")->SetAsInteger(99);
        table.Post();
        QCOMPARE(shown, q.get());
        table.Close();
        table.Open();
        QCOMPARE(table.FieldByName("m")->AsInteger(), 99);
    }

    // The server's reader is cancelled where it waits. SQLite cannot stop
    // a reader inside a function of the test, so there the gate opens soon.
    void closeStopsTheReader() {
        gate_->SetOpen(false);
        auto q = Query();
        q->Open();
        QVERIFY(q->Loading());
        QVERIFY(gate_->ReaderWaits());
        std::atomic<bool> closed{false}, releasedFirst{false};
        const auto wait =
            db_->OnServer() ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(50);
        std::thread release([&] {
            const auto until = std::chrono::steady_clock::now() + wait;
            while (!closed && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            releasedFirst = !closed;
            gate_->SetOpen(true);
        });
        q->Close();
        closed = true;
        release.join();
        if (db_->OnServer())
            QVERIFY2(!releasedFirst, "Close waited for the gate");
        QVERIFY(!q->Loading());
        q->Open();
        QCOMPARE(q->RecordCount(), kRows);
    }
};

QTEST_MAIN(TestDbLoad)
#include "test_dbload.moc"
