/*
 * Holds a query's result in memory and presents it as rows with a cursor, editing, filtering and
 * calculated fields. A record is a place in the store; `order` lists the records in sequence, and
 * `rows` those that pass the filter while one is on. Edits go into a spare record, `scratch`,
 * which Post copies over the edited record once the change is written or cached. While a
 * background load runs, methods that need more than has arrived call NeedRows or NeedAll first.
 * Data sources are told of changes afterwards.
 */
#include "platform/db/TDataSet.h"

#include <QMetaMethod>
#include <QScopedValueRollback>
#include <algorithm>
#include <exception>

#include "platform/core/Exceptions.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/TDataSetImpl.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"

// ---------------------------------------------------------------------------
// Impl: rows and records

namespace {

// Where rec stands in records, for a look-up while the map from record to
// place is stale: reading the list front to back costs a small part of
// building the map, so the first look-ups (a selection's two ends) do that,
// until they have read as many entries as the list holds (scans counts
// them). False when the map is to be built instead.
bool ScanForRecord(const std::vector<std::int32_t>& records, int rec, std::size_t& scans,
                   int& place) {
    // With 1000 entries, finding places 399 and 699 costs 400 and 700 steps; the sum of 1100
    // passes the size, so the third look-up makes the caller build its map. An empty list goes to
    // the map at once.
    if (scans >= records.size())
        return false;
    const auto at = std::find(records.begin(), records.end(), rec);
    scans += static_cast<std::size_t>(at - records.begin()) + 1;
    place = at == records.end() ? -1 : static_cast<int>(at - records.begin());
    return true;
}

}  // namespace

// Gives the row that shows a record, or -1 when the number is out of range or the filter hides the
// record. The map is filled from the visible rows alone, so hidden records keep the -1 it starts
// with. Whoever changes `rows` or `order` must see to it that the map counts as stale, or old
// places are returned.
int TDataSet::Impl::RowOfRecord(int rec) const {
    if (rec < 0 || rec >= store.RecordCount())
        return -1;
    if (rowOfStale) {
        int row;
        if (ScanForRecord(filterOn ? rows : order, rec, rowScans, row))
            return row;
        rowOf.assign(static_cast<size_t>(store.RecordCount()), -1);
        const int n = RowCount();
        for (int r = 0; r < n; ++r)
            rowOf[static_cast<size_t>(RowRecord(r))] = r;
        rowOfStale = false;
    }
    return rowOf[static_cast<size_t>(rec)];
}

// Gives the place in the unfiltered sequence, so unlike RowOfRecord it also finds records the
// filter hides. A deleted or cancelled record is still in the store but no longer in `order`, and
// yields -1.
int TDataSet::Impl::PosOfRecord(int rec) const {
    if (rec < 0 || rec >= store.RecordCount())
        return -1;
    if (posOfStale) {
        int pos;
        if (ScanForRecord(order, rec, posScans, pos))
            return pos;
        posOf.assign(static_cast<size_t>(store.RecordCount()), -1);
        for (size_t i = 0; i < order.size(); ++i)
            posOf[static_cast<size_t>(order[i])] = static_cast<std::int32_t>(i);
        posOfStale = false;
    }
    return posOf[static_cast<size_t>(rec)];
}

// Chooses the record a field is read from; the first case that applies wins: the record being
// calculated, a forced record, the row of a TRowScope, the edit buffer, and last the record under
// the cursor. Returns -1 when there is none.
int TDataSet::Impl::ReadRecordSlow(const TField* f) {
    if (!active)
        return -1;
    if (calcRecord >= 0)
        return calcRecord;
    int rec;
    if (forceRecord >= 0) {
        rec = forceRecord;
    } else if (scopeRow >= 0) {
        if (scopeRow >= RowCount())
            return -1;
        // Within a row scope the row being edited shows the values typed so far, unless the old
        // ones are asked for.
        rec = RowRecord(scopeRow);
        if (Editing() && rec == editRecord && !readOld)
            rec = scratch;
    } else if (Editing()) {
        // Old values exist for an edited record only; an inserted one has none, so it reads from
        // the buffer either way.
        rec = readOld && state == dsEdit ? editRecord : scratch;
    } else {
        if (cur < 0 && load)
            NeedRows(1);
        if (cur < 0)
            return -1;
        rec = RowRecord(cur);
    }
    // The edit buffer is left out because its calculated fields are kept up to date by Edit,
    // BeginNewRecord and WriteValue, not by the valid bits.
    if (f->FieldKind != fkData && rec != scratch)
        EnsureCalc(rec);
    return rec;
}

void TDataSet::Impl::GrowCalcValid() {
    // One bit per record, rounded up to whole words of 64: 64 records need one word, 65 need two.
    // Added words are zero, which means not calculated yet.
    if (hasCalc)
        calcValid.resize((static_cast<size_t>(store.RecordCount()) + 63) / 64, 0);
}

void TDataSet::Impl::EnsureCalc(int rec) {
    // Record 130 has its bit in word 2 (130 / 64) at position 2 (130 % 64).
    size_t w = static_cast<size_t>(rec) >> 6;
    if (w >= calcValid.size())
        GrowCalcValid();
    std::uint64_t bit = std::uint64_t(1) << (rec & 63);
    if (calcValid[w] & bit)
        return;
    calcValid[w] |= bit;  // set first: a handler reading a calculated field must not recurse
    ComputeCalc(rec);
}

// Only the marks are cleared here; the values are worked out again record by record, when
// EnsureCalc next meets an unmarked one.
void TDataSet::Impl::InvalidateCalc() {
    std::fill(calcValid.begin(), calcValid.end(), 0);
    lookupPlans.clear();
}

// Sets the calculated and lookup fields of one record to null, fills the lookups and then runs the
// handler. While calcRecord is set, ReadRecordSlow reads from this record and WriteValue stores
// straight into it. The rollback puts the former value back even when the handler raises, and lets
// one calculation run inside another. The valid bit is the caller's business.
void TDataSet::Impl::ComputeCalc(int rec) {
    if (!hasCalc)
        return;
    const QScopedValueRollback<int> restore(calcRecord);
    for (TField* f : fields)
        if (f->FieldKind != fkData)
            store.SetNull(f->column_, rec);
    // Lookups read the key fields of this record.
    calcRecord = rec;
    for (TField* f : fields) {
        if (f->FieldKind != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active())
            continue;
        // When the fast way has dealt with the field, the general one below is skipped. That one
        // collects the key values of this record and asks the other dataset; a missing or null key
        // leaves the field null.
        if (FastLookup(f, rec))
            continue;
        QStringList keys = f->KeyFields.split(';', Qt::SkipEmptyParts);
        QVariantList values;
        bool anyNull = false;
        for (const QString& k : keys) {
            TField* kf = q->FindField(k.trimmed());
            if (!kf || kf->IsNull()) {
                anyNull = true;
                break;
            }
            values << kf->AsVariant();
        }
        if (anyNull || keys.isEmpty())
            continue;
        // One key field is passed as a plain value, several, as in "A;B", as a list in the order
        // of KeyFields.
        QVariant key = values.size() == 1 ? values[0] : QVariant(values);
        QVariant result = f->LookupDataSet->Lookup(f->LookupKeyFields, key, f->LookupResultField);
        if (result.isNull())
            continue;
        TStoreValue v;
        QByteArray text;  // holds the bytes of a text result until they are stored
        switch (StoreKindOf(f->DataType())) {
            case TStoreKind::Int:
                v = TStoreValue::Int(result.toLongLong());
                break;
            case TStoreKind::Float:
                // Date values are kept as numbers in a Float column, so they are converted before
                // they are stored.
                v = TStoreValue::Float(result.typeId() == QMetaType::QDateTime
                                           ? DateTimeToNumber(result.toDateTime())
                                           : result.toDouble());
                break;
            case TStoreKind::Text:
                text = result.toString().toUtf8();
                v = TStoreValue::Text(text);
                break;
        }
        PutValue(f, rec, v);
    }
    // The handler runs last, so it can use the lookup values found above.
    if (q->OnCalcFields)
        q->OnCalcFields(q);
}

