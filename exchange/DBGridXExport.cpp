#include "exchange/DBGridXExport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/core/TSafeFile.h"
#include "platform/core/TryStartThread.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/GridLook.h"

namespace {

// Output goes to the device in pieces of about this size: a file takes a
// large export in few writes.
constexpr qsizetype OutputChunkSize = 1024 * 1024;

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// value x 10000, rounded to the nearest integer (ties to even) in extended
// precision, so that 0.1 becomes exactly 1000. Values beyond the 64-bit
// range stay at its ends instead of wrapping.
std::int64_t ScaledValue(double value) {
    const long double scaled = static_cast<long double>(value) * 10000.0L;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 9.2233720368547758e18L)
        return std::numeric_limits<std::int64_t>::max();
    if (scaled <= -9.2233720368547758e18L)
        return std::numeric_limits<std::int64_t>::min();
    return std::llrintl(scaled);
}

}  // namespace

TDBGridXExport::TDBGridXExport() : CellParams(std::make_unique<TColCellParamsX>()) {}

TDBGridXExport::~TDBGridXExport() = default;

void TDBGridXExport::EmitPrologue() {}

void TDBGridXExport::EmitEpilogue() {}

void TDBGridXExport::EmitTitleRow(const TColumnsXList& /*columns*/) {}

void TDBGridXExport::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& /*cellParams*/) {}

void TDBGridXExport::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                    const TFont& /*font*/, TColor /*background*/,
                                    TAlignment /*alignment*/, const QString& /*text*/) {}

bool TDBGridXExport::CellTextNeeded(TColumnX* /*column*/) {
    return true;
}

void TDBGridXExport::EmitDataCellUtf8(TColumnX* /*column*/, const TColCellParamsX& /*cellParams*/,
                                      std::string_view /*text*/) {}

bool TDBGridXExport::WritesCellsAsUtf8() const {
    return false;
}

void TDBGridXExport::CheckRunFields() {
    // The fields are found again only when the dataset or its field list
    // has changed since (an event of the dataset could do that).
    TDataSet* dataSet = SourceGrid->DataSet();
    const std::uint64_t stamp = dataSet ? dataSet->FieldListStamp() : 0;
    if (dataSet == runDataSet_ && stamp == runFieldStamp_)
        return;
    runDataSet_ = dataSet;
    runFieldStamp_ = stamp;
    for (std::size_t i = 0; i < runInfo_.size(); ++i)
        runInfo_[i].cell.Field = runColumns_[i]->Field();
}

namespace {
TCellTextReuse* activeReuse = nullptr;
}

TCellTextReuse::TCellTextReuse(const TCustomDBGridX* grid) : grid_(grid) {
    if (!activeReuse)
        activeReuse = this;
}

TCellTextReuse::~TCellTextReuse() {
    if (activeReuse == this)
        activeReuse = nullptr;
}

TCellTextReuse* TCellTextReuse::For(const TCustomDBGridX* grid) {
    return activeReuse && activeReuse->grid_ == grid ? activeReuse : nullptr;
}

// A million rows of the orders query fit; five million are recorded for
// their first part, which keeps a copy's memory within bounds.
std::size_t TCellTextReuse::MaxBytes = 96 * 1024 * 1024;

void TCellTextReuse::StartWalk() {
    next_ = 0;
    row_ = 0;
    offset_ = 0;
    replaying_ = recorded_;
    recording_ = !recorded_;
    if (recording_) {
        full_ = false;
        rows_.clear();
        cells_.clear();
        bytes_.clear();
    }
}

void TCellTextReuse::EndWalk(bool completed) {
    if (recording_)
        recorded_ = completed;
    recording_ = false;
    replaying_ = false;
}

