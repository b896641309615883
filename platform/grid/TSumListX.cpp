/*
 * Keeps a running sum and a non-null count for each field asked for, so that most edits cost one
 * row instead of a pass over the dataset. Queries attach to the grid's current dataset, register
 * unknown fields and rebuild when the totals are dirty. Between rebuilds the dataset's signals
 * take a row's old values away before a change and add the new ones after the post. That only
 * balances if both steps see the same row, so cases where they can't mark the totals dirty
 * instead.
 */
#include "platform/grid/TSumListX.h"

#include <QPointer>
#include <vector>

#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"

// Sums are kept in long double so that adding and taking away the same
// values over a session does not drift visibly.
struct TSumListX::Impl {
    struct Total {
        QString fieldName;
        TField* field = nullptr;
        long double sum = 0;
        long long values = 0;  // non-null values
    };
    TCustomDBGridX* grid = nullptr;
    QPointer<TDataSet> dataSet;
    std::vector<QMetaObject::Connection> connections;
    std::vector<Total> totals;
    // While set, the totals are unusable and the slots skip their arithmetic; the next Sum
    // rebuilds from the records.
    bool dirty = true;
    // A rebuild while a record was being edited left that record out: its
    // old values are not readable then. Its post adds the new ones; a cancel
    // makes the totals stale.
    bool editedLeftOut = false;
    TBookmark leftOut = NoBookmark;

    // A post clears the flag through `take`, so a flag still set outside dsEdit means the left-out
    // record was never added back.
    void CheckStale() {
        if (editedLeftOut && (!dataSet || dataSet->State() != dsEdit)) {
            editedLeftOut = false;
            dirty = true;
        }
    }

    void Attach(TSumListX* self);
    void Disconnect() {
        for (auto& c : connections)
            QObject::disconnect(c);
        connections.clear();
    }
    Total* Find(const QString& name) {
        for (Total& t : totals) {
            // Names differing only in case share one total, so "Price" and "PRICE" are summed
            // once.
            if (t.fieldName.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
        }
        return nullptr;
    }
    // Adds (sign 1) or takes away (sign -1) the values the fields read now.
    void Apply(int sign) {
        for (Total& t : totals) {
            // Nulls are skipped in both directions, which keeps `values` right when a field
            // becomes null: changing 10 to null takes away 10 and one value, then adds neither.
            if (t.field && !t.field->IsNull()) {
                t.sum += sign * static_cast<long double>(t.field->AsFloat());
                t.values += sign;
            }
        }
    }
};

TSumListX::TSumListX(TCustomDBGridX* grid) : QObject(grid), d(std::make_unique<Impl>()) {
    d->grid = grid;
}

TSumListX::~TSumListX() {
    // The slots capture `d`, which is freed before the QObject base would drop the connections
    // itself.
    d->Disconnect();
}

void TSumListX::SetActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    d->Disconnect();
    // Forgetting the dataset makes the next query attach again, and the dirty flag covers changes
    // that went unseen while disconnected.
    d->dataSet = nullptr;
    d->dirty = true;
    emit Changed();
}

// Follows the grid's dataset, connecting to its change signals.
void TSumListX::Impl::Attach(TSumListX* self) {
    Impl* d = this;
    TDataSet* ds = grid ? grid->DataSet() : nullptr;
    // Runs on each query, so it returns early when nothing changed. A dataset without connections
    // doesn't count as attached.
    if (ds == d->dataSet && (ds == nullptr || !d->connections.empty()))
        return;
    d->Disconnect();
    d->dataSet = ds;
    d->dirty = true;
    if (!ds)
        return;
    auto invalidate = [self, d] {
        d->dirty = true;
        emit self->Changed();
    };
    auto take = [self, d](int row) {
        if (d->editedLeftOut) {
            d->editedLeftOut = false;
            if (d->dataSet->BookmarkAt(row) == d->leftOut)
                return;       // the record being posted was not in the totals
            d->dirty = true;  // that edit was cancelled meanwhile
        }
        if (d->dirty || row < 0)
            return;
        TDataSet::TRowScope scope(d->dataSet, row);
        d->Apply(-1);
        emit self->Changed();
    };
    auto add = [self, d](int row) {
        // Dirty totals will be rebuilt from the records, including this one; adding it here would
        // be wasted.
        if (d->dirty)
            return;
        if (row >= 0) {
            TDataSet::TRowScope scope(d->dataSet, row);
            d->Apply(1);
        }
        emit self->Changed();
    };
    auto& c = d->connections;
    c.push_back(QObject::connect(ds, &TDataSet::AfterOpen, self, invalidate));
    c.push_back(QObject::connect(ds, &TDataSet::AfterClose, self, invalidate));
    c.push_back(QObject::connect(ds, &TDataSet::FilterChanged, self, invalidate));
    c.push_back(QObject::connect(ds, &TDataSet::AfterRefresh, self, invalidate));
    c.push_back(QObject::connect(ds, &TDataSet::AfterCancelInsert, self, invalidate));
    c.push_back(QObject::connect(ds, &TDataSet::BeforeEditValues, self, take));
    c.push_back(QObject::connect(ds, &TDataSet::BeforeDeleteRecord, self, take));
    c.push_back(QObject::connect(ds, &TDataSet::AfterPostValues, self, add));
    // The values were already taken away before the delete, so only the signal is left to send.
    c.push_back(
        QObject::connect(ds, &TDataSet::AfterDeleteRecord, self, [self] { emit self->Changed(); }));
    c.push_back(QObject::connect(ds, &QObject::destroyed, self, [d] {
        d->Disconnect();
        d->dataSet = nullptr;
        d->dirty = true;
    }));
}

