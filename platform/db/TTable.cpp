#include "platform/db/TTable.h"

#include <algorithm>

#include "platform/db/SqliteStatement.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"

namespace {

// Identifiers come from the database's own schema; quoting keeps names with
// dots or blanks ("parts.db") intact.
QString Quote(const QString& name) {
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

QStringList SplitNames(const QString& names) {
    QStringList out;
    for (const QString& n : names.split(';', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            out << n.trimmed();
    return out;
}

}  // namespace

class TMasterLink : public TDataLink {
  public:
    explicit TMasterLink(TTable* table) : table_(table) {}

  protected:
    void ActiveChanged() override { table_->MasterChanged(); }
    void DataSetChanged() override { table_->MasterChanged(); }
    void DataSetScrolled(int) override { table_->MasterChanged(); }

  private:
    TTable* table_;
};

struct TTable::TableImpl {
    QString table;              // the name in the database
    QStringList columns;        // the table's columns, in order
    QStringList keys;           // primary key columns
    QStringList detailFields;   // this table's fields matched to the master
    QVariantList masterValues;  // the master values the records were read for
    bool loading = false;
    std::unique_ptr<TMasterLink> link;
};

TTable::TTable(QObject* owner) : TDataSet(owner), t(std::make_unique<TableImpl>()) {}

TTable::~TTable() {
    t->link.reset();
}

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
    if (values == t->masterValues)
        return;
    ReloadRecords();
}

void TTable::OpenCursor() {
    sqlite3* db;
    try {
        db = TAliasRegistry::Handle(DatabaseName);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(QString("Cannot open table '%1': %2").arg(TableName, e.Message()));
    }
    t->loading = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{t->loading};

    // "ORDERS.DB", "orders.db" and "orders" name the same table.
    QString wanted = TableName.trimmed();
    QStringList candidates;
    if (wanted.endsWith(".db", Qt::CaseInsensitive))
        candidates << wanted.left(wanted.size() - 3);
    candidates << wanted;
    t->table.clear();
    for (const QString& c : candidates) {
        TSqliteStatement find(db,
                              "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND "
                              "lower(name) = lower(?1) ORDER BY type = 'view'");
        find.BindText(1, c);
        if (sqlite3_step(find.Get()) == SQLITE_ROW) {
            t->table = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(find.Get(), 0)));
            break;
        }
    }
    if (t->table.isEmpty())
        throw EDatabaseError(
            QString("Table '%1' does not exist in alias '%2' (file '%3')")
                .arg(TableName, DatabaseName, TAliasRegistry::AliasPath(DatabaseName)));