// ---------------------------------------------------------------------------
// Impl: values

void TDataSet::Impl::PutValue(const TField* f, int rec, const TStoreValue& v) {
    // Stores without any check or notification. The column's kind decides which member of the
    // value is read, so the value must have been made for that kind.
    const int c = f->column_;
    if (v.null) {
        store.SetNull(c, rec);
        return;
    }
    switch (store.Kind(c)) {
        case TStoreKind::Int:
            store.SetInt(c, rec, v.i);
            break;
        case TStoreKind::Float:
            store.SetFloat(c, rec, v.f);
            break;
        case TStoreKind::Text:
            store.SetText(c, rec, v.text);
            break;
    }
}

void TDataSet::Impl::ClearRecord(int rec) {
    for (int c = 0; c < store.ColumnCount(); ++c)
        store.SetNull(c, rec);
}

// Has two ways. During a calculation only calculated and lookup fields may be set, and the value
// goes to that record without further ado. Otherwise the dataset must be editing, and the value
// goes to the edit buffer; the stored record stays as it was until Post.
void TDataSet::Impl::WriteValue(TField* f, const TStoreValue& v) {
    if (calcRecord >= 0) {
        if (f->FieldKind == fkData)
            throw EDatabaseError(QString("Field '%1' cannot be modified while calculating fields")
                                     .arg(f->DisplayLabel()));
        PutValue(f, calcRecord, v);
        return;
    }
    CheckActive();
    if (!Editing())
        throw EDatabaseError(QString("Dataset '%1' is not in edit or insert mode").arg(q->Name()));
    // Default and initial values may go into read-only fields; calculated fields are refused even
    // then.
    if (f->FieldKind != fkData || (f->ReadOnly && !initializing))
        throw EDatabaseError(QString("Field '%1' cannot be modified").arg(f->DisplayLabel()));
    if (f->CustomConstraint.isEmpty()) {
        PutValue(f, scratch, v);
    } else {
        // The cell as it was, to put back when the constraint fails; strings
        // are never changed in place, so the old one stays where it is.
        const TRecordStore::TCell old = store.Cell(f->column_, scratch);
        // The value has to be stored before the check, because the constraint's program reads it
        // from the buffer record.
        PutValue(f, scratch, v);
        try {
            CheckConstraint(f);
        } catch (...) {
            store.SetCell(f->column_, scratch, old);
            throw;
        }
    }
    // While a new record is being set up nothing counts as modified and nobody is told;
    // BeginNewRecord calculates and notifies once at its end.
    if (initializing)
        return;
    // This flag is what makes CheckBrowseMode post the record instead of dropping the edit.
    modified = true;
    if (hasCalc && q->AutoCalcFields)
        ComputeCalc(scratch);
    NotifyRecordChanged(f);
}

// The constraint is parsed and bound when a field is first checked, then kept until ResetRecords
// clears it, so repeated typing does not parse it again.
void TDataSet::Impl::CheckConstraint(TField* f) {
    auto it = constraints.find(f);
    if (it == constraints.end()) {
        auto program = TFilterProgram::Parse(f->CustomConstraint);
        BindProgram(*program, f);
        it = constraints.emplace(f, std::move(program)).first;
    }
    // Null passes, as a missing value is the Required check's business.
    if (store.IsNull(f->column_, scratch))
        return;
    if (!it->second->Eval(scratch))
        throw EDatabaseError(f->ConstraintErrorMessage.isEmpty()
                                 ? QString("Value of field '%1' violates its constraint %2")
                                       .arg(f->DisplayLabel(), f->CustomConstraint)
                                 : f->ConstraintErrorMessage);
}

void TDataSet::Impl::ApplyDefaults() {
    for (TField* f : fields) {
        if (f->DefaultExpression.isEmpty())
            continue;
        QString e = f->DefaultExpression.trimmed();
        if (e.isEmpty() || f->FieldKind != fkData)
            continue;
        QVariant v;
        // A quoted default loses its outer quotes and has doubled ones made single: 'it''s' gives
        // it's. Other text, such as 0, is handed over as it stands. The size test keeps a lone
        // quote from counting as both ends.
        if (e.size() >= 2 && e.startsWith('\'') && e.endsWith('\''))
            v = e.mid(1, e.size() - 2).replace("''", "'");
        else
            v = e;
        f->SetAsVariant(v);
    }
}

// ---------------------------------------------------------------------------
// Impl: filter and search

void TDataSet::Impl::BindProgram(TFilterProgram& program, const TField* self) {
    // Resolves each name in the program to a field. Data fields are read directly from their store
    // column, the others through the field object. The program then refers to these fields and
    // columns, so it must be bound again whenever they are laid out anew, as Open and
    // ReloadRecords do.
    program.Bind([this, self](const QString& name) {
        TField* f = q->FindField(name);
        if (!f && self)
            f = const_cast<TField*>(self);  // a constraint may name its field any way
        if (!f)
            throw EDatabaseError(QString("Field '%1' not found").arg(name));
        TFilterProgram::TFieldRef ref;
        ref.type = f->DataType();
        ref.kind = StoreKindOf(f->DataType());
        if (f->FieldKind == fkData) {
            ref.store = &store;
            ref.column = f->column_;
        } else {
            // A calculated or lookup value may not have been worked out yet. Forcing the record
            // lets the field read it by way of ReadRecordSlow, which calculates it first where
            // needed.
            ref.read = [this, f](int rec, std::string& buffer) {
                TFilterProgram::TValue v;
                const QScopedValueRollback<int> restore(forceRecord, rec);
                if (f->IsNull())
                    return v;
                if (StoreKindOf(f->DataType()) == TStoreKind::Text) {
                    buffer = f->AsString().toStdString();
                    v.kind = TFilterProgram::TValue::Text;
                    v.text = buffer;
                } else {
                    v.kind = TFilterProgram::TValue::Number;
                    v.number = f->AsFloat();
                }
                return v;
            };
        }
        return ref;
    });
}

