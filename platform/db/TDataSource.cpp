/*
 * Passes changes of a dataset on to the links of the controls that show it and, except for
 * UpdateData, to one of the source's own callbacks afterwards. Datasets, sources and links hold
 * plain pointers to each other, so both ends of a tie change together: SetDataSet keeps the
 * dataset's list of sources in step, SetDataSource the source's list of links. Links are told in
 * the order in which they joined.
 */
#include "platform/db/TDataSource.h"

#include <QVarLengthArray>
#include <algorithm>

#include "platform/db/TDataSetImpl.h"

TDataSource::TDataSource(QObject* owner, TDataSet* dataSet) : QObject(owner) {
    SetDataSet(dataSet);
}

// The links are not owned and may outlive the source. They hear of the lost dataset while the
// source still exists; then their back pointers are cleared directly, since SetDataSource would
// send them a second ActiveChanged.
TDataSource::~TDataSource() {
    SetDataSet(nullptr);
    auto links = links_;
    for (TDataLink* l : links)
        l->dataSource_ = nullptr;
}

// Both lists are settled before ActiveChanged runs, so a handler that asks for the dataset gets
// the new one. Enabled and ControlsDisabled are not consulted: a switch of dataset reaches the
// links either way.
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_) {
        auto& v = dataSet_->d->sources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->d->sources.push_back(this);
    // Controls now show another dataset (or none).
    auto links = links_;
    for (TDataLink* l : links)
        l->ActiveChanged();
    if (OnStateChange)
        OnStateChange(this);
}

TDataSetState TDataSource::State() const {
    return dataSet_ ? dataSet_->State() : dsInactive;
}

namespace {
// The links as they stand when a notification starts: a handler may add or
// remove links meanwhile. Few links, so the copy stays off the heap.
using TLinkSnapshot = QVarLengthArray<TDataLink*, 8>;

// Tested once, before the first link is told. A notification stopped here is dropped together with
// its callback; the source does not repeat it later.
bool Quiet(const TDataSource* s, const TDataSet* ds) {
    return !s->Enabled || !ds || ds->ControlsDisabled();
}
}  // namespace

void TDataSource::NotifyActiveChanged() {
    if (Quiet(this, dataSet_))
        return;
    const TLinkSnapshot links(links_.begin(), links_.end());
    for (TDataLink* l : links)
        l->ActiveChanged();
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::NotifyDataSetChanged() {
    if (Quiet(this, dataSet_))
        return;
    const TLinkSnapshot links(links_.begin(), links_.end());
    for (TDataLink* l : links)
        l->DataSetChanged();
    // The null field says that no single field is meant; NotifyRecordChanged hands on the field it
    // was given.
    if (OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::NotifyDataSetScrolled(int distance) {
    if (Quiet(this, dataSet_))
        return;
    // By index, without a copy: scrolling is frequent, and a link may leave.
    for (size_t i = 0; i < links_.size(); ++i)
        links_[i]->DataSetScrolled(distance);
    if (OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::NotifyRecordChanged(TField* field) {
    if (Quiet(this, dataSet_))
        return;
    const TLinkSnapshot links(links_.begin(), links_.end());
    for (TDataLink* l : links)
        l->RecordChanged(field);
    if (OnDataChange)
        OnDataChange(this, field);
}

void TDataSource::NotifyEditingChanged() {
    if (Quiet(this, dataSet_))
        return;
    const TLinkSnapshot links(links_.begin(), links_.end());
    for (TDataLink* l : links)
        l->EditingChanged();
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::NotifyUpdateData() {
    // Pending edits are written even while controls are disabled: they are data.
    if (!Enabled || !dataSet_)
        return;
    const TLinkSnapshot links(links_.begin(), links_.end());
    for (TDataLink* l : links)
        l->UpdateData();
}

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    // In a base destructor the virtual ActiveChanged resolves to the empty version of TDataLink,
    // so a derived link's handler does not run; what remains is leaving the source's list.
    SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_)
        return;
    if (dataSource_) {
        auto& v = dataSource_->links_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    dataSource_ = source;
    if (dataSource_)
        dataSource_->links_.push_back(this);
    ActiveChanged();
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

bool TDataLink::Active() const {
    TDataSet* ds = DataSet();
    return ds && ds->Active();
}

bool TDataLink::Editing() const {
    TDataSet* ds = DataSet();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}