bool TCellTextReuse::Take(int record, int column, std::string_view& text) {
    if (!replaying_)
        return false;
    while (row_ + 1 < rows_.size() && rows_[row_ + 1].firstCell <= next_)
        ++row_;
    if (next_ >= cells_.size() || rows_[row_].record != record ||
        static_cast<int>(cells_[next_] >> ColumnShift) != column) {
        replaying_ = false;  // the walks part here: the rest is worked out
        return false;
    }
    const std::size_t length = cells_[next_] & LengthMask;
    text = std::string_view(bytes_.data() + offset_, length);
    offset_ += length;
    ++next_;
    return true;
}

void TCellTextReuse::Keep(int record, int column, std::string_view text) {
    if (!recording_ || full_)
        return;
    const std::size_t held = rows_.size() * sizeof(TRow) + cells_.size() * sizeof(std::uint32_t) +
                             bytes_.size() + text.size();
    if (column < 0 || column > 255 || text.size() > LengthMask || held > MaxBytes ||
        cells_.size() >= UINT32_MAX) {
        // The recording ends here; what it holds serves all the same.
        full_ = true;
        return;
    }
    if (rows_.empty() || rows_.back().record != record)
        rows_.push_back({record, static_cast<std::uint32_t>(cells_.size())});
    cells_.push_back(static_cast<std::uint32_t>(column) << ColumnShift |
                     static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
}

void TDBGridXExport::EmitDataRow(const TColumnsXList& columns) {
    TColCellParamsX& params = *CellParams;
    // The run's columns keep their alignment from record to record: it is
    // looked up once per run.
    const bool runList = &columns == &runColumns_ && runInfo_.size() == columns.size();
    if (runList)
        CheckRunFields();
    const int record = reuse_ && runList && runDataSet_ ? runDataSet_->RecNo() : 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TColumnX* column = columns[i];
        if (runList && runUtf8Cells_ && !column->ShowsImages()) {
            // No handler can see the parameters and the format takes bytes:
            // the text goes straight from the field to the format. (A column
            // of images keeps the full path, which reads its field.)
            std::string_view text;
            const int position = static_cast<int>(i);
            if (runInfo_[i].needsText && !(reuse_ && reuse_->Take(record, position, text))) {
                cellBytes_.Clear();
                ColumnDisplayTextUtf8(*SourceGrid, column, runInfo_[i].cell.Field, cellBytes_);
                text = cellBytes_.View();
                if (reuse_)
                    reuse_->Keep(record, position, text);
            }
            params.Font = &runInfo_[i].cell.Font;
            params.Background = column->Color;
            params.Alignment = runInfo_[i].cell.Alignment;
            EmitDataCellUtf8(column, params, text);
            continue;
        }
        params.Row = -1;
        params.Col = -1;
        const bool text = !runList || runInfo_[i].needsText || column->OnGetCellParams;
        GetCellParams(*SourceGrid, column, params, workFont_, 0, text ? cppAll : cppNoText,
                      runList ? &runInfo_[i].cell : nullptr);
        EmitDataCell(column, params);
    }
}

void TDBGridXExport::GetFooterCellParams(TColumnX* column, int footerRow, int position,
                                         TFooterCellParamsX& params) {
    // Sums and counts are recomputed over the written records; the other
    // kinds show what the grid shows.
    const TColumnFooterX* footer = SourceGrid->ColumnFooter(column, footerRow);
    if (footer && (footer->ValueType == fvtSum || footer->ValueType == fvtCount)) {
        const QString total = FooterValueText(footerRow, position);
        GetFooterParams(*SourceGrid, column, footerRow, 0, params, &total);
    } else {
        GetFooterParams(*SourceGrid, column, footerRow, 0, params);
    }
}

void TDBGridXExport::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    TFooterCellParamsX params;
    for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
        GetFooterCellParams(columns[j], footerRow, j, params);
        EmitFooterCell(j, footerRow, columns[j], params.Font, params.Background, params.Alignment,
                       params.Text);
    }
}

