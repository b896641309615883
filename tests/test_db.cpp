// The dataset layer on a fresh copy of the sample database.
#include <sqlite3.h>

#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>
#include <cmath>
#include <functional>
#include <thread>
#include <typeinfo>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/KeyValue.h"
#include "platform/db/PgEngine.h"
#include "platform/db/TAliasConfig.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDbEngine.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"
#include "platform/db/Utf8Buffer.h"
#include "tests/FormatFloatReference.h"
#include "tests/TestDb.h"
#include "tests/ThreadRefusal.h"

namespace {

// Records the notifications a data link receives.
struct TRecorder : TDataLink {
    // The texts stand in order of arrival. A test clears the list, performs a step and compares
    // the whole list, so an extra notification or a wrong order fails as well as a missing one.
    QStringList events;
    void ActiveChanged() override { events << "active"; }
    void DataSetChanged() override { events << "changed"; }
    // Keeps the distance moved, so a MoveBy(3) shows as "scrolled 3" and not as three single
    // steps.
    void DataSetScrolled(int d) override { events << QString("scrolled %1").arg(d); }
    // A null field is accepted and gives "record " with no name after it.
    void RecordChanged(TField* f) override { events << "record " + (f ? f->FieldName : QString()); }
    void EditingChanged() override { events << "editing"; }
};

}  // namespace

