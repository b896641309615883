// Results read in the background: Open returns with the first rows, the
// rest follows, and whatever needs more waits for it. A SQL function of the
// test ("gate") holds the whole-result reader back past the first rows until
// the test lets it go, so "still loading" is a state the test controls.
#include <sqlite3.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "TestDb.h"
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

void Gate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const sqlite3_int64 n = sqlite3_value_int64(argv[0]);
    if (n == failAt) {
        sqlite3_result_error(ctx, "the gate broke", -1);
        return;
    }
    // Bounded, so a fault in the test cannot hang the run.
    for (int i = 0; n > kGateRow && !gateOpen && i < 5000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sqlite3_result_int64(ctx, n);
}

int RegisterGate(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "gate", 1, SQLITE_UTF8, nullptr, Gate, nullptr, nullptr);
}

}  // namespace

class TestDbLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;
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
            gateOpen = true;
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
        db_ = std::make_unique<TTestDb>();
        sqlite3* raw = nullptr;
        QVERIFY(sqlite3_open(db_->Path().toUtf8().constData(), &raw) == SQLITE_OK);
        const QByteArray fill = QString(
                                    "CREATE TABLE big (n INTEGER PRIMARY KEY, m INTEGER);"
                                    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                                    "FROM c WHERE n < %1) INSERT INTO big SELECT n, n % 7 FROM c;")
                                    .arg(kRows)
                                    .toUtf8();
        QCOMPARE(sqlite3_exec(raw, fill.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        gateOpen = true;
        failAt = 0;
        waits_ = 0;
        waitEnded_ = false;
        TDataSet::OnLoadWait = nullptr;
    }
    void cleanup() {
        gateOpen = true;
        TDataSet::OnLoadWait = nullptr;
        db_.reset();
    }

    // Whether a result is whole after Open turns on its size against the
    // first rows; every size gives every row, in order.
    void everySizeGivesEveryRow_data() {
        QTest::addColumn<int>("rows");
        for (int rows : {0, 10, 1000, 1001, 1002, kRows})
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

    void opensWithTheFirstRowsAndWaitsForTheRest() {
        gateOpen = false;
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

    void walkingPastTheFirstRowsWaits() {
        gateOpen = false;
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
        gateOpen = false;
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
        gateOpen = true;
        QTRY_VERIFY(!q->Loading());
        QTRY_COMPARE(refreshed.count(), 1);
        grid.grab();
        QVERIFY(grid.verticalScrollBar()->maximum() > firstMaximum + kGateRow);
        QCOMPARE(waits_, 0);
    }

    void aFailedReadClosesTheDataset() {
        failAt = 3000;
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
        failAt = 0;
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
        gateOpen = false;
        auto q = Query();
        q->Open();
        QVERIFY(q->Loading());
        TDataSet* shown = nullptr;
        TDataSet::OnLoadWait = [&](TDataSet* reading, int, bool finished) {
            if (finished)
                return;
            shown = reading;
            gateOpen = true;
        };
        table.Edit();
        table.FieldByName("m")->SetAsInteger(99);
        table.Post();
        QCOMPARE(shown, q.get());
        table.Close();
        table.Open();
        QCOMPARE(table.FieldByName("m")->AsInteger(), 99);
    }

    void closeStopsTheReader() {
        gateOpen = false;
        auto q = Query();
        q->Open();
        QVERIFY(q->Loading());
        std::thread release([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gateOpen = true;
        });
        q->Close();
        release.join();
        QVERIFY(!q->Loading());
        q->Open();
        QCOMPARE(q->RecordCount(), kRows);
    }
};

QTEST_MAIN(TestDbLoad)
#include "test_dbload.moc"