std::int64_t TDBGridXExport::FooterTotal(int footerRow, int position) const {
    const std::size_t count = ExportedColumns ? ExportedColumns->size() : 0;
    const std::size_t index = position + footerRow * count;
    return index < FooterTotals.size() ? FooterTotals[index] : 0;
}

void TDBGridXExport::CollectFooterValues() {
    if (!ExportedColumns)
        return;
    const std::size_t count = ExportedColumns->size();
    // Footers summing one field (a total shown under two columns) share
    // one read of it per record.
    const TField* readField = nullptr;
    bool readValue = false;
    std::int64_t scaled = 0;
    for (const TFooterCell& cell : footerCells_) {
        if (!cell.field)
            continue;
        std::int64_t& total = FooterTotals[cell.position + cell.footerRow * count];
        if (cell.kind == fvtSum) {
            if (cell.field != readField) {
                double value;
                readField = cell.field;
                readValue = cell.field->ReadFloat(value);
                if (readValue)
                    scaled = ScaledValue(value);
            }
            if (readValue)
                total = SaturatingAdd(total, scaled);
        } else {
            total = SaturatingAdd(total, 10000);
        }
    }
}

QString TDBGridXExport::FooterValueText(int footerRow, int position) const {
    if (!ExportedColumns || position < 0 || position >= static_cast<int>(ExportedColumns->size()))
        return QString();
    TColumnX* column = (*ExportedColumns)[position];
    TColumnFooterX* footer = SourceGrid->ColumnFooter(column, footerRow);
    if (!footer)
        return QString();
    if (footer->ValueType != fvtSum && footer->ValueType != fvtCount)
        return QString();
    // A total over no field stays empty, a count too: it would say 0.
    const TField* field = FooterFieldX(*SourceGrid, column, footer);
    if (!field)
        return QString();
    const double total =
        static_cast<double>(static_cast<long double>(FooterTotal(footerRow, position)) / 10000.0L);
    // The footer's own DisplayFormat plays no part in exported totals.
    return FooterTotalText(footer->ValueType, total, QString(), field);
}

void TDBGridXExport::StartRun(TColumnsXList columns) {
    runColumns_ = std::move(columns);
    ExportedColumns = &runColumns_;
    // Brings the fonts and colours that columns inherit from the grid up to
    // date before the cells read them.
    SourceGrid->Layout();
    runInfo_.clear();
    runHasCellHooks_ = bool(SourceGrid->OnGetCellParams);
    for (TColumnX* column : runColumns_) {
        runInfo_.push_back({ColumnCellRun(column), CellTextNeeded(column), {}});
        runInfo_.back().textAt = ColumnTextAtPlan(*SourceGrid, column, runInfo_.back().cell.Field);
        runHasCellHooks_ = runHasCellHooks_ || bool(column->OnGetCellParams);
    }
    runUtf8Cells_ = !runHasCellHooks_ && WritesCellsAsUtf8();
    if (runUtf8Cells_) {
        // What the byte path leaves alone. (Columns of images, which take
        // the full path, have no text either.)
        TColCellParamsX& params = *CellParams;
        params.Row = -1;
        params.Col = -1;
        params.State = 0;
        params.Text.clear();
        params.ImageIndex = -1;
        params.CheckboxState = cbUnchecked;
    }
    runDataSet_ = SourceGrid->DataSet();
    runFieldStamp_ = runDataSet_ ? runDataSet_->FieldListStamp() : 0;
    reuse_ = runUtf8Cells_ ? TCellTextReuse::For(SourceGrid) : nullptr;
    if (reuse_)
        reuse_->StartWalk();
    const int footerRows = std::max(SourceGrid->FooterRowCount(), 0);
    FooterTotals.assign(runColumns_.size() * footerRows, 0);
    // The footers that take part in the totals and their fields, found once
    // per run instead of once per record.
    footerCells_.clear();
    for (int r = 0; r < footerRows; ++r) {
        for (int j = 0; j < static_cast<int>(runColumns_.size()); ++j) {
            TColumnFooterX* footer = SourceGrid->ColumnFooter(runColumns_[j], r);
            if (footer && (footer->ValueType == fvtSum || footer->ValueType == fvtCount))
                footerCells_.push_back(
                    {r, j, footer->ValueType, FooterFieldX(*SourceGrid, runColumns_[j], footer)});
        }
    }
    EmitPrologue();
    if (SourceGrid->Options() & dgTitles)
        EmitTitleRow(runColumns_);
}

