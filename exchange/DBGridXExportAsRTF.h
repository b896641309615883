#pragma once
// A rich-text document holding one table: the title row or rows, a row per
// record and a row per footer row, with the grid's fonts, colours,
// alignment and borders. The colour and font tables of the head are
// complete only after the walk, so the body waits in memory, unless the
// tables can be told beforehand and the target can take back what a failed
// walk wrote.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "exchange/DBGridXExport.h"

class TCheckedFile;
class TRtfRowWriter;

// Stream for the body: kept in memory pieces so that handing it on to the
// target frees it piece by piece, and moved to a temporary file once it
// grows past SpillThreshold, so that a huge body never sits in memory.
class TRtfBodyBuffer : public QIODevice {
  public:
    TRtfBodyBuffer();
    ~TRtfBodyBuffer() override;
    qint64 size() const override { return size_; }
    bool isSequential() const override { return true; }
    // Appends the whole content to a stream and empties the buffer.
    void MoveTo(QIODevice* stream);
    bool Spilled() const { return file_ != nullptr; }

    // Bodies larger than this go to a file; settable for tests.
    static qint64 SpillThreshold;

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    void Spill();

    std::deque<QByteArray> pieces_;
    std::unique_ptr<TCheckedFile> file_;
    qint64 size_ = 0;
};

// The text as it stands in a run: backslash and braces escaped, characters
// beyond ASCII as \uN? (N the signed 16-bit UTF-16 unit).
QByteArray RtfEscapeText(QStringView text);
QByteArray RtfAlignmentWord(TAlignment alignment);

class TDBGridXExportAsRTF : public TDBGridXExport {
  public:
    TDBGridXExportAsRTF();
    ~TDBGridXExportAsRTF() override;
    void WriteSelection(QIODevice* stream, bool wholeGrid) override;

    // For the copy: a run whose data rows a thread of their own writes from
    // the cell texts an earlier export kept may return before that thread is
    // done, so that the next export goes on meanwhile. FinishWrites waits
    // for it and raises its error; until then the stream is the thread's.
    void SetFinishInBackground(bool enabled) { finishInBackground_ = enabled; }
    void FinishWrites();

    // State of one run.
    std::unique_ptr<TRtfBodyBuffer> BodyBuffer;
    std::vector<TColor> ColorTable;  // RGB, in order of first use
    std::vector<QString> FontTable;  // face names, in order of first use