// Decides whether `rows` is in use at all: without an active filter it is emptied and its memory
// given back, and `order` serves as the row list. With one, the passing records keep their
// relative order. The cursor is not touched, so the caller must place it afterwards.
void TDataSet::Impl::RebuildRows() {
    filterOn = filtered && filter != nullptr;
    rows.clear();
    if (filterOn) {
        for (std::int32_t rec : order)
            if (filter->Eval(rec))
                rows.push_back(rec);
        rows.shrink_to_fit();
    } else {
        rows.shrink_to_fit();
    }
    Changed();
}

// ---------------------------------------------------------------------------
// Impl: notifications

namespace {

// Tells every data source; by index, as a handler may add or remove data
// sources meanwhile.
template <class F>
void TellSources(const std::vector<TDataSource*>& sources, F&& tell) {
    for (size_t i = 0; i < sources.size(); ++i)
        tell(sources[i]);
}

}  // namespace

// While the controls are disabled every data source stays quiet.
void TDataSet::Impl::NotifyActiveChanged() {
    // Remembered, because EnableControls otherwise reports only a change of data, and the sources
    // would miss that the dataset was opened or closed.
    if (disableCount > 0) {
        activeChangedWhileDisabled = true;
        return;
    }
    TellSources(sources, [](TDataSource* s) { s->NotifyActiveChanged(); });
}
void TDataSet::Impl::NotifyDataSetChanged() {
    if (disableCount == 0)
        TellSources(sources, [](TDataSource* s) { s->NotifyDataSetChanged(); });
}
void TDataSet::Impl::NotifyScrolled(int distance) {
    if (disableCount == 0)
        TellSources(sources, [distance](TDataSource* s) { s->NotifyDataSetScrolled(distance); });
}
void TDataSet::Impl::NotifyRecordChanged(TField* f) {
    if (disableCount == 0)
        TellSources(sources, [f](TDataSource* s) { s->NotifyRecordChanged(f); });
}
void TDataSet::Impl::NotifyEditingChanged() {
    if (disableCount == 0)
        TellSources(sources, [](TDataSource* s) { s->NotifyEditingChanged(); });
}
// This one does not look at disableCount. Post and CheckBrowseMode send it before they examine the
// values and the modified flag, so that whatever a source writes in answer still counts.
void TDataSet::Impl::NotifyUpdateData() {
    TellSources(sources, [](TDataSource* s) { s->NotifyUpdateData(); });
}

void TDataSet::Impl::CheckActive() const {
    if (!active)
        throw EDatabaseError(
            QString("Cannot perform this operation on a closed dataset '%1'").arg(q->Name()));
}

// Returns the dataset to the empty state: no rows, no cursor, both end flags set. The load is
// stopped first, so no rows can arrive for a store that was just cleared. Cached changes that were
// not applied are discarded. `active` and `state` are left to the caller.
void TDataSet::Impl::ResetRecords() {
    StopLoad();
    store.Clear();
    order.clear();
    order.shrink_to_fit();
    rows.clear();
    rows.shrink_to_fit();
    calcValid.clear();
    rowOf.clear();
    posOf.clear();
    Changed();
    constraints.clear();
    lookupPlans.clear();
    filterOn = false;
    cur = -1;
    bof = eof = true;
    scratch = editRecord = -1;
    modified = false;
    cachedOrder = {};
    cachedAt = {};
}

void TDataSet::Impl::CheckModifiable() {
    // A change goes to the whole result, never to its first rows alone.
    NeedAll();
    if (!q->CanModify())
        throw EDatabaseError(QString("Cannot modify a read-only dataset '%1'").arg(q->Name()));
}

// The pending edit is settled before the record is added, since both use the same buffer. The new
// record is not in `order` or `rows` yet; Insert and Append put it there, each at its own place.
int TDataSet::Impl::AddNewRecord() {
    CheckActive();
    q->CheckBrowseMode();
    CheckModifiable();
    const int rec = store.AddRecord();
    GrowCalcValid();
    return rec;
}

// Clamps to the rows there are: row 12 of 10 becomes 9, and an empty dataset gets -1. The end
// flags are the caller's to set.
void TDataSet::Impl::SetCursor(int row) {
    const int n = RowCount();
    cur = n == 0 ? -1 : std::clamp(row, 0, n - 1);
}

// Standing on the last row does not set eof; that takes a move beyond it. On an empty dataset both
// flags are set.
void TDataSet::Impl::PlaceCursor(int row) {
    SetCursor(row);
    bof = cur <= 0;
    eof = RowCount() == 0;
}

void TDataSet::Impl::RefilterFromTop() {
    RebuildRows();
    SetCursor(0);
    bof = true;
    eof = RowCount() == 0;
    // Datasets that look up values here listen to this signal and drop their calculated values.
    emit q->FilterChanged();
    NotifyDataSetChanged();
    emit q->AfterScroll();
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject* owner) : QObject(owner), d(std::make_unique<Impl>(this)) {}

// The list of sources is copied, as detaching a source may take it out of the list being walked.
TDataSet::~TDataSet() {
    for (auto& c : d->lookupConnections)
        disconnect(c);
    auto sources = d->sources;
    for (TDataSource* s : sources)
        s->SetDataSet(nullptr);
}

TRecordStore& TDataSet::Store() {
    return d->store;
}

// Takes ownership of the field and gives it the next index. Refused while open, because the
// store's columns are laid out once, during the open. The new stamp marks lists taken earlier as
// out of date.
TField* TDataSet::AddField(std::unique_ptr<TField> field) {
    if (d->active)
        throw EDatabaseError(QString("Cannot add field '%1' to the open dataset '%2'")
                                 .arg(field->FieldName, Name()));
    field->dataSet_ = this;
    field->index_ = static_cast<int>(d->persistent.size());
    d->persistent.push_back(std::move(field));
    d->fieldListStamp = Impl::NewFieldListStamp();
    return d->persistent.back().get();
}

bool TDataSet::Active() const {
    return d->active;
}

TDataSetState TDataSet::State() const {
    if (d->calcRecord >= 0)
        return dsCalcFields;
    return d->state;
}

int TDataSet::FieldCount() const {
    // Close leaves `fields` in place, so a dataset that was open before still lists the fields of
    // that time. The persistent ones are listed directly only before the first open.
    if (!d->active && d->fields.empty())
        return static_cast<int>(d->persistent.size());
    return static_cast<int>(d->fields.size());
}

TField* TDataSet::Fields(int index) const {
    if (!d->active && d->fields.empty())
        return index >= 0 && index < static_cast<int>(d->persistent.size())
                   ? d->persistent[static_cast<size_t>(index)].get()
                   : nullptr;
    return index >= 0 && index < static_cast<int>(d->fields.size())
               ? d->fields[static_cast<size_t>(index)]
               : nullptr;
}

