#pragma once
// The export engine: walks the selected area of a grid (or the whole grid)
// and hands titles, data values and footers to the hooks of a format. The
// base class writes nothing; each format is a descendant that overrides the
// hooks it needs.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Utf8Buffer.h"

#include "platform/core/Exceptions.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/TColumnX.h"
#include "platform/grid/TDBGridX.h"

// Raised when a stream refuses bytes: a failed write is never reported as
// success.
class EStreamError : public Exception {
  public:
    using Exception::Exception;
};

// Display texts shared by exports of one grid that follow each other with
// nothing changing in between (the formats of one copy). The first export
// keeps the text of every cell it takes as bytes, in walk order; the next
// ones take them back while record and column match, instead of working
// them out again, and work them out as usual from the first mismatch on.
// One at a time, for the scope it lives in, on the user-interface thread.
class TCellTextReuse {
  public:
    explicit TCellTextReuse(const TCustomDBGridX* grid);
    ~TCellTextReuse();
    TCellTextReuse(const TCellTextReuse&) = delete;
    TCellTextReuse& operator=(const TCellTextReuse&) = delete;

    // The one living for this grid, if any.
    static TCellTextReuse* For(const TCustomDBGridX* grid);

    // An export's walk starts: it replays a complete recording, or records.
    void StartWalk();
    // The walk ended; a recording is complete only when it ended well.
    void EndWalk(bool completed);
    // While replaying: the kept text of this cell when the recording has
    // this record and column next.
    bool Take(int record, int column, std::string_view& text);
    // While recording: keeps a cell's text.
    void Keep(int record, int column, std::string_view text);
    // While replaying: how many cells the walk has taken so far, one after
    // another from the first; replaying stops at the first cell not taken.
    bool Replaying() const { return replaying_; }
    std::size_t Taken() const { return next_; }
    // The rows of a complete recording (0 while there is none).
    std::size_t RowCount() const { return recorded_ && !recording_ ? rows_.size() : 0; }

    // Reads a complete recording row by row from the start. Reading changes
    // nothing, so once made, a reader may go on on a thread of its own while
    // walks replay; not while one records.
    class TRowReader {
      public:
        struct TCell {
            int column;
            std::string_view text;
        };
        explicit TRowReader(const TCellTextReuse& texts)
            : texts_(texts), count_(texts.RowCount()) {}
        // The next row's cells; false after the last row.
        bool Next(std::vector<TCell>& cells) {
            if (row_ >= count_)
                return false;
            const std::size_t end =
                row_ + 1 < count_ ? texts_.rows_[row_ + 1].firstCell : texts_.cells_.size();
            cells.clear();
            for (std::size_t c = texts_.rows_[row_].firstCell; c < end; ++c) {
                const std::uint32_t cell = texts_.cells_[c];
                const std::size_t length = cell & LengthMask;
                cells.push_back({static_cast<int>(cell >> ColumnShift),
                                 std::string_view(texts_.bytes_.data() + offset_, length)});
                offset_ += length;
            }
            ++row_;
            return true;
        }

      private:
        const TCellTextReuse& texts_;
        const std::size_t count_;
        std::size_t row_ = 0;
        std::size_t offset_ = 0;
    };

    // The most bytes a recording holds: a larger walk is recorded up to
    // there, and the later exports work the rest out again. Settable for
    // tests.
    static std::size_t MaxBytes;

  private:
    // A record of the walk and where its cells start in cells_.
    struct TRow {
        std::int32_t record;
        std::uint32_t firstCell;
    };
    // A cell: its column in the top byte, its text's length below.
    static constexpr int ColumnShift = 24;
    static constexpr std::uint32_t LengthMask = (1u << ColumnShift) - 1;
    const TCustomDBGridX* grid_;
    std::vector<TRow> rows_;
    std::vector<std::uint32_t> cells_;
    std::string bytes_;
    bool recorded_ = false;  // the recording holds a walk that ended well
    bool recording_ = false;
    bool full_ = false;  // the recording reached MaxBytes and takes no more
    bool replaying_ = false;
    std::size_t next_ = 0;    // the cell to take next
    std::size_t row_ = 0;     // its row
    std::size_t offset_ = 0;  // where its text starts in bytes_
};