double TSumListX::Sum(const QString& fieldName) const {
    if (!active_)
        return 0;
    d->Attach(const_cast<TSumListX*>(this));
    if (!d->dataSet || !d->dataSet->Active())
        return 0;
    Impl::Total* total = d->Find(fieldName);
    if (!total) {
        // The entry has no field yet; Rebuild looks it up, so a new name costs one full pass.
        d->totals.push_back({fieldName, nullptr, 0, 0});
        d->dirty = true;
    }
    d->CheckStale();
    if (d->dirty)
        const_cast<TSumListX*>(this)->Rebuild();
    // Looked up again because `total` is still null for an entry added just now.
    total = d->Find(fieldName);
    return total && total->field ? static_cast<double>(total->sum) : 0;
}

double TSumListX::Avg(const QString& fieldName) const {
    const double sum = Sum(fieldName);
    Impl::Total* total = d->Find(fieldName);
    // Guards the division when all values are null. If Sum returned early, old counts may remain,
    // but 0 divided by them is still 0.
    if (!total || total->values <= 0)
        return 0;
    return sum / static_cast<double>(total->values);
}

int TSumListX::Count() const {
    if (!active_)
        return 0;
    d->Attach(const_cast<TSumListX*>(this));
    TDataSet* ds = d->dataSet;
    if (!ds || !ds->Active())
        return 0;
    return ds->RecordCount();
}

int TSumListX::RecNo() const {
    TDataSet* ds = d->grid ? d->grid->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return 0;
    return ds->RecNo();
}

void TSumListX::Rebuild() {
    d->Attach(this);
    TDataSet* ds = d->dataSet;
    for (Impl::Total& t : d->totals) {
        t.sum = 0;
        t.values = 0;
        t.field = ds ? ds->FindField(t.fieldName) : nullptr;
    }
    // Cleared even when the dataset is closed: the totals then stand at zero, and AfterOpen makes
    // them dirty again.
    d->dirty = false;
    d->editedLeftOut = false;
    if (!ds || !ds->Active())
        return;
    // The record being edited or inserted reads its unposted values: leave
    // it out; posting it adds it.
    const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
    // -1 matches no row, so nothing is skipped outside an edit or insert.
    const int skip = editing ? ds->CurrentRow() : -1;
    // Only edits need the flag; a cancelled insert has its own signal, which invalidates the
    // totals.
    d->editedLeftOut = ds->State() == dsEdit && skip >= 0;
    d->leftOut = d->editedLeftOut ? ds->BookmarkAt(skip) : NoBookmark;
    // Only the fields that footers ask for are read.
    std::vector<Impl::Total*> live;
    for (Impl::Total& t : d->totals) {
        if (t.field)
            live.push_back(&t);
    }
    if (live.empty())
        return;
    const int rows = ds->RecordCount();
    for (int row = 0; row < rows; ++row) {
        if (row == skip)
            continue;
        TDataSet::TRowScope scope(ds, row);
        for (Impl::Total* t : live) {
            if (!t->field->IsNull()) {
                t->sum += t->field->AsFloat();
                ++t->values;
            }
        }
    }
}