void TDBGridXExport::EmitFooterRows() {
    for (int r = 0; r < SourceGrid->FooterRowCount(); ++r)
        EmitFooterRow(runColumns_, r);
}

void TDBGridXExport::RunKind(TDBGridXSelectionType kind) {
    const TDBGridXSelection& selection = SourceGrid->Selection();
    StartRun(selection.SelectedColumns(kind));
    if (RunInPieces(kind)) {
        EmitFooterRows();
        return;
    }
    // A listed record counts before it is written, the others after.
    const bool countFirst = kind == gstRecordBookmarks;
    selection.ForEachSelectedRecord(kind, [&] {
        if (countFirst)
            CollectFooterValues();
        EmitDataRow(runColumns_);
        if (!countFirst)
            CollectFooterValues();
    });
    // Footers are written while the dataset stands on the last record visited.
    EmitFooterRows();
}

void TDBGridXExport::WriteSelection(QIODevice* stream, bool wholeGrid) {
    SetTargetStream(stream);
    const TDBGridXSelectionType kind = wholeGrid ? gstAll : SourceGrid->Selection().SelectionType();
    if (kind == gstNon)
        return;
    TDataSet* dataSet = SourceGrid->DataSet();
    if (!dataSet)
        throw Exception("TDBGridXExport.WriteSelection: the grid has no dataset");

    try {
        {
            const TDataSet::TControlsDisabled disabled(dataSet);
            const TGridPositionX position = SourceGrid->SaveGridPosition();
            try {
                RunKind(kind);
            } catch (...) {
                // The first error is the one to report.
                try {
                    SourceGrid->RestoreGridPosition(position);
                } catch (...) {
                }
                throw;
            }
            SourceGrid->RestoreGridPosition(position);
        }
        EmitEpilogue();
        FlushOutput();
    } catch (...) {
        // What was written so far reaches the stream; the run's own
        // allocations go.
        try {
            FlushOutput();
        } catch (...) {
        }
        pendingSize_ = 0;
        if (reuse_)
            reuse_->EndWalk(false);
        reuse_ = nullptr;
        EndRun();
        throw;
    }
    if (reuse_)
        reuse_->EndWalk(true);
    reuse_ = nullptr;
    EndRun();
}

void TDBGridXExport::EndRun() {
    std::vector<std::int64_t>().swap(FooterTotals);
    std::vector<TFooterCell>().swap(footerCells_);
    TColumnsXList().swap(runColumns_);
    std::vector<TRunColumn>().swap(runInfo_);
    ExportedColumns = nullptr;
}

void TDBGridXExport::WriteSelectionToFile(const QString& fileName, bool wholeGrid) {
    // Only a finished export replaces the target: after any error, a short
    // write among them, it is as it was (absent, or the old file). Readable,
    // so that a format may read back and cut off what it wrote.
    const QString shown = QDir::toNativeSeparators(fileName);
    const auto unableToWrite = [&](const TSafeFile& file) {
        return EStreamError(
            QString("%1. %2").arg(TSafeFile::UnableToWrite(shown), file.errorString()));
    };
    TSafeFile file(fileName);
    // A writable file in a folder that takes no new file is still written,
    // in place, as the settings file is.
    file.SetDirectWriteFallback(true);
    if (!file.open(QIODevice::ReadWrite))
        throw EStreamError(QString("Cannot create file \"%1\". %2").arg(shown, file.errorString()));
    try {
        WriteSelection(&file, wholeGrid);
    } catch (...) {
        if (file.Failed())
            throw unableToWrite(file);
        throw;
    }
    if (!file.Commit())
        throw unableToWrite(file);
}