// Each test opens the datasets it needs on a database copy of its own. They are locals of the test
// and so are gone before cleanup releases the copy.
class TestDb : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;

    // Returns an open table that the caller owns. With cached false, Post and Delete write to the
    // database at once; with true they stay in memory until ApplyUpdates. A failing Open throws
    // out of the helper.
    std::unique_ptr<TTable> Table(const QString& name, bool cached = false) {
        auto t = std::make_unique<TTable>();
        t->setObjectName("t");
        t->TableName = name;
        t->CachedUpdates = cached;
        t->Open();
        return t;
    }
    // Cached is the default here, unlike in Table, because a query result without cached updates
    // is read-only; editingErrors passes false to show that.
    std::unique_ptr<TQuery> Query(const QStringList& sql, bool cached = true) {
        auto q = std::make_unique<TQuery>();
        // The object name opens the messages of the dataset, as in "q: Field 'Nope' not found", so
        // the tests can compare them word by word.
        q->setObjectName("q");
        q->SQL = sql;
        q->CachedUpdates = cached;
        q->Open();
        return q;
    }

    // A lookup field VendorName showing the vendor of the query's VendorNo.
    static TField* AddVendorNameLookup(TQuery& q, TDataSet* vendors) {
        // Has to be added before the query opens. The field has no column in the SQL: for a record
        // with VendorNo 2014 it finds the row of vendors with VendorNo 2014 and shows its
        // VendorName. The vendors dataset is held by pointer, so it must outlive its use by the
        // query.
        auto* name = q.Add<TStringField>("VendorName", 30);
        name->FieldKind = fkLookup;
        // KeyFields names a field of the query and LookupKeyFields one of the vendors dataset;
        // here they merely happen to have the same name.
        name->KeyFields = "VendorNo";
        name->LookupDataSet = vendors;
        name->LookupKeyFields = "VendorNo";
        name->LookupResultField = "VendorName";
        return name;
    }

  private slots:
    // The rows are global test data, so Qt Test repeats every test below once per row. Tests that
    // depend on the engine branch on db_->OnServer().
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        db_ = std::make_unique<TTestDb>();
    }
    // Qt Test calls this after a failed test as well, so a failure leaves no database copy to the
    // next test.
    void cleanup() { db_.reset(); }

    // Two result columns of one name: the second field gets a suffix and
    // reads its own column.
    void repeatedColumnNamesOpen() {
        // The reference: Company occurs once in this result, so its field can be read without any
        // renaming.
        auto q = Query({"SELECT a.CustNo, b.Company FROM customer a, customer b",
                        "WHERE a.CustNo = b.CustNo ORDER BY a.CustNo"});
        QVERIFY(q->Active());
        auto twice = Query({"SELECT a.Company, b.Company FROM customer a, customer b",
                            "WHERE b.CustNo = a.CustNo ORDER BY a.CustNo"});
        QCOMPARE(twice->FieldCount(), 2);
        // Compared in lower case, because the test fixes the suffix and not the case of the name.
        QCOMPARE(twice->Fields(1)->FieldName.toLower(), QString("company_1"));
        QCOMPARE(twice->Fields(0)->AsString(), twice->Fields(1)->AsString());
        // Both queries are ordered by CustNo and stand on their first record, so the texts belong
        // to the same customer. A second field that read a wrong column would differ here.
        QCOMPARE(twice->Fields(0)->AsString(), q->Fields(1)->AsString());
    }

    void declaredTypesMapToFieldTypes() {
        // A size of 0 means that the size is not checked for that column.
        struct TCase {
            const char* table;
            const char* field;
            TFieldType type;
            int size;
        };
        const TCase cases[] = {
            {"vendors", "VendorNo", ftFloat, 0},
            {"vendors", "VendorName", ftString, 30},
            {"vendors", "Preferred", ftBoolean, 0},
            {"parts", "Cost", ftCurrency, 0},
            {"items", "Qty", ftInteger, 0},
            {"orders", "SaleDate", ftDateTime, 0},
            {"orders", "EmpNo", ftInteger, 0},
            {"orders", "PaymentMethod", ftString, 7},
            {"customer", "LastInvoiceDate", ftDateTime, 0},
            {"employee", "PhoneExt", ftString, 4},
        };
        for (const TCase& c : cases) {
            auto t = Table(c.table);
            TField* f = t->FieldByName(c.field);
            QCOMPARE(f->DataType(), c.type);
            if (c.size)
                QCOMPARE(f->Size(), c.size);
        }
        auto t = Table("parts");
        // A money column does not just get the type ftCurrency, its field also has the Currency
        // flag set.
        QVERIFY(t->FieldByName("Cost")->Currency);
        QStringList names;
        for (int i = 0; i < t->FieldCount(); ++i)
            names << t->Fields(i)->FieldName;
        // Fields made from the table itself follow the order of its columns.
        QCOMPARE(names, (QStringList{"PartNo", "VendorNo", "Description", "OnHand", "OnOrder",
                                     "Cost", "ListPrice"}));
    }

    void tableNamesIgnoreCaseAndEnding() {
        // The ending ".DB" and the case are dropped when the table is looked for, so all four
        // spellings open the same 200 orders.
        for (const char* name : {"ORDERS.DB", "orders.db", "Orders", "orders"}) {
            auto t = Table(name);
            QCOMPARE(t->RecordCount(), 200);
        }
        // No DatabaseName is set, yet the message must name DEMODATA, which is therefore the alias
        // used by default.
        TTable t;
        t.TableName = "NOSUCH.DB";
        try {
            t.Open();
            QFAIL("opened a missing table");
        } catch (const EDatabaseError& e) {
            // The table appears as the caller wrote it, with its ending, beside the alias and the
            // parameters of its connection.
            QVERIFY2(e.Message().contains("NOSUCH.DB") && e.Message().contains("DEMODATA") &&
                         e.Message().contains(db_->Parameters()),
                     qPrintable(e.Message()));
        }
        QVERIFY(!t.Active());
    }

    void failingStatementLeavesQueryClosed() {
        TQuery q;
        // The lines are joined into one statement, so the mistyped keyword on the first line
        // spoils the whole text.
        q.SQL = QStringList{"select * frm", "vendors"};
        try {
            q.Open();
            QFAIL("opened a bad statement");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains("syntax error"), qPrintable(e.Message()));
        }
        QVERIFY(!q.Active());
        q.SQL = QStringList{"select * from nowhere"};
        // This statement is well formed and fails because the table is missing; that too must
        // leave the query closed.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        QVERIFY(!q.Active());
        q.SQL = QStringList{"select * from vendors"};
        // The same object opens normally after two failures, so a failed Open leaves nothing
        // behind that gets in the way.
        q.Open();
        QCOMPARE(q.RecordCount(), 25);
        // A statement that writes is refused before it runs.
        q.Close();
        q.SQL = QStringList{"delete from vendors"};
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        // The first statement is harmless, and the write hides behind it. The text has to be
        // judged as a whole, not by its first word.
        q.SQL = QStringList{"select 1;", "delete from vendors"};
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        // Counted through db_ and not through a query under test: all 25 vendors are still there.
        QCOMPARE(db_->Count("select count(*) from vendors"), 25);
    }

    void persistentFieldMissingFromResult() {
        TQuery q;
        q.setObjectName("q");
        q.SQL = QStringList{"select VendorNo from vendors"};
        // Fields added before Open form the field list, and each of them needs a column in the
        // result. VendorNo has one and Nope has none, so the open fails after the statement itself
        // has succeeded.
        q.Add<TFloatField>("VendorNo");
        q.Add<TStringField>("Nope", 10);
        try {
            q.Open();
            QFAIL("opened without the field");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QString("q: Field 'Nope' not found"));
        }
        // A failure this late still has to close the query completely.
        QVERIFY(!q.Active());
        // The rows left unread were dropped: the connection serves the next query.
        QCOMPARE(Query({"select * from vendors"})->RecordCount(), 25);
    }

    void navigation() {
        auto t = Table("vendors");
        QVERIFY(t->Bof());
        QCOMPARE(t->RecNo(), 1);
        // Prior on the first record does not move: the record number stays 1 and Bof stays true.
        t->Prior();
        QVERIFY(t->Bof());
        QCOMPARE(t->RecNo(), 1);
        t->Next();
        QVERIFY(!t->Bof() && !t->Eof());
        QCOMPARE(t->RecNo(), 2);
        // MoveBy returns the distance covered. From record 2 a step of 10 reaches 12.
        QCOMPARE(t->MoveBy(10), 10);
        QCOMPARE(t->RecNo(), 12);
        // Of the 100 records asked for 13 are left, from 12 to 25. Eof becomes true, but the
        // dataset still stands on the last record.
        QCOMPARE(t->MoveBy(100), 13);
        QVERIFY(t->Eof());
        QCOMPARE(t->RecNo(), 25);
        t->Next();
        QCOMPARE(t->RecNo(), 25);
        // From 25 back to 1 is 24 steps, so -24 comes back although -30 was asked for.
        QCOMPARE(t->MoveBy(-30), -24);
        QVERIFY(t->Bof());
        t->Last();
        QVERIFY(t->Eof());
        t->SetRecNo(5);
        QCOMPARE(t->RecNo(), 5);
        int n = 0;
        // Arriving at the last record by Next does not set Eof yet; the attempt to go past it
        // does. That is why this loop form handles the last record as well and counts 25.
        for (t->First(); !t->Eof(); t->Next())
            ++n;
        QCOMPARE(n, 25);
        // Records in key order.
        t->First();
        double last = -1;
        for (; !t->Eof(); t->Next()) {
            // Strictly rising, as a key cannot occur twice; the start value of -1 lies below any
            // vendor number.
            QVERIFY(t->FieldByName("VendorNo")->AsFloat() > last);
            last = t->FieldByName("VendorNo")->AsFloat();
        }

        // A condition that is false for all rows gives an open result without records. It is at
        // both ends at once, has record number 0, and its fields read as null instead of raising.
        auto empty = Query({"select * from customer where 1=2"});
        QVERIFY(empty->Bof() && empty->Eof() && empty->IsEmpty());
        QCOMPARE(empty->RecNo(), 0);
        QVERIFY(empty->FieldByName("Company")->IsNull());
        // Without a record there is nothing to mark, which NoBookmark expresses.
        QCOMPARE(empty->GetBookmark(), NoBookmark);
    }

    void bookmarksAcrossFiltering() {
        auto q = Query({"select * from parts order by PartNo"});
        // Record numbers count from 1 while RowOf counts from 0, so the tenth record is row 9.
        q->SetRecNo(10);
        TBookmark tenth = q->GetBookmark();
        double partNo = q->FieldByName("PartNo")->AsFloat();
        q->Last();
        TBookmark last = q->GetBookmark();
        // The sign tells the order as in a comparison: negative when the first bookmark stands
        // earlier in the dataset.
        QVERIFY(q->CompareBookmarks(tenth, last) < 0);
        QVERIFY(q->CompareBookmarks(last, tenth) > 0);
        QCOMPARE(q->CompareBookmarks(tenth, tenth), 0);
        q->GotoBookmark(tenth);
        QCOMPARE(q->RecNo(), 10);

        // Filter the tenth record out: the bookmark is not valid until the filter goes.
        q->SetFilter(QString("PartNo <> %1").arg(partNo));
        // Setting the text and switching the filter on are separate steps, so the same text can be
        // put out of force and back again.
        q->SetFiltered(true);
        QCOMPARE(q->RecordCount(), 49);
        QVERIFY(!q->BookmarkValid(tenth));
        // A record that is filtered out has no row, which is reported as -1. Going to it raises,
        // so code that keeps bookmarks across a filter change has to ask BookmarkValid or RowOf
        // first.
        QCOMPARE(q->RowOf(tenth), -1);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->GotoBookmark(tenth));
        QVERIFY(q->BookmarkValid(last));
        // The fifty rows 0 to 49 have become 0 to 48, and the bookmark follows its record to the
        // new row.
        QCOMPARE(q->RowOf(last), 48);
        // The order of two bookmarks can still be told when one of the records is not visible,
        // since both records exist in the dataset.
        QVERIFY(q->CompareBookmarks(tenth, last) < 0);
        q->SetFiltered(false);
        QVERIFY(q->BookmarkValid(tenth));
        q->GotoBookmark(tenth);
        QCOMPARE(q->FieldByName("PartNo")->AsFloat(), partNo);

        // A deleted record's bookmark is gone; an inserted one's is kept in order.
        q->First();
        TBookmark first = q->GetBookmark();
        // Unlike a filtered record, a deleted one does not come back, so its bookmark stays
        // invalid.
        q->Delete();
        QVERIFY(!q->BookmarkValid(first));
        q->GotoBookmark(tenth);
        // Insert puts the new record in front of the current one, here the tenth, and the
        // comparison below expects the new bookmark to stand before it.
        q->Insert();
        q->FieldByName("PartNo")->SetAsFloat(1);
        q->Post();
        TBookmark inserted = q->GetBookmark();
        QVERIFY(q->CompareBookmarks(inserted, tenth) < 0);
        // BookmarkAt turns a row back into its bookmark, so it must undo RowOf exactly.
        QCOMPARE(q->BookmarkAt(q->RowOf(inserted)), inserted);
    }

    void filterLanguage() {
        auto q = Query({"select * from parts"});
        // Switched on while the filter text is still empty, so that each SetFilter below applies
        // at once.
        q->SetFiltered(true);
        struct TCase {
            const char* filter;
            const char* where;  // the same condition in SQL, to count against
        };
        // Each filter is counted against the same condition run as SQL. Field names ignore case
        // but string values do not, so 'kelp knife' finds nothing. NOT binds tighter than AND: the
        // condition with "NOT OnOrder = 0 AND Cost < 300" negates the first comparison alone. A
        // blank filter lets all records through, and a sign before a number is accepted, also in
        // "-.5".
        const TCase cases[] = {
            {"VendorNo = 2014", "VendorNo = 2014"},
            {"Cost > 100 and Cost <= 500", "Cost > 100 and Cost <= 500"},
            {"Description = 'Skipper''s Dive Light'", "Description = 'Skipper''s Dive Light'"},
            {"DESCRIPTION = 'Kelp Knife'", "Description = 'Kelp Knife'"},
            {"description = 'kelp knife'", "1 = 0"},
            {"not (OnOrder = 0)", "not (OnOrder = 0)"},
            {"NOT OnOrder = 0 AND Cost < 300", "not (OnOrder = 0) and Cost < 300"},
            {"Description >= 'M' or Cost < 5", "Description >= 'M' or Cost < 5"},
            {"(VendorNo = 9999) OR (VendorNo = 1000)", "VendorNo in (9999, 1000)"},
            {"Description is null", "Description is null"},
            {"Description IS NOT NULL", "Description is not null"},
            {"Cost <> 0 and (OnHand < 50 or OnHand >= 350)",
             "Cost <> 0 and (OnHand < 50 or OnHand >= 350)"},
            {"[ListPrice] > Cost * 0 + 1000", nullptr},  // arithmetic is not part of the language
            {"  ", "1 = 1"},
            {"OnOrder > -1 and Cost >= +2.5", "OnOrder > -1 and Cost >= 2.5"},
            {"Cost < -.5", "Cost < -0.5"},
        };
        for (const TCase& c : cases) {
            // A case without an SQL condition is one the filter language has to refuse.
            if (!c.where) {
                QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->SetFilter(c.filter));
                continue;
            }
            q->SetFilter(c.filter);
            // The expected count comes from the database, so the cases do not depend on numbers
            // copied from the sample data.
            int expected = db_->Count(QString("select count(*) from parts where %1").arg(c.where));
            QVERIFY2(q->RecordCount() == expected, qPrintable(QString("%1: %2 instead of %3")
                                                                  .arg(c.filter)
                                                                  .arg(q->RecordCount())
                                                                  .arg(expected)));
        }
        // Puts a filter with a known result of one record in force, against which the refused
        // texts are checked.
        q->SetFilter("Description = 'Skipper''s Dive Light'");
        QCOMPARE(q->RecordCount(), 1);
        QCOMPARE(q->FieldByName("Description")->AsString(), QString("Skipper's Dive Light"));

        // Rejected texts raise and leave the previous filter in force.
        const char* rejected[] = {"Cost >",
                                  "Cost = 'abc'",
                                  "Nope = 1",
                                  "Description = 'open",
                                  "(Cost > 1",
                                  "Cost >> 2",
                                  "Cost = 1 Description",
                                  "Description = 5",
                                  "And Cost = 1"};
        // The list covers an unfinished comparison, a value of the wrong type, an unknown field,
        // an open string, an open bracket, an unknown operator, leftover text and a keyword in
        // first place. The new text must be checked completely before the old filter is given up,
        // or a typing error would lose the user's filter.
        for (const char* text : rejected) {
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->SetFilter(text));
            QCOMPARE(q->Filter(), QString("Description = 'Skipper''s Dive Light'"));
            QCOMPARE(q->RecordCount(), 1);
        }
    }

    // Nesting deep enough to exhaust the stack is refused with a clear error;
    // the deepest accepted filters still parse, evaluate and free.
    // A database alias whose file is not a database names the file and the
    // real cause.
    void aliasFileThatIsNoDatabase() {
        const QString dir = db_->Dir();
        QFile junk(dir + "/junk.db");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of one letter, so the file exists and has content but lacks the header that
        // SQLite expects.
        junk.write(QByteArray(4096, 'j'));
        junk.close();
        // A folder with the ending of a database file: the name looks right and exists, so it
        // needs a message of its own.
        QVERIFY(QDir(dir).mkdir("folder.db"));
        struct TCase {
            QString path, message;
        } const cases[] = {
            {dir + "/junk.db", "Alias 'JUNK': cannot open the database file '" + dir +
                                   "/junk.db': file is not a database"},
            {dir + "/folder.db",
             "Alias 'JUNK': '" + dir + "/folder.db' is a directory, not a database file"},
            {dir + "/missing.db",
             "Alias 'JUNK': the database file '" + dir + "/missing.db' does not exist"},
        };
        for (const TCase& c : cases) {
            // The same alias is pointed at each path in turn, so a failed attempt must not leave a
            // connection behind that serves the next one.
            TAliasRegistry::SetAliasPath("JUNK", c.path);
            try {
                // Asking for the handle is what opens the connection, so this is where the error
                // has to appear, not at some later statement.
                TAliasRegistry::Handle("JUNK");
                QFAIL("opened what is no database");
            } catch (const EDatabaseError& e) {
                QCOMPARE(e.Message(), c.message);
            }
        }
        // The attempt on the missing file must not have created it, as a plain SQLite open would.
        QVERIFY(!QFile::exists(dir + "/missing.db"));
    }

    void filterNestingLimit() {
        auto q = Query({"select * from parts"});
        q->SetFiltered(true);
        const auto repeat = [](const QString& piece, int n) { return piece.repeated(n); };
        struct TCase {
            QString filter;
            bool accepted;
        };
        // The first three filters stay just below the limit and the rest are far above it.
        // Brackets, "not" and chains of "or" or "and" all count, because each adds a level to the
        // parsed condition even where the text looks flat.
        const TCase cases[] = {
            {repeat("(", 999) + "Cost > 0" + repeat(")", 999), true},
            {repeat("not ", 998) + "Cost > 0", true},
            {"Cost > 0" + repeat(" or Cost > 0", 998), true},
            {repeat("(", 50000) + "Cost > 0" + repeat(")", 50000), false},
            {repeat("not ", 50000) + "Cost > 0", false},
            {"Cost > 0" + repeat(" or Cost > 0", 100000), false},
            {"Cost > 0" + repeat(" and (Cost > 0", 20000) + repeat(")", 20000), false},
        };
        for (const TCase& c : cases) {
            if (c.accepted) {
                q->SetFilter(c.filter);
                // Costs are above zero in the sample, so the accepted filters must find records.
                // That holds for the chain of "not" as well: 998 is an even number, so the
                // negations cancel out.
                QVERIFY(q->RecordCount() > 0);
                continue;
            }
            try {
                q->SetFilter(c.filter);
                QFAIL("a filter nested too deeply was taken");
            } catch (const EDatabaseError& e) {
                // The failure output takes 200 characters of the message, since a message that
                // quoted the filter could be very long.
                QVERIFY2(e.Message().contains("nested more than 1000 levels deep"),
                         qPrintable(e.Message().left(200)));
            }
        }
    }

    void filterOnDatesAndNulls() {
        auto t = Table("orders", true);
        t->SetFiltered(true);
        t->SetFilter("TaxRate IS NULL");
        QCOMPARE(t->RecordCount(), db_->Count("select count(*) from orders where TaxRate is null"));
        // Makes sure the sample has orders without a tax rate, which the comparisons below need to
        // prove anything.
        QVERIFY(t->RecordCount() > 0);
        // Every comparison of a number column that holds nulls, either way round.
        for (const char* cmp :
             {"TaxRate = 4.5", "TaxRate <> 4.5", "TaxRate < 4.5", "TaxRate > 4.5", "TaxRate <= 4.5",
              "TaxRate >= 4.5", "4.5 < TaxRate", "OrderNo >= 1100"}) {
            // In SQL a comparison with null is not true, so a record without a rate is left out
            // even by "TaxRate <> 4.5". The filter must count the same, and must also take the
            // number on the left side.
            t->SetFilter(cmp);
            QCOMPARE(t->RecordCount(),
                     db_->Count(QString("select count(*) from orders where ") + cmp));
        }
        // One filter mixes two ways to write a date: '06/01/2022' is month first and means the
        // first of June, as the SQL beside it shows.
        t->SetFilter("SaleDate >= '2022-03-01' and SaleDate < '06/01/2022'");
        QCOMPARE(t->RecordCount(), db_->Count("select count(*) from orders where SaleDate >= "
                                              "'2022-03-01' and SaleDate < '2022-06-01'"));
        QVERIFY(t->RecordCount() > 0);
        t->SetFilter("PaymentMethod = 'Visa' or PaymentMethod = 'AmEx'");
        QCOMPARE(t->RecordCount(), db_->Count("select count(*) from orders where PaymentMethod "
                                              "in ('Visa', 'AmEx')"));
    }

    void filterKeptWhileClosed() {
        TQuery q;
        q.SQL = QStringList{"select * from parts"};
        q.SetFiltered(true);
        q.SetFilter("VendorNo = 2014");
        // The grammar is checked while the query is still closed, and the refused text leaves the
        // earlier filter in place: the open below still gives the parts of vendor 2014.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SetFilter("VendorNo = "));
        q.Open();
        int n = q.RecordCount();
        QCOMPARE(n, db_->Count("select count(*) from parts where VendorNo = 2014"));
        q.Close();
        // Close drops the records but not the filter text, so the next Open gives the same count.
        QCOMPARE(q.Filter(), QString("VendorNo = 2014"));
        q.Open();
        QCOMPARE(q.RecordCount(), n);
        // A name the result lacks fails the open and leaves the query closed.
        q.Close();
        q.SetFilter("Missing = 1");
        // Unlike a grammar error, an unknown field name can be found only once the result is
        // there. The text is therefore accepted while the query is closed, and the Open fails.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        QVERIFY(!q.Active());
    }

    void cachedUpdatesStayInMemory() {
        auto q = Query({"select * from vendors order by VendorNo"});
        bool handlerRan = false;
        // The handler belongs to applying the changes. The test never calls ApplyUpdates, so a run
        // of it would mean that Post, Delete or Close tried to write.
        q->OnUpdateRecord = [&](TDataSet*, TUpdateKind, TUpdateAction&) { handlerRan = true; };
        q->First();
        q->Edit();
        q->FieldByName("VendorName")->SetAsString("Renamed Vendor");
        q->Post();
        q->Append();
        q->FieldByName("VendorNo")->SetAsFloat(5555);
        q->FieldByName("VendorName")->SetAsString("New Vendor");
        q->Post();
        q->SetRecNo(2);
        q->Delete();
        // One record appended and one deleted bring the count back to 25.
        QCOMPARE(q->RecordCount(), 25);
        q->First();
        QCOMPARE(q->FieldByName("VendorName")->AsString(), QString("Renamed Vendor"));
        // The appended record is found like any other, so searches see the changes held in memory.
        QVERIFY(q->Locate("VendorName", "New Vendor"));
        // Nothing reached the file, and Close discards the cache.
        QCOMPARE(db_->Count("select count(*) from vendors where VendorName like '%Vendor'"), 0);
        // Closing with changes still pending is no error; they are just dropped.
        q->Close();
        q->Open();
        QVERIFY(!q->Locate("VendorName", "New Vendor"));
        QVERIFY(!q->Locate("VendorName", "Renamed Vendor"));
        QCOMPARE(q->RecordCount(), 25);
        QVERIFY(!handlerRan);
        // Refresh keeps the cache.
        q->First();
        q->Delete();
        // Unlike Close with Open, Refresh must not bring the deleted record back, so 24 records
        // remain.
        q->Refresh();
        QCOMPARE(q->RecordCount(), 24);
    }

    // Neighbouring records may share a stored string ("US" four times in a
    // row) and a column holds its numbers narrow while they fit: an edit
    // changes its own record alone, and a value that needs more room keeps
    // every other value as it was.
    void editsChangeTheirRecordAlone() {
        auto q = Table("vendors", true);
        // Walks the whole dataset and leaves it at the end, so the test sets its position again
        // after each call. Seventeen significant digits tell any two doubles apart, which makes
        // the slightest change of a number visible.
        const auto snapshot = [&] {
            QStringList rows;
            for (q->First(); !q->Eof(); q->Next())
                rows << QString("%1|%2|%3|%4")
                            .arg(q->FieldByName("VendorNo")->AsFloat(), 0, 'g', 17)
                            .arg(q->FieldByName("Country")->AsString(),
                                 q->FieldByName("State")->AsString(),
                                 q->FieldByName("Preferred")->AsString());
            return rows;
        };
        QStringList want = snapshot();
        // Three neighbours with the same country. The middle one is edited, so a text overwritten
        // in place would show in the record before or after it.
        QCOMPARE(want[8], QString("3378|US|MN|True"));
        QCOMPARE(want[9], QString("3733|US|CA|True"));
        QCOMPARE(want[10], QString("4332|US|CA|True"));
        // Record number 10 is index 9 of the list, as the list counts from 0.
        q->SetRecNo(10);
        q->Edit();
        q->FieldByName("Country")->SetAsString("Mexico");
        // The fraction cannot be kept where whole vendor numbers were enough. The new value lies
        // between 3378 and 4332, so the record keeps its place in key order after the reopen. With
        // 17 digits 3733.1 reads 3733.0999999999999.
        q->FieldByName("VendorNo")->SetAsFloat(3733.1);
        q->Post();
        want[9] = "3733.0999999999999|Mexico|CA|True";
        q->Append();
        // This number needs the full precision of a double; held in anything narrower it would
        // lose the half.
        q->FieldByName("VendorNo")->SetAsFloat(1e15 + 0.5);
        q->FieldByName("Country")->SetAsString("US");
        q->Post();
        // State and Preferred were not assigned, so they are null and read as empty texts.
        want << "1000000000000000.5|US||";
        QCOMPARE(snapshot(), want);
        q->Last();
        q->Delete();  // an insert deleted before it is applied leaves nothing to apply
        want.removeLast();
        QCOMPARE(snapshot(), want);
        // The edit is written here. The reopened table must then give the same rows from the
        // database as the dataset showed from memory.
        q->ApplyUpdates();
        QVERIFY(!q->UpdatesPending());
        q->Close();
        q->Open();
        QCOMPARE(snapshot(), want);
    }

    // Two users of one database: each alias is a connection of its own.
    void lostUpdatesAreRefused() {
        // A second alias for the same database, so mine and theirs do not share a connection and
        // neither sees the other's changes without reading again.
        db_->AddAlias("OTHER");
        auto mine = Table("items.db");
        // Both tables are opened before the first change, so each holds the original values of the
        // records.
        auto theirs = std::make_unique<TTable>();
        theirs->setObjectName("theirs");
        theirs->DatabaseName = "OTHER";
        theirs->TableName = "items";
        theirs->Open();
        const QString qty = "select Qty from items where OrderNo = 1003 and ItemNo = %1";
        // Finds the item by its two-part key, the values in the order of the field names, and
        // leaves the change unposted. The caller decides when Post happens and what it must do.
        auto edit = [](TTable* t, int item, const char* field, double value) {
            QVERIFY(t->Locate("OrderNo;ItemNo", QVariantList{1003, item}));
            t->Edit();
            t->FieldByName(field)->SetAsFloat(value);
        };

        // The second post of the same field is told and writes nothing; the
        // record keeps the user's value in edit state.
        edit(theirs.get(), 1, "Qty", 111);
        theirs->Post();
        edit(mine.get(), 1, "Qty", 222);
        // The record was read before the other user wrote 111, so the value it is based on no
        // longer matches the database. The second Post must fail in the same way and not slip
        // through.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, mine->Post());
        try {
            mine->Post();
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QString("Record changed by another user"));
        }
        QCOMPARE(mine->State(), dsEdit);
        QCOMPARE(mine->FieldByName("Qty")->AsInteger(), 222);
        // Neither attempt overwrote the other user's 111.
        QCOMPARE(db_->Count(qty.arg(1)), 111);
        // A refresh shows the other user's value; then an edit goes through.
        mine->Cancel();
        // The edit is cancelled first. Refresh then reads the other user's values, which become
        // the basis for the next comparison.
        mine->Refresh();
        QVERIFY(mine->Locate("OrderNo;ItemNo", QVariantList{1003, 1}));
        QCOMPARE(mine->FieldByName("Qty")->AsInteger(), 111);
        // Now the edit starts from 111, which is what the database holds, so the same kind of
        // change is accepted.
        edit(mine.get(), 1, "Qty", 333);
        mine->Post();
        QCOMPARE(db_->Count(qty.arg(1)), 333);

        // Only the fields being changed are compared: another field's change stays.
        edit(theirs.get(), 2, "Qty", 44);
        theirs->Post();
        // Mine still holds the old Qty of item 2, but that field is not part of the edit. It must
        // neither cause a refusal nor be written back over the other user's 44.
        edit(mine.get(), 2, "Discount", 7);
        mine->Post();
        QCOMPARE(db_->Count(qty.arg(2)), 44);
        QCOMPARE(db_->Count("select Discount from items where OrderNo = 1003 and ItemNo = 2"), 7);

        // A record the other user deleted, and a delete of a changed record.
        QVERIFY(theirs->Locate("OrderNo;ItemNo", QVariantList{1003, 3}));
        theirs->Delete();
        edit(mine.get(), 3, "Qty", 5);
        try {
            mine->Post();
            QFAIL("posted to a deleted record");
        } catch (const EDatabaseError& e) {
            // A vanished record gets its own message, since the user can do nothing further with
            // the edit.
            QCOMPARE(e.Message(), QString("Record deleted by another user"));
        }
        // Moving away from a changed record posts it, so the refused edit has to be dropped before
        // the next search.
        mine->Cancel();
        edit(theirs.get(), 4, "Qty", 55);
        theirs->Post();
        QVERIFY(mine->Locate("OrderNo;ItemNo", QVariantList{1003, 4}));
        const int before = mine->RecordCount();
        // A delete has no changed fields to compare, so the record as it was read counts: its Qty
        // was changed to 55 meanwhile. The refused delete also leaves the record in the dataset.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, mine->Delete());
        QCOMPARE(mine->RecordCount(), before);
        QCOMPARE(db_->Count(qty.arg(4)), 55);
    }

    // A date another program stored in another form, or as a day number, is
    // the same date: an edit of it and a delete of its record go through;
    // another user's true change of it is still told.
    void lostUpdateCheckComparesDatesByMeaning() {
        db_->AddAlias("OTHER");
        // Every form means 2021-01-05 12:00; the server keeps its own form.
        QStringList forms{"'2021-01-05T12:00:00'"};
        // These forms are stored as written by SQLite alone. 44201.5 is a day number counted from
        // 30 December 1899: day 44201 is 5 January 2021, and the half is noon.
        if (!db_->OnServer())
            forms << "'1/5/2021 12:00:00'"
                  << "44201.5"
                  << "'1/5/2021 12:00 PM'";
        const QString setDate = "update orders set SaleDate = %1 where OrderNo = %2";
        const QString count = "select count(*) from orders where OrderNo = %1";
        // Each form gets two orders, an odd number to edit and the even one after it to delete:
        // 1003 and 1004 for the first form, 1005 and 1006 for the second.
        for (int i = 0; i < forms.size(); ++i) {
            // Exec returns the error text, so an empty string means that the statement succeeded.
            QCOMPARE(db_->Exec(setDate.arg(forms[i]).arg(1003 + 2 * i)), QString());
            QCOMPARE(db_->Exec(setDate.arg(forms[i]).arg(1004 + 2 * i)), QString());
        }
        // The first order after those pairs: 1011 with four forms, 1005 with one. This order and
        // the two after it are used for changes by the other user.
        const int changed = 1003 + 2 * static_cast<int>(forms.size());
        QCOMPARE(db_->Exec(setDate.arg(forms.last()).arg(changed)), QString());
        QCOMPARE(db_->Exec(setDate.arg(forms.last()).arg(changed + 1)), QString());
        QCOMPARE(db_->Exec(setDate.arg(forms.last()).arg(changed + 2)), QString());

        // A date in no form it reads is null in the dataset; that blocks no delete.
        if (!db_->OnServer())
            QCOMPARE(db_->Exec("update orders set ShipDate = 'soon' where OrderNo = 1020"),
                     QString());

        // Opened after the dates were written, so the records hold them as read from each form.
        auto mine = Table("orders");
        // First checks that the date reads the same whatever form it was stored in, then leaves
        // the record in edit state with the new date. The caller does the Post.
        auto editDate = [&](int order, const QDateTime& value) {
            QVERIFY(mine->Locate("OrderNo", order));
            QCOMPARE(mine->FieldByName("SaleDate")->AsDateTime(),
                     QDateTime(QDate(2021, 1, 5), QTime(12, 0)));
            mine->Edit();
            mine->FieldByName("SaleDate")->SetAsDateTime(value);
        };
        const QDateTime newDate(QDate(2022, 2, 2), QTime(10, 0));
        for (int i = 0; i < forms.size(); ++i) {
            const int order = 1003 + 2 * i;
            editDate(order, newDate);
            // The stored text may differ from what the dataset itself would write for this date.
            // Comparing the texts would report another user's change where there was none.
            mine->Post();
            // Cut to the minute and with a space for the T, so that both ways to write a date-time
            // compare equal.
            QCOMPARE(
                db_->Value(QString("select SaleDate from orders where OrderNo = %1").arg(order))
                    .toString()
                    .left(16)
                    .replace('T', ' '),
                QString("2022-02-02 10:00"));
            QVERIFY(mine->Locate("OrderNo", order + 1));
            // The delete compares the date as well, so it has to be understood here in the same
            // way as for an edit.
            mine->Delete();
            QCOMPARE(db_->Count(count.arg(order + 1)), 0);
        }

        QVERIFY(mine->Locate("OrderNo", 1020));
        // In SQLite the stored text is 'soon' while the record shows null. A comparison by null
        // would find no match and refuse, so such a value must not count as a change.
        mine->Delete();
        QCOMPARE(db_->Count(count.arg(1020)), 0);

        // Another user moves the date: the edit and the delete are refused.
        const QString otherDate = db_->OnServer() ? "'2021-01-06 12:00:00'" : "'1/6/2021 12:00'";
        // A real change, for SQLite in yet another form, so that accepting different forms does
        // not hide a different date.
        QCOMPARE(db_->Exec(setDate.arg(otherDate).arg(changed), "OTHER"), QString());
        QCOMPARE(db_->Exec(setDate.arg(otherDate).arg(changed + 1), "OTHER"), QString());
        // Mine has not read the records again, so the check inside still finds 5 January; the
        // mismatch comes up only when the edit is posted.
        editDate(changed, newDate);
        try {
            mine->Post();
            QFAIL("posted over another user's date");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QString("Record changed by another user"));
        }
        mine->Cancel();
        QVERIFY(mine->Locate("OrderNo", changed + 1));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, mine->Delete());
        // The refused delete must leave the order in the database.
        QCOMPARE(db_->Count(count.arg(changed + 1)), 1);
        // Rewritten in another form, the date is the same: the edit goes through.
        QCOMPARE(db_->Exec(setDate.arg("'2021-01-05 12:00:00'").arg(changed + 2), "OTHER"),
                 QString());
        // The other user wrote the same moment in another form, so there is no conflict and the
        // Post succeeds.
        editDate(changed + 2, newDate);
        mine->Post();
        QCOMPARE(mine->State(), dsBrowse);
    }

    void cachedUpdatesApplyAllOrNothing() {
        db_->AddAlias("OTHER");
        // Cached, so the Post and Delete calls below only collect changes until ApplyUpdates.
        auto orders = Table("orders", true);
        const QString po = "select PO from orders where OrderNo = %1";
        const QString po1003 = db_->Value(po.arg(1003)).toString();
        // Edits and posts in one go; what it posts goes to the cache and not to the database.
        auto setPo = [&](int orderNo, const QString& value) {
            QVERIFY(orders->Locate("OrderNo", orderNo));
            orders->Edit();
            orders->FieldByName("PO")->SetAsString(value);
            orders->Post();
        };
        setPo(1003, "PO-A");
        setPo(1004, "PO-B");
        QVERIFY(orders->Locate("OrderNo", 1005));
        orders->Delete();
        QVERIFY(orders->UpdatesPending());
        QCOMPARE(db_->Value(po.arg(1003)).toString(), po1003);  // nothing written yet

        // Another user changes one of the records: nothing is applied.
        QCOMPARE(db_->Exec("update orders set PO = 'PO-X' where OrderNo = 1004", "OTHER"),
                 QString());
        try {
            // Order 1003 could be written without trouble and 1004 conflicts. The whole set has to
            // go back, whatever part was written before the conflict was met.
            orders->ApplyUpdates();
            QFAIL("applied over another user's change");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QString("Record changed by another user"));
        }
        // The first change is not in the database, and order 1005 is still there although its
        // delete was pending.
        QCOMPARE(db_->Value(po.arg(1003)).toString(), po1003);
        QCOMPARE(db_->Count("select count(*) from orders where OrderNo = 1005"), 1);
        // The failure costs the user nothing: the changes are still pending and still visible in
        // the dataset.
        QVERIFY(orders->UpdatesPending());
        QVERIFY(orders->Locate("OrderNo", 1003));
        QCOMPARE(orders->FieldByName("PO")->AsString(), QString("PO-A"));

        // After a reopen the changes made again go in one transaction.
        orders->Close();
        orders->Open();
        // Closing has dropped the pending changes, so the table starts again from the database and
        // now knows the other user's PO-X.
        QVERIFY(!orders->UpdatesPending());
        QVERIFY(orders->Locate("OrderNo", 1004));
        QCOMPARE(orders->FieldByName("PO")->AsString(), QString("PO-X"));
        setPo(1003, "PO-A");
        QVERIFY(orders->Locate("OrderNo", 1005));
        orders->Delete();
        // With the edit and the delete above, this makes all three kinds of change go through one
        // ApplyUpdates.
        orders->Append();
        orders->FieldByName("OrderNo")->SetAsFloat(99999);
        orders->FieldByName("PO")->SetAsString("PO-NEW");
        orders->Post();
        orders->ApplyUpdates();
        QVERIFY(!orders->UpdatesPending());
        QCOMPARE(db_->Value(po.arg(1003)).toString(), QString("PO-A"));
        QCOMPARE(db_->Count("select count(*) from orders where OrderNo = 1005"), 0);
        QCOMPARE(db_->Value(po.arg(99999)).toString(), QString("PO-NEW"));

        // An update-record handler that leaves the action at fail stops the apply.
        auto q = Query({"select * from customer"});
        // The handler does nothing, so the action keeps the value it was passed in with, and that
        // value means failure. A handler has to set the action to let the record through.
        q->OnUpdateRecord = [](TDataSet*, TUpdateKind, TUpdateAction&) {};
        q->Edit();
        q->FieldByName("Company")->SetAsString("Changed");
        q->Post();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->ApplyUpdates());
        // As with a conflict, the stopped apply keeps the changes.
        QVERIFY(q->UpdatesPending());
    }

    // A file another program keeps locked, or a server connection that
    // breaks: a clear error, the edit kept, and the next try goes through.
    void interruptedWriteKeepsTheEdit() {
        // Stays null on the server, where no lock is needed; the release further down depends on
        // that.
        sqlite3* locker = nullptr;
        if (db_->OnServer()) {
            db_->AddAlias("OTHER");
        } else {
            // Shortens the wait for a lock, so the refused Post comes back quickly. The longer
            // wait is set again once the lock is gone.
            TAliasRegistry::SetLockWait(50);
            // A connection made directly through the SQLite library plays the other program. The
            // library expects the path in UTF-8.
            QCOMPARE(sqlite3_open(db_->Path().toUtf8().constData(), &locker), SQLITE_OK);
        }
        // Opened and edited before the trouble starts, so that it strikes at the Post and not at
        // the opening.
        auto t = Table("items.db");
        QVERIFY(t->Locate("OrderNo;ItemNo", QVariantList{1003, 1}));
        t->Edit();
        t->FieldByName("Qty")->SetAsInteger(4242);
        // On the server the connection named OTHER ends all other connections to this database and
        // spares its own. With a file, an exclusive transaction on the second connection keeps the
        // Post from writing.
        if (db_->OnServer())
            QCOMPARE(
                db_->Exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = "
                          "current_database() and pid <> pg_backend_pid()",
                          "OTHER"),
                QString());
        else
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        try {
            t->Post();
            QFAIL("a write reported as done");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(db_->OnServer() ? "connection to the server was lost"
                                                          : "locked by another program"),
                     qPrintable(e.Message()));
        }
        // The record is still being edited and holds its value, so the user has nothing to type
        // again.
        QCOMPARE(t->State(), dsEdit);
        QCOMPARE(t->FieldByName("Qty")->AsInteger(), 4242);
        // The transaction changed nothing, so ending it just releases the lock.
        if (locker) {
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            TAliasRegistry::SetLockWait(5000);
        }
        // The same Post is repeated without any new edit. On the server that needs a new
        // connection, which must come about without help from the caller.
        t->Post();
        QCOMPARE(t->State(), dsBrowse);
        QCOMPARE(db_->Count("select Qty from items where OrderNo = 1003 and ItemNo = 1"), 4242);
    }

    void statementTextForPostgres() {
        // Maps the lower-case name to the column name with its real case.
        const QHash<QString, QString> names{{"vendorno", "VendorNo"},
                                            {"description", "Description"}};
        // PostgreSQL folds unquoted names to lower case, so a column created as VendorNo is found
        // only in quotes. Names are matched as whole words, which leaves vendornos alone, and a
        // name that is not in the map, such as Vendors, stays as it is. The parameter ?1 becomes
        // $1, and a bare ? is numbered by its place. In an E'...' string a backslash escapes the
        // quote, so the string ends later than it seems.
        const struct {
            const char* sql;
            const char* expected;
        } cases[] = {
            {"SELECT Vendors.VendorNo VNo FROM Vendors",
             "SELECT Vendors.\"VendorNo\" VNo FROM Vendors"},
            {"select * from parts where VENDORNO = ?1 and Description = ?2",
             "select * from parts where \"VendorNo\" = $1 and \"Description\" = $2"},
            {"x = ? or y = ?", "x = $1 or y = $2"},
            // Strings, quoted names and comments stay as written.
            {"select 'VendorNo ?', \"description\" -- VendorNo ?\n/* vendorno */ vendorno",
             "select 'VendorNo ?', \"description\" -- VendorNo ?\n/* vendorno */ \"VendorNo\""},
            {"select 'it''s vendorno', E'\\' vendorno' from t",
             "select 'it''s vendorno', E'\\' vendorno' from t"},
            {"select vendornos, xvendorno from t", "select vendornos, xvendorno from t"},
        };
        for (const auto& c : cases)
            QCOMPARE(PgStatementText(c.sql, names), QString(c.expected));
    }

    void aliasConfiguration() {
        QTemporaryDir dir;
        // Truncating matters, because a shorter text would otherwise keep the end of the previous
        // one. The file object closes when the lambda ends, so the text is on disk before it is
        // read.
        auto write = [&](const QByteArray& text) {
            QFile f(dir.filePath("aliases.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        // The value of Connection contains equals signs itself, so a line may be split only at the
        // first one. A comment line and blank lines have to be skipped.
        write(
            "; the sample on a server\n[demodata]\nEngine=PostgreSQL\n"
            "Connection=host=/run/pg dbname=velmar sslmode=require\n\n"
            "[LOCAL]\nFile=sub/local.db\n");
        const auto aliases = ReadAliasFile(dir.filePath("aliases.ini"));
        QCOMPARE(aliases.size(), 2);
        // The section was written in lower case and is found in upper case: alias names are stored
        // that way.
        QCOMPARE(aliases["DEMODATA"].engine, TAliasTarget::PostgreSQL);
        QCOMPARE(aliases["DEMODATA"].parameters,
                 QString("host=/run/pg dbname=velmar sslmode=require"));
        // No engine is given for this section, which means SQLite.
        QCOMPARE(aliases["LOCAL"].engine, TAliasTarget::SQLite);
        // A relative file name counts from the folder of the configuration file, not from the
        // current directory of the program.
        QCOMPARE(aliases["LOCAL"].parameters, dir.filePath("sub/local.db"));
        // A missing file is normal and gives no aliases; a file that is there but wrong must
        // raise, as the next loop shows.
        QVERIFY(ReadAliasFile(dir.filePath("missing.ini")).isEmpty());
        // In turn: an entry outside any section, an engine that is not known, a misspelled key, a
        // server alias without its connection, and a section name that is not closed.
        for (const char* bad : {"Engine=SQLite\n", "[A]\nEngine=Oracle\nFile=x\n",
                                "[A]\nConection=x\n", "[A]\nEngine=PostgreSQL\n", "[A\n"}) {
            write(bad);
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, ReadAliasFile(dir.filePath("aliases.ini")));
        }

        // The command line wins over the file; a bare value is an SQLite file.
        const auto options = AliasOptions(
            {"velmar", "--alias", "demodata=postgresql:service=velmar", "--alias=OTHER=/tmp/o.db",
             "--alias", "URI=postgresql://db.example/velmar"});
        QCOMPARE(options["DEMODATA"].engine, TAliasTarget::PostgreSQL);
        QCOMPARE(options["DEMODATA"].parameters, QString("service=velmar"));
        QCOMPARE(options["OTHER"].engine, TAliasTarget::SQLite);
        QCOMPARE(options["OTHER"].parameters, QString("/tmp/o.db"));
        QCOMPARE(options["URI"].parameters, QString("postgresql://db.example/velmar"));
        // An option at the end without a value is an error, as is a value without an equals sign
        // below, since no target can be read from either.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, AliasOptions({"velmar", "--alias"}));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, AliasOptions({"velmar", "--alias", "DEMODATA"}));

        // A bare word is a service name; a password is refused, not kept.
        QCOMPARE(PgConnectionString("A", "velmar"), QString("service=velmar"));
        // A text that already names its settings passes through unchanged.
        QCOMPARE(PgConnectionString("A", "host=h sslmode=verify-full"),
                 QString("host=h sslmode=verify-full"));
        // A password can stand in a setting or inside an address, and both have to be noticed.
        for (const char* secret : {"host=h password=secret", "postgresql://u:secret@h/db"}) {
            try {
                PgConnectionString("A", secret);
                QFAIL("a password was taken");
            } catch (const EDatabaseError& e) {
                // The refusal must not repeat the text it refuses, or the password would end up on
                // the screen or in a log.
                QVERIFY(!e.Message().contains("secret"));
            }
        }
    }

    // Texts with every character a row format must escape read back as written.
    void escapedCharactersReadBack() {
        // The text holds a tab, a line feed, a carriage return, backslashes and a letter beyond
        // ASCII. "\N" matters in particular: PostgreSQL's text format for rows uses it for null,
        // so unescaped it could be read as a missing value. "\x41" must stay five characters'
        // worth of plain text and not turn into a letter.
        const QString text = QString::fromUtf8("t\tn\nr\r\\N b\\s \\x41 \xc3\xa9");
        TDbValue v;
        // The parameter carries its kind and its bytes, here text in UTF-8.
        v.kind = TDbValue::Text;
        v.bytes = text.toUtf8();
        // Written through the engine and not through a dataset, so the test concerns reading.
        // Execute returns the number of changed rows, which must be the single customer with the
        // lowest number.
        QCOMPARE(TAliasRegistry::Engine("DEMODATA")
                     ->Execute("UPDATE customer SET Company = ?1 WHERE CustNo = (SELECT "
                               "min(CustNo) FROM customer)",
                               {v}),
                 1);
        // Ordered by CustNo, so the first record is the customer just changed.
        auto q = Query({"select Company, Addr2 from customer order by CustNo"});
        QCOMPARE(q->FieldByName("Company")->AsString(), text);
        QVERIFY(q->FieldByName("Addr2")->IsNull() ||
                !q->FieldByName("Addr2")->AsString().isEmpty());
    }

    void directWritesReachTheFile() {
        auto t = Table("items.db");
        QVERIFY(t->Locate("OrderNo;ItemNo", QVariantList{1003, 1}));
        t->Edit();
        t->FieldByName("Qty")->SetAsInteger(4321);
        t->Post();
        // Asked of the database and not of the dataset: Post without cached updates has already
        // written the value.
        QCOMPARE(db_->Count("select Qty from items where OrderNo = 1003 and ItemNo = 1"), 4321);
        t->Append();
        t->FieldByName("OrderNo")->SetAsFloat(1003);
        t->FieldByName("ItemNo")->SetAsFloat(99);
        t->FieldByName("PartNo")->SetAsFloat(1313);
        t->FieldByName("Qty")->SetAsInteger(7);
        t->Post();
        QVERIFY(t->Locate("OrderNo;ItemNo", QVariantList{1003, 2}));
        // With the edit and the new item 99 above, this makes one change of each kind before the
        // connection is dropped.
        t->Delete();
        // The table has to go before CloseAll takes away the connection that it uses.
        t.reset();

        // After a restart the changes are there.
        TAliasRegistry::CloseAll();
        // Opens a new connection, so what it shows was really stored and not just remembered.
        auto again = Table("ITEMS.DB");
        QVERIFY(again->Locate("OrderNo;ItemNo", QVariantList{1003, 1}));
        QCOMPARE(again->FieldByName("Qty")->AsInteger(), 4321);
        QVERIFY(again->Locate("OrderNo;ItemNo", QVariantList{1003, 99}));
        QCOMPARE(again->FieldByName("Qty")->AsInteger(), 7);
        QVERIFY(!again->Locate("OrderNo;ItemNo", QVariantList{1003, 2}));

        // A write the engine refuses leaves the record being edited.
        again->Append();
        again->FieldByName("OrderNo")->SetAsFloat(1003);
        again->FieldByName("ItemNo")->SetAsFloat(1);
        try {
            // Item 1 of order 1003 exists already, so the database itself refuses the record.
            again->Post();
            QFAIL("posted a duplicate key");
        } catch (const EDatabaseError& e) {
            // The case is ignored because the wording comes from the engine and differs between
            // the two.
            QVERIFY2(e.Message().contains("unique", Qt::CaseInsensitive), qPrintable(e.Message()));
        }
        // The record is still a new one and keeps its values, so it is enough to correct the item
        // number and post again.
        QCOMPARE(again->State(), dsInsert);
        QCOMPARE(again->FieldByName("ItemNo")->AsInteger(), 1);
        again->FieldByName("ItemNo")->SetAsFloat(100);
        again->Post();
        QCOMPARE(db_->Count("select count(*) from items where OrderNo = 1003 and ItemNo = 100"), 1);
        // The sample has 1200 items: 99 was added, 2 deleted and 100 added, which makes 1201. The
        // refused record left no trace.
        QCOMPARE(db_->Count("select count(*) from items"), 1201);
    }

    void editingErrors() {
        // Without cached updates there is nowhere for an edit of a query result to go, so Edit
        // refuses it.
        auto q = Query({"select * from vendors"}, false);
        try {
            q->Edit();
            QFAIL("edited a read-only result");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains("read-only"), qPrintable(e.Message()));
        }
        QCOMPARE(q->State(), dsBrowse);
        // A value cannot be set outside of edit state, whatever the type of the field.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->FieldByName("VendorName")->SetAsString("x"));
        q->Close();
        // A closed dataset refuses Edit too, instead of starting a record.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q->Edit());

        auto t = Table("items", true);
        t->Edit();
        TField* qty = t->FieldByName("Qty");
        int before = qty->AsInteger();
        try {
            // The text is converted before anything is stored, so the old quantity survives the
            // error, as checked below. A failed conversion raises EConvertError and not the
            // database error.
            qty->SetAsString("abc");
            QFAIL("took letters");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), QString("'abc' is not a valid integer value"));
        }
        // A comma is not taken as a decimal point: "1,5" is refused and not read as 1.5 or 15.
        QVERIFY_THROWS_EXCEPTION(EConvertError, t->FieldByName("Discount")->SetAsString("1,5"));
        QCOMPARE(qty->AsInteger(), before);
        // Spaces around the number are ignored.
        qty->SetAsString(" 12 ");
        QCOMPARE(qty->AsInteger(), 12);
        // A fraction is rounded for an integer field, not cut off: 12.6 becomes 13.
        qty->SetAsFloat(12.6);
        QCOMPARE(qty->AsInteger(), 13);
        // An empty text means no value, which is null and not zero.
        qty->SetAsString("");
        QVERIFY(qty->IsNull());
        t->Cancel();
        // Cancel brings back the value from before Edit, whatever was set in between.
        QCOMPARE(qty->AsInteger(), before);

        auto v = Table("vendors", true);
        v->Edit();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 v->FieldByName("Zip")->SetAsString("12345678901"));  // size 10
        // Booleans are read from text in lower case but written as "True". A word that is neither
        // yes nor no raises.
        v->FieldByName("Preferred")->SetAsString("false");
        QCOMPARE(v->FieldByName("Preferred")->AsBoolean(), false);
        v->FieldByName("Preferred")->SetAsVariant(true);
        QCOMPARE(v->FieldByName("Preferred")->AsString(), QString("True"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, v->FieldByName("Preferred")->SetAsString("maybe"));
    }

    void rangeAndConstraint() {
        TQuery q;
        q.SQL = QStringList{"select * from vendors"};
        q.CachedUpdates = true;
        // Added before the open, so the range and the constraint are in place for the first value
        // that is set. Preferred gets an integer field here although its column is a boolean one.
        TFloatField* no = q.Add<TFloatField>("VendorNo");
        no->MinValue = 1000;
        no->MaxValue = 9999;
        // Stricter than the range on purpose: 1000 and 9999 pass the range and fail here, which
        // makes it possible to tell the two checks apart.
        no->CustomConstraint = "(VendorNo > 1000) and (VendorNo < 9999)";
        no->ConstraintErrorMessage = "Vendor No has to be between 1000 and 9999";
        TIntegerField* count = q.Add<TIntegerField>("Preferred");
        count->SetDisplayLabel("Flag");
        count->MinValue = -1;
        count->MaxValue = 1;
        q.Open();
        q.Edit();
        try {
            no->SetAsString("10000.5");
            QFAIL("no range error");
        } catch (const EDatabaseError& e) {
            // VendorNo has no display label of its own, so the message uses the field name.
            QCOMPARE(e.Message(), QString("10000.5 is not a valid value for field 'VendorNo'. "
                                          "The allowed range is 1000 to 9999"));
        }
        try {
            no->SetAsFloat(1000);  // inside the range, outside the constraint
            QFAIL("no constraint error");
        } catch (const EDatabaseError& e) {
            // A failed constraint shows exactly the text given for it, with no field name or value
            // added.
            QCOMPARE(e.Message(), QString("Vendor No has to be between 1000 and 9999"));
        }
        // 1001 is the lowest whole number that passes both checks.
        no->SetAsFloat(1001);
        QCOMPARE(no->AsFloat(), 1001.0);
        try {
            // A range check of an integer field; its message takes the label 'Flag' and not the
            // column name.
            count->SetAsInteger(2);
            QFAIL("no range error");
        } catch (const EDatabaseError& e) {
            QCOMPARE(
                e.Message(),
                QString("2 is not a valid value for field 'Flag'. The allowed range is -1 to 1"));
        }
    }

    // The UTF-8 setter stores what SetAsString stores and raises what it
    // raises, for every field type and every kind of text a reader meets.
    void utf8SetterMatchesStringSetter() {
        TQuery q;
        q.setObjectName("q");
        q.CachedUpdates = true;
        // One real column is selected under many names, so that each field type has a column to
        // attach to. The values in the column do not matter, as each one is cleared before use.
        q.SQL = QStringList{"select VendorNo as F, VendorNo as C, VendorNo as D, VendorNo as T,",
                            "VendorNo as DT, VendorNo as I, VendorNo as SI, VendorNo as W,",
                            "VendorNo as L, Preferred as B, Zip as S, Zip as K, City as M",
                            "from vendors"};
        TField* fl = q.Add<TFloatField>("F");
        // Set so that the comparison also covers range errors: "999999.5" is inside and
        // "1000000.5" outside.
        fl->MinValue = -1e6;
        fl->MaxValue = 1e6;
        q.Add<TCurrencyField>("C");
        // Some types are made from the general field class with the type passed in, others from a
        // class of their own.
        q.AddField(std::make_unique<TField>(ftDate, "D"));
        q.AddField(std::make_unique<TField>(ftTime, "T"));
        q.Add<TDateTimeField>("DT");
        q.Add<TIntegerField>("I");
        q.Add<TSmallintField>("SI");
        q.AddField(std::make_unique<TField>(ftWord, "W"));
        q.AddField(std::make_unique<TField>(ftLargeint, "L"));
        q.Add<TBooleanField>("B");
        q.Add<TStringField>("S", 10);
        // This field brings in constraint errors: the text "bad" is refused and "abc" is taken.
        TField* constrained = q.Add<TStringField>("K", 10);
        constrained->CustomConstraint = "K <> 'bad'";
        q.Add<TMemoField>("M");
        q.Open();
        q.Edit();

        // What a setter left behind: the error, or the stored value.
        auto outcome = [](TField* f, const std::function<void()>& set) {
            // Cleared first; a setter that silently did nothing would otherwise leave the previous
            // value and seem to agree.
            f->Clear();
            try {
                set();
            } catch (const Exception& e) {
                // The class of the exception is part of the result, so the two setters must raise
                // the same type and not just the same words.
                return QString("%1: %2").arg(typeid(e).name(), e.Message());
            }
            if (f->IsNull())
                return QString("null");
            const TFieldType type = f->DataType();
            // Fields that are neither numbers nor dates are compared by their text alone.
            if (!f->IsNumeric() && !IsDateType(type))
                return f->AsString();
            const double v = f->AsFloat();
            // The sign stands apart so that -0 and 0 differ, and 17 digits show a difference in
            // the last bit that AsString might round away.
            return QString("%1 %2%3").arg(f->AsString(), std::signbit(v) ? "-" : "+",
                                          QString::number(v, 'g', 17));
        };
        // The numbers lie on and just beyond the limits of 16, 32 and 64 bits, or are too large or
        // too small for a double. Others have a sign, a point or an exponent without its digits.
        // Dates, times and boolean words follow, including impossible ones like 30 February. Each
        // text meets each field, so most are wrong for most types, and then the errors have to
        // agree.
        const QByteArray texts[] = {
            "", " ", "\t", "abc", "bad", "12", " 12 ", "\t7\r\n", "+5", "-5", "+-5", "--5", "-",
            "+", "007", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
            "2147483648", "32768", "-1", "65535", "65536", "1e3", "1E+3", "1e", "1.5", "-1.5", "5.",
            ".5", ".", "-0", "-0.0", "0.000", "+.0e-5", "1e400", "1e-400", "1e-310", "999999.5",
            "1000000.5", "0.1", "1.23456789012345678901234567890",
            "12345678901234567890123456789012345678901234567890", "0x10", "1,5", "1 5",
            "12/22/2026", "2/3/2026", "2026-12-22", "2026-12-22 10:30", "2026-12-22T10:30:15.5",
            "12/22/2026 10:30 PM", "12/22/2026 12:30 am", "13/45/2026", "2026-02-30", "10:30",
            "10:30:15", "25:00", "true", " Yes ", "T", "f", "NO", "maybe", "0", "1", "1234567890",
            "12345678901",
            // Not ASCII: accented letters (two bytes each), a character beyond
            // the basic plane (two UTF-16 units), full-width digits, invalid bytes.
            "Z\xc3\xbcrich",
            "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\x84\xc3\x96\xc3\x9c",
            "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\x84\xc3\x96\xc3\x9cx",
            "12345678\xf0\x9f\x98\x80", "123456789\xf0\x9f\x98\x80", "\xef\xbc\x91\xef\xbc\x92",
            "\xff\xfe", "12\xc0\xaf",
            "\xc2\xa0"
            "12\xc2\xa0",
            "tru\xc3\xa9"};
        // Each field is tried with all texts, all within one edit of one record.
        for (int i = 0; i < q.FieldCount(); ++i) {
            TField* f = q.Fields(i);
            for (const QByteArray& text : texts) {
                // The reference: the text is decoded first and set as a string. Bytes that are not
                // valid UTF-8 become replacement characters there, and the other setter must end
                // up with the same.
                const QString byString =
                    outcome(f, [&] { f->SetAsString(QString::fromUtf8(text)); });
                const QString byUtf8 = outcome(f, [&] {
                    // The view carries its own length, so the setter may not rely on a terminating
                    // zero.
                    f->SetAsUtf8(std::string_view(text.constData(), size_t(text.size())));
                });
                QVERIFY2(
                    byString == byUtf8,
                    qPrintable(QString("%1 <- '%2': %3 | %4")
                                   .arg(f->FieldName, QString::fromUtf8(text), byString, byUtf8)));
            }
        }

        // A value the constraint or the size rejects leaves the previous one.
        constrained->SetAsUtf8("good");
        // "bad" fits the size and fails the constraint, while "much too long" has 13 characters
        // for a field of 10. Both checks have to come before the value is stored.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, constrained->SetAsUtf8("bad"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, constrained->SetAsUtf8("much too long"));
        QCOMPARE(constrained->AsString(), QString("good"));
        // Ten characters in twenty bytes fit a field of ten.
        constrained->SetAsUtf8(
            "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
            "\xc3\xa4\xc3\xa4");
        // The size counts characters and not bytes: 0xe4 takes two bytes in UTF-8.
        QCOMPARE(constrained->AsString(), QString(10, QChar(0xe4)));
        q.Post();
        // Post stores the text as it was set, without a second conversion or cut.
        QCOMPARE(constrained->AsString(), QString(10, QChar(0xe4)));
    }

    void valueAccessAndDisplay() {
        auto t = Table("orders");
        QVERIFY(t->Locate("OrderNo", 1003));
        TField* sale = t->FieldByName("SaleDate");
        // The stored text serves as the reference, read past the dataset.
        QString iso = db_->Value("select SaleDate from orders where OrderNo = 1003").toString();
        QCOMPARE(sale->AsDateTime(), QDateTime::fromString(iso, "yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(sale->AsVariant().toDateTime(), sale->AsDateTime());
        // The date-time number counts days from 30 December 1899.
        QDateTime dt = sale->AsDateTime();
        // The whole part counts days and the fraction is the share of the day gone by, so noon
        // adds 0.5. A day has 86400000 milliseconds.
        QCOMPARE(sale->AsFloat(), QDate(1899, 12, 30).daysTo(dt.date()) +
                                      dt.time().msecsSinceStartOfDay() / 86400000.0);
        // Midnight is taken as a date without a time and shown as such.
        QCOMPARE(sale->AsString(), dt.time() == QTime(0, 0) ? dt.toString("MM/dd/yyyy")
                                                            : dt.toString("MM/dd/yyyy HH:mm:ss"));
        TField* total = t->FieldByName("ItemsTotal");
        double v = db_->Value("select ItemsTotal from orders where OrderNo = 1003").toDouble();
        QCOMPARE(total->AsFloat(), v);
        // A money field displays two decimals with grouping, while AsString gives the general form
        // without it.
        QCOMPARE(total->DisplayText(), CurrToStrF(v));
        QCOMPARE(total->AsString(), FloatToStrG(v));
        // The variant keeps the type of the column: a whole number comes as an int and not as a
        // double.
        QCOMPARE(t->FieldByName("EmpNo")->AsVariant().typeId(), QMetaType::Int);
        QCOMPARE(t->FieldByName("OrderNo")->DisplayText(), QString("1003"));
        // Numbers align right and texts left unless something else is set.
        QCOMPARE(t->FieldByName("OrderNo")->Alignment(), taRightJustify);
        QCOMPARE(t->FieldByName("ShipVIA")->Alignment(), taLeftJustify);

        // A written date-time keeps its milliseconds, and a later post of
        // the same record still finds it as read.
        const QDateTime precise(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
        t->Edit();
        sale->SetAsDateTime(precise);
        t->Post();
        // The milliseconds are in the stored text too, not just in the memory of the record.
        QCOMPARE(db_->Value("select SaleDate from orders where OrderNo = 1003").toString(),
                 QString("2024-01-02 03:04:05.678"));
        t->Edit();
        // This Post compares the stored date with the one set before. Had either lost its
        // milliseconds, the record would seem changed by someone else.
        sale->SetAsDateTime(precise.addDays(1));
        t->Post();
        QCOMPARE(db_->Value("select SaleDate from orders where OrderNo = 1003").toString(),
                 QString("2024-01-03 03:04:05.678"));

        // Assigning a date-time number back to a date field.
        auto c = Table("orders", true);
        c->Edit();
        // Day 45000 is 15 March 2023, and the half is noon. A plain number in a variant is taken
        // as such a day number.
        c->FieldByName("ShipDate")->SetAsVariant(45000.5);
        QCOMPARE(c->FieldByName("ShipDate")->AsDateTime(),
                 QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
        // The text has the month first, and a date without a time reads back in the same form.
        c->FieldByName("ShipDate")->SetAsString("12/22/2026");
        QCOMPARE(c->FieldByName("ShipDate")->AsString(), QString("12/22/2026"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, c->FieldByName("ShipDate")->SetAsString("soon"));
        // Digit runs too long for a month, day or year are refused, not overflowed.
        for (const char* text : {"11111111111111111111111/1/2020", "1/11111111111111111111/2020",
                                 "1/1/20201111111111111111111"})
            QVERIFY_THROWS_EXCEPTION(EConvertError, c->FieldByName("ShipDate")->SetAsString(text));
    }

    // The compiled patterns give what printf and the pattern walk gave, for
    // every pattern kind and for values where rounding or sections decide.
    void displayFormatsMatchReference() {
        // Among them are patterns with one, two and three sections, some of them empty, with
        // grouping, quoted text, exponents with long or short digits, and a few odd ones such as
        // "x" or "0.0.0", for which the result must at least stay the same as before.
        const char* patterns[] = {"#,##0.0000",
                                  "VN 0000",
                                  "PN-00000",
                                  "#,##0.00",
                                  "0.##",
                                  "#.##",
                                  "#",
                                  "0",
                                  "00-00",
                                  "0.00;(0.00)",
                                  "0.00;(0.00);'zero'",
                                  "0.0",
                                  "\"$\"#,##0.00",
                                  "0.00E+00",
                                  "0.###E-00",
                                  "##0.0E+0",
                                  "00.00e+000",
                                  "0.0E+0000000000",
                                  "#,##0",
                                  "0,000",
                                  "#,#",
                                  "0.000000",
                                  "#,##0.##########",
                                  "'a;b'0.0;-0.0;'nil'",
                                  ";;",
                                  "0;",
                                  "x",
                                  "0.0.0",
                                  "0.00;;'z'",
                                  "#0#.0#0",
                                  "0.00 'E+'",
                                  "0.0E+0 'units' 0",
                                  "E+0",
                                  "#.#;-#.#;0",
                                  "#,##0.00 '€'",
                                  "'№ '#,##0.0",
                                  "'1' 0.0",
                                  "0.##'%'",
                                  "#,##0.0000 'kg';'minus '#,##0.0000"};
        // Chosen for rounding. 0.125 and 0.03125 are exact halves in binary, while 2.675 and 1.005
        // lie slightly below the decimal half they seem to be. Beyond 9007199254740992 a double
        // cannot hold each whole number. The largest and the smallest double and both zeros mark
        // the ends of the range.
        std::vector<double> values = {0.0,
                                      -0.0,
                                      1,
                                      -1,
                                      0.5,
                                      -0.5,
                                      1.5,
                                      2.5,
                                      0.125,
                                      2.675,
                                      1.005,
                                      0.00005,
                                      -0.00005,
                                      0.00015,
                                      9.99995,
                                      999.999,
                                      -0.01,
                                      12345.678949999,
                                      9007199254740991.0,
                                      9007199254740993.0,
                                      1e15 + 0.5,
                                      1e20,
                                      -1e20,
                                      1.7976931348623157e308,
                                      4.9e-324,
                                      1e-300,
                                      123456789012.34567,
                                      0.03125,
                                      -0.03125,
                                      0.0625,
                                      1.03125,
                                      450359962737.0495,
                                      450359962737.0497,
                                      4503599627.370496,
                                      0.45,
                                      1e-5,
                                      5e-11};
        // The fixed seed gives the same values in each run, so a failure can be repeated.
        QRandomGenerator random(20260101);
        for (int i = 0; i < 400; ++i) {
            // Halves at each decimal position the patterns round to, and
            // values of every magnitude.
            const int whole = static_cast<int>(random.bounded(200000)) - 100000;
            const int decimals = static_cast<int>(random.bounded(6));
            // Builds a number that ends in 5 one place after the decimals kept: with whole 12 and
            // decimals 2 it is 12 + 0.005 = 12.005.
            values.push_back(whole + 5 / std::pow(10.0, decimals + 1));
            values.push_back(-(whole + 5 / std::pow(10.0, decimals + 1)));
            values.push_back(whole / 100.0);
            // The factor runs from 1e-20 to 1e19, and the first part gives either sign.
            values.push_back((random.generateDouble() - 0.5) *
                             std::pow(10.0, static_cast<int>(random.bounded(40)) - 20));
        }
        for (const char* pattern : patterns) {
            for (double value : values) {
                const QString expected = reference::FormatFloat(pattern, value);
                const QString got = FormatFloat(pattern, value);
                // Compared by hand so that the message can show the pattern and the value with 17
                // digits; two differing texts alone would not tell which input caused them.
                if (got != expected)
                    QFAIL(qPrintable(QString("%1 %2: %3, not %4")
                                         .arg(pattern)
                                         .arg(value, 0, 'g', 17)
                                         .arg(got, expected)));
            }
        }
        // The general form at every precision a field may have.
        for (int precision : {0, 1, 2, 6, 7, 10, 14, 15, 16, 17, 18, 25, 40, -1}) {
            for (double value : values) {
                // The scaled values reach sizes where the text needs an exponent. The largest
                // double times 1e25 overflows to infinity, which is then covered as well.
                for (double v : {value, value * 1e25, value * 1e-25}) {
                    const QString expected = reference::FloatToStrG(v, precision);
                    const QString got = FloatToStrG(v, precision);
                    if (got != expected)
                        QFAIL(qPrintable(QString("%1 at %2: %3, not %4")
                                             .arg(v, 0, 'g', 17)
                                             .arg(precision)
                                             .arg(got, expected)));
                }
            }
        }
    }

    // The number texts are one body written into a sink: the string sink
    // replaces what the string held (keeping its buffer), the byte sink
    // appends UTF-8, literal text of any script included.
    void numberTextSinks() {
        struct TCase {
            const char* pattern;
            double value;
            const char* text;
        };
        // A minus goes in front when the text shows something other than zero: -0.01 rounds to
        // "0.0" and gets none, and neither does the plain word "zero", but the quoted "1 unit"
        // becomes "-1 unit". Infinity ignores the pattern, and an empty pattern gives the general
        // form.
        const TCase cases[] = {
            {"#,##0.00 '€'", -1234.5, "-1,234.50 €"},
            {"'№ '#,##0.0", 1234.5, "№ 1,234.5"},
            {"0.0", -0.01, "0.0"},
            {"'zero'", -3, "zero"},
            {"'1 unit'", -3, "-1 unit"},
            {"0.00", qInf(), "INF"},
            {"", 0.1, "0.1"},
        };
        TUtf8Buffer bytes;
        QString into;
        for (const TCase& c : cases) {
            const QString expected = QString::fromUtf8(c.text);
            bytes.Clear();
            // The mark in front has to survive, which proves that the byte sink appends and does
            // not start over.
            bytes.Append("<", 1);
            FormatFloatUtf8(c.pattern, c.value, bytes);
            QCOMPARE(QString::fromUtf8(bytes.Data(), bytes.Size()), "<" + expected);
            // Longer than any of the results, so a remainder of the old text would be seen at the
            // end.
            into = "a longer text held before";
            FormatFloat(c.pattern, c.value, into);
            QCOMPARE(into, expected);
        }
        // Values that have no digits to show, one with a large exponent and a plain whole number
        // go through both sinks at a precision of 40.
        for (double v : {qQNaN(), -qInf(), 1e300, 2014.0}) {
            const QString expected = FloatToStrG(v, 40);
            bytes.Clear();
            FloatToStrGUtf8(v, 40, bytes);
            QCOMPARE(QString::fromUtf8(bytes.Data(), bytes.Size()), expected);
            into = "held";
            FloatToStrG(v, 40, into);
            QCOMPARE(into, expected);
        }
        bytes.Clear();
        CurrToStrFUtf8(-1234.5, bytes);
        QCOMPARE(QString::fromUtf8(bytes.Data(), bytes.Size()), QString("-1,234.50"));
        // A string shared with another keeps the other's text.
        QString shared = "shared text";
        // Qt strings share their buffer after an assignment. Writing into the kept buffer without
        // separating it first would change the other string too.
        into = shared;
        FormatFloat("0", 7, into);
        QCOMPARE(into, QString("7"));
        QCOMPARE(shared, QString("shared text"));
    }

    void sameKeyValue() {
        struct TCase {
            QVariant a, b;
            bool same;
        };
        // Null equals null, even a null that carries a type, but neither 0 nor an empty text. As
        // soon as one side is a number the values count: "12.0" equals 12. Two texts are compared
        // as written, so "12.0" and "12" differ, and so do texts that differ in case.
        const TCase cases[] = {
            {QVariant(), QVariant(), true},
            {QVariant(), QVariant(QMetaType(QMetaType::Int)), true},  // a null of a type
            {QVariant(), 0, false},
            {QVariant(), QString(""), false},
            {12, 12, true},
            {12, 12.0, true},
            {12, qlonglong(12), true},
            {12, 13, false},
            {"12.0", 12, true},  // a number and its text
            {12, "12", true},
            {12.5, " 12.5", true},
            {12, "twelve", false},
            {"12.0", "12", false},  // two texts: as written
            {"007", "7", false},
            {"abc", "abc", true},
            {"abc", "ABC", false},
            {true, 1, true},
        };
        for (const TCase& c : cases) {
            QVERIFY2(SameKeyValue(c.a, c.b) == c.same,
                     qPrintable(c.a.toString() + " ~ " + c.b.toString()));
            // Asked again with the sides exchanged, as a comparison must not depend on which key
            // comes first.
            QVERIFY2(SameKeyValue(c.b, c.a) == c.same,
                     qPrintable(c.b.toString() + " ~ " + c.a.toString()));
        }
    }

    // A field's display text is one body written into either sink.
    void displayTextSinks() {
        TQuery q;
        q.setObjectName("q");
        // Constants instead of a table, so the test knows each value. The letter beyond ASCII and
        // the euro sign below take more than one byte in UTF-8.
        q.SQL = QStringList{"select 1234.5 as F, 1234.5 as C, 7 as I, 'Z\u00fcrich' as S,",
                            "'x' as M, null as N, '2026-12-22' as D, 1 as B, 2.5 as G"};
        q.Add<TFloatField>("F")->DisplayFormat = "#,##0.00 '\u20ac'";
        q.Add<TCurrencyField>("C");
        q.Add<TIntegerField>("I")->DisplayFormat = "VN 0000";
        q.Add<TStringField>("S", 20);
        // A memo field shows the fixed text "(MEMO)" in place of its content.
        q.Add<TMemoField>("M");
        // A null displays as an empty text and not as 0.
        q.Add<TIntegerField>("N");
        // The day comes first in this pattern, so a field that ignored it would show the parts in
        // another order.
        q.AddField(std::make_unique<TField>(ftDate, "D"))->DisplayFormat = "dd/mm/yyyy";
        q.Add<TBooleanField>("B");
        q.Add<TFloatField>("G");
        q.Open();
        // In the order in which the fields were added, as they are matched by index below.
        const char* expected[] = {"1,234.50 \u20ac", "1,234.50", "VN 0007",
                                  "Z\u00fcrich",     "(MEMO)",   "",
                                  "22/12/2026",      "True",     "2.5"};
        // Keeps the index in bounds, and fails when a field is added without an expected text.
        QCOMPARE(q.FieldCount(), int(std::size(expected)));
        TUtf8Buffer bytes;
        for (int i = 0; i < q.FieldCount(); ++i) {
            // Both forms of DisplayText have to work on a constant field, so showing a value may
            // not count as changing it.
            const TField* f = q.Fields(i);
            const QString want = QString::fromUtf8(expected[i]);
            QString into = "a longer text held before";
            f->DisplayText(into);
            QCOMPARE(into, want);
            bytes.Clear();
            // As with the number texts, the byte sink appends, so the mark must still be there.
            bytes.Append("<", 1);
            f->DisplayTextUtf8(bytes);
            QCOMPARE(QString::fromUtf8(bytes.Data(), bytes.Size()), "<" + want);
        }
    }

    void displayFormats() {
        struct TCase {
            const char* pattern;
            double value;
            const char* text;
        };
        // A 0 pads and a # does not: 14 gives "VN 0014", and 0 under "#" gives nothing. Digits
        // beyond the pattern are kept, as in "VN 12345". Text between placeholders is set among
        // the digits: 1234 under "00-00" is "12-34". Rounding can carry into a new group, from
        // 999.999 to "1,000.00". Sections stand for positive, negative and zero, and the negative
        // section writes its own sign.
        const TCase cases[] = {
            {"#,##0.0000", 1234.5, "1,234.5000"},
            {"#,##0.0000", 0.5, "0.5000"},
            {"#,##0.0000", 1234567.891, "1,234,567.8910"},
            {"#,##0.0000", -1234.5, "-1,234.5000"},
            {"#,##0.00", 30000, "30,000.00"},
            {"#,##0.00", 999.999, "1,000.00"},
            {"VN 0000", 2014, "VN 2014"},
            {"VN 0000", 14, "VN 0014"},
            {"VN 0000", 12345, "VN 12345"},
            {"PN-00000", 1313, "PN-01313"},
            {"0.##", 2.5, "2.5"},
            {"0.##", 2, "2"},
            {"#.##", 0.5, ".5"},
            {"#", 0, ""},
            {"00-00", 1234, "12-34"},
            {"0.00;(0.00)", -3.5, "(3.50)"},
            {"0.00;(0.00);'zero'", 0, "zero"},
            {"0.0", -0.01, "0.0"},
            {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
            {"0.00E+00", 12345, "1.23E+04"},
            {"", 0.1, "0.1"},
        };
        for (const TCase& c : cases)
            QVERIFY2(FormatFloat(c.pattern, c.value) == c.text,
                     qPrintable(QString("%1 %2: %3")
                                    .arg(c.pattern)
                                    .arg(c.value)
                                    .arg(FormatFloat(c.pattern, c.value))));
        // The general form drops needless zeros, and changes to an exponent without a plus or
        // padding for very large and very small values.
        QCOMPARE(FloatToStrG(2014), QString("2014"));
        QCOMPARE(FloatToStrG(0.1), QString("0.1"));
        QCOMPARE(FloatToStrG(1e20), QString("1E20"));
        QCOMPARE(FloatToStrG(1.5e-7), QString("1.5E-7"));
        QCOMPARE(FloatToStrG(-9999), QString("-9999"));
        QCOMPARE(CurrToStrF(1234.5), QString("1,234.50"));
        QCOMPARE(StrToFloat(" 12.5 "), 12.5);
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat("12,5"));
        // Digit grouping as "#,##0" writes it is taken; no other comma is.
        const struct {
            const char* text;
            double value;
        } grouped[] = {{"1,019.57", 1019.57},
                       {"-1,234,567.125", -1234567.125},
                       {"+1,000", 1000},
                       {" 12,345 ", 12345}};
        // Whole groups of three after a first group of one to three digits are accepted, with a
        // sign, decimals or spaces around them.
        for (const auto& c : grouped)
            QCOMPARE(StrToFloat(c.text), c.value);
        // Refused are a leading zero before a comma, a group that is too short, empty or without a
        // start, a first group of four digits, a comma in the decimals, and grouping together with
        // an exponent. Reading "0,500" as 500 would silently give a wrong amount where the writer
        // meant a half.
        for (const char* text : {"0,500", "-0,125", "00,125", "012,345", "1,000,00", "1,,000",
                                 "1,000e3", ",123", "1234,567", "1,000.5,0"})
            QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat(text));
        QDateTime dt(QDate(2026, 12, 22), QTime(14, 5, 9));
        QCOMPARE(FormatDateTime("mm/dd/yyyy", dt), QString("12/22/2026"));
        // Here "m" is the month and "nn" the minutes.
        QCOMPARE(FormatDateTime("d.m.yy hh:nn:ss", dt), QString("22.12.26 14:05:09"));
        // Directly after an hour, "mm" means the minutes, so 14:05 gives "2:05 pm" and not the
        // month 12. The "am/pm" also turns the hour to the twelve-hour clock.
        QCOMPARE(FormatDateTime("h:mm am/pm", dt), QString("2:05 pm"));
        QCOMPARE(FormatDateTime("dddd, mmmm d", dt), QString("Tuesday, December 22"));
    }

    void dataLinkNotifications() {
        auto t = std::make_unique<TTable>();
        t->TableName = "vendors";
        t->CachedUpdates = true;
        // The source is made without an owner and the dataset is passed in. The link is declared
        // last, so it goes first and does not outlive its source.
        TDataSource src(nullptr, t.get());
        TRecorder rec;
        rec.SetDataSource(&src);
        // Attaching a link may notify it as well; the list is emptied so that only the step under
        // test counts.
        rec.events.clear();
        t->Open();
        QCOMPARE(rec.events, QStringList{"active"});
        rec.events.clear();
        t->Next();
        t->MoveBy(3);
        // A move of several records is one notification with its distance.
        QCOMPARE(rec.events, (QStringList{"scrolled 1", "scrolled 3"}));
        rec.events.clear();
        t->Edit();
        t->FieldByName("City")->SetAsString("Nowhere");
        t->Post();
        // Entering and leaving edit state are both told as "editing", the value in between names
        // its field, and the data change follows after the state is back to browsing.
        QCOMPARE(rec.events, (QStringList{"editing", "record City", "editing", "changed"}));
        rec.events.clear();
        t->Insert();
        t->Cancel();
        // A new record appears with Insert and goes away with Cancel, so the data changes twice
        // although nothing was posted.
        QCOMPARE(rec.events, (QStringList{"editing", "changed", "editing", "changed"}));
        rec.events.clear();
        t->Close();
        // Closing is told once, and the link then answers that it is no longer active.
        QCOMPARE(rec.events, QStringList{"active"});
        QVERIFY(!rec.Active());
    }

    void disableControlsNests() {
        auto t = Table("vendors", true);
        TDataSource src(nullptr, t.get());
        TRecorder rec;
        rec.SetDataSource(&src);
        rec.events.clear();
        // Called twice, so two calls of EnableControls are needed before the links hear anything.
        t->DisableControls();
        t->DisableControls();
        t->Next();
        t->Edit();
        t->FieldByName("City")->SetAsString("Quiet");
        t->Post();
        t->EnableControls();
        // The first EnableControls takes back one level, and the controls are still disabled.
        QVERIFY(t->ControlsDisabled());
        t->Last();
        // Moves, an edit and a post happened, and not one of them was passed on.
        QVERIFY(rec.events.isEmpty());
        t->EnableControls();
        QVERIFY(!t->ControlsDisabled());
        // However much happened in between, the links get a single "changed" at the end, enough to
        // read everything again.
        QCOMPARE(rec.events, QStringList{"changed"});
        t->EnableControls();  // one too many does nothing
        QCOMPARE(rec.events, QStringList{"changed"});
        rec.events.clear();
        // Close and open while disabled tell the links at the end.
        t->DisableControls();
        t->Close();
        t->Open();
        t->EnableControls();
        // The links have to learn of the reopening before they are told to read the data, so
        // "active" comes first.
        QCOMPARE(rec.events, (QStringList{"active", "changed"}));
    }

    void controlsDisabledScope() {
        auto t = Table("vendors", true);
        TDataSource src(nullptr, t.get());
        TCallbackDataLink link;
        link.SetDataSource(&src);
        int changes = 0;
        // Lets the same link behave well at first and fail later.
        bool fail = false;
        link.OnDataSetChanged = [&] {
            ++changes;
            if (fail)
                throw EDatabaseError("the control failed");
        };
        {
            // The object disables the controls when it is made and enables them when it goes, so
            // an early return or an exception cannot leave them disabled.
            const TDataSet::TControlsDisabled outer(t.get());
            {
                const TDataSet::TControlsDisabled inner(t.get());
                t->Next();
            }
            // The end of the inner scope takes back its own level only, and no notification has
            // gone out.
            QVERIFY(t->ControlsDisabled());
            const TDataSet::TControlsDisabled none(nullptr);  // no dataset: nothing to do
        }
        QVERIFY(!t->ControlsDisabled());
        QCOMPARE(changes, 1);
        // A control's error at the end of the scope is reported...
        fail = true;
        QString seen;
        try {
            // The control fails while the scope object is being destroyed. The error has to come
            // out of that destructor and reach the handler, otherwise it would be lost.
            const TDataSet::TControlsDisabled disabled(t.get());
            t->Next();
        } catch (const EDatabaseError& e) {
            seen = e.Message();
        }
        QCOMPARE(seen, QString("the control failed"));
        QCOMPARE(changes, 2);
        // ...unless the scope ends by an error of its own: that one is seen.
        try {
            const TDataSet::TControlsDisabled disabled(t.get());
            // Here the scope ends while an exception is already under way. In C++ a second one
            // leaving a destructor at that moment ends the program, so the control's error has to
            // be held back.
            throw EConvertError("the walk failed");
        } catch (const EConvertError& e) {
            seen = e.Message();
        }
        QCOMPARE(seen, QString("the walk failed"));
        // The control was still told in the third scope; just its error was kept quiet.
        QCOMPARE(changes, 3);
        QVERIFY(!t->ControlsDisabled());
    }

    void masterDetailFollows() {
        auto orders = Table("orders", true);
        TDataSource master(nullptr, orders.get());
        TTable items;
        items.TableName = "items";
        items.IndexFieldNames = "OrderNo";
        items.MasterFields = "OrderNo";
        // The detail reaches its master through the source, not directly. The table is declared
        // after both, so it is destroyed before them.
        items.MasterSource = &master;
        items.Open();
        // Counts in the database for whatever order is current at the time of the call, so it can
        // be used again after each move.
        auto expected = [&] {
            return db_->Count(QString("select count(*) from items where OrderNo = %1")
                                  .arg(orders->FieldByName("OrderNo")->AsFloat()));
        };
        QCOMPARE(items.RecordCount(), expected());
        orders->Next();
        QCOMPARE(items.RecordCount(), expected());
        QCOMPARE(items.FieldByName("OrderNo")->AsFloat(),
                 orders->FieldByName("OrderNo")->AsFloat());
        // A search moves the master like a step does, so the detail has to follow that too.
        QVERIFY(orders->Locate("OrderNo", 1100));
        QCOMPARE(items.FieldByName("OrderNo")->AsFloat(), 1100.0);
        // A new detail record belongs to the current master.
        items.Append();
        // The key has been filled in from the master before anything is set.
        QCOMPARE(items.FieldByName("OrderNo")->AsFloat(), 1100.0);
        items.FieldByName("ItemNo")->SetAsInteger(500);
        // The detail is not cached, so the new item is in the database at once and can be counted
        // there.
        items.Post();
        QCOMPARE(db_->Count("select count(*) from items where OrderNo = 1100 and ItemNo = 500"), 1);
        // While the master's controls are disabled the detail waits.
        orders->DisableControls();
        orders->Next();
        // The master has moved on to the next order while the detail still shows order 1100. Code
        // that disables the master's controls must not expect the detail to match.
        QCOMPARE(items.FieldByName("OrderNo")->AsFloat(), 1100.0);
        orders->EnableControls();
        // Enabling the controls catches up: the detail now belongs to order 1101.
        QCOMPARE(items.FieldByName("OrderNo")->AsFloat(), 1101.0);
        // An empty master gives an empty detail.
        orders->SetFiltered(true);
        // No order has a negative number, so the filter leaves the master without a current
        // record.
        orders->SetFilter("OrderNo < 0");
        QVERIFY(items.IsEmpty());
    }

    void rowScopeReadsTheDrawnRow() {
        TTable t;
        t.TableName = "employee";
        // The records follow this index and not the primary key.
        t.IndexName = "ByName";
        t.Add<TIntegerField>("EmpNo");
        t.Add<TFloatField>("Salary");
        auto* twice = t.Add<TFloatField>("Twice");
        // A calculated field has no column in the table; its value comes from OnCalcFields.
        twice->FieldKind = fkCalculated;
        int calls = 0;
        t.OnCalcFields = [&](TDataSet* ds) {
            // The calls are counted to show later that a value is not worked out again on each
            // read.
            ++calls;
            QCOMPARE(ds->State(), dsCalcFields);
            // The handler reads and writes through the dataset it is given, which stands on the
            // record being calculated. Setting the field is possible here because of the state
            // checked above.
            ds->FieldByName("Twice")->SetAsFloat(ds->FieldByName("Salary")->AsFloat() * 2);
        };
        t.Open();
        t.SetRecNo(3);
        QVector<double> salaries;
        for (int row = 0; row < t.RecordCount(); ++row) {
            // While the scope lives, the fields read from the given row as if it were current.
            // Rows count from 0 and record numbers from 1.
            TDataSet::TRowScope scope(&t, row);
            QCOMPARE(t.RecNo(), row + 1);
            salaries << t.FieldByName("Salary")->AsFloat();
            QCOMPARE(twice->AsFloat(), salaries.last() * 2);
        }
        // The real position was not lost: after the walk the table is back on record 3.
        QCOMPARE(t.RecNo(), 3);
        t.SetRecNo(5);
        // Index 4 belongs to record 5. The value fits the record moved to and is not left over
        // from one of the rows read before.
        QCOMPARE(twice->AsFloat(), salaries[4] * 2);
        int before = calls;
        QCOMPARE(twice->AsFloat(), salaries[4] * 2);
        QCOMPARE(calls, before);  // kept per record
        // Outside the handler a calculated field cannot be set, and CanModify says so without
        // raising.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, twice->SetAsFloat(1));
        QVERIFY(!twice->CanModify());
    }

    // A lookup into its own dataset stores texts read from the store it
    // writes to, whose buffer may move as it grows.
    void lookupIntoItsOwnDataSet() {
        TQuery q;
        q.SQL = QStringList{"select VendorNo, VendorName from vendors order by VendorNo"};
        q.Add<TFloatField>("VendorNo");
        TField* vendorName = q.Add<TStringField>("VendorName", 30);
        auto* same = q.Add<TStringField>("SameName", 30);
        same->FieldKind = fkLookup;
        same->KeyFields = "VendorNo";
        // The dataset looks up in itself. By key each record finds itself, so the result must
        // equal its own VendorName.
        same->LookupDataSet = &q;
        same->LookupKeyFields = "VendorNo";
        same->LookupResultField = "VendorName";
        q.Open();
        QVERIFY(q.RecordCount() > 1);
        // Reading all records makes the store of looked-up texts grow during the walk. A text read
        // from a place that has moved meanwhile would come out wrong.
        for (q.First(); !q.Eof(); q.Next())
            QCOMPARE(same->AsString(), vendorName->AsString());
    }

    void lookupFollowsTheKeyWithAutoCalc() {
        auto vendors = Table("vendors");
        TQuery q;
        q.SQL = QStringList{"select PartNo, VendorNo from parts order by PartNo"};
        q.CachedUpdates = true;
        q.Add<TFloatField>("PartNo");
        q.Add<TFloatField>("VendorNo");
        TField* name = AddVendorNameLookup(q, vendors.get());
        q.Open();
        // The lookup field has no column to write to, but its key can be changed, and that
        // decides. When the key is read-only the lookup field is too, as tested next.
        QVERIFY(name->CanModify());
        q.FieldByName("VendorNo")->ReadOnly = true;
        QVERIFY(!name->CanModify());
        q.FieldByName("VendorNo")->ReadOnly = false;
        QVERIFY(vendors->FieldByName("VendorName")->CanModify());
        vendors->ReadOnly = true;
        // A read-only table passes this on to its fields.
        QVERIFY(!vendors->FieldByName("VendorName")->CanModify());
        vendors->ReadOnly = false;
        QVERIFY(q.Locate("VendorNo", 9999));  // a vendor without a row
        QVERIFY(name->IsNull());
        q.Edit();
        // In contrast to a query that does not recalculate while editing, the name here follows
        // the key at once, before any Post.
        q.FieldByName("VendorNo")->SetAsFloat(2014);
        QVERIFY(vendors->Locate("VendorNo", 2014));
        QCOMPARE(name->AsString(), vendors->FieldByName("VendorName")->AsString());
        // Setting the lookup field chooses the key.
        name->SetAsString("Tidemark Outfitters");
        QVERIFY(vendors->Locate("VendorName", "Tidemark Outfitters"));
        // Setting the name searches the vendors for it and writes the vendor's number into the key
        // field.
        QCOMPARE(q.FieldByName("VendorNo")->AsFloat(), vendors->FieldByName("VendorNo")->AsFloat());
        // A name that no vendor has leads to no key, so it is refused and not stored as a text of
        // its own.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, name->SetAsString("No Such Vendor"));
        // Clearing the name clears the key, as the name itself is not stored in the record.
        name->Clear();
        QVERIFY(q.FieldByName("VendorNo")->IsNull());
        // Brings back the key 9999, which has no vendor, so the name is null again.
        q.Cancel();
        QVERIFY(name->IsNull());
        // A change in the lookup dataset shows at once.
        QVERIFY(q.Locate("VendorNo", 2014));
        QVERIFY(vendors->Locate("VendorNo", 2014));
        vendors->Edit();
        vendors->FieldByName("VendorName")->SetAsString("Renamed Vendor");
        vendors->Post();
        // The query was not touched in between, so the value kept for its record must be dropped
        // when the lookup dataset changes.
        QCOMPARE(name->AsString(), QString("Renamed Vendor"));
        vendors->Close();
        // A closed lookup dataset gives null and no error, and the name returns with the
        // reopening.
        QVERIFY(name->IsNull());
        vendors->Open();
        QCOMPARE(name->AsString(), QString("Renamed Vendor"));

        // A posted key shows its vendor at once, also to a handler of the post;
        // a new key replaces the value worked out before.
        QString seenInPost = "-";
        // The signal passes the row, and the scope makes the fields read from it. The handler runs
        // while the Post is still going on, which is when an outdated name would be seen.
        connect(&q, &TDataSet::AfterPostValues, this, [&](int row) {
            TDataSet::TRowScope scope(&q, row);
            seenInPost = name->AsString();
        });
        q.Append();
        q.FieldByName("PartNo")->SetAsFloat(1);
        q.FieldByName("VendorNo")->SetAsFloat(2014);
        q.Post();
        // The name belongs to the key just posted; the start value "-" would still be there if the
        // handler had not run.
        QCOMPARE(seenInPost, QString("Renamed Vendor"));
        QCOMPARE(name->AsString(), QString("Renamed Vendor"));
        q.Edit();
        q.FieldByName("VendorNo")->SetAsFloat(9999);
        q.Post();
        // The key no longer has a vendor, so the handler gets an empty text and not the name of
        // the vendor before.
        QVERIFY(seenInPost.isEmpty());
        QVERIFY(name->IsNull());
        // A calculation handler still runs when the record is posted.
        int calculations = 0;
        q.OnCalcFields = [&](TDataSet*) { ++calculations; };
        q.Edit();
        q.FieldByName("VendorNo")->SetAsFloat(2014);
        // Setting the key may have called the handler already, so counting starts anew right
        // before the Post.
        calculations = 0;
        q.Post();
        QCOMPARE(calculations, 1);
        QCOMPARE(name->AsString(), QString("Renamed Vendor"));
        // Reading the name afterwards uses the value worked out by the Post and does not calculate
        // again.
        QCOMPARE(calculations, 1);
    }

    // Many records prepared at once for readers on other threads get the
    // lookup values they show one at a time: a null key and a key without
    // a vendor stay null. A calculation handler still runs once a record.
    void preparedLookupsMatchTheRecordsOwn() {
        auto vendors = Table("vendors");
        // A thousand numbers combined with the 25 vendors give 25000 rows. Multiples of 13 get no
        // key and further multiples of 17 a key without a vendor: 77 and 54 of the thousand, or
        // 131, so about 13 percent of the names are null. The order scatters equal keys over the
        // result instead of leaving them side by side.
        const QStringList sql{
            "with recursive n(i) as (select 0 union all select i + 1 from n where i < 999)",
            "select n.i, case when n.i % 13 = 0 then null when n.i % 17 = 0 then 9999",
            "else v.VendorNo end as VendorNo from n, vendors v",
            "order by (n.i * 7919 + cast(v.VendorNo as integer)) % 1009, n.i, v.VendorNo"};
        // Opens two queries in the same way, one to be prepared at once and one to be walked. The
        // returned field belongs to the query passed in.
        const auto open = [&](TQuery& q) {
            q.SQL = sql;
            q.Add<TIntegerField>("i");
            q.Add<TFloatField>("VendorNo");
            TField* name = AddVendorNameLookup(q, vendors.get());
            q.Open();
            return name;
        };
        // threads: how many helper threads the system lets start (-1: all).
        struct TCase {
            bool handler;
            int threads;
        };
        // Covers the plain case, a calculation handler, no helper thread at all and too few of
        // them. The work has to be finished in each.
        for (const TCase c :
             {TCase{false, -1}, TCase{true, -1}, TCase{false, 0}, TCase{false, 2}}) {
            TQuery prepared, walked;
            TField* preparedName = open(prepared);
            TField* walkedName = open(walked);
            int calculations = 0;
            if (c.handler)
                prepared.OnCalcFields = [&](TDataSet*) { ++calculations; };
            const int count = prepared.RecordCount();
            // Large enough to make it worthwhile to share the work among threads.
            QVERIFY(count > 20000);
            std::vector<int> records;
            if (c.threads >= 0) {
                // The refusal lasts as long as this object, so the block ends it before the
                // results are compared.
                const TThreadRefusal refusal(c.threads);
                records = prepared.PrepareRowsForReading(0, count, true);
                // Proves that threads were asked for and denied; on a machine with a single
                // processor there may be no such request.
                QVERIFY(refusal.Refused() > 0 || std::thread::hardware_concurrency() <= 1);
            } else {
                records = prepared.PrepareRowsForReading(0, count, true);
            }
            QCOMPARE(static_cast<int>(records.size()), count);
            // The handler runs exactly once per record, and not again for each thread or each
            // read.
            QCOMPARE(calculations, c.handler ? count : 0);
            int nulls = 0;
            for (int row = 0; row < count; ++row) {
                // The reference: this query works out each name when its record becomes current.
                walked.SetRecNo(row + 1);
                TUtf8Buffer text;
                // The entry in records is what the reading function takes, not the row itself. It
                // reads without moving the query that was prepared.
                preparedName->DisplayTextUtf8At(records[row], text);
                QCOMPARE(preparedName->IsNullAt(records[row]), walkedName->IsNull());
                QCOMPARE(QString::fromUtf8(text.Data(), text.Size()), walkedName->AsString());
                nulls += walkedName->IsNull();
            }
            // There must be null names to test, but they may not be the rule. The expected share
            // is about 13 percent, well below a quarter.
            QVERIFY(nulls > 0 && nulls < count / 4);
        }
    }

    // A record's row and its place in the order come from reading the
    // rows while their maps are stale, and from the maps once built: both
    // give the same answers, filtered or not.
    void rowLookupsAgreeWithAndWithoutTheirMaps() {
        // Many items share a quantity, so the order of two records cannot be told from that value
        // alone.
        auto q = Query({"select * from items order by Qty, ItemNo"});
        for (const bool filtered : {false, true}) {
            // The text is set in both rounds and the switch decides. Each change makes what was
            // remembered about the rows outdated, so both rounds start anew.
            q->SetFilter("Qty > 5");
            q->SetFiltered(filtered);
            std::vector<TBookmark> marks;
            for (q->First(); !q->Eof(); q->Next())
                marks.push_back(q->GetBookmark());
            QVERIFY(marks.size() > 100);
            // From the last row back, so that reading the rows soon costs
            // more than the map.
            for (int row = static_cast<int>(marks.size()) - 1; row >= 0; --row) {
                // The walk above met the records in row order, so the index in the list is the row
                // expected.
                QCOMPARE(q->RowOf(marks[row]), row);
                if (row > 0)
                    QVERIFY(q->CompareBookmarks(marks[row - 1], marks[row]) < 0);
            }
        }
        q->SetFiltered(true);
        q->Last();
        const TBookmark last = q->GetBookmark();
        // The opposite condition: the record marked was the last one with a quantity above 5, so
        // it is now filtered out and has no row.
        q->SetFilter("Qty <= 5");
        QCOMPARE(q->RowOf(last), -1);
    }

    void editSignalsShowOldAndNewValues() {
        auto t = Table("parts", true);
        QStringList seen;
        // Sent while the fields still hold the old values, which lets a listener take the record
        // out of a total before the new values come in.
        connect(t.get(), &TDataSet::BeforeEditValues, this, [&](int row) {
            seen << QString("before %1 %2").arg(row).arg(t->FieldByName("OnHand")->AsFloat());
        });
        // Sent when the fields already hold the new values, the counterpart for adding the record
        // back.
        connect(t.get(), &TDataSet::AfterPostValues, this, [&](int row) {
            seen << QString("after %1 %2").arg(row).arg(t->FieldByName("OnHand")->AsFloat());
        });
        connect(t.get(), &TDataSet::BeforeDeleteRecord, this,
                [&](int row) { seen << QString("delete %1").arg(row); });
        // Record 4 is row 3, the number that all three signals report.
        t->SetRecNo(4);
        double old = t->FieldByName("OnHand")->AsFloat();
        t->Edit();
        t->FieldByName("OnHand")->SetAsFloat(777);
        t->Post();
        t->Delete();
        // The list also shows that each signal came once and in this order.
        QCOMPARE(seen, (QStringList{QString("before 3 %1").arg(old), "after 3 777", "delete 3"}));
    }

    void insertAppendCancelAndAutoPost() {
        auto q = Query({"select * from vendors order by VendorNo"});
        q->SetRecNo(5);
        TBookmark fifth = q->GetBookmark();
        // The new record takes the place of the current one as number 5 and moves that one down.
        q->Insert();
        QCOMPARE(q->RecNo(), 5);
        QCOMPARE(q->RecordCount(), 26);
        q->Cancel();
        QCOMPARE(q->RecordCount(), 25);
        // Cancel removes the new record and returns to the one that was current before, not to its
        // neighbour.
        QCOMPARE(q->GetBookmark(), fifth);
        q->Append();
        // A new record starts out empty and does not copy the values of the one before.
        QVERIFY(q->FieldByName("VendorName")->IsNull());
        q->FieldByName("VendorName")->SetAsString("Appended");
        q->First();  // moving posts a changed record
        QCOMPARE(q->State(), dsBrowse);
        q->Last();
        // The record went to the end of the dataset and was kept, although Post was never called.
        QCOMPARE(q->FieldByName("VendorName")->AsString(), QString("Appended"));
        q->Append();
        q->Next();  // an untouched new record is dropped
        // Still 26: the record posted before stays, and the one left without a value is gone.
        QCOMPARE(q->RecordCount(), 26);
        // Edit on an empty dataset inserts.
        auto e = Query({"select * from customer where 1=2"});
        e->Edit();
        // There is no record to edit, so Edit starts a new one instead of raising.
        QCOMPARE(e->State(), dsInsert);
    }

    void locateOptions() {
        auto t = Table("vendors");
        QVERIFY(t->Locate("VendorName", "corvane marine supply", loCaseInsensitive));
        QCOMPARE(t->FieldByName("VendorName")->AsString(), QString("Corvane Marine Supply"));
        // Without options the case has to match.
        QVERIFY(!t->Locate("VendorName", "corvane marine supply"));
        // With this option the beginning of the name is enough.
        QVERIFY(t->Locate("VendorName", "Tide", loPartialKey));
        QCOMPARE(t->FieldByName("VendorName")->AsString(), QString("Tidemark Outfitters"));
        // A key given as text finds the number, as the two are compared by value.
        QVERIFY(t->Locate("VendorNo", "2014"));
        QCOMPARE(t->FieldByName("VendorNo")->AsFloat(), 2014.0);
        // Lookup returns a field of the record found. The table already stands on vendor 2014, so
        // the current name is the expected answer.
        QCOMPARE(t->Lookup("VendorNo", 2014.0, "VendorName"),
                 t->FieldByName("VendorName")->AsVariant());
        // When nothing is found the result is a null and not an error.
        QVERIFY(t->Lookup("VendorNo", 4, "VendorName").isNull());
        // With several key fields the values come as a list in the same order, and the record must
        // match all of them.
        QVERIFY(t->Locate("State;Preferred", QVariantList{"CA", true}));
    }
};

QTEST_MAIN(TestDb)
#include "test_db.moc"
