// A dataset's result read in the background: the first rows show at once,
// the whole result follows; whatever needs more rows than are in waits.
#include <QMetaObject>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/TDataSetImpl.h"

namespace {

// Enough rows for the tallest screen and some scrolling; a top-N sort of
// this many costs hardly more than of forty.
constexpr int kFirstRows = 1000;
// The rows of the tallest screen, which come sooner still.
constexpr int kScreenRows = 100;

}  // namespace

std::function<void(TDataSet*, int, bool)> TDataSet::OnLoadWait;

bool TDataSet::Impl::StartLoad(TDbEngine& engine, const QString& sql, const TDbValues& params,
                               const QStringList& names, const std::vector<TReadStep>& plan) {
    TBackgroundLoad::TSetup setup;
    setup.owner = q;
    setup.fullReader = engine.NewReader();
    if (!setup.fullReader)
        return false;
    setup.firstReader = engine.NewReader();
    setup.sql = sql;
    setup.params = params;
    setup.names = names;
    setup.plan = plan;
    for (int c = 0; c < store.ColumnCount(); ++c)
        setup.kinds.push_back(store.Kind(c));
    setup.firstRows = kFirstRows;
    setup.screenRows = kScreenRows;
    TDataSet* self = q;
    load = std::make_unique<TBackgroundLoad>(std::move(setup), [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->d->TakeLoaded();
                self->d->AnnounceLoad();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TDataSet::Impl::TakeLoaded() {
    if (!load)
        return;
    if (load->Finished()) {
        const QString error = load->Error();
        if (!error.isEmpty()) {
            // The open failed after all: closed, as an open that fails at once.
            StopLoad();
            q->Close();
            throw EDatabaseError(QString("%1: %2").arg(q->Name(), error));
        }
        TRecordStore all = load->TakeAll();
        load.reset();
        AdoptStore(std::move(all), true);
    } else if (load->FirstRowsReady()) {
        AdoptStore(load->TakeFirstRows(), false);
    }
}

void TDataSet::Impl::AdoptStore(TRecordStore&& loaded, bool whole) {
    // The first rows were records 0 to n of the same order, so bookmarks on
    // them stay valid; KeepShownRecords sees to rows whose sort keys tie.
    const int shown = static_cast<int>(order.size());
    TRecordStore before = std::exchange(store, std::move(loaded));
    const int n = store.RecordCount() - 1;  // the last one is the edit buffer
    scratch = n;
    order.resize(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    order.shrink_to_fit();
    if (shown > 0 && cur >= 0)
        cur = KeepShownRecords(store, order, before, shown, cur);
    calcValid.clear();
    GrowCalcValid();
    lookupPlans.clear();
    Changed();
    if (cur < 0)
        PlaceCursor(0);
    else
        SetCursor(cur);
    announce = whole ? TAnnounce::All : TAnnounce::FirstRows;
}

void TDataSet::Impl::AnnounceLoad() {
    const TAnnounce told = std::exchange(announce, TAnnounce::None);
    if (told == TAnnounce::None || !active)
        return;
    if (told == TAnnounce::All)
        emit q->AfterRefresh();
    NotifyDataSetChanged();
    emit q->AfterScroll();
}

void TDataSet::Impl::NeedRows(long long n) {
    TakeLoaded();
    if (!load || RowCount() >= n)
        return;
    TDataSet* self = q;
    struct TWaitEnd {
        TDataSet* dataSet;
        bool waited = false;
        ~TWaitEnd() {
            if (waited && OnLoadWait)
                OnLoadWait(dataSet, dataSet->d->RowCount(), true);
        }
    } end{self};
    while (load && RowCount() < n) {
        // More first rows may do.
        if (!load->WaitFor(false, std::chrono::milliseconds(50))) {
            end.waited = true;
            if (OnLoadWait)
                OnLoadWait(self, load->RowsRead(), false);
        }
        TakeLoaded();
    }
}

bool TDataSet::Loading() const {
    return d->load != nullptr;
}

int TDataSet::RowsReady() const {
    return d->active ? d->RowCount() : 0;
}
