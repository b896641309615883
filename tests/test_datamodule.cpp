// The data module on a fresh copy of the sample database.
#include <QtTest>
#include <memory>

#include "data/DM1.h"
#include "platform/core/Exceptions.h"
#include "tests/TestDb.h"

// Every test gets its own copy of the database and a data module built on it, so an edit, a filter
// or a changed SQL line in one test cannot reach the next.
class TestDataModule : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;
    // Declared after db_, so it is also destroyed first if the fixture goes away with both still
    // set.
    std::unique_ptr<TDataModule1> dm_;

  private slots:
    // Rows added here are global test data: Qt Test runs every test of the class once per row.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        db_ = std::make_unique<TTestDb>();
        // The constructor opens the datasets, as missingDatabaseFailsTheCreation shows by its
        // failure, so the database copy has to be in place first.
        dm_ = std::make_unique<TDataModule1>();
    }
    void cleanup() {
        // The reverse of init: the module's datasets are open on the database that db_ holds, so
        // the module goes first. A test that has already reset dm_ is fine, as resetting an empty
        // pointer does nothing.
        dm_.reset();
        db_.reset();
    }

    void everyDatasetOpensInOrderWithItsNames() {
        // Constructing the module must also set the global pointer DataModule1 to it.
        QCOMPARE(DataModule1, dm_.get());
        const QStringList names = {"Table1",    "Table2",     "Query1",
                                   "qrVendors", "tCustomer",  "tEmployee",
                                   "qCustomer", "qCustomer2", "qrPartsDescriprion"};
        // The search goes by object name and type, not through the members, so a dataset with a
        // wrong or missing object name gives null here. The message is the name, which tells which
        // one failed.
        for (const QString& n : names) {
            auto* ds = dm_->findChild<TDataSet*>(n);
            QVERIFY2(ds, qPrintable(n));
            QVERIFY2(ds->Active(), qPrintable(n));
        }
        for (const char* n :
             {"DataSource1", "DataSource2", "DataSource3", "dsVendors", "dstCustomer", "dsEmployee",
              "dsCustomer", "dsCustomer2", "dsPartsDescriprion"})
            QVERIFY2(dm_->findChild<TDataSource*>(n), n);
        QCOMPARE(dm_->DataSource1->DataSet(), dm_->Query1);
        QCOMPARE(dm_->dsPartsDescriprion->DataSet(), dm_->qrPartsDescriprion);
    }

    // The texts are addressed by line index: orderByLineRewrittenAndReopened replaces index 12 and
    // relies on finding the ORDER BY line there. A blank line dropped or two lines joined while
    // loading would shift that index, so the count and the blank lines are checked too.
    void sqlTextsAreKeptLineByLine() {
        QCOMPARE(dm_->Query1->SQL.size(), 14);
        QCOMPARE(dm_->Query1->SQL[8], QString());
        QCOMPARE(dm_->Query1->SQL[12], QString("ORDER BY Items.Qty, Parts.Cost"));
        // The last line is a single space and must not be trimmed or dropped.
        QCOMPARE(dm_->Query1->SQL[13], QString(" "));
        QCOMPARE(dm_->qCustomer->SQL, (QStringList{"select * from customer ", "", ""}));
        QCOMPARE(dm_->qrPartsDescriprion->SQL[0],
                 QString("SELECT  DISTINCT parts.\"Description\""));
    }

    void query1FieldsFollowTheFieldList() {
        TQuery* q = dm_->Query1;
        QStringList names;
        for (int i = 0; i < q->FieldCount(); ++i)
            names << q->Fields(i)->FieldName;
        QCOMPARE(names, (QStringList{"VNo", "VName", "PNo", "PDescription", "PCost", "IQty",
                                     "VName1", "VPreferred"}));
        // The name is found in spite of its case, and the pointers are compared: the member and
        // the field list must hold the same object.
        QCOMPARE(q->FieldByName("vno"), dm_->Query1VNo);
        QCOMPARE(dm_->Query1VNo->DisplayLabel(), QString("Vendor of parts|Vendor Number|1"));
        QCOMPARE(dm_->Query1PNo->Alignment(), taLeftJustify);
        QCOMPARE(dm_->Query1PCost->Alignment(), taRightJustify);
        // Guards the loop below, which would pass without checking anything on an empty result.
        QVERIFY(q->RecordCount() > 1000);
        // Ordered by quantity, then cost.
        int lastQty = -1;
        double lastCost = -1;
        for (q->First(); !q->Eof(); q->Next()) {
            int qty = dm_->Query1IQty->AsInteger();
            double cost = dm_->Query1PCost->AsFloat();
            // Quantity may rise freely, and cost may not fall while quantity stays equal. After
            // quantity 5 at cost 10, the pairs (5, 12) and (6, 1) pass but (5, 9) fails. The start
            // values of -1 let the first record through.
            QVERIFY(qty > lastQty || (qty == lastQty && cost >= lastCost));
            lastQty = qty;
            lastCost = cost;
        }
    }

    void displayFormatsOfTheQuery() {
        TQuery* q = dm_->Query1;
        QVERIFY(q->Locate("VNo", 2014));
        QCOMPARE(dm_->Query1VNo->DisplayText(), QString("VN 2014"));
        // The display format affects DisplayText alone; AsString gives the bare number.
        QCOMPARE(dm_->Query1VNo->AsString(), QString("2014"));
        QVERIFY(q->Locate("PNo", 1313));
        QCOMPARE(dm_->Query1PNo->DisplayText(), QString("PN-01313"));
        QString cost = dm_->Query1PCost->DisplayText();
        // One to three digits, then comma groups of three, then exactly four decimals: 1,234.5000
        // matches, 1234.5 does not. The pattern is tested and not one value, because a part may
        // occur in several records.
        QVERIFY2(QRegularExpression(R"(^\d{1,3}(,\d{3})*\.\d{4}$)").match(cost).hasMatch(),
                 qPrintable(cost));
    }

    void lookupGivesTheVendorName() {
        // VName is read from the query's own row and VName1 is looked up by vendor number, so the
        // two reach the name by different ways and must agree on each record.
        TQuery* q = dm_->Query1;
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(dm_->Query1VName1->AsString(), dm_->Query1VName->AsString());
    }

    void salaryTypeByClass() {
        TTable* e = dm_->tEmployee;
        struct TCase {
            QVariant salary;
            int type;
        };
        // The salaries sit on the lower bounds of the classes, where an off-by-one comparison
        // shows: 15000 is already type 4 while 14999 is type 5. A higher salary gives a lower
        // number, and no salary at all counts as type 5.
        const TCase cases[] = {{14999, 5}, {15000, 4}, {20000, 3},     {25000, 2},
                               {30000, 1}, {50000, 0}, {QVariant(), 5}};
        for (const TCase& c : cases) {
            bool found = false;
            // The search leaves the table on the record it finds, and the type is then read from
            // that record. A null is matched with IsNull, so it cannot be mistaken for a salary of
            // zero.
            for (e->First(); !e->Eof(); e->Next())
                if (c.salary.isNull()
                        ? dm_->tEmployeeSalary->IsNull()
                        : !dm_->tEmployeeSalary->IsNull() &&
                              dm_->tEmployeeSalary->AsFloat() == c.salary.toDouble()) {
                    found = true;
                    break;
                }
            // Stops the test when the sample has no such salary; otherwise the type of whatever
            // record the loop ended on would be compared.
            QVERIFY2(found, qPrintable(c.salary.toString()));
            QCOMPARE(dm_->tEmployeeSalaryType->AsInteger(), c.type);
        }
        // 14999.99 through an edit written to the table.
        e->First();
        // One cent below the bound must still be type 5, so the class may not come from a rounded
        // salary. Each Post has to bring the type up to date.
        e->Edit();
        dm_->tEmployeeSalary->SetAsFloat(14999.99);
        e->Post();
        QCOMPARE(dm_->tEmployeeSalaryType->AsInteger(), 5);
        // Goes through the field to its dataset. That must be tEmployee itself, or the Post on e
        // would not write this edit.
        dm_->tEmployeeSalary->DataSet()->Edit();
        dm_->tEmployeeSalary->SetAsFloat(50000);
        e->Post();
        QCOMPARE(dm_->tEmployeeSalaryType->AsInteger(), 0);
    }

    void employeesInNameOrder() {
        TTable* e = dm_->tEmployee;
        QString last;
        for (e->First(); !e->Eof(); e->Next()) {
            // The comma sorts before letters, so "Lee,Zoe" comes before "Leeds,Ann" just as the
            // last names do.
            QString name =
                dm_->tEmployeeLastName->AsString() + "," + dm_->tEmployeeFirstName->AsString();
            QVERIFY(last <= name);
            last = name;
        }
        QCOMPARE(e->RecordCount(), 40);
    }

    void customer2IsEmptyWithTheCustomerFields() {
        QVERIFY(dm_->qCustomer2->Active());
        QVERIFY(dm_->qCustomer2->IsEmpty());
        // Checked before the loop, so that the same index is valid in both field lists.
        QCOMPARE(dm_->qCustomer2->FieldCount(), dm_->qCustomer->FieldCount());
        for (int i = 0; i < dm_->qCustomer->FieldCount(); ++i) {
            QCOMPARE(dm_->qCustomer2->Fields(i)->FieldName, dm_->qCustomer->Fields(i)->FieldName);
            QCOMPARE(dm_->qCustomer2->Fields(i)->DataType(), dm_->qCustomer->Fields(i)->DataType());
        }
        // Records can be added to it.
        dm_->qCustomer2->Append();
        dm_->qCustomer2->FieldByName("Company")->SetAsString("Copied Co.");
        dm_->qCustomer2->Post();
        QCOMPARE(dm_->qCustomer2->RecordCount(), 1);
    }

    void partDescriptionsDistinctAndSorted() {
        TQuery* q = dm_->qrPartsDescriprion;
        QCOMPARE(q->FieldCount(), 1);
        QStringList seen;
        for (q->First(); !q->Eof(); q->Next())
            seen << q->Fields(0)->AsString();
        // A sorted copy without duplicates equals the list as read only if the query already
        // returned it so. The sort compares character codes, so the database has to order the
        // texts the same way.
        QStringList sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        QCOMPARE(seen, sorted);
        // The sample has 50 parts, so fewer descriptions means that DISTINCT did drop some.
        QVERIFY(seen.size() < 50);
        QVERIFY(seen.contains("Skipper's Dive Light"));
    }

    void detailFollowsTheMaster() {
        TTable* orders = dm_->Table1;
        TTable* items = dm_->Table2;
        int checked = 0;
        // Twenty steps are enough to show that the detail follows every move of the master; the
        // jump to the last order is checked separately.
        for (orders->First(); !orders->Eof() && checked < 20; orders->Next(), ++checked) {
            double no = orders->FieldByName("OrderNo")->AsFloat();
            // An empty detail would let the inner loop pass without comparing anything.
            QVERIFY(items->RecordCount() > 0);
            for (items->First(); !items->Eof(); items->Next())
                QCOMPARE(items->FieldByName("OrderNo")->AsFloat(), no);
        }
        orders->Last();
        QCOMPARE(items->FieldByName("OrderNo")->AsFloat(),
                 orders->FieldByName("OrderNo")->AsFloat());
    }

    void newQuery1RecordIsPreferred() {
        TQuery* q = dm_->Query1;
        // The new record must come with VPreferred already true, before anything is assigned.
        // Cancel then drops it again.
        q->Append();
        QVERIFY(dm_->Query1VPreferred->AsBoolean());
        QCOMPARE(dm_->Query1VPreferred->AsString(), QString("True"));
        q->Cancel();
    }

    void rangeErrorOfVNo() {
        TQuery* q = dm_->Query1;
        q->First();
        double before = dm_->Query1VNo->AsFloat();
        q->Edit();
        try {
            dm_->Query1VNo->SetAsFloat(999);
            QFAIL("no range error");
        } catch (const EDatabaseError& e) {
            // The message names the field by its display label, bars included, not by the name
            // VNo.
            QCOMPARE(
                e.Message(),
                QString("999 is not a valid value for field 'Vendor of parts|Vendor Number|1'. "
                        "The allowed range is 1000 to 9999"));
        }
        // The refused value changes nothing: the record stays in edit state with its old number,
        // so the user can correct it.
        QCOMPARE(q->State(), dsEdit);
        QCOMPARE(dm_->Query1VNo->AsFloat(), before);
        dm_->Query1VNo->SetAsFloat(9999);  // bounds included
        dm_->Query1VNo->SetAsFloat(1000);
        q->Cancel();
    }

    void postedEditGoneAfterReopen() {
        TQuery* q = dm_->Query1;
        q->First();
        QString original = dm_->Query1PDescription->AsString();
        q->Edit();
        dm_->Query1PDescription->SetAsString("Edited in cache");
        q->Post();
        QCOMPARE(dm_->Query1PDescription->AsString(), QString("Edited in cache"));
        // Post put the edit in the query's memory only; closing discards it and opening reads the
        // stored text again.
        q->Close();
        q->Open();
        QCOMPARE(dm_->Query1PDescription->AsString(), original);
    }

    void lookupNotRefreshedWhileEditingWithoutAutoCalc() {
        TQuery* q = dm_->Query1;
        q->First();
        QString name = dm_->Query1VName1->AsString();
        QVERIFY(dm_->qrVendors->Locate("VendorName", "Tidemark Outfitters"));
        double other = dm_->qrVendorsVendorNo->AsFloat();
        q->Edit();
        dm_->Query1VNo->SetAsFloat(other);
        // While the record is being edited the lookup keeps the name of the old key. Post is what
        // brings it up to date.
        QCOMPARE(dm_->Query1VName1->AsString(), name);
        q->Post();
        QCOMPARE(dm_->Query1VName1->AsString(), QString("Tidemark Outfitters"));
    }

    // Records with the same vendor share its stored name: a new key on one
    // of them changes that record alone.
    void sharedLookupTextChangesForOneRecordOnly() {
        TQuery* q = dm_->Query1;
        // Reading the lookup on all records works out their names first, so that the later edit
        // meets names that are already stored and shared.
        for (q->First(); !q->Eof(); q->Next())
            dm_->Query1VName1->AsString();
        q->First();
        const double vendor = dm_->Query1VNo->AsFloat();
        const QString name = dm_->Query1VName1->AsString();
        const TBookmark first = q->GetBookmark();
        // Looks for a second record of the same vendor; its bookmark leads back to it after the
        // first one has been edited.
        q->Next();
        while (!q->Eof() && dm_->Query1VNo->AsFloat() != vendor)
            q->Next();
        QVERIFY(!q->Eof());
        const TBookmark second = q->GetBookmark();
        QVERIFY(dm_->qrVendors->Locate("VendorName", "Tidemark Outfitters"));
        QVERIFY(dm_->qrVendorsVendorNo->AsFloat() != vendor);
        q->GotoBookmark(first);
        q->Edit();
        dm_->Query1VNo->SetAsFloat(dm_->qrVendorsVendorNo->AsFloat());
        q->Post();
        QCOMPARE(dm_->Query1VName1->AsString(), QString("Tidemark Outfitters"));
        q->GotoBookmark(second);
        QCOMPARE(dm_->Query1VName1->AsString(), name);
    }

    void orderByLineRewrittenAndReopened() {
        TQuery* q = dm_->Query1;
        // The numbers are positions in the SELECT list, not in the field list: PNo is the third
        // field but column 4 here, and 6 is PCost. The new text takes effect with the reopen.
        q->SQL[12] = "ORDER BY 4 DESC, 6";
        q->Close();
        q->Open();
        double lastPNo = 1e18, lastCost = -1;
        for (q->First(); !q->Eof(); q->Next()) {
            double pno = dm_->Query1PNo->AsFloat(), cost = dm_->Query1PCost->AsFloat();
            QVERIFY(pno < lastPNo || (pno == lastPNo && cost >= lastCost));
            lastPNo = pno;
            lastCost = cost;
        }
        // An empty ORDER BY line and the clause on a new last line.
        q->SQL[12] = "";
        // The list grows to 15 lines, so the clause now stands after the line holding a single
        // space. IQty is column 7.
        q->SQL << "ORDER BY 7";
        q->Close();
        q->Open();
        int lastQty = -1;
        for (q->First(); !q->Eof(); q->Next()) {
            QVERIFY(dm_->Query1IQty->AsInteger() >= lastQty);
            lastQty = dm_->Query1IQty->AsInteger();
        }
    }

    void vendorAndPartFilterTexts() {
        TQuery* q = dm_->Query1;
        // Filtering is already switched on by the module, as the test never calls SetFiltered;
        // each SetFilter below changes the count at once.
        const int all = q->RecordCount();
        q->SetFilter("VNo = 2014");
        QVERIFY(q->RecordCount() > 0 && q->RecordCount() < all);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(dm_->Query1VNo->AsFloat(), 2014.0);
        // Two quotes inside a filter string stand for one.
        q->SetFilter("PDescription = 'Skipper''s Dive Light'");
        QVERIFY(q->RecordCount() > 0);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(dm_->Query1PDescription->AsString(), QString("Skipper's Dive Light"));
        // Both conditions, joined the way the filter row writes them.
        QVERIFY(dm_->qrVendors->Locate("VendorNo", 2014));
        q->SetFilter("PDescription = 'Kelp Knife'");
        const int kelp = q->RecordCount();
        // The keyword in mixed case and the doubled space must both be accepted. The result may be
        // empty, so the count is checked only against an upper limit.
        q->SetFilter("VNo = 2014 And  PDescription = 'Kelp Knife'");
        QVERIFY(q->RecordCount() <= kelp);
        for (q->First(); !q->Eof(); q->Next()) {
            QCOMPARE(dm_->Query1VNo->AsFloat(), 2014.0);
            QCOMPARE(dm_->Query1PDescription->AsString(), QString("Kelp Knife"));
        }
        // The text stays while the query is closed and applies on opening.
        q->SetFilter("VNo = 2014");
        const int vendor = q->RecordCount();
        q->Close();
        q->SetFilter("PDescription = 'Kelp Knife'");
        q->Open();
        QCOMPARE(q->RecordCount(), kelp);
        q->SetFilter("VNo = 2014");
        QCOMPARE(q->RecordCount(), vendor);
        q->SetFilter("");
        QCOMPARE(q->RecordCount(), all);
    }

    void imageListsHoldTheirPictures() {
        QCOMPARE(dm_->ImageList1->Count(), 1);
        QCOMPARE(dm_->ImageList2->Count(), 6);
        QCOMPARE(dm_->ilArrows->Count(), 2);
        QCOMPARE(dm_->ilYesNo->Count(), 2);
        QCOMPARE(dm_->ilArrows->Image(0).size(), QSize(12, 16));
        QCOMPARE(dm_->ImageList2->Image(5).size(), QSize(16, 16));
        // Compares pixels, so a list that repeats one picture under several indexes is caught
        // although its count is right.
        QVERIFY(dm_->ImageList2->Image(0).toImage() != dm_->ImageList2->Image(5).toImage());
        QVERIFY(dm_->ilArrows->Image(0).toImage() != dm_->ilArrows->Image(1).toImage());
    }

    void missingDatabaseFailsTheCreation() {
        // The module lets go of its datasets before CloseAll drops the connections. Without that
        // the alias could still be served by the open connection, and the missing file would not
        // be noticed.
        dm_.reset();
        TAliasRegistry::CloseAll();
        TAliasRegistry::SetAliasPath("DEMODATA", db_->Dir() + "/nothing.db");
        try {
            TDataModule1 dm;
            QFAIL("opened without a database");
        } catch (const EDatabaseError& e) {
            // The message has to lead to the cause: the alias, the file behind it and the table
            // whose opening failed.
            QVERIFY2(e.Message().contains("DEMODATA") && e.Message().contains("nothing.db") &&
                         e.Message().contains("ORDERS.DB"),
                     qPrintable(e.Message()));
        }
        // SQLite creates a missing file on a plain open, so it is checked that the failed start
        // left no empty database behind.
        QVERIFY(!QFile::exists(db_->Dir() + "/nothing.db"));
    }
};

QTEST_MAIN(TestDataModule)
#include "test_datamodule.moc"