TField* TDataSet::FindField(const QString& fieldName) const {
    const int n = FieldCount();
    for (int i = 0; i < n; ++i) {
        TField* f = Fields(i);
        if (f->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

std::uint64_t TDataSet::FieldListStamp() const {
    return d->fieldListStamp;
}

TField* TDataSet::FieldByName(const QString& fieldName) const {
    TField* f = FindField(fieldName);
    if (!f)
        throw EDatabaseError(QString("%1: Field '%2' not found").arg(Name(), fieldName));
    return f;
}

// Prepares the query, settles the field list, gives each field a store column and reads the rows,
// in the background or here. The plan tells the reader which result column goes into which store
// column. The store must be empty on entry, as the callers of OpenCursor leave it with
// ResetRecords.
void TDataSet::LoadResult(TDbEngine& engine, const QString& sql, const TDbValues& params) {
    std::unique_ptr<TDbResult> prepared = engine.Prepare(sql, params);
    TDbResult& result = *prepared;
    // Tested before the statement is started, so one that would write is refused without having
    // run.
    if (!result.ReadsOnly())
        throw EDatabaseError(QString("%1: only a query that reads can be opened").arg(Name()));
    const QStringList names = result.ColumnNames();
    const int ncols = static_cast<int>(names.size());
    if (ncols == 0)
        throw EDatabaseError(QString("%1: the statement returns no result set").arg(Name()));
    // In the background when nothing needs a row to be read first: the
    // field types are known, and no filter has to pass every record.
    const bool background = d->openInBackground && !(d->filtered && d->filter) &&
                            (!d->persistent.empty() || result.TypesDeclared());
    // Started before the fields are made, since column types that are not declared may show only
    // with the first row.
    if (!background)
        result.Start();

    // The field list: the persistent fields, or one field per column.
    d->fields.clear();
    d->fieldListStamp = Impl::NewFieldListStamp();
    if (!d->persistent.empty()) {
        for (auto& f : d->persistent)
            d->fields.push_back(f.get());
    } else {
        std::vector<std::unique_ptr<TField>> old = std::move(d->defaults);
        d->defaults.clear();
        QStringList used;
        for (int c = 0; c < ncols; ++c) {
            TFieldType type;
            int size;
            result.ColumnType(c, type, size);
            QString name = names[c];
            // Repeated names get a number: three columns named ID become ID, ID_1 and ID_2. Each
            // candidate is tested again, so a column really called ID_1 is not doubled.
            for (int k = 1; used.contains(name, Qt::CaseInsensitive); ++k)
                name = names[c] + "_" + QString::number(k);
            used << name;
            // Keep the field object of an earlier open when it still fits.
            std::unique_ptr<TField> field;
            for (auto& o : old)
                if (o && o->FieldName.compare(name, Qt::CaseInsensitive) == 0 &&
                    o->DataType() == type) {
                    // Taking over the old object keeps pointers to it and settings made on it
                    // alive across a reopen. Those not taken are destroyed at the end of this
                    // block.
                    field = std::move(o);
                    break;
                }
            if (!field) {
                field = std::make_unique<TField>(type, name, size);
                field->Name = Name() + name;
                if (type == ftCurrency)
                    field->Currency = true;
            }
            field->SetSize(size);
            field->dataSet_ = this;
            field->index_ = c;
            d->fields.push_back(field.get());
            d->defaults.push_back(std::move(field));
        }
    }
    for (size_t i = 0; i < d->fields.size(); ++i)
        d->fields[i]->index_ = static_cast<int>(i);

    // Storage columns and the reading plan.
    std::vector<TReadStep> plan;
    d->hasCalc = false;
    for (TField* f : d->fields) {
        // Calculated and lookup fields get a store column too, to keep their results in, but no
        // entry in the plan, as the query does not deliver them.
        f->column_ = d->store.AddColumn(StoreKindOf(f->DataType()));
        if (f->FieldKind != fkData) {
            d->hasCalc = true;
            continue;
        }
        // Fields made from the result are its columns in order (a repeated
        // name was given a suffix); persistent ones are found by name.
        int column = -1;
        if (d->persistent.empty())
            column = f->index_;
        else
            for (int c = 0; c < ncols; ++c)
                if (names[c].compare(f->FieldName, Qt::CaseInsensitive) == 0) {
                    column = c;
                    break;
                }
        if (column < 0 || column >= ncols)
            throw EDatabaseError(QString("%1: Field '%2' not found").arg(Name(), f->FieldName));
        const TFieldTypeTraits& type = TypeTraits(f->DataType());
        // Dates are stored as Float and binary data as Text, so these special types must be tested
        // before the store kind decides.
        const TReadKind kind = f->DataType() == ftBoolean        ? TReadKind::Bool
                               : type.date                       ? TReadKind::Date
                               : type.binary                     ? TReadKind::Blob
                               : type.store == TStoreKind::Int   ? TReadKind::Int
                               : type.store == TStoreKind::Float ? TReadKind::Float
                                                                 : TReadKind::Text;
        plan.push_back({column, f->column_, kind});
    }

    if (background && d->StartLoad(engine, sql, params, names, plan)) {
        // Open returns with the first rows, or with a short result whole:
        // only a large result is still coming afterwards. Open itself tells
        // of what it has.
        if (!TOpenWithoutWaiting::Active()) {
            d->NeedRows(1);
            d->announce = Impl::TAnnounce::None;
        }
        return;
    }
    // The load could not be started after all, so the statement held back above starts now and is
    // read whole.
    if (background)
        result.Start();
    TRecordStore& st = d->store;
    result.ReadRows(st, plan);
    const int n = st.RecordCount();
    // The edit buffer is added behind the rows. The count is taken before, so that `order` covers
    // records 0 to n - 1 and never shows the buffer.
    d->scratch = st.AddRecord();
    // Growth leaves up to half the capacity unused: give it back.
    st.ShrinkToFit();
    d->order.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        d->order[static_cast<size_t>(i)] = i;
    d->GrowCalcValid();
}
// Goes from closed to browsing in one step as seen from outside: AfterOpen comes only when rows,
// filter and cursor are in place, and a failure on the way leaves the dataset closed and empty.
void TDataSet::Open() {
    if (d->active)
        return;
    try {
        d->ResetRecords();
        // Allows a background load for this open only; ReloadRecords does not set the flag itself.
        const QScopedValueRollback<bool> background(d->openInBackground, true);
        OpenCursor();
        d->active = true;  // field reads work from here on
        // The filter can be bound only now, as the fields and their columns did not exist before
        // OpenCursor. It must be bound before RebuildRows evaluates it.
        if (d->filter)
            d->BindProgram(*d->filter);
        d->RebuildRows();
        d->state = dsBrowse;
        d->SetCursor(0);
        d->bof = true;
        d->eof = d->RowCount() == 0;
    } catch (...) {
        d->active = false;
        d->state = dsInactive;
        d->ResetRecords();
        throw;
    }
    for (TField* f : d->fields) {
        if (f->FieldKind != fkLookup || !f->LookupDataSet)
            continue;
        // Lookup results are copies of the other dataset's values, so a change there makes all of
        // them doubtful: they are dropped and the sources told to read again.
        auto invalidate = [this] {
            if (!d->active)
                return;
            d->InvalidateCalc();
            d->NotifyDataSetChanged();
        };
        TDataSet* l = f->LookupDataSet;
        for (auto sig : {&TDataSet::AfterOpen, &TDataSet::AfterClose, &TDataSet::AfterRefresh,
                         &TDataSet::AfterDeleteRecord, &TDataSet::FilterChanged})
            d->lookupConnections.push_back(connect(l, sig, this, invalidate));
        // Connected on its own because this signal carries a row number and so does not fit the
        // list above.
        d->lookupConnections.push_back(connect(l, &TDataSet::AfterPostValues, this, invalidate));
    }
    emit AfterOpen();
    d->NotifyActiveChanged();
    emit AfterScroll();
}

// BeforeClose goes out while the records can still be read; it is the last chance to apply cached
// changes, which ResetRecords throws away.
void TDataSet::Close() {
    if (!d->active)
        return;
    emit BeforeClose();
    d->StopLoad();
    for (auto& c : d->lookupConnections)
        disconnect(c);
    d->lookupConnections.clear();
    d->active = false;
    d->state = dsInactive;
    d->scopeRow = -1;
    d->ResetRecords();
    d->fieldListStamp = Impl::NewFieldListStamp();
    emit AfterClose();
    d->NotifyActiveChanged();
}

// Runs the query again and returns to the same row number, not the same record: from row 9, a
// result of 5 rows puts the cursor on row 4. When the query fails, the dataset ends up closed,
// tells so and raises the error.
void TDataSet::ReloadRecords() {
    if (!d->active)
        return;
    CheckBrowseMode();
    d->StopLoad();
    // Saved now, as ResetRecords sets the cursor to -1.
    const int row = d->cur;
    d->active = false;
    try {
        d->ResetRecords();
        OpenCursor();
        d->active = true;
        if (d->filter)
            d->BindProgram(*d->filter);
        d->RebuildRows();
    } catch (...) {
        d->active = false;
        d->state = dsInactive;
        d->ResetRecords();
        emit AfterClose();
        d->NotifyActiveChanged();
        throw;
    }
    d->state = dsBrowse;
    d->PlaceCursor(row < 0 ? 0 : row);
    emit AfterRefresh();
    d->NotifyDataSetChanged();
}

// --- navigation

void TDataSet::First() {
    d->CheckActive();
    d->NeedRows(1);
    CheckBrowseMode();
    int old = d->cur;
    d->SetCursor(0);
    d->bof = true;
    d->eof = d->RowCount() == 0;
    d->NotifyScrolled(d->cur - old);
    emit AfterScroll();
}

void TDataSet::Last() {
    d->CheckActive();
    // The last of the rows that have arrived need not be the last of the result, so all must be
    // in.
    d->NeedAll();
    CheckBrowseMode();
    int old = d->cur;
    d->SetCursor(d->RowCount() - 1);
    d->eof = true;
    d->bof = d->RowCount() == 0;
    d->NotifyScrolled(d->cur - old);
    emit AfterScroll();
}

// Moves the cursor and returns the rows really moved. With 10 rows and the cursor on 7, a distance
// of 5 aims at 12, stops at 9, sets eof and returns 2. A step forward from row 9 moves nothing but
// sets eof, which is what ends a loop of Next until Eof.
int TDataSet::MoveBy(int distance) {
    d->CheckActive();
    CheckBrowseMode();
    // From row 7 a distance of 5 asks for 13 rows, one for each row up to the target. The sum is
    // made in 64 bits so that a huge distance cannot overflow; a backward move asks only for the
    // rows up to the cursor.
    if (d->load)
        d->NeedRows(std::max(0LL, static_cast<long long>(d->cur)) + std::max(distance, 0) + 1);
    const int n = d->RowCount();
    if (n == 0 || distance == 0) {
        d->bof = d->eof = n == 0;
        return 0;
    }
    // Already at that end: no row changes, so no scroll is reported again.
    if ((distance > 0 && d->eof) || (distance < 0 && d->bof))
        return 0;
    int old = d->cur;
    long target = static_cast<long>(d->cur) + distance;
    d->bof = d->eof = false;
    if (target >= n) {
        target = n - 1;
        d->eof = true;
    } else if (target < 0) {
        target = 0;
        d->bof = true;
    }
    d->cur = static_cast<int>(target);
    int moved = d->cur - old;
    d->NotifyScrolled(moved);
    emit AfterScroll();
    return moved;
}

void TDataSet::Next() {
    MoveBy(1);
}
void TDataSet::Prior() {
    MoveBy(-1);
}
bool TDataSet::Eof() const {
    // Without this wait, a loop started right after a background open could take the dataset for
    // empty.
    d->NeedFirstRows();
    return !d->active || d->eof;
}
bool TDataSet::Bof() const {
    d->NeedFirstRows();
    return !d->active || d->bof;
}
bool TDataSet::IsEmpty() const {
    d->NeedFirstRows();
    return !d->active || d->RowCount() == 0;
}
int TDataSet::RecordCount() const {
    // The count is known only once everything has arrived, so this call may block during a load.
    d->NeedAll();
    return d->active ? d->RowCount() : 0;
}

// Counts from 1; 0 means closed or without a current row. Inside a TRowScope it is the number of
// that row, not of the cursor.
int TDataSet::RecNo() const {
    if (!d->active)
        return 0;
    if (d->scopeRow >= 0)
        return d->scopeRow + 1;
    return d->cur + 1;
}

void TDataSet::SetRecNo(int recNo) {
    d->CheckActive();
    CheckBrowseMode();
    d->NeedRows(recNo);
    const int n = d->RowCount();
    if (n == 0)
        return;
    int old = d->cur;
    d->SetCursor(recNo - 1);
    // Only aiming at the first row or before it sets bof. A number beyond the end goes to the last
    // row and leaves eof unset, unlike a move by MoveBy.
    d->bof = d->cur == 0 && recNo <= 1;
    d->eof = false;
    d->NotifyScrolled(d->cur - old);
    emit AfterScroll();
}

// --- bookmarks and rows

TBookmark TDataSet::GetBookmark() const {
    if (d->load && d->cur < 0)
        d->NeedRows(1);
    if (!d->active || d->cur < 0)
        return NoBookmark;
    // A bookmark is the record number plus one, so record 0 gives 1. As it names the record and
    // not the row, it holds through filtering, inserting and deleting elsewhere, but not through
    // ReloadRecords, which numbers the records afresh.
    return static_cast<TBookmark>(d->RowRecord(d->cur)) + 1;
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
    d->CheckActive();
    CheckBrowseMode();
    // Looked up after CheckBrowseMode, because posting or cancelling can shift the rows. A record
    // hidden by the filter has no row and counts as not found.
    int row = RowOf(bookmark);
    if (row < 0)
        throw EDatabaseError(QString("%1: Record not found").arg(Name()));
    int old = d->cur;
    d->cur = row;
    d->bof = d->eof = false;
    d->NotifyScrolled(row - old);
    emit AfterScroll();
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
    return RowOf(bookmark) >= 0;
}

// Compares by place in the unfiltered sequence, since an inserted record has a high number but may
// stand near the top. NoBookmark comes before everything else. When either record is no longer in
// the sequence, the plain numbers decide.
int TDataSet::CompareBookmarks(TBookmark a, TBookmark b) const {
    if (a == b)
        return 0;
    if (a == NoBookmark)
        return -1;
    if (b == NoBookmark)
        return 1;
    if (d->load && std::max(a, b) > d->RowCount())
        d->NeedAll();
    int pa = d->active ? d->PosOfRecord(static_cast<int>(a - 1)) : -1;
    int pb = d->active ? d->PosOfRecord(static_cast<int>(b - 1)) : -1;
    if (pa < 0 || pb < 0)
        return a < b ? -1 : 1;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

int TDataSet::CurrentRow() const {
    return d->active ? d->cur : -1;
}

TBookmark TDataSet::BookmarkAt(int row) const {
    if (d->load && row >= d->RowCount())
        d->NeedRows(static_cast<long long>(row) + 1);
    if (!d->active || row < 0 || row >= d->RowCount())
        return NoBookmark;
    return static_cast<TBookmark>(d->RowRecord(row)) + 1;
}

int TDataSet::RowOf(TBookmark bookmark) const {
    // Records beyond the first rows are in once everything is.
    if (d->load && bookmark > d->RowCount())
        d->NeedAll();
    // The store also holds the edit buffer, deleted records and saved originals. Their numbers
    // pass this test but have no row, so the look-up returns -1 for them.
    if (!d->active || bookmark <= 0 || bookmark > d->store.RecordCount())
        return -1;
    return d->RowOfRecord(static_cast<int>(bookmark - 1));
}

std::vector<int> TDataSet::PrepareRowsForReading(int firstRow, int count, bool calculated) {
    d->CheckActive();
    d->NeedAll();
    const int first = std::max(firstRow, 0);
    // The sum is made in 64 bits, then limited to the rows there are: from row 8 a count of 5
    // among 10 rows ends at 10 and gives two records.
    const int end = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(first) + std::max(count, 0), first, d->RowCount()));
    // The rows' records, copied from the list the rows are read from.
    const std::vector<std::int32_t>& rowRecords = d->filterOn ? d->rows : d->order;
    std::vector<int> records(rowRecords.begin() + first, rowRecords.begin() + end);
    // Worked out now, before the readers start: a calculation may run
    // handlers and writes into the store (lookups of many records find
    // their values on helper threads, but store them here).
    if (calculated && d->hasCalc && !d->FastLookupsInParallel(records))
        for (const int rec : records)
            d->EnsureCalc(rec);
    return records;
}

bool TDataSet::ScrollObserved() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TDataSet::AfterScroll));
}