class TDBGridXExport {
  public:
    // The constructor plays the part of the virtual constructor: it creates
    // CellParams. Descendants that set up fields of their own do it in theirs.
    TDBGridXExport();
    virtual ~TDBGridXExport();
    TDBGridXExport(const TDBGridXExport&) = delete;
    TDBGridXExport& operator=(const TDBGridXExport&) = delete;

    // Fields, in the order the engine knows them.
    std::unique_ptr<TColCellParamsX> CellParams;     // owned, refilled for every value
    TCustomDBGridX* SourceGrid = nullptr;            // not owned; set before the run
    const TColumnsXList* ExportedColumns = nullptr;  // not owned; the list of the run
    QIODevice* TargetStream = nullptr;               // not owned; set at the start of a run
    // value x 10000 per footer row and exported column: element
    // j + r * (number of exported columns). Empty outside a run.
    std::vector<std::int64_t> FooterTotals;

    // The walk: writes the selection (or everything when wholeGrid) to the
    // stream, appending at its current position.
    virtual void WriteSelection(QIODevice* stream, bool wholeGrid);
    // Creates (replaces) the file, runs WriteSelection on it, closes it.
    virtual void WriteSelectionToFile(const QString& fileName, bool wholeGrid);

    // Walks of at least this many records are made in pieces on worker
    // threads where the format and the grid allow it (see MakesRowsInPieces).
    // Settable for tests.
    static std::int64_t RowPiecesMin;

