// The record store keeps each column's cells as narrow as its values allow
// and lets records share a repeated string: what goes in comes out, bit for
// bit, across every widening, and a change to one record touches no other.
#include <QtTest>
#include <cmath>
#include <limits>

#include "platform/db/TPodArray.h"
#include "platform/db/TRecordStore.h"

namespace {

using Ints = QList<qint64>;
using Floats = QList<double>;

bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

class TestRecordStore : public QObject {
    Q_OBJECT

  private slots:
    void integersSurviveWidening_data() {
        QTest::addColumn<Ints>("values");
        QTest::addColumn<QList<int>>("widths");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("bytes") << Ints{0, 1, -128, 127} << QList<int>{1, 1, 1, 1};
        QTest::newRow("each width in turn")
            << Ints{127, 128, -32768, 32768, -2147483648LL, 2147483648LL, 5}
            << QList<int>{1, 2, 2, 4, 4, 8, 8};
        QTest::newRow("straight to eight bytes") << Ints{-129, min, max} << QList<int>{2, 8, 8};
    }
    void integersSurviveWidening() {
        QFETCH(Ints, values);
        QFETCH(QList<int>, widths);
        TRecordStore store;
        store.AddColumn(TStoreKind::Int);
        QList<int> seen;
        for (const qint64 v : values) {
            store.SetInt(0, store.AddRecord(), v);
            store.AddRecord();  // stays null
            seen << store.CellBytes(0);
        }
        QCOMPARE(seen, widths);
        for (qsizetype i = 0; i < values.size(); ++i) {
            const int rec = static_cast<int>(2 * i);
            QCOMPARE(store.IsNull(0, rec), false);
            QCOMPARE(store.Int(0, rec), values[i]);
            QCOMPARE(store.IsNull(0, rec + 1), true);
            QCOMPARE(store.Int(0, rec + 1), qint64(0));
        }
    }

    void doublesSurviveWidening_data() {
        QTest::addColumn<Floats>("values");
        QTest::addColumn<int>("width");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("whole numbers and halves") << Floats{1, 7.5, -0.0, 16777216, 45000.25} << 4;
        QTest::newRow("a tenth widens") << Floats{7.5, 0.1, -0.0, 3} << 8;
        QTest::newRow("past a float's digits") << Floats{16777217} << 8;
        QTest::newRow("beyond a float's range")
            << Floats{1e300, -1e-300, std::numeric_limits<double>::denorm_min()} << 8;
        QTest::newRow("infinities") << Floats{INFINITY, -INFINITY} << 4;
        QTest::newRow("not a number") << Floats{2, nan} << 4;
    }
    void doublesSurviveWidening() {
        QFETCH(Floats, values);
        QFETCH(int, width);
        TRecordStore store;
        store.AddColumn(TStoreKind::Float);
        for (const double v : values) {
            store.SetFloat(0, store.AddRecord(), v);
            store.AddRecord();  // stays null
        }
        QCOMPARE(store.CellBytes(0), width);
        for (qsizetype i = 0; i < values.size(); ++i) {
            const int rec = static_cast<int>(2 * i);
            QVERIFY2(SameBits(store.Float(0, rec), values[i]), qPrintable(QString::number(i)));
            QCOMPARE(store.IsNull(0, rec + 1), true);
        }
    }

    // A cell's value put back unchanged (a failed constraint, a swap) keeps
    // its meaning whatever width the column has come to since.
    void cellsKeepTheirValueAcrossWidths() {
        TRecordStore store;
        store.AddColumn(TStoreKind::Int);
        store.AddColumn(TStoreKind::Float);
        store.AddColumn(TStoreKind::Text);
        const int a = store.AddRecord(), b = store.AddRecord();
        store.SetInt(0, a, -5);
        store.SetFloat(1, a, 2.5);
        store.SetText(2, a, "first");
        const TRecordStore::TCell i = store.Cell(0, a), f = store.Cell(1, a), t = store.Cell(2, a);
        store.SetInt(0, b, std::int64_t(1) << 40);
        store.SetFloat(1, b, 0.3);
        // A string offset past 4 GiB widens the text column too.
        store.SetCell(2, b, {std::uint64_t(5) << 30, false});
        QCOMPARE(store.CellBytes(0), 8);
        QCOMPARE(store.CellBytes(1), 8);
        QCOMPARE(store.CellBytes(2), 8);
        QCOMPARE(store.Cell(2, b).slot, std::uint64_t(5) << 30);
        QCOMPARE(store.Text(2, a), std::string_view("first"));
        store.SetCell(0, b, i);
        store.SetCell(1, b, f);
        store.SetCell(2, b, t);
        QCOMPARE(store.Int(0, b), std::int64_t(-5));
        QCOMPARE(store.Float(1, b), 2.5);
        QCOMPARE(store.Text(2, b), std::string_view("first"));
        store.SetCell(0, a, {});
        QVERIFY(store.IsNull(0, a));
    }