TDataSet::TRowScope::TRowScope(TDataSet* dataSet, int row)
    : dataSet_(dataSet), saved_(dataSet->d->scopeRow) {
    // Field reads now come from this row, while the cursor stays and nobody is notified. The
    // former row is put back at the end, so scopes may be nested.
    dataSet_->d->scopeRow = row;
}

TDataSet::TRowScope::~TRowScope() {
    dataSet_->d->scopeRow = saved_;
}

// --- editing

bool TDataSet::CanWrite() const {
    // WriteChange raises an error in this class, so here changes are possible only when they are
    // cached.
    return CachedUpdates;
}

bool TDataSet::CanModify() const {
    return d->active && !ReadOnly && CanWrite();
}

// Copies the current record into the buffer and leaves the stored one alone, so Cancel has nothing
// to restore. A second call while editing does nothing, and on an empty dataset a new record is
// started instead.
void TDataSet::Edit() {
    d->CheckActive();
    if (d->Editing())
        return;
    d->CheckModifiable();
    if (d->RowCount() == 0) {
        Insert();
        return;
    }
    d->editRecord = d->RowRecord(d->cur);
    // Calculated before the copy, so the buffer starts with valid calculated fields;
    // ReadRecordSlow does not work them out for it.
    if (d->hasCalc)
        d->EnsureCalc(d->editRecord);
    d->store.CopyRecord(d->scratch, d->editRecord);
    d->state = dsEdit;
    d->modified = false;
    d->NotifyEditingChanged();
}

