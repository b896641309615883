/*
 * Turns a table name plus optional index and master settings into a single SELECT, and posted
 * changes into INSERT, UPDATE or DELETE statements that refuse to overwrite another user's work.
 * OpenCursor resolves the table, columns, key and order, and leaves them in the TableImpl that the
 * other methods read, so it has to run before a new record is initialised or a change is written.
 * While a master is followed, TMasterLink passes its notifications to MasterChanged, which reloads
 * only when the linking values differ from those last read.
 */
#include "platform/db/TTable.h"

#include <QScopedValueRollback>
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/FieldTypeTraits.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"
#include "platform/db/TRecordStore.h"

namespace {

// Splits a ";"-separated list, trimming names and dropping blank ones: "CustNo; ;OrderNo" gives
// two names. The order is kept, because master and detail fields are paired by position.
QStringList SplitNames(const QString& names) {
    QStringList out;
    for (const QString& n : names.split(';', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            out << n.trimmed();
    return out;
}

}  // namespace

// Forwards three kinds of master notification to the same method. None needs its own handling,
// since MasterChanged compares values to find out whether anything relevant happened.
class TMasterLink : public TDataLink {
  public:
    explicit TMasterLink(TTable* table) : table_(table) {}

  protected:
    void ActiveChanged() override { table_->MasterChanged(); }
    void DataSetChanged() override { table_->MasterChanged(); }
    void DataSetScrolled(int) override { table_->MasterChanged(); }

  private:
    // Not owned: the table owns this link and drops it first in its destructor.
    TTable* table_;
};

struct TTable::TableImpl {
    QString table;              // the name in the database
    QStringList columns;        // the table's columns, in order
    QStringList keys;           // primary key columns
    QStringList detailFields;   // this table's fields matched to the master
    QVariantList masterValues;  // the master values the records were read for
    // True while OpenCursor runs, so that master notifications arriving meanwhile do not start
    // another reload.
    bool loading = false;
    // Made at the first opening with a master, then kept; an opening without one only detaches it.
    std::unique_ptr<TMasterLink> link;
};

TTable::TTable(QObject* owner) : TDataSet(owner), t(std::make_unique<TableImpl>()) {}

TTable::~TTable() {
    // The link goes while t and the base dataset are still whole, because its callbacks lead to
    // MasterChanged, which reads both.
    t->link.reset();
}

// Gives one value per name in MasterFields, in order. A closed or empty master, or an unknown
// field, yields an invalid QVariant rather than a shorter list, so positions still match
// detailFields.
QVariantList TTable::CurrentMasterValues() const {
    QVariantList values;
    TDataSet* master = MasterSource ? MasterSource->DataSet() : nullptr;
    const QStringList names = SplitNames(MasterFields);
    for (const QString& n : names) {
        TField* f =
            master && master->Active() && !master->IsEmpty() ? master->FindField(n) : nullptr;
        values << (f ? f->AsVariant() : QVariant());
    }
    return values;
}

void TTable::MasterChanged() {
    if (t->loading || !Active() || !MasterSource || MasterFields.isEmpty())
        return;
    // A master source that lost its dataset (being destroyed) has nothing
    // to follow; re-reading then could only fail or waste work.
    if (!MasterSource->DataSet())
        return;
    QVariantList values = CurrentMasterValues();
    // Moving between master records that share the same linking values, or editing other master
    // fields, costs no query.
    if (values == t->masterValues)
        return;
    ReloadRecords();
}

void TTable::OpenCursor() {
    std::unique_ptr<TDbEngine> db;
    try {
        db = TAliasRegistry::Engine(DatabaseName);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(QString("Cannot open table '%1': %2").arg(TableName, e.Message()));
    }
    // The rollback also restores the flag when one of the throws below leaves the method;
    // otherwise the table would stop following its master.
    const QScopedValueRollback<bool> loading(t->loading, true);

    // "ORDERS.DB", "orders.db" and "orders" name the same table.
    QString wanted = TableName.trimmed();
    QStringList candidates;
    // The name without its extension is tried first: "ORDERS.DB" looks for "ORDERS", then for
    // "ORDERS.DB" as written.
    if (wanted.endsWith(".db", Qt::CaseInsensitive))
        candidates << wanted.left(wanted.size() - 3);
    candidates << wanted;
    // Emptied so that a failed search cannot leave the name from an earlier opening in place.
    t->table.clear();
    for (const QString& c : candidates) {
        t->table = db->FindTable(c);
        if (!t->table.isEmpty())
            break;
    }
    if (t->table.isEmpty())
        throw EDatabaseError(
            QString("Table '%1' does not exist in alias '%2' (%3)")
                .arg(TableName, DatabaseName, TAliasRegistry::AliasDescription(DatabaseName)));

    t->columns.clear();
    t->keys.clear();
    db->TableColumns(t->table, t->columns, t->keys);
    // Looks a name up regardless of case and returns the table's own spelling, which is what goes
    // into the SQL. An unknown name throws.
    auto column = [&](const QString& name) {
        for (const QString& c : t->columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        throw EDatabaseError(
            QString("%1: Field '%2' not found in table '%3'").arg(Name(), name, TableName));
    };

    // Record order: the named index, the listed fields, or the primary key.
    QStringList orderBy;
    // IndexName wins when both index properties are set; IndexFieldNames is then ignored.
    if (!IndexName.isEmpty()) {
        if (!db->IndexColumns(t->table, IndexName, orderBy))
            throw EDatabaseError(QString("%1: Index '%2' does not exist for table '%3'")
                                     .arg(Name(), IndexName, TableName));
    } else if (!IndexFieldNames.isEmpty()) {
        for (const QString& n : SplitNames(IndexFieldNames))
            orderBy << column(n);
    } else {
        orderBy = t->keys;
    }

    // Master/detail: only the records matching the master's current values.
    QString where;
    t->detailFields.clear();
    t->masterValues.clear();
    const QStringList masterNames = SplitNames(MasterFields);
    if (MasterSource && !masterNames.isEmpty()) {
        // Without any order to pair with, the detail fields are taken to have the same names as
        // the master's.
        QStringList detail = orderBy.isEmpty() ? masterNames : orderBy;
        // More index fields than master fields are fine. With index columns A, B, C and two master
        // fields, A and B filter the records while all three sort them.
        if (detail.size() < masterNames.size())
            throw EDatabaseError(
                QString("%1: the index has fewer fields than MasterFields").arg(Name()));
        QStringList terms;
        for (int i = 0; i < masterNames.size(); ++i) {
            t->detailFields << column(detail[i]);
            terms << QuoteIdentifier(t->detailFields.last()) + " = ?" + QString::number(i + 1);
        }
        where = " WHERE " + terms.join(" AND ");
        t->masterValues = CurrentMasterValues();
        if (!t->link)
            t->link = std::make_unique<TMasterLink>(this);
        // Set at each opening, as MasterSource is a public field that may have changed since the
        // last one.
        t->link->SetDataSource(MasterSource);
    } else if (t->link) {
        t->link->SetDataSource(nullptr);
    }

    QStringList orderTerms;
    for (const QString& c : orderBy)
        orderTerms << QuoteIdentifier(c);
    QString sql = "SELECT * FROM " + QuoteIdentifier(t->table) + where;
    if (!orderTerms.isEmpty())
        sql += " ORDER BY " + orderTerms.join(", ");
    else if (const QString natural = db->InsertionOrder(); !natural.isEmpty())
        sql += " ORDER BY " + natural;
    TDbValues params;
    // The values follow the order of the terms above, so the first is ?1, the second ?2.
    for (const QVariant& v : t->masterValues)
        params.push_back(TDbValue::FromVariant(v));
    LoadResult(*db, sql, params);
}

bool TTable::CanWrite() const {
    return true;
}

// Relies on the pairs OpenCursor left behind: detailFields[i] receives masterValues[i]. Without a
// master both lists are empty and nothing is set. A null master value leaves its field untouched.
void TTable::InitNewRecord() {
    // A new detail record belongs to the master's current record.
    for (int i = 0; i < t->detailFields.size() && i < t->masterValues.size(); ++i) {
        TField* f = FindField(t->detailFields[i]);
        if (f && !t->masterValues[i].isNull())
            SetInitialValue(f, t->masterValues[i]);
    }
}

namespace {

// Values of different kinds count as different even if they are numerically equal, such as Int 1
// and Float 1.0. Floats are compared exactly, and kinds without a case of their own by their
// bytes.
bool SameValue(const TDbValue& a, const TDbValue& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
        case TDbValue::Null:
            return true;
        case TDbValue::Int:
            return a.i == b.i;
        case TDbValue::Float:
            return a.f == b.f;
        default:
            return a.bytes == b.bytes;
    }
}

}  // namespace

// An insert uses only newRecord, a delete only oldRecord, and an update both. Updates and deletes
// put the values as read into the WHERE clause, so the check and the write are one statement; if
// it does not affect exactly one record, an exception is thrown.
void TTable::WriteChange(TDbEngine& db, TUpdateKind kind, int oldRecord, int newRecord) {
    // CanWrite says yes for every table, so one without a key is refused only here.
    if (t->keys.isEmpty())
        throw EDatabaseError(
            QString("Table '%1' has no primary key: changes cannot be written").arg(TableName));
    std::vector<TField*> keyFields;
    for (const QString& k : t->keys) {
        TField* f = FindField(k);
        if (!f || f->FieldKind != fkData)
            throw EDatabaseError(
                QString("%1: the key field '%2' is not among the dataset's fields").arg(Name(), k));
        keyFields.push_back(f);
    }
    // The fields that are columns of the table.
    std::vector<TField*> data;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* f = Fields(i);
        // Fields that are not plain data, or that name no column of this table, would make the
        // statement invalid.
        if (f->FieldKind == fkData && t->columns.contains(f->FieldName, Qt::CaseInsensitive))
            data.push_back(f);
    }

    // A term per field that holds its value as read; null compares by IS NULL.
    auto sameAsRead = [&](TField* f, TDbValues& params) {
        // A null adds no parameter, so numbers come from the parameter count, not the field's
        // position: values 5, null, 7 give "= ?1", "IS NULL", "= ?2". In SQL, "= NULL" is never
        // true.
        const TDbValue v = StoredValue(f, oldRecord);
        if (v.kind == TDbValue::Null)
            return QuoteIdentifier(f->FieldName) + " IS NULL";
        params.push_back(v);
        return QuoteIdentifier(f->FieldName) + " = ?" + QString::number(params.size());
    };
    TDbValues params;
    auto mark = [&](const TDbValue& v) {
        params.push_back(v);
        return "?" + QString::number(params.size());
    };
    if (kind == ukInsert) {
        QStringList names, marks;
        for (TField* f : data) {
            names << QuoteIdentifier(f->FieldName);
            marks << mark(StoredValue(f, newRecord));
        }
        db.Execute("INSERT INTO " + QuoteIdentifier(t->table) + " (" + names.join(", ") +
                       ") VALUES (" + marks.join(", ") + ")",
                   params);
        return;
    }

    // Lost updates: the record must still hold what was read, by its key and
    // the fields that change (all fields for a delete), or nothing is written.
    std::vector<TField*> changed;
    for (TField* f : data)
        if (kind == ukDelete || !SameValue(StoredValue(f, oldRecord), StoredValue(f, newRecord)))
            changed.push_back(f);
    // An update that alters no column succeeds without checking whether the record still exists.
    if (changed.empty())
        return;  // nothing to write
    auto isKey = [&](TField* f) {
        return std::find(keyFields.begin(), keyFields.end(), f) != keyFields.end();
    };
    // The record by its key as it is now, read by the plan into a store.
    auto readByKey = [&](const QStringList& columns, const std::vector<TReadStep>& plan,
                         TRecordStore& rows) {
        QStringList keyTerms;
        // Separate from params, so this query's placeholders start at ?1 whatever the write has
        // collected so far.
        TDbValues keyParams;
        for (TField* f : keyFields)
            keyTerms << sameAsRead(f, keyParams);
        std::unique_ptr<TDbResult> found =
            db.Prepare("SELECT " + columns.join(", ") + " FROM " + QuoteIdentifier(t->table) +
                           " WHERE " + keyTerms.join(" AND "),
                       keyParams);
        found->Start();
        found->ReadRows(rows, plan);
    };
    auto changedByAnother = [] {
        return EDatabaseError(QString("Record changed by another user"));
    };
    auto deletedByAnother = [] {
        return EDatabaseError(QString("Record deleted by another user"));
    };

    QStringList sets, terms;
    // Changing Qty from 2 to 3 in the record with key 7 gives SET Qty = ?1 WHERE key = ?2 AND Qty
    // = ?3, with parameters 3, 7, 2.
    if (kind == ukModify)
        for (TField* f : changed)
            sets << QuoteIdentifier(f->FieldName) + " = " + mark(StoredValue(f, newRecord));
    // Key terms use the old value, so a record whose key is being changed is still found.
    for (TField* f : keyFields)
        terms << sameAsRead(f, params);

    // Dates compare by what they mean: a database may hold them as day numbers
    // or in another text form ("2024-01-05T00:00:00", "1/5/2024"), which the
    // text of the value as read would not match. The stored form read here goes
    // into the write's terms, so a change made after this read is still caught.
    std::vector<TField*> dates;
    // Key fields are left out here and below, as they already have their term.
    for (TField* f : changed)
        if (IsDateType(f->DataType()) && !isKey(f))
            dates.push_back(f);
    if (!dates.empty()) {
        QStringList columns;
        std::vector<TReadStep> plan;
        TRecordStore now;
        for (TField* f : dates) {
            const QString name = QuoteIdentifier(f->FieldName);
            // Each date is fetched twice: once to be read as a date, once as the text the database
            // holds.
            columns << name << "CAST(" + name + " AS TEXT)";
            const int at = static_cast<int>(plan.size());
            plan.push_back({at, now.AddColumn(TStoreKind::Float), TReadKind::Date});
            plan.push_back({at + 1, now.AddColumn(TStoreKind::Text), TReadKind::Text});
        }
        readByKey(columns, plan, now);
        if (now.RecordCount() == 0)
            throw deletedByAnother();
        for (size_t i = 0; i < dates.size(); ++i) {
            TField* f = dates[i];
            // Store columns come in pairs: the second date, i = 1, has its value in column 2 and
            // its stored text in column 3.
            const int value = static_cast<int>(2 * i), stored = value + 1;
            const TDbValue asRead = StoredValue(f, oldRecord);
            const bool nowNull = now.IsNull(value, 0);
            if ((asRead.kind == TDbValue::Null) != nowNull ||
                (!nowNull &&
                 asRead.bytes != DateTimeNumberText(now.Float(value, 0), f->DataType()).toUtf8()))
                throw changedByAnother();
            if (now.IsNull(stored, 0)) {
                terms << QuoteIdentifier(f->FieldName) + " IS NULL";
            } else {
                const std::string_view text = now.Text(stored, 0);
                TDbValue v;
                v.kind = TDbValue::Text;
                // Copies the bytes, since the view points into a store that is gone before the
                // statement runs.
                v.bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
                terms << "CAST(" + QuoteIdentifier(f->FieldName) + " AS TEXT) = " + mark(v);
            }
        }
    }
    for (TField* f : changed)
        if (!isKey(f) && !IsDateType(f->DataType()))
            terms << sameAsRead(f, params);
    const QString where = " WHERE " + terms.join(" AND ");
    if (db.Execute(kind == ukModify
                       ? "UPDATE " + QuoteIdentifier(t->table) + " SET " + sets.join(", ") + where
                       : "DELETE FROM " + QuoteIdentifier(t->table) + where,
                   params) == 1)
        return;

    // Nothing matched: tell a record that is gone from one that changed.
    TRecordStore rows;
    rows.AddColumn(TStoreKind::Int);
    // Selects a constant, as only the presence of a row under the old key matters.
    readByKey({"1"}, {{0, 0, TReadKind::Int}}, rows);
    throw rows.RecordCount() > 0 ? changedByAnother() : deletedByAnother();
}