  protected:
    void EmitPrologue() override;
    void EmitEpilogue() override;
    void EmitTitleRow(const TColumnsXList& columns) override;
    void EmitDataRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    bool WritesCellsAsUtf8() const override;
    void EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                          std::string_view text) override;
    void EmitFooterRow(const TColumnsXList& columns, int footerRow) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;

    // Rows in pieces, when no handler can change a cell: every data row has
    // the same row head, and each column's cells the same head, so a row is
    // those bytes around the escaped texts.
    bool MakesRowsInPieces() const override;
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;
    qsizetype RowFixedBytes() const override { return rowFixedBytes_; }

    int RtfColorNumber(TColor color);
    int RtfFontNumber(const QString& name);
    void WriteRtfRaw(QLatin1StringView text) { WriteLatin1(text); }
    void WriteRtfRaw(const QByteArray& text) { WriteBytes(text); }
    void WriteRtfLine(QLatin1StringView text);
    void WriteRtfLine(const QByteArray& text);
    void WriteRtfRun(const TFont& font, QStringView text, TColor background);
    // "\\fs..\\f..\\cf.." of a font, its face and colour entered in the tables.
    const QByteArray& RtfRunPrefix(const TFont& font);
    void WriteRtfCellBorders(bool left, bool top, bool right, bool bottom);
    // Width in pixels to twips at the grid's resolution.
    int Twips(int pixels) const;

  private:
    // The text of a run, escaped as RtfEscapeText does, in one pass.
    void WriteRtfText(QStringView text);
    void WriteRowHeadStart();
    // "\\cellx" and the right boundary of the column at a position of the
    // list, which is the run's list or another one.
    void WriteBoundary(const TColumnsXList& columns, std::size_t position, int& right);
    void WriteCellDefinition(TColor shading, int rightBoundary);
    void WriteCell(const QByteArray& alignmentWord, int spacing, const TFont& font,
                   QStringView text, TColor background);
    // A data cell, its text in either form (EmitDataCell, EmitDataCellUtf8).
    template <class Text>
    void WriteDataCell(TColumnX* column, const TColCellParamsX& cellParams, const Text& text);
    void WriteSingleTitleRow(const TColumnsXList& columns);
    void WriteMultiTitleRows(const TColumnsXList& columns);
    int FlatSpacing() const;
    void WriteHead(const std::vector<TColor>& colors, const std::vector<QString>& fonts);

    // A body whose tables can be told before the walk goes straight to the
    // target after the head, instead of through BodyBuffer. That needs a
    // target that can be cut back to where the run started (memory, a
    // readable file, a clipboard block): a failed walk leaves it as it was,
    // and a walk whose tables came out otherwise is moved back behind the
    // right head.
    static bool CanCutBack(QIODevice* stream);
    void StartDirectBody();
    void PredictTables(std::vector<TColor>& colors, std::vector<QString>& fonts);
    void CutBackTarget(qint64 position);
    void RewriteHead();
    QIODevice* target_ = nullptr;
    qint64 targetStart_ = 0;  // where the run's document starts
    qint64 bodyStart_ = 0;    // where the body starts, after the head
    bool directPossible_ = false;
    bool direct_ = false;  // the body is going straight to target_
    std::vector<TColor> headColors_;
    std::vector<QString> headFonts_;
    bool epilogueWritten_ = false;
    int dpi_ = 96;
    // What the cells of a run repeat, worked out once per run.
    std::vector<std::pair<TColor, int>> colorNumbers_;       // colour value to table position
    std::vector<std::pair<TFont, QByteArray>> runPrefixes_;  // "\\fs..\\f..\\cf.." of a font
    std::vector<QByteArray> boundaries_;                     // "\\cellxN" per exported column
    // What a data row repeats for an exported column, kept with the values
    // it was made from: a cell whose handlers leave those values as they
    // were takes the bytes as they stand, other cells make them anew.
    struct TColumnPieces {
        bool haveDefinition = false;
        TColor shading = clNone;
        QByteArray definition;  // borders, shading and right boundary
        bool haveHead = false;
        TAlignment alignment = taLeftJustify;
        int spacing = 0;
        TFont font;
        TColor background = clNone;
        QByteArray head;  // "\\pard\\intbl{", alignment, spacing, run prefix, "\\cbN "
    };
    std::vector<TColumnPieces> columnPieces_;
    // The row head of a data row of the run's list, with the shadings it
    // was made from.
    std::vector<TColor> rowShadings_;
    QByteArray rowHead_;
    bool haveRowHead_ = false;
    qsizetype rowFixedBytes_ = 0;  // a data row made in pieces less its texts
    bool rowUsesPieces_ = false;   // the data row being written is one of the run's list
    std::size_t cellPosition_ = 0;
    const QByteArray& ColumnDefinition(std::size_t position, TColor shading);
    // Brings rowHead_ up to the shadings of the current record; true when
    // it changed.
    bool UpdateRowHead(const TColumnsXList& columns);
    const QByteArray& CellHead(std::size_t position, TAlignment alignment, const TFont& font,
                               TColor background);

    // Data rows written by a thread from the texts an earlier export of the
    // copy kept, while the walk here only checks that its cells are those
    // texts with the pieces they were written with; from the first cell
    // that is not, the walk writes again itself.
    std::unique_ptr<TRtfRowWriter> rowWriter_;
    bool finishInBackground_ = false;
    TCellTextReuse* texts_ = nullptr;
    std::size_t rowsSeen_ = 0;      // data rows of the run's list walked so far
    std::size_t cellsSeen_ = 0;     // their cells
    std::size_t rowCellStart_ = 0;  // cellsSeen_ when the current row started
    QBuffer tail_;                  // footer rows and epilogue while the thread writes
    void StartRowWriter();
    // Whether a cell is the next kept text with the head the thread writes.
    bool CellFromTexts(std::size_t position, TAlignment alignment, const TFont& font,
                       TColor background) const;
    // The thread stops after the rows before the current one.
    void StopRowWriter();
    // The same, in a cell: the row so far is written here from the kept texts.
    void ResumeRowHere();
    void DivertTail();
};