    // Two stores of one query, one with wider cells than the other, hold the
    // same records: the first rows and the whole result are compared so.
    void sameValuesWhateverTheWidths() {
        const auto make = [](double cost, std::int64_t qty) {
            TRecordStore s;
            s.AddColumn(TStoreKind::Float);
            s.AddColumn(TStoreKind::Int);
            s.AddColumn(TStoreKind::Text);
            const int rec = s.AddRecord();
            s.SetFloat(0, rec, cost);
            s.SetInt(1, rec, qty);
            s.SetText(2, rec, "part");
            return s;
        };
        TRecordStore narrow = make(12.5, 3);
        TRecordStore wide = make(0.1, 100000);
        wide.SetFloat(0, 0, 12.5);
        wide.SetInt(1, 0, 3);
        QVERIFY(narrow.CellBytes(0) < wide.CellBytes(0));
        QVERIFY(narrow.CellBytes(1) < wide.CellBytes(1));
        QVERIFY(narrow.SameValues(0, wide, 0));
        QCOMPARE(narrow.HashValues(0), wide.HashValues(0));
        wide.SetInt(1, 0, 4);
        QVERIFY(!narrow.SameValues(0, wide, 0));
    }

    void repeatedStringsShareOneCopy() {
        TRecordStore store;
        store.AddColumn(TStoreKind::Text);
        store.AddColumn(TStoreKind::Text);
        const std::string country(40, 'x');
        for (int i = 0; i < 1000; ++i) {
            const int rec = store.AddRecord();
            store.SetText(0, rec, country);
            store.SetText(1, rec, std::to_string(i));
        }
        // One copy of the 40 bytes, not a thousand; the other column's own
        // values take their room.
        QVERIFY2(store.MemoryBytes() < 1000 * 8 + 1000 * 5 + 4096,
                 qPrintable(QString::number(store.MemoryBytes())));
        store.SetText(0, 500, "changed");
        store.SetText(0, 501, "");
        QCOMPARE(store.Text(0, 499), std::string_view(country));
        QCOMPARE(store.Text(0, 500), std::string_view("changed"));
        QCOMPARE(store.Text(0, 501), std::string_view(""));
        QVERIFY(!store.IsNull(0, 501));
        QCOMPARE(store.Text(0, 502), std::string_view(country));
        QCOMPARE(store.Text(1, 999), std::string_view("999"));
        // A value read from the store itself, stored while its buffer grows.
        for (int i = 0; i < 1000; ++i) {
            const std::string_view other = store.Text(1, 999 - i);
            const std::string want(other);
            store.SetText(1, i, other);
            QCOMPARE(store.Text(1, i), std::string_view(want));
        }
    }

    // Large arrays live in pages of their own; crossing that size both ways
    // keeps every value, also for a size that does not divide a page.
    void largeArraysKeepTheirValues() {
        struct TTriple {
            std::int32_t a, b, c;
        };
        static_assert(sizeof(TTriple) == 12);
        TPodArray<TTriple> array;
        const int n = static_cast<int>(TPodBlock::MappedBytes / sizeof(TTriple)) * 3;
        for (int i = 0; i < n; ++i)
            array.push_back({i, -i, i * 3});
        QVERIFY(array.capacity() * sizeof(TTriple) >= TPodBlock::MappedBytes);
        array.erase(0);
        QCOMPARE(array.size(), size_t(n - 1));
        QCOMPARE(array[0].a, 1);
        QCOMPARE(array[size_t(n - 2)].c, (n - 1) * 3);
        // Just under the size that gets pages: back to the heap.
        const size_t small = TPodBlock::MappedBytes / sizeof(TTriple) / 2;
        TPodArray<TTriple> copy;
        copy.append(array.data(), small);
        copy.shrink_to_fit();
        array = std::move(copy);
        QCOMPARE(array.size(), small);
        QCOMPARE(array[small - 1].b, -static_cast<int>(small));
        // An array whose capacity in bytes falls short of its pages.
        TPodArray<TTriple> edge;
        edge.reserve(TPodBlock::MappedBytes / sizeof(TTriple));
        edge.resize(edge.capacity(), {7, 8, 9});
        QCOMPARE(edge[edge.size() - 1].c, 9);
        edge.shrink_to_fit();
        edge = {};
        QCOMPARE(edge.size(), size_t(0));
    }
};

QTEST_MAIN(TestRecordStore)
#include "test_recordstore.moc"