  protected:
    // Hooks, in the order the walk knows them.
    virtual void EmitPrologue();
    virtual void EmitEpilogue();
    virtual void EmitTitleRow(const TColumnsXList& columns);
    // Fills CellParams for each column and calls EmitDataCell.
    virtual void EmitDataRow(const TColumnsXList& columns);
    virtual void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams);
    // Whether the format can take a cell's display text as UTF-8 bytes,
    // through EmitDataCellUtf8. Asked once per run; the engine uses it only
    // when no OnGetCellParams (of the grid or an exported column) could look
    // at the cell's parameters, and never for columns that show images. The
    // cells of other runs and columns still come through EmitDataCell.
    virtual bool WritesCellsAsUtf8() const;
    // A cell with its display text as UTF-8 (empty when CellTextNeeded said
    // no). Of cellParams, Font, Background and Alignment are filled as
    // EmitDataCell gets them; Text is empty and ImageIndex and CheckboxState
    // are not worked out.
    virtual void EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                                  std::string_view text);
    // Works out each column's footer text, font, colour and alignment and
    // calls EmitFooterCell. position is the place in columns, from 0.
    virtual void EmitFooterRow(const TColumnsXList& columns, int footerRow);
    virtual void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                                TColor background, TAlignment alignment, const QString& text);

    // Steps of EmitFooterRow for one cell: the footer's font, colour,
    // alignment and text (recomputed totals for sums and counts), then the
    // grid's OnGetFooterParams.
    void GetFooterCellParams(TColumnX* column, int footerRow, int position,
                             TFooterCellParamsX& params);

    // Whether the format reads the display text of a column's cells. Asked
    // once per run and exported column; when false (and the column has no
    // cell-parameter hook of its own, which could read the text) the text is
    // not worked out and stays empty.
    virtual bool CellTextNeeded(TColumnX* column);

    // ---- Rows made in pieces
    // A format whose data rows depend on nothing but the records' values
    // may have them made apart from the walk: the engine then cuts a large
    // walk over one run of rows into pieces, makes them on worker threads
    // and writes them in walk order, bytes as row by row. It does so only
    // when nothing could see the walk move (no AfterScroll receiver, no
    // texts kept for later exports) and the text of every column that needs
    // it can be found for any record (ColumnTextAtPlan).

    // What a worker makes of a piece of rows.
    struct TRowPiece {
        TUtf8Buffer bytes;  // the rows, in walk order
        TUtf8Buffer text;   // a cell's text, the buffer reused from cell to cell
        bool mark = false;  // the format's own note about the piece
    };
    // Whether the format makes its rows with MakeDataRow in this run. Asked
    // once per run, after the prologue and the title row.
    virtual bool MakesRowsInPieces() const;
    // Whether MakeDataRow reads the values of a column's own field (beside
    // its text, when CellTextNeeded, and its ColumnValueField, which may be
    // read always). A format that reads neither leaves a calculated or
    // lookup field uncalculated. Asked once per run and exported column.
    virtual bool ReadsColumnField(TColumnX* column) const;
    // On the user-interface thread, before the first piece: the number of
    // rows to come.
    virtual void BeginRowPieces(std::int64_t rows);
    // One data row of a store record (the fields' ...At readers read it),
    // index its place among the rows from 0, appended to piece.bytes. Runs
    // on several worker threads at once: reads only what stays the same
    // during the run, writes only into piece.
    virtual void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const;
    // Asked after BeginRowPieces: the bytes every data row of the run has
    // whatever its texts (a table row's head), which do not count against
    // the bytes a worker makes of one piece.
    virtual qsizetype RowFixedBytes() const;
    // On the user-interface thread, after a piece's bytes went to the output.
    virtual void RowPieceWritten(const TRowPiece& piece);
    // On the user-interface thread, after the last piece.
    virtual void EndRowPieces(std::int64_t rows);
    // For MakeDataRow: the display text of the run's column at position
    // for a store record, appended to out (nothing when it needs no text).
    void CellTextAt(std::size_t position, int record, TUtf8Buffer& out) const;
    // For MakeDataRow: what stays the same for the cells of the run's
    // column at position (its field, alignment and font; no handler can
    // change them in a run made in pieces).
    const TColumnCellRunX& RunColumn(std::size_t position) const { return runInfo_[position].cell; }
    // The grid or an exported column has OnGetCellParams: the run's cells
    // then go through the hooks, row by row.
    bool RunHasCellHooks() const { return runHasCellHooks_; }
    // No handler can change a cell's looks while the run walks: no cell
    // hook, and no calculation handler, which the walk meets record by
    // record but a run in pieces all before its first row. Formats that
    // work out the looks of their rows once ask this.
    bool RunLooksFixed() const;

    // Adds the current record to the sum and count totals of the exported columns.
    void CollectFooterValues();
    // The text of a sum or count footer recomputed over the written records.
    QString FooterValueText(int footerRow, int position) const;
    // The stored total (value x 10000) of a footer row and exported column.
    std::int64_t FooterTotal(int footerRow, int position) const;

    // Output. Every format writes through these: bytes gather in a chunk that
    // goes to TargetStream when it is full and when the run ends, so no write
    // reaches the device byte by byte. FlushOutput raises EStreamError when
    // the device takes fewer bytes than given.
    void WriteBytes(const char* data, qsizetype size) {
        // An empty buffer may have no memory at all: nothing to copy.
        if (size <= 0)
            return;
        if (pendingSize_ + size > pendingCapacity_)
            ReservePending(size);
        std::memcpy(pending_.get() + pendingSize_, data, size);
        pendingSize_ += size;
    }
    void WriteBytes(const QByteArray& bytes) { WriteBytes(bytes.constData(), bytes.size()); }
    void WriteLatin1(QLatin1StringView text) { WriteBytes(text.data(), text.size()); }
    // Text as UTF-8, the encoding of this system's text files.
    void WriteUtf8(QStringView text);
    // An integer in decimal.
    void WriteDecimal(long long value);
    // For writers that encode text in one pass: room for at most maxBytes
    // bytes, given back with the end of what was written into it.
    char* BeginWrite(qsizetype maxBytes);
    void EndWrite(char* end);
    void FlushOutput();
    // Flushes what is pending and points the output at another stream.
    void SetTargetStream(QIODevice* stream);

  private:
    // A sum or count footer of the run with the field it reads.
    struct TFooterCell {
        int footerRow;
        int position;
        TFooterValueType kind;
        TField* field;  // null: the cell's total stays 0
    };
    void RunKind(TDBGridXSelectionType kind);
    // The data rows of a run in pieces, when allowed: false (nothing done)
    // when the walk is to go row by row.
    bool RunInPieces(TDBGridXSelectionType kind);
    struct TPieceTotals;
    // Adds the footer values of records[from, to) to totals (one per footer cell).
    void AddPieceTotals(const int* from, const int* to, TPieceTotals& totals) const;
    void MergePieceTotals(const TPieceTotals& totals, const int* from, const int* to);
    // A whole piece, its bytes written at once: the output's own chunk stays out.
    void WriteThrough(const char* data, qsizetype size);
    // Takes the run's column list (kept until the run ends), sets up the
    // totals, writes the prologue and the title row.
    void StartRun(TColumnsXList columns);
    void EmitFooterRows();
    void EndRun();
    TColumnsXList runColumns_;
    // What stays the same for an exported column from record to record.
    struct TRunColumn {
        TColumnCellRunX cell;
        bool needsText;
        TColumnTextAtX textAt;  // how rows made in pieces find its text
    };
    std::vector<TRunColumn> runInfo_;
    bool runHasCellHooks_ = false;     // the grid or an exported column has OnGetCellParams
    bool runUtf8Cells_ = false;        // cells go to EmitDataCellUtf8
    TUtf8Buffer cellBytes_;            // the text of the cell being written that way
    TCellTextReuse* reuse_ = nullptr;  // texts kept from an earlier export, during a run
    // The dataset and field list the run's fields were found in.
    TDataSet* runDataSet_ = nullptr;
    std::uint64_t runFieldStamp_ = 0;
    void CheckRunFields();
    TFont workFont_;  // a cell's font when handlers may change it
    std::vector<TFooterCell> footerCells_;
    // Bytes not yet handed to TargetStream.
    std::unique_ptr<char[]> pending_;
    qsizetype pendingSize_ = 0;
    qsizetype pendingCapacity_ = 0;
    void ReservePending(qsizetype more);
    // Hands bytes to TargetStream; raises EStreamError when it takes fewer.
    void WriteToStream(const char* data, qsizetype size);
};