void TDBGridXExport::ReservePending(qsizetype more) {
    // A full chunk goes to the stream; a chunk too small for one piece grows.
    if (pendingSize_ > 0)
        FlushOutput();
    if (more > pendingCapacity_) {
        pendingCapacity_ = std::max(more, OutputChunkSize);
        pending_ = std::make_unique_for_overwrite<char[]>(pendingCapacity_);
    }
}

char* TDBGridXExport::BeginWrite(qsizetype maxBytes) {
    if (pendingSize_ + maxBytes > pendingCapacity_)
        ReservePending(maxBytes);
    return pending_.get() + pendingSize_;
}

void TDBGridXExport::EndWrite(char* end) {
    pendingSize_ = end - pending_.get();
}

void TDBGridXExport::WriteUtf8(QStringView text) {
    EndWrite(EncodeUtf8(text, BeginWrite(text.size() * 3)));  // 3: the most a UTF-16 unit becomes
}

void TDBGridXExport::WriteDecimal(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    WriteBytes(digits, end - digits);
}

void TDBGridXExport::FlushOutput() {
    if (pendingSize_ == 0)
        return;
    const qsizetype size = pendingSize_;
    pendingSize_ = 0;
    WriteToStream(pending_.get(), size);
}

void TDBGridXExport::WriteToStream(const char* data, qsizetype size) {
    if (!TargetStream)
        throw EStreamError("Stream write error: no stream");
    if (TargetStream->write(data, size) != size)
        throw EStreamError(QString("Stream write error. %1").arg(TargetStream->errorString()));
}

void TDBGridXExport::WriteThrough(const char* data, qsizetype size) {
    if (size <= 0)
        return;  // a piece of rows beyond a sheet holds nothing, not even a buffer
    if (size < OutputChunkSize / 4) {
        WriteBytes(data, size);
        return;
    }
    FlushOutput();
    WriteToStream(data, size);
}

void TDBGridXExport::SetTargetStream(QIODevice* stream) {
    FlushOutput();
    TargetStream = stream;
}

// ---- Rows made in pieces

std::int64_t TDBGridXExport::RowPiecesMin = 20000;

namespace {

// Rows per piece: enough that handing a piece over costs nothing beside
// making it, few enough that the workers share a walk out evenly.
constexpr std::int64_t PieceRows = 2048;
// Pieces made ahead of the one being written, per worker: what bounds the
// memory when the output is slower than the workers.
constexpr std::int64_t PiecesAheadPerWorker = 2;
// The most bytes of texts a worker makes of one piece: rows of long texts
// stop it early, and the rest of its rows are made as they are written.
constexpr qsizetype PieceBytesMax = 2 * 1024 * 1024;
// With the rows' fixed bytes a piece takes at most this much, which bounds
// the memory of the pieces ahead for wide rows.
constexpr qsizetype PieceBytesMaxWithFixed = 3 * PieceBytesMax;

int WorkerCount() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
}

// Up to count workers, as many as the system lets start; with none the
// pieces are made on the caller's thread.
template <class Work>
void StartWorkers(std::vector<std::thread>& workers, int count, const Work& work) {
    workers.reserve(static_cast<std::size_t>(count));
    for (int w = 0; w < count; ++w) {
        std::thread worker;
        if (!TryStartThread(worker, work))
            return;
        workers.push_back(std::move(worker));
    }
}

}  // namespace

// A footer cell's total over a piece: the exact sum, and the lowest and
// highest running sums (0 among them), which tell whether adding the
// values one at a time, saturating, would have met an end of the 64-bit
// range on the way.
struct TDBGridXExport::TPieceTotals {
    struct TPart {
        __int128 sum = 0;
        __int128 low = 0;
        __int128 high = 0;
    };
    std::vector<TPart> parts;
};

