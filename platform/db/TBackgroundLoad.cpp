#include "platform/db/TBackgroundLoad.h"

#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/core/TryStartThread.h"

namespace {

// How long at most the whole-result reader lets the first rows go first,
// until the screenful is in: a result that short comes whole with it, and
// its reader never starts; for a longer one the screenful has the disk and
// the server to itself.
constexpr std::chrono::milliseconds kFirstRowsHeadStart(50);

// The running loads; touched on the user-interface thread only.
std::vector<TBackgroundLoad*>& Running() {
    static std::vector<TBackgroundLoad*> loads;
    return loads;
}

TRecordStore NewStore(const std::vector<TStoreKind>& kinds) {
    TRecordStore store;
    for (TStoreKind k : kinds)
        store.AddColumn(k);
    return store;
}

// The spare record the dataset edits in, then the capacity growth left
// unused given back.
void FinishStore(TRecordStore& store) {
    store.AddRecord();
    store.ShrinkToFit();
}

}  // namespace

TBackgroundLoad::TBackgroundLoad(TSetup setup, std::function<void()> ready)
    : setup_(std::move(setup)), ready_(std::move(ready)) {
    Running().push_back(this);
    if (!TryStartThread(full_, [this] { ReadAll(); })) {
        // The system gives no thread: the result is read here, whole, as an
        // open that waits for it.
        setup_.firstReader.reset();
        ReadAll();
        return;
    }
    if (setup_.firstReader && !TryStartThread(first_, [this] { ReadFirstRows(); })) {
        // The whole result then comes alone, without waiting for a head start.
        {
            std::lock_guard lock(mutex_);
            firstDone_ = true;
        }
        changed_.notify_all();
    }
}

TBackgroundLoad::~TBackgroundLoad() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (setup_.firstReader)
        setup_.firstReader->Interrupt();
    setup_.fullReader->Interrupt();
    if (first_.joinable())
        first_.join();
    if (full_.joinable())
        full_.join();
    auto& loads = Running();
    loads.erase(std::remove(loads.begin(), loads.end(), this), loads.end());
}

void TBackgroundLoad::ReadFirstRows() {
    // However this ends, the whole-result reader need not wait any longer.
    struct TDone {
        TBackgroundLoad* load;
        ~TDone() {
            {
                std::lock_guard lock(load->mutex_);
                load->firstDone_ = true;
            }
            load->changed_.notify_all();
        }
    } done{this};
    try {
        // A screenful first: with a cold page cache every page is a disk
        // read, and the window may wait for the first record. Then the rows
        // for some scrolling, handed over in their turn.
        for (const int rows : {setup_.screenRows, setup_.firstRows}) {
            if (rows <= 0 || stopping_)
                continue;
            std::unique_ptr<TDbResult> result =
                setup_.firstReader->PrepareFirstRows(setup_.sql, setup_.params, rows + 1);
            if (!result || result->ColumnNames() != setup_.names)
                return;  // the whole result serves alone
            result->Start();
            TRecordStore store = NewStore(setup_.kinds);
            result->ReadRows(store, setup_.plan);
            const bool whole = store.RecordCount() <= rows;
            FinishStore(store);
            if (whole) {
                // A short result is complete already: the other reader can stop.
                SetFinished(&store, {});
                setup_.fullReader->Interrupt();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                if (finished_)
                    return;
                firstStore_ = std::move(store);
                firstReady_ = true;
            }
            changed_.notify_all();
            if (!stopping_)
                ready_();
        }
    } catch (...) {
        // The first rows are a head start only; the whole result still comes.
    }
}

void TBackgroundLoad::ReadAll() {
    if (setup_.firstReader) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kFirstRowsHeadStart,
                          [&] { return finished_ || firstReady_ || firstDone_ || stopping_; });
        if (finished_ || stopping_)
            return;
    }
    try {
        std::unique_ptr<TDbResult> result = setup_.fullReader->Prepare(setup_.sql, setup_.params);
        if (result->ColumnNames() != setup_.names)
            throw EDatabaseError("The result's columns changed while it was being read");
        result->CountRowsIn(&rowsRead_);
        result->Start();
        TRecordStore store = NewStore(setup_.kinds);
        result->ReadRows(store, setup_.plan);
        FinishStore(store);
        SetFinished(&store, {});
        // The first rows are of no use now; their reader's lock would hold
        // up the next write.
        if (setup_.firstReader)
            setup_.firstReader->Interrupt();
    } catch (const Exception& e) {
        SetFinished(nullptr, e.Message());
    } catch (const std::exception& e) {
        SetFinished(nullptr, QString::fromUtf8(e.what()));
    }
}

void TBackgroundLoad::SetFinished(TRecordStore* store, const QString& error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        if (store)
            fullStore_ = std::move(*store);
        else
            error_ = error.isEmpty() ? QString("The result could not be read") : error;
        finished_ = true;
        // First rows not taken yet are of no use now.
        firstReady_ = false;
        firstStore_ = TRecordStore();
    }
    changed_.notify_all();
    if (!stopping_)
        ready_();
}

bool TBackgroundLoad::FirstRowsReady() const {
    std::lock_guard lock(mutex_);
    return firstReady_;
}

bool TBackgroundLoad::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool TBackgroundLoad::WaitFor(bool all, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ || (!all && firstReady_); });
}

TRecordStore TBackgroundLoad::TakeFirstRows() {
    std::lock_guard lock(mutex_);
    firstReady_ = false;
    return std::move(firstStore_);
}

TRecordStore TBackgroundLoad::TakeAll() {
    std::lock_guard lock(mutex_);
    return std::move(fullStore_);
}

QString TBackgroundLoad::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void TBackgroundLoad::WaitForEvery(const std::function<void(TDataSet*, int)>& waiting) {
    for (;;) {
        const auto& loads = Running();
        const auto open = std::find_if(loads.begin(), loads.end(),
                                       [](TBackgroundLoad* l) { return !l->Finished(); });
        if (open == loads.end())
            return;
        TBackgroundLoad* load = *open;
        // Looked up again after each wait: the display may end a load.
        if (!load->WaitFor(true, std::chrono::milliseconds(50)) && waiting)
            waiting(load->setup_.owner, load->RowsRead());
    }
}