// Copies what a device holds from a position on to the end of a stream;
// raises EStreamError when either fails.
void CopyDeviceTail(QIODevice* from, qint64 position, QIODevice* to);

// An exporter class: makes a fresh exporter of one format. Chosen at run
// time (the save command picks it by the dialog's filter index).
using TDBGridXExportClass = std::unique_ptr<TDBGridXExport> (*)();

template <class T>
std::unique_ptr<TDBGridXExport> CreateGridExporter() {
    return std::make_unique<T>();
}

// Creates an exporter, sets its grid, writes the selection to the stream
// (appended at its current position) and frees the exporter, also on error.
void ExportGridToStream(TDBGridXExportClass exporterClass, TCustomDBGridX* grid, QIODevice* stream,
                        bool wholeGrid);
// The same into a file that is created (or replaced) and closed again.
void ExportGridToFile(TDBGridXExportClass exporterClass, TCustomDBGridX* grid,
                      const QString& fileName, bool wholeGrid);

template <class T>
void ExportGridToStream(TCustomDBGridX* grid, QIODevice* stream, bool wholeGrid) {
    ExportGridToStream(&CreateGridExporter<T>, grid, stream, wholeGrid);
}
template <class T>
void ExportGridToFile(TCustomDBGridX* grid, const QString& fileName, bool wholeGrid) {
    ExportGridToFile(&CreateGridExporter<T>, grid, fileName, wholeGrid);
}