bool TDBGridXExport::RunLooksFixed() const {
    const TDataSet* dataSet = SourceGrid->DataSet();
    return !runHasCellHooks_ && dataSet && !dataSet->OnCalcFields;
}

bool TDBGridXExport::MakesRowsInPieces() const {
    return false;
}

bool TDBGridXExport::ReadsColumnField(TColumnX* /*column*/) const {
    return true;
}

void TDBGridXExport::BeginRowPieces(std::int64_t /*rows*/) {}

void TDBGridXExport::MakeDataRow(int /*record*/, std::int64_t /*index*/,
                                 TRowPiece& /*piece*/) const {}

qsizetype TDBGridXExport::RowFixedBytes() const {
    return 0;
}

void TDBGridXExport::RowPieceWritten(const TRowPiece& /*piece*/) {}

void TDBGridXExport::EndRowPieces(std::int64_t /*rows*/) {}

void TDBGridXExport::CellTextAt(std::size_t position, int record, TUtf8Buffer& out) const {
    const TRunColumn& run = runInfo_[position];
    if (run.needsText)
        ColumnDisplayTextUtf8At(run.textAt, record, out);
}

void TDBGridXExport::AddPieceTotals(const int* from, const int* to, TPieceTotals& totals) const {
    for (const int* record = from; record != to; ++record) {
        // Footers summing one field share one read of it per record.
        const TField* readField = nullptr;
        bool readValue = false;
        std::int64_t scaled = 0;
        for (std::size_t k = 0; k < footerCells_.size(); ++k) {
            const TFooterCell& cell = footerCells_[k];
            if (!cell.field)
                continue;
            std::int64_t add = 10000;  // a count: one record
            if (cell.kind == fvtSum) {
                if (cell.field != readField) {
                    double value;
                    readField = cell.field;
                    readValue = cell.field->ReadFloatAt(*record, value);
                    if (readValue)
                        scaled = ScaledValue(value);
                }
                if (!readValue)
                    continue;
                add = scaled;
            }
            TPieceTotals::TPart& part = totals.parts[k];
            part.sum += add;
            part.low = std::min(part.low, part.sum);
            part.high = std::max(part.high, part.sum);
        }
    }
}

void TDBGridXExport::MergePieceTotals(const TPieceTotals& totals, const int* from, const int* to) {
    const std::size_t count = runColumns_.size();
    for (std::size_t k = 0; k < footerCells_.size(); ++k) {
        const TFooterCell& cell = footerCells_[k];
        if (!cell.field)
            continue;
        std::int64_t& total = FooterTotals[cell.position + cell.footerRow * count];
        const TPieceTotals::TPart& part = totals.parts[k];
        if (total + part.low >= std::numeric_limits<std::int64_t>::min() &&
            total + part.high <= std::numeric_limits<std::int64_t>::max()) {
            total += static_cast<std::int64_t>(part.sum);
            continue;
        }
        // An end of the range was met: one value at a time, as row by row.
        for (const int* record = from; record != to; ++record) {
            double value;
            if (cell.kind == fvtCount)
                total = SaturatingAdd(total, 10000);
            else if (cell.field->ReadFloatAt(*record, value))
                total = SaturatingAdd(total, ScaledValue(value));
        }
    }
}

