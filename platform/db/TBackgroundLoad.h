#pragma once
// Reads a dataset's result on two worker threads, each on a connection of
// its own, while the user-interface thread goes on: one reads the
// statement's first rows (a top-N sort comes far sooner than the whole
// result), the other the whole result. Each store is handed over once it is
// complete; from then on only the dataset touches it. Everything but the
// workers runs on the user-interface thread.
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/db/TDbEngine.h"
#include "platform/db/TRecordStore.h"

class TDataSet;

class TBackgroundLoad {
  public:
    struct TSetup {
        TDataSet* owner = nullptr;               // whose result this is, for progress displays
        std::unique_ptr<TDbEngine> firstReader;  // null: no first rows of their own
        std::unique_ptr<TDbEngine> fullReader;
        QString sql;
        TDbValues params;
        QStringList names;  // the result's columns, as the dataset saw them
        std::vector<TStoreKind> kinds;
        std::vector<TReadStep> plan;
        int firstRows = 0;
        int screenRows = 0;  // fewer rows handed over before them; 0: none
    };
    // `ready` runs on a worker thread whenever a store has become ready; it
    // may only post to the user-interface thread.
    TBackgroundLoad(TSetup setup, std::function<void()> ready);
    // Stops both readers and waits for them.
    ~TBackgroundLoad();
    TBackgroundLoad(const TBackgroundLoad&) = delete;
    TBackgroundLoad& operator=(const TBackgroundLoad&) = delete;

    bool FirstRowsReady() const;
    bool Finished() const;  // the whole result is in, or the reading failed
    // Waits up to `timeout` for first rows not taken yet (all false) or the end.
    bool WaitFor(bool all, std::chrono::milliseconds timeout);
    int RowsRead() const { return rowsRead_.load(std::memory_order_relaxed); }

    // Each store comes with one spare record at its end (the edit buffer).
    TRecordStore TakeFirstRows();
    TRecordStore TakeAll();  // once Finished without an error
    QString Error() const;   // once Finished: empty when the result is complete

    // Waits until every load of the process has finished: a writer on
    // another connection would wait for their readers' locks. `waiting`
    // runs every 50 ms meanwhile with the dataset being read and its rows
    // so far; it may dispatch events (a load may end and go meanwhile).
    static void WaitForEvery(const std::function<void(TDataSet*, int)>& waiting);

  private:
    void ReadFirstRows();
    void ReadAll();
    void SetFinished(TRecordStore* store, const QString& error);

    TSetup setup_;
    std::function<void()> ready_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool firstReady_ = false, finished_ = false;
    bool firstDone_ = false;  // the first-rows reader has ended, however
    TRecordStore firstStore_, fullStore_;
    QString error_;
    std::atomic<int> rowsRead_{0};
    std::atomic<bool> stopping_{false};
    std::thread first_, full_;
};