void TDataSet::Insert() {
    const int rec = d->AddNewRecord();
    if (d->cur < 0) {
        d->order.push_back(rec);
        if (d->filterOn)
            d->rows.push_back(rec);
        d->cur = d->RowCount() - 1;
    } else {
        int current = d->RowRecord(d->cur);
        // The two lists need different places. With rows showing records 2 and 5 and the cursor on
        // 5, the new record goes before 5's place in `order` but to index 1 in `rows`. The cursor
        // keeps its number and so stands on the new record.
        int pos = d->PosOfRecord(current);
        d->order.insert(d->order.begin() + pos, rec);
        if (d->filterOn)
            d->rows.insert(d->rows.begin() + d->cur, rec);
    }
    d->Changed();
    BeginNewRecord(rec, false);
}

void TDataSet::Append() {
    const int rec = d->AddNewRecord();
    d->order.push_back(rec);
    if (d->filterOn)
        d->rows.push_back(rec);
    d->Changed();
    d->cur = d->RowCount() - 1;
    BeginNewRecord(rec, true);
}

// The common end of Insert and Append: the new record becomes the edited
// one, takes its default values and is announced.
void TDataSet::BeginNewRecord(int record, bool atEnd) {
    d->editRecord = record;
    d->ClearRecord(d->scratch);
    d->state = dsInsert;
    d->bof = false;
    d->eof = atEnd;
    d->initializing = true;
    try {
        d->ApplyDefaults();
        InitNewRecord();
    } catch (...) {
        // Back to normal before Cancel, which takes the half-made record out of the lists again
        // and notifies.
        d->initializing = false;
        Cancel();
        throw;
    }
    d->initializing = false;
    // Default values do not count as changes: a new record nobody touched is dropped by
    // CheckBrowseMode and not posted.
    d->modified = false;
    d->ComputeCalc(d->scratch);
    d->NotifyEditingChanged();
    d->NotifyDataSetChanged();
}

void TDataSet::SetInitialValue(TField* field, const QVariant& value) {
    const QScopedValueRollback<bool> restore(d->initializing, true);
    field->SetAsVariant(value);
}

