// The dataset layer on a fresh copy of the sample database.
#include <QtTest>

#include "platform/db/DisplayFormat.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"
#include "platform/ui/Exceptions.h"
#include "tests/TestDb.h"

class TestDb : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;

  private slots:
    void init() { db_ = std::make_unique<TTestDb>(); }
    void cleanup() { db_.reset(); }

    void tableOpensWithTheTableColumns() {
        TTable t;
        t.TableName = "VENDORS.DB";
        t.Open();
        QVERIFY(t.Active());
        QCOMPARE(t.RecordCount(), 25);
        QCOMPARE(t.FieldCount(), 11);
        QCOMPARE(t.Fields(0)->FieldName, QString("VendorNo"));
        QCOMPARE(t.Fields(0)->DataType(), ftFloat);
        QCOMPARE(t.FieldByName("vendorname")->DataType(), ftString);
        QCOMPARE(t.FieldByName("VendorName")->Size(), 30);
        QCOMPARE(t.FieldByName("Preferred")->DataType(), ftBoolean);
    }
};

QTEST_MAIN(TestDb)
#include "test_db.moc"
