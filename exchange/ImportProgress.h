#pragma once
// How far a long import has come, with a way for the user to stop it. An
// import that ends within a second shows nothing; a longer one shows a
// progress box with Cancel, which stops the run between two rows as the
// silent abort does.
#include <QElapsedTimer>
#include <QIODevice>
#include <functional>
#include <memory>

class QProgressDialog;
class TClipboardTextStream;

// Stands in for the progress box (tests, other front ends): gets the bytes
// read and the source's size (-1 when unknown) and returns false to stop.
using TImportProgressHook = std::function<bool(qint64 done, qint64 total)>;
// An empty function brings the progress box back.
void SetImportProgressHook(TImportProgressHook hook);
// How long an import runs before progress shows (1000 ms by default).
void SetImportProgressDelay(int milliseconds);

class TImportProgress {
  public:
    explicit TImportProgress(QIODevice* source);
    ~TImportProgress();
    TImportProgress(const TImportProgress&) = delete;
    TImportProgress& operator=(const TImportProgress&) = delete;

    // After each row: cheap until the delay has passed. Raises EAbort when
    // the user stopped the import.
    void RowDone() {
        if (++rows_ % RowsPerLook == 0 || lookEveryRow_)
            Look();
    }

    // While the source keeps the import waiting; may raise EAbort too.
    void Waiting() { Look(); }

  private:
    static constexpr int RowsPerLook = 64;
    void Look();

    QIODevice* source_;
    const TClipboardTextStream* arriving_ = nullptr;
    qint64 lastLook_ = -1;  // ms of the last look after the delay
    qint64 total_;
    QElapsedTimer timer_;
    int rows_ = 0;
    bool lookEveryRow_ = false;
    std::unique_ptr<QProgressDialog> box_;
};