// Checks the buffer, writes or caches the change, and only then copies it over the stored record.
// When a check or the write raises, the dataset is still editing with its values intact, so they
// can be corrected or cancelled.
void TDataSet::Post() {
    d->CheckActive();
    if (!d->Editing())
        return;
    d->NotifyUpdateData();
    for (TField* f : d->fields)
        if (f->Required && f->FieldKind == fkData && d->store.IsNull(f->column_, d->scratch))
            throw EDatabaseError(QString("Field '%1' must have a value").arg(f->DisplayLabel()));
    const int row = d->cur;
    if (d->state == dsEdit) {
        if (!CachedUpdates)
            WriteChanges(
                [&](TDbEngine& db) { WriteChange(db, ukModify, d->editRecord, d->scratch); });
        else
            d->CacheChange(ukModify, d->editRecord);
        // Lets handlers of BeforeEditValues read the field values from before the edit, which the
        // stored record still holds at this point.
        d->readOld = true;
        try {
            emit BeforeEditValues(row);
        } catch (...) {
            d->readOld = false;
            throw;
        }
        d->readOld = false;
    } else {
        if (!CachedUpdates)
            WriteChanges([&](TDbEngine& db) { WriteChange(db, ukInsert, -1, d->scratch); });
        else
            d->CacheChange(ukInsert, d->editRecord);
    }
    // This copy must come after CacheChange, which saves the record as it was read from this very
    // place.
    d->store.CopyRecord(d->editRecord, d->scratch);
    const int rec = d->editRecord;
    d->state = dsBrowse;
    d->editRecord = -1;
    d->modified = false;
    // The filter is not applied again: a record that no longer passes it stays visible until the
    // rows are next rebuilt.
    d->Changed();
    if (d->hasCalc) {
        d->GrowCalcValid();
        std::uint64_t& word = d->calcValid[static_cast<size_t>(rec) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (rec & 63);
        if (OnCalcFields) {
            d->ComputeCalc(rec);
            // ComputeCalc does not mark the record itself; without the bit the next read would
            // calculate it a second time.
            word |= bit;
        } else {
            // Lookups alone: worked out on the first read, as for the records
            // read at open; nothing can tell the difference.
            word &= ~bit;
        }
    }
    emit AfterPostValues(row);
    d->NotifyEditingChanged();
    d->NotifyDataSetChanged();
}

// Drops the edit. A new record leaves both lists but keeps its unused place in the store, so the
// numbers of the others, and bookmarks with them, stay valid. For an edited record it is enough to
// forget the buffer.
void TDataSet::Cancel() {
    if (!d->active || !d->Editing())
        return;
    if (d->state == dsInsert) {
        const int rec = d->editRecord;
        auto it = std::find(d->order.begin(), d->order.end(), rec);
        if (it != d->order.end())
            d->order.erase(it);
        if (d->filterOn) {
            auto r = std::find(d->rows.begin(), d->rows.end(), rec);
            if (r != d->rows.end())
                d->rows.erase(r);
        }
        d->Changed();
        d->state = dsBrowse;
        d->editRecord = -1;
        d->modified = false;
        d->PlaceCursor(d->cur);
        emit AfterCancelInsert();
    } else {
        d->state = dsBrowse;
        d->editRecord = -1;
        d->modified = false;
    }
    d->NotifyEditingChanged();
    d->NotifyDataSetChanged();
}

// Removes the current record from the lists, not from the store, where a cached deletion still
// needs its values. A new record that was never posted is simply cancelled. If writing the
// deletion raises, the row stays.
void TDataSet::Delete() {
    d->CheckActive();
    if (d->state == dsInsert) {
        Cancel();
        return;
    }
    d->NeedFirstRows();
    if (d->RowCount() == 0)
        throw EDatabaseError(
            QString("Cannot perform this operation on an empty dataset '%1'").arg(Name()));
    d->CheckModifiable();
    if (d->state == dsEdit)
        Cancel();
    const int row = d->cur;
    const int rec = d->RowRecord(row);
    if (!CachedUpdates)
        WriteChanges([&](TDbEngine& db) { WriteChange(db, ukDelete, rec, -1); });
    else
        d->CacheChange(ukDelete, rec);
    // Sent while the record is still in its row, so handlers can read what is about to go.
    emit BeforeDeleteRecord(row);
    int pos = d->PosOfRecord(rec);
    d->order.erase(d->order.begin() + pos);
    if (d->filterOn)
        d->rows.erase(d->rows.begin() + row);
    d->Changed();
    // The following record has moved up into this row; after deleting the last one, the cursor
    // goes to the new last row.
    d->PlaceCursor(row);
    emit AfterDeleteRecord();
    d->NotifyDataSetChanged();
}

void TDataSet::Refresh() {
    d->CheckActive();
    d->NeedAll();
    CheckBrowseMode();
    if (!CachedUpdates) {
        // Read the database again; the position stays on the same row number.
        ReloadRecords();
        return;
    }
    // With cached updates the cache is the truth until Close: keep it and
    // only recompute what derives from it.
    TBookmark bm = GetBookmark();
    d->InvalidateCalc();
    // A filter may use calculated fields, so the rows that pass can differ after the values were
    // dropped.
    if (d->filter && d->filtered)
        d->RebuildRows();
    int row = RowOf(bm);
    d->PlaceCursor(row >= 0 ? row : d->cur);
    emit AfterRefresh();
    d->NotifyDataSetChanged();
}

// Ends an edit before anything that needs a settled record: posts it when something was changed,
// otherwise cancels it. The sources are asked first because their answer may set the modified
// flag. The cursor and the row count can differ afterwards, so callers should read them only then.
void TDataSet::CheckBrowseMode() {
    if (!d->active || !d->Editing())
        return;
    d->NotifyUpdateData();
    if (d->modified)
        Post();
    else
        Cancel();
}

bool TDataSet::Modified() const {
    return d->modified;
}

void TDataSet::WriteChanges(const std::function<void(TDbEngine&)>& write) {
    // Readers of the database on connections of their own may hold it until
    // they are done; the write would wait for them and could time out.
    bool waited = false;
    TBackgroundLoad::WaitForEvery([&](TDataSet* reading, int rows) {
        waited = true;
        if (OnLoadWait)
            OnLoadWait(reading, rows, false);
    });
    if (waited && OnLoadWait)
        OnLoadWait(this, RowsReady(), true);
    std::unique_ptr<TDbEngine> db = TAliasRegistry::Engine(DatabaseName);
    // The whole callback runs in one transaction: when it or the commit raises, everything is
    // rolled back and the error passed on. Begin stands outside the try, as there is nothing to
    // roll back if it fails.
    db->Begin();
    try {
        write(*db);
        db->Commit();
    } catch (...) {
        db->Rollback();
        throw;
    }
}

// Keeps at most one entry per record, found by way of cachedAt, where -1 means none. Later changes
// are merged: a new record edited again stays an insert, a second edit keeps the first original,
// an edited record that is deleted becomes a delete with that original, and a new one that is
// deleted leaves the cache.
void TDataSet::Impl::CacheChange(TUpdateKind kind, int rec) {
    const size_t r = static_cast<size_t>(rec);
    if (r >= cachedAt.size())
        cachedAt.resize(std::max(r + 1, static_cast<size_t>(store.RecordCount())), -1);
    if (cachedAt[r] < 0) {
        int original = -1;
        if (kind == ukModify) {
            // The record as read, for the check when the cache is applied.
            original = store.AddRecord();
            store.CopyRecord(original, rec);
            GrowCalcValid();
        } else if (kind == ukDelete) {
            original = rec;  // a deleted record stays in the store
        }
        cachedAt[r] = static_cast<int>(cachedOrder.size());
        cachedOrder.push_back({rec, kind, original});
        return;
    }
    const size_t at = static_cast<size_t>(cachedAt[r]);
    if (kind == ukDelete && cachedOrder[at].kind == ukInsert) {
        // Never written: nothing to apply.
        cachedOrder.erase(at);
        cachedAt[r] = -1;
        // The entries behind the removed one moved up by one, so their stored places must follow:
        // after removing entry 1 of 4, those at 2 and 3 are found at 1 and 2.
        for (size_t k = at; k < cachedOrder.size(); ++k)
            --cachedAt[static_cast<size_t>(cachedOrder[k].rec)];
    } else if (kind == ukDelete) {
        cachedOrder[at].kind = ukDelete;
    }
}

bool TDataSet::UpdatesPending() const {
    return !d->cachedOrder.empty();
}

// Writes the cached changes in the order in which the records were first changed, all in one
// transaction. If one fails, none is kept in the database and the cache remains complete for
// another try.
void TDataSet::ApplyUpdates() {
    d->CheckActive();
    CheckBrowseMode();
    if (d->cachedOrder.empty())
        return;
    WriteChanges([&](TDbEngine& db) {
        for (const Impl::TCachedChange& change : d->cachedOrder) {
            const int rec = change.rec;
            // -1 stands for no new values, as a deletion has none; likewise an insert carries -1
            // as its original.
            const int current = change.kind == ukDelete ? -1 : rec;
            if (OnUpdateRecord) {
                // The handler sees the record being applied and decides.
                TUpdateAction action = uaFail;
                {
                    // While the handler runs, fields read from the record being applied, wherever
                    // the cursor is. A deleted record is read from its original, the values the
                    // database is expected to hold.
                    const QScopedValueRollback<int> restore(
                        d->forceRecord, current >= 0 ? current : change.original);
                    do {
                        // Set anew each round, so a handler that leaves the action alone ends in
                        // failure and does not repeat its last retry for ever.
                        action = uaFail;
                        OnUpdateRecord(this, change.kind, action);
                    } while (action == uaRetry);
                }
                if (action == uaAbort)
                    Abort();
                if (action == uaFail)
                    throw EDatabaseError(QString("%1: the update of a record failed").arg(Name()));
                continue;  // applied or skipped by the handler
            }
            WriteChange(db, change.kind, change.original, current);
        }
    });
    // All written: the database holds what the cache held.
    d->cachedOrder = {};
    d->cachedAt = {};
}

void TDataSet::WriteChange(TDbEngine&, TUpdateKind, int, int) {
    throw EDatabaseError(QString("%1: changes cannot be written to the database").arg(Name()));
}

// Turns a stored cell into a value for the database. Dates, kept as numbers, go out as text in the
// form of their field type, and binary data, kept in a Text column, as a blob. A null cell returns
// the value as it was constructed.
TDbValue TDataSet::StoredValue(const TField* f, int record) const {
    const int c = f->column_;
    const TRecordStore& st = d->store;
    TDbValue v;
    if (st.IsNull(c, record))
        return v;
    switch (st.Kind(c)) {
        case TStoreKind::Int:
            v.kind = TDbValue::Int;
            v.i = st.Int(c, record);
            break;
        case TStoreKind::Float:
            if (IsDateType(f->DataType())) {
                v.kind = TDbValue::Text;
                v.bytes = DateTimeNumberText(st.Float(c, record), f->DataType()).toUtf8();
            } else {
                v.kind = TDbValue::Float;
                v.f = st.Float(c, record);
            }
            break;
        case TStoreKind::Text: {
            std::string_view t = st.Text(c, record);
            v.kind = TypeTraits(f->DataType()).binary ? TDbValue::Blob : TDbValue::Text;
            // The bytes are copied, as the view points into the store and may not outlast the next
            // change there.
            v.bytes = QByteArray(t.data(), static_cast<qsizetype>(t.size()));
            break;
        }
    }
    return v;
}

// --- controls

void TDataSet::DisableControls() {
    ++d->disableCount;
}

// Calls are counted, so only the one matching the first DisableControls reports. A single change
// notice then stands for all that were held back; a call too many is ignored.
void TDataSet::EnableControls() {
    if (d->disableCount == 0)
        return;
    if (--d->disableCount > 0)
        return;
    if (d->activeChangedWhileDisabled) {
        // Cleared before the sources are told, as a handler may disable and enable the controls
        // again.
        d->activeChangedWhileDisabled = false;
        d->NotifyActiveChanged();
    }
    d->NotifyDataSetChanged();
}

bool TDataSet::ControlsDisabled() const {
    return d->disableCount > 0;
}

// The number of exceptions in flight is noted here so that the destructor can tell a normal exit
// from one caused by a new exception. A null dataset makes both do nothing.
TDataSet::TControlsDisabled::TControlsDisabled(TDataSet* dataSet)
    : dataSet_(dataSet), unwinding_(std::uncaught_exceptions()) {
    if (dataSet_)
        dataSet_->DisableControls();
}

TDataSet::TControlsDisabled::~TControlsDisabled() noexcept(false) {
    if (!dataSet_)
        return;
    if (std::uncaught_exceptions() == unwinding_) {
        dataSet_->EnableControls();
        return;
    }
    // Another exception leaving the destructor during unwinding would end the program, so it is
    // dropped here; on a normal exit it reaches the caller.
    try {
        dataSet_->EnableControls();
    } catch (...) {
    }
}

// --- filtering

QString TDataSet::Filter() const {
    return d->filterText;
}

// The text is parsed, and bound when open, before anything is replaced, so a faulty filter raises
// and leaves the old one in force. On a closed dataset the binding waits for Open. Blank text
// means no filter.
void TDataSet::SetFilter(const QString& text) {
    if (text == d->filterText)
        return;
    d->NeedAll();
    CheckBrowseMode();
    std::unique_ptr<TFilterProgram> program;
    if (!text.trimmed().isEmpty()) {
        program = TFilterProgram::Parse(text);
        if (d->active)
            d->BindProgram(*program);
    }
    d->filterText = text;
    d->filter = std::move(program);
    if (d->active && d->filtered) {
        d->RefilterFromTop();
    }
}

bool TDataSet::Filtered() const {
    return d->filtered;
}

void TDataSet::SetFiltered(bool filtered) {
    if (filtered == d->filtered)
        return;
    d->NeedAll();
    CheckBrowseMode();
    d->filtered = filtered;
    if (d->active) {
        d->RefilterFromTop();
    }
}

const std::vector<TDataSource*>& TDataSet::DataSources() const {
    return d->sources;
}

std::size_t TDataSet::RecordMemoryBytes() const {
    // Counts the reserved capacity, not just what is used: 4 bytes for each list entry, 8 for each
    // word of calculation marks. The maps from record to place are not included.
    return d->store.MemoryBytes() + d->order.capacity() * 4 + d->rows.capacity() * 4 +
           d->calcValid.capacity() * 8;
}