    t->columns.clear();
    t->keys.clear();
    {
        TSqliteStatement info(db, "PRAGMA table_info(" + Quote(t->table) + ")");
        std::vector<std::pair<int, QString>> pk;
        while (sqlite3_step(info.Get()) == SQLITE_ROW) {
            QString name = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 1)));
            t->columns << name;
            int k = sqlite3_column_int(info.Get(), 5);
            if (k > 0)
                pk.emplace_back(k, name);
        }
        std::sort(pk.begin(), pk.end());
        for (auto& [k, name] : pk)
            t->keys << name;
    }
    auto column = [&](const QString& name) {
        for (const QString& c : t->columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        throw EDatabaseError(
            QString("%1: Field '%2' not found in table '%3'").arg(Name(), name, TableName));
    };

    // Record order: the named index, the listed fields, or the primary key.
    QStringList orderBy;
    if (!IndexName.isEmpty()) {
        TSqliteStatement find(db,
                              "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                              "lower(name) = lower(?1) AND lower(tbl_name) = lower(?2)");
        find.BindText(1, IndexName);
        find.BindText(2, t->table);
        if (sqlite3_step(find.Get()) != SQLITE_ROW)
            throw EDatabaseError(QString("%1: Index '%2' does not exist for table '%3'")
                                     .arg(Name(), IndexName, TableName));
        QString index =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find.Get(), 0)));
        TSqliteStatement info(db, "PRAGMA index_info(" + Quote(index) + ")");
        while (sqlite3_step(info.Get()) == SQLITE_ROW)
            orderBy << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 2)));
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
        QStringList detail = orderBy.isEmpty() ? masterNames : orderBy;
        if (detail.size() < masterNames.size())
            throw EDatabaseError(
                QString("%1: the index has fewer fields than MasterFields").arg(Name()));
        QStringList terms;
        for (int i = 0; i < masterNames.size(); ++i) {
            t->detailFields << column(detail[i]);
            terms << Quote(t->detailFields.last()) + " = ?" + QString::number(i + 1);
        }
        where = " WHERE " + terms.join(" AND ");
        t->masterValues = CurrentMasterValues();
        if (!t->link)
            t->link = std::make_unique<TMasterLink>(this);
        t->link->SetDataSource(MasterSource);
    } else if (t->link) {
        t->link->SetDataSource(nullptr);
    }

    QStringList orderTerms;
    for (const QString& c : orderBy)
        orderTerms << Quote(c);
    QString sql = "SELECT * FROM " + Quote(t->table) + where;
    if (!orderTerms.isEmpty())
        sql += " ORDER BY " + orderTerms.join(", ");
    else
        sql += " ORDER BY rowid";
    TSqliteStatement stmt(db, sql);
    for (int i = 0; i < t->masterValues.size(); ++i) {
        const QVariant& v = t->masterValues[i];
        switch (v.typeId()) {
            case QMetaType::UnknownType:
                sqlite3_bind_null(stmt.Get(), i + 1);
                break;
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong:
                sqlite3_bind_int64(stmt.Get(), i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                sqlite3_bind_double(stmt.Get(), i + 1, v.toDouble());
                break;
            case QMetaType::QDateTime:
                stmt.BindText(i + 1, v.toDateTime().toString("yyyy-MM-dd HH:mm:ss"));
                break;
            default:
                if (v.isNull())
                    sqlite3_bind_null(stmt.Get(), i + 1);
                else
                    stmt.BindText(i + 1, v.toString());
        }
    }
    LoadResult(stmt.Get());
}

bool TTable::CanWrite() const {
    return true;
}

void TTable::InitNewRecord() {
    // A new detail record belongs to the master's current record.
    for (int i = 0; i < t->detailFields.size() && i < t->masterValues.size(); ++i) {
        TField* f = FindField(t->detailFields[i]);
        if (f && !t->masterValues[i].isNull())
            SetInitialValue(f, t->masterValues[i]);
    }
}

void TTable::WriteChange(TUpdateKind kind, int oldRecord, int newRecord) {
    sqlite3* db = TAliasRegistry::Handle(DatabaseName);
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
        if (f->FieldKind == fkData && t->columns.contains(f->FieldName, Qt::CaseInsensitive))
            data.push_back(f);
    }

    QString sql;
    if (kind == ukModify) {
        QStringList sets, terms;
        int n = 0;
        for (TField* f : data)
            sets << Quote(f->FieldName) + " = ?" + QString::number(++n);
        for (TField* f : keyFields)
            terms << Quote(f->FieldName) + " = ?" + QString::number(++n);
        sql = "UPDATE " + Quote(t->table) + " SET " + sets.join(", ") + " WHERE " +
              terms.join(" AND ");
    } else if (kind == ukInsert) {
        QStringList names, marks;
        int n = 0;
        for (TField* f : data) {
            names << Quote(f->FieldName);
            marks << "?" + QString::number(++n);
        }
        sql = "INSERT INTO " + Quote(t->table) + " (" + names.join(", ") + ") VALUES (" +
              marks.join(", ") + ")";
    } else {
        QStringList terms;
        int n = 0;
        for (TField* f : keyFields)
            terms << Quote(f->FieldName) + " = ?" + QString::number(++n);
        sql = "DELETE FROM " + Quote(t->table) + " WHERE " + terms.join(" AND ");
    }

    TSqliteStatement begin(db, "BEGIN IMMEDIATE");
    begin.Run();
    try {
        TSqliteStatement stmt(db, sql);
        int n = 0;
        if (kind != ukDelete)
            for (TField* f : data)
                BindFieldValue(stmt.Get(), ++n, f, newRecord);
        if (kind != ukInsert)
            for (TField* f : keyFields)
                BindFieldValue(stmt.Get(), ++n, f, oldRecord);
        stmt.Run();
        if (kind != ukInsert && sqlite3_changes(db) != 1)
            throw EDatabaseError(
                QString("%1: the record was changed or deleted by another user").arg(Name()));
        TSqliteStatement commit(db, "COMMIT");
        commit.Run();
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