bool TDBGridXExport::RunInPieces(TDBGridXSelectionType kind) {
    TDataSet* dataSet = SourceGrid->DataSet();
    if (reuse_ || !dataSet || dataSet->ScrollObserved() || !MakesRowsInPieces())
        return false;
    // Calculated values are worked out before the workers start, and only
    // when the run reads one.
    bool calculated = false;
    for (std::size_t i = 0; i < runInfo_.size(); ++i) {
        TField* field = runInfo_[i].cell.Field;
        if (runInfo_[i].needsText && !runInfo_[i].textAt.Usable)
            return false;
        const TField* value = SourceGrid->ColumnValueField(runColumns_[i]);
        const bool readsField = runInfo_[i].needsText || ReadsColumnField(runColumns_[i]);
        calculated = calculated || (readsField && field && field->IsCalculated()) ||
                     (value && value->IsCalculated());
    }
    // A count reads no value.
    for (const TFooterCell& cell : footerCells_)
        calculated =
            calculated || (cell.kind == fvtSum && cell.field && cell.field->IsCalculated());
    int firstRow = 0;
    int rowCount = 0;
    if (!SourceGrid->Selection().SelectedRowRange(kind, firstRow, rowCount) ||
        rowCount < RowPiecesMin)
        return false;

    struct TJob {
        std::unique_ptr<TRowPiece> piece;
        TPieceTotals totals;
        std::exception_ptr error;
        std::int64_t madeEnd = 0;  // the rows made, up to this one
        bool done = false;
    };
    // The workers start before the records are prepared, and wait for them:
    // starting a thread waits for the process's memory map, which threads
    // touching fresh memory keep busy, and preparing may start threads of
    // its own.
    std::vector<int> records;
    std::int64_t rows = 0;
    std::int64_t pieceCount = 0;
    std::vector<TJob> jobs;
    qsizetype pieceBytesMax = PieceBytesMax;
    bool ready = false;  // the above are set
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t next = 0;     // the piece a worker takes next
    std::int64_t written = 0;  // pieces gone to the output
    bool stop = false;
    std::vector<std::unique_ptr<TRowPiece>> spare;  // buffers written, for reuse
    const int workerCount = static_cast<int>(
        std::clamp<std::int64_t>((rowCount + PieceRows - 1) / PieceRows, 1, WorkerCount()));
    const std::int64_t ahead = std::int64_t(workerCount) * PiecesAheadPerWorker;

    // After a piece's first row: room for the whole piece at once, a
    // quarter more for rows longer than the first, so that a fresh buffer
    // is not grown (and its pages touched) several times over. A buffer
    // used before has the room already.
    const auto reservePiece = [&pieceBytesMax](TRowPiece& piece, std::int64_t pieceRows) {
        const std::int64_t expected = piece.bytes.Size() * pieceRows / 4 * 5;
        piece.bytes.Reserve(std::min<std::int64_t>(expected, pieceBytesMax) - piece.bytes.Size());
    };
    // onePiece: the caller's thread makes the next piece and returns, when
    // no worker could start.
    const auto work = [&](bool onePiece) {
        for (;;) {
            std::int64_t i;
            std::unique_ptr<TRowPiece> piece;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || (ready && (next >= pieceCount || next < written + ahead));
                });
                if (stop || next >= pieceCount)
                    return;
                i = next++;
                if (!spare.empty()) {
                    piece = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (!piece)
                piece = std::make_unique<TRowPiece>();
            piece->bytes.Clear();
            piece->mark = false;
            TJob& job = jobs[static_cast<std::size_t>(i)];
            job.totals.parts.assign(footerCells_.size(), {});
            const std::int64_t first = i * PieceRows;
            const std::int64_t end = std::min(rows, first + PieceRows);
            try {
                // A record counts after it is written, as in the walk.
                job.madeEnd = first;
                while (job.madeEnd < end && piece->bytes.Size() < pieceBytesMax) {
                    const int* record = &records[job.madeEnd];
                    MakeDataRow(*record, job.madeEnd, *piece);
                    AddPieceTotals(record, record + 1, job.totals);
                    if (job.madeEnd == first)
                        reservePiece(*piece, end - first);
                    ++job.madeEnd;
                }
            } catch (...) {
                job.error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                job.piece = std::move(piece);
                job.done = true;
            }
            changed.notify_all();
            if (onePiece)
                return;
        }
    };

    std::vector<std::thread> workers;
    // However the writing ends, the workers stop and are gone before the
    // jobs and the records they read.
    struct TJoin {
        std::vector<std::thread>& workers;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~TJoin() {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            for (std::thread& worker : workers)
                worker.join();
        }
    } join{workers, mutex, changed, stop};
    StartWorkers(workers, workerCount, [&] { work(false); });
    records = dataSet->PrepareRowsForReading(firstRow, rowCount, calculated);
    rows = static_cast<std::int64_t>(records.size());
    BeginRowPieces(rows);
    const qsizetype fixedBytes = std::clamp<qsizetype>(RowFixedBytes(), 0, PieceBytesMaxWithFixed);
    pieceBytesMax = std::min(PieceBytesMax + PieceRows * fixedBytes, PieceBytesMaxWithFixed);
    pieceCount = (rows + PieceRows - 1) / PieceRows;
    jobs.resize(static_cast<std::size_t>(pieceCount));
    {
        const std::lock_guard lock(mutex);
        ready = true;
    }
    changed.notify_all();

    for (std::int64_t i = 0; i < pieceCount; ++i) {
        TJob& job = jobs[static_cast<std::size_t>(i)];
        if (workers.empty())
            work(true);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return job.done; });
        }
        // What was made before an error is written, as row by row.
        WriteThrough(job.piece->bytes.Data(), job.piece->bytes.Size());
        if (job.error)
            std::rethrow_exception(job.error);
        RowPieceWritten(*job.piece);
        // The rows a worker left (long texts) are made here, one at a time.
        const std::int64_t end = std::min(rows, (i + 1) * PieceRows);
        for (std::int64_t row = job.madeEnd; row < end; ++row) {
            TRowPiece& rest = *job.piece;
            rest.bytes.Clear();
            rest.mark = false;
            MakeDataRow(records[row], row, rest);
            AddPieceTotals(&records[row], &records[row] + 1, job.totals);
            WriteThrough(rest.bytes.Data(), rest.bytes.Size());
            RowPieceWritten(rest);
        }
        MergePieceTotals(job.totals, records.data() + i * PieceRows, records.data() + end);
        {
            const std::lock_guard lock(mutex);
            spare.push_back(std::move(job.piece));
            written = i + 1;
        }
        // Workers waiting for room are woken once half the pieces ahead are
        // written, not after each piece: every wake-up costs this thread its
        // processor for a while. The other half is still there to write.
        if ((i + 1) % std::max<std::int64_t>(ahead / 2, 1) == 0)
            changed.notify_all();
    }
    EndRowPieces(rows);
    // The walk ends on its last record, which field-value footers show.
    if (rows > 0)
        dataSet->GotoBookmark(dataSet->BookmarkAt(firstRow + static_cast<int>(rows) - 1));
    return true;
}

void CopyDeviceTail(QIODevice* from, qint64 position, QIODevice* to) {
    constexpr qint64 Chunk = 1024 * 1024;
    if (!from->seek(position))
        throw EStreamError(QString("Stream read error. %1").arg(from->errorString()));
    const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(Chunk);
    for (;;) {
        const qint64 got = from->read(chunk.get(), Chunk);
        if (got < 0)
            throw EStreamError(QString("Stream read error. %1").arg(from->errorString()));
        if (got == 0)
            return;
        if (to->write(chunk.get(), got) != got)
            throw EStreamError(QString("Stream write error. %1").arg(to->errorString()));
    }
}

void ExportGridToStream(TDBGridXExportClass exporterClass, TCustomDBGridX* grid, QIODevice* stream,
                        bool wholeGrid) {
    std::unique_ptr<TDBGridXExport> exporter = exporterClass();
    exporter->SourceGrid = grid;
    exporter->WriteSelection(stream, wholeGrid);
}

void ExportGridToFile(TDBGridXExportClass exporterClass, TCustomDBGridX* grid,
                      const QString& fileName, bool wholeGrid) {
    std::unique_ptr<TDBGridXExport> exporter = exporterClass();
    exporter->SourceGrid = grid;
    exporter->WriteSelectionToFile(fileName, wholeGrid);
}
