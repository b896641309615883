#include "exchange/DBGridXExportAsRTF.h"

#include <QBuffer>
#include <QFile>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "exchange/DBGridXTitleLevels.h"
#include "exchange/PlainAscii.h"
#include "platform/clipboard/TClipboardBlock.h"
#include "platform/core/TSafeFile.h"
#include "platform/db/TDataSet.h"
#include "platform/grid/GridLook.h"

using namespace Qt::Literals::StringLiterals;

qint64 TRtfBodyBuffer::SpillThreshold = 64 * 1024 * 1024;

TRtfBodyBuffer::TRtfBodyBuffer() {
    open(QIODevice::WriteOnly);
}

TRtfBodyBuffer::~TRtfBodyBuffer() = default;

void TRtfBodyBuffer::Spill() {
    auto file = std::make_unique<TCheckedFile>();
    if (!file->OpenTemporary())
        throw EStreamError(file->errorString());
    for (const QByteArray& piece : pieces_)
        if (file->write(piece) != piece.size())
            throw EStreamError(QString("Stream write error. %1").arg(file->errorString()));
    pieces_.clear();
    file_ = std::move(file);
}

qint64 TRtfBodyBuffer::readData(char* /*data*/, qint64 /*maxSize*/) {
    return -1;
}

qint64 TRtfBodyBuffer::writeData(const char* data, qint64 size) {
    if (!file_ && size_ + size > SpillThreshold)
        Spill();
    if (file_) {
        if (file_->write(data, size) != size)
            throw EStreamError(QString("Stream write error. %1").arg(file_->errorString()));
        size_ += size;
        return size;
    }
    // Pieces grow to a size the allocator takes from and gives back to the
    // system, so that handing the body on releases it as it goes.
    constexpr qsizetype FirstPiece = 64 * 1024, LargestPiece = 64 * 1024 * 1024;
    if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < size) {
        const qsizetype next =
            pieces_.empty() ? FirstPiece : std::min(pieces_.back().capacity() * 2, LargestPiece);
        QByteArray piece;
        piece.reserve(std::max<qsizetype>(next, size));
        pieces_.push_back(std::move(piece));
    }
    pieces_.back().append(data, static_cast<qsizetype>(size));
    size_ += size;
    return size;
}

void TRtfBodyBuffer::MoveTo(QIODevice* stream) {
    if (file_) {
        // One chunk serves the whole copy: fresh memory for every piece
        // would cost a page fault for every page of the body.
        constexpr qint64 Chunk = 1024 * 1024;
        if (!file_->seek(0))
            throw EStreamError(QString("Stream read error. %1").arg(file_->errorString()));
        const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(Chunk);
        for (qint64 left = size_; left > 0;) {
            const qint64 got = file_->read(chunk.get(), std::min(Chunk, left));
            if (got <= 0)
                throw EStreamError(QString("Stream read error. %1").arg(file_->errorString()));
            if (stream->write(chunk.get(), got) != got)
                throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
            left -= got;
        }
        file_.reset();
        size_ = 0;
        return;
    }
    while (!pieces_.empty()) {
        const QByteArray& piece = pieces_.front();
        if (stream->write(piece) != piece.size())
            throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
        size_ -= piece.size();
        pieces_.pop_front();
    }
}

namespace {

// A line feed inside a value: raw, a reader takes it for white space. A
// carriage return before it stays as it is, which readers skip.
constexpr char RtfLineBreak[] = "\\line ";

char* PutRtfLineBreak(char* out) {
    std::memcpy(out, RtfLineBreak, sizeof RtfLineBreak - 1);
    return out + sizeof RtfLineBreak - 1;
}

// The room the escaped form of a text can take.
qsizetype RtfTextRoom(const TUtf16Text& text) {
    return text.Size() * 9;  // \\u-32768?
}

qsizetype RtfTextRoom(const TUtf8Text& text) {
    // Six bytes for a line feed, two for another escaped ASCII byte;
    // "\\u-32768?" for each UTF-16 unit of a character beyond ASCII, which
    // takes two to four bytes.
    return text.Size() * 6;
}

char* PutRtfUnit(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    out = std::to_chars(out, out + 6, static_cast<std::int16_t>(unit)).ptr;
    *out++ = '?';
    return out;
}

// One character of a text in RTF: the three specials get a backslash, a line
// feed becomes a line break, other ASCII stands, and the rest goes as its
// UTF-16 units. (A reader takes the bytes of an \\ansi document as
// Windows-1252.)
char* PutRtfCharacter(char* out, char32_t c) {
    if (c == U'\\' || c == U'{' || c == U'}') {
        *out++ = '\\';
        *out++ = static_cast<char>(c);
    } else if (c == U'\n') {
        out = PutRtfLineBreak(out);
    } else if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c > 0xFFFF) {
        out = PutRtfUnit(out, QChar::highSurrogate(c));
        out = PutRtfUnit(out, QChar::lowSurrogate(c));
    } else {
        out = PutRtfUnit(out, static_cast<char16_t>(c));
    }
    return out;
}

// A text escaped for RTF at out, which has RtfTextRoom for it; returns the end.
template <class Text>
char* PutRtfText(char* out, const Text& text) {
    const qsizetype n = text.Size();
    qsizetype i = text.template PutPlain<'\\', '{', '}', '\n'>(out);
    out += i;
    while (i < n)
        out = PutRtfCharacter(out, text.Next(i));
    return out;
}

// A data cell's shading in the row head: the column's colour as the grid's
// handler leaves it for the current record.
TColor CellShading(TCustomDBGridX& grid, TColumnX* column) {
    TColor shading = column->Color;
    if (grid.OnGetCellParams) {
        TFont font = ColumnFontX(column);
        grid.OnGetCellParams(&grid, column, font, shading, 0);
    }
    return shading;
}

char* PutBytes(char* out, const char* bytes, std::size_t size) {
    std::memcpy(out, bytes, size);
    return out + size;
}

char* PutBytes(char* out, const QByteArray& bytes) {
    return PutBytes(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

constexpr char CellEnd[] = "\\cell}\r\n";
constexpr char RowEnd[] = "\\pard\\intbl\\row}\r\n";

// A data cell: its head (alignment, spacing and run), its text, its end.
template <class Text>
qsizetype DataCellRoom(const QByteArray& head, const Text& text) {
    return head.size() + RtfTextRoom(text) + qsizetype(sizeof CellEnd - 1);
}

template <class Text>
char* PutDataCell(char* out, const QByteArray& head, const Text& text) {
    out = PutBytes(out, head);
    out = PutRtfText(out, text);
    return PutBytes(out, CellEnd, sizeof CellEnd - 1);
}

// Drops what a stream holds from a position on; the stream stands there after.
void CutBack(QIODevice* stream, qint64 position) {
    if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->buffer().truncate(position);
        buffer->seek(position);
        return;
    }
    if (auto* block = dynamic_cast<TClipboardBlock*>(stream)) {
        block->Truncate(position);
        if (block->size() != position || !block->seek(position))
            throw EStreamError(QString("Stream write error. %1").arg(block->errorString()));
        return;
    }
    auto* file = qobject_cast<QFile*>(stream);
    if (!file || !file->flush() || !file->resize(position) || !file->seek(position))
        throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
}

}  // namespace

// Writes data rows from the texts an earlier export of the copy kept, on a
// thread of its own: for each row the row head, each cell's head, escaped
// text and end, and the row end, the bytes the walk would write. It runs
// ahead of the walk over every kept row that has all the columns; the walk
// tells it where its rows end and what comes after them.
class TRtfRowWriter {
  public:
    TRtfRowWriter(QIODevice* target, const TCellTextReuse& texts, std::size_t firstRow,
                  QByteArray rowHead, std::vector<QByteArray> cellHeads, qint64 documentStart)
        : target_(target),
          firstRow_(firstRow),
          rowHead_(std::move(rowHead)),
          cellHeads_(std::move(cellHeads)),
          documentStart_(documentStart),
          bodyStart_(target->pos()),
          reader_(texts),
          thread_([this] { Run(); }) {}
    ~TRtfRowWriter() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            rows_.store(0, std::memory_order_release);
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    TRtfRowWriter(const TRtfRowWriter&) = delete;
    TRtfRowWriter& operator=(const TRtfRowWriter&) = delete;

    // The walk's rows end before row `rows`: the thread writes up to there
    // (cutting off rows it wrote beyond), then tail, and stops.
    void Finish(std::size_t rows, QByteArray tail) {
        {
            // The count is in place before the thread can see the finish.
            std::lock_guard lock(mutex_);
            rows_.store(rows, std::memory_order_release);
            tail_ = std::move(tail);
            finished_ = true;
        }
        changed_.notify_all();
    }
    // Waits until the thread has stopped; on its error the stream is cut
    // back to where the document started and the error raised.
    void Wait() {
        {
            // Without Finish the rows would never end: the thread stops and
            // the document counts as failed.
            std::lock_guard lock(mutex_);
            if (!finished_) {
                abandoned_ = true;
                rows_.store(0, std::memory_order_release);
            }
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (abandoned_ && error_.isEmpty())
            error_ = "Stream write error: the rows were not finished";
        if (!error_.isEmpty()) {
            try {
                CutBack(target_, documentStart_);
            } catch (...) {
            }
            throw EStreamError(error_);
        }
    }

  private:
    static constexpr qsizetype Chunk = 1024 * 1024;

    void Run() {
        try {
            WriteRows();
        } catch (const Exception& e) {
            error_ = e.Message();
        } catch (const std::exception& e) {
            error_ = QString::fromLocal8Bit(e.what());
        }
    }

    void Flush() {
        if (used_ > 0 && target_->write(buffer_.get(), used_) != used_)
            throw EStreamError(QString("Stream write error. %1").arg(target_->errorString()));
        written_ += used_;
        used_ = 0;
    }

    void WriteRows() {
        std::vector<TCellTextReuse::TRowReader::TCell> cells;
        for (std::size_t r = 0; r < firstRow_; ++r)
            reader_.Next(cells);
        buffer_ = std::make_unique<char[]>(capacity_);
        written_ = bodyStart_;
        std::size_t row = firstRow_;
        while (row < rows_.load(std::memory_order_acquire) && reader_.Next(cells) &&
               FullRow(cells)) {
            qsizetype room = rowHead_.size() + qsizetype(sizeof RowEnd - 1);
            for (const auto& cell : cells)
                room += DataCellRoom(cellHeads_[cell.column], TUtf8Text{cell.text});
            if (used_ + room > capacity_) {
                Flush();
                if (room > capacity_) {
                    capacity_ = room;
                    buffer_ = std::make_unique<char[]>(capacity_);
                }
            }
            char* out = PutBytes(buffer_.get() + used_, rowHead_);
            for (const auto& cell : cells)
                out = PutDataCell(out, cellHeads_[cell.column], TUtf8Text{cell.text});
            out = PutBytes(out, RowEnd, sizeof RowEnd - 1);
            used_ = out - buffer_.get();
            rowEnds_.push_back(written_ + used_);
            ++row;
            if (used_ >= Chunk)
                Flush();
        }
        Flush();
        QByteArray tail;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return finished_ || abandoned_; });
            if (abandoned_)
                return;
            tail = std::move(tail_);
        }
        const std::size_t rows = rows_.load(std::memory_order_acquire);
        if (row < rows)
            throw EStreamError("Stream write error: the kept cell texts end before the walk");
        if (row > rows)
            CutBack(target_, rows == firstRow_ ? bodyStart_ : rowEnds_[rows - firstRow_ - 1]);
        if (target_->write(tail) != tail.size())
            throw EStreamError(QString("Stream write error. %1").arg(target_->errorString()));
    }

    // Whether a kept row has every column, in order.
    bool FullRow(const std::vector<TCellTextReuse::TRowReader::TCell>& cells) const {
        if (cells.size() != cellHeads_.size())
            return false;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].column != static_cast<int>(i))
                return false;
        return true;
    }

    QIODevice* const target_;
    const std::size_t firstRow_;
    const QByteArray rowHead_;
    const std::vector<QByteArray> cellHeads_;
    const qint64 documentStart_;
    const qint64 bodyStart_;
    // The thread's own.
    TCellTextReuse::TRowReader reader_;
    std::unique_ptr<char[]> buffer_;
    qsizetype capacity_ = Chunk + Chunk / 4;
    qsizetype used_ = 0;
    qint64 written_ = 0;
    std::vector<qint64> rowEnds_;  // where each row written ends in the stream
    QString error_;
    // Set by the walk.
    std::atomic<std::size_t> rows_{std::numeric_limits<std::size_t>::max()};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool abandoned_ = false;
    QByteArray tail_;
    std::thread thread_;  // last: starts once the rest is in place
};

QByteArray RtfEscapeText(QStringView text) {
    const TUtf16Text in{text};
    QByteArray out(RtfTextRoom(in), Qt::Uninitialized);
    out.truncate(PutRtfText(out.data(), in) - out.constData());
    return out;
}

QByteArray RtfAlignmentWord(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return "\\qr"_ba;
        case taCenter:
            return "\\qc"_ba;
        case taLeftJustify:
            break;
    }
    return "\\ql"_ba;
}

int TDBGridXExportAsRTF::RtfColorNumber(TColor color) {
    for (const auto& [value, number] : colorNumbers_)
        if (value == color)
            return number;
    const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
    int number = -1;
    for (std::size_t i = 0; i < ColorTable.size() && number < 0; ++i)
        if (ColorTable[i] == rgb)
            number = static_cast<int>(i);
    if (number < 0) {
        ColorTable.push_back(rgb);
        number = static_cast<int>(ColorTable.size() - 1);
    }
    colorNumbers_.emplace_back(color, number);
    return number;
}

int TDBGridXExportAsRTF::RtfFontNumber(const QString& name) {
    for (std::size_t i = 0; i < FontTable.size(); ++i)
        if (FontTable[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    FontTable.push_back(name);
    return static_cast<int>(FontTable.size() - 1);
}

int TDBGridXExportAsRTF::Twips(int pixels) const {
    // Exact, so that 64 pixels at 96 dpi are 960 twips and not 959.
    return static_cast<int>(static_cast<long long>(pixels) * 1440 / dpi_);
}

int TDBGridXExportAsRTF::FlatSpacing() const {
    return SourceGrid->Flat ? 12 : 24;
}

void TDBGridXExportAsRTF::WriteRtfLine(QLatin1StringView text) {
    WriteLatin1(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteRtfLine(const QByteArray& text) {
    WriteBytes(text);
    WriteBytes("\r\n", 2);
}

const QByteArray& TDBGridXExportAsRTF::RtfRunPrefix(const TFont& font) {
    const QByteArray* prefix = nullptr;
    for (const auto& [f, p] : runPrefixes_)
        if (f == font) {
            prefix = &p;
            break;
        }
    if (!prefix) {
        QByteArray run = "\\fs"_ba + QByteArray::number(font.Size() * 2);
        const TFontStyles style = font.Style();
        if (style & fsBold)
            run += "\\b";
        if (style & fsItalic)
            run += "\\i";
        if (style & fsStrikeOut)
            run += "\\strike";
        if (style & fsUnderline)
            run += "\\ul";
        run += "\\f" + QByteArray::number(RtfFontNumber(font.Name()));
        run += "\\cf" + QByteArray::number(RtfColorNumber(font.Color()));
        runPrefixes_.emplace_back(font, std::move(run));
        prefix = &runPrefixes_.back().second;
    }
    return *prefix;
}

void TDBGridXExportAsRTF::WriteRtfRun(const TFont& font, QStringView text, TColor background) {
    WriteBytes(RtfRunPrefix(font));
    WriteLatin1("\\cb"_L1);
    WriteDecimal(RtfColorNumber(background));
    WriteBytes(" ", 1);
    WriteRtfText(text);
}

void TDBGridXExportAsRTF::WriteRtfText(QStringView text) {
    const TUtf16Text in{text};
    EndWrite(PutRtfText(BeginWrite(RtfTextRoom(in)), in));
}

void TDBGridXExportAsRTF::WriteRtfCellBorders(bool left, bool top, bool right, bool bottom) {
    if (left)
        WriteRtfLine("\\clbrdrl\\brdrs\\brdrcf0"_L1);
    if (top)
        WriteRtfLine("\\clbrdrt\\brdrs\\brdrcf0"_L1);
    if (bottom)
        WriteRtfLine("\\clbrdrb\\brdrs\\brdrcf0"_L1);
    if (right)
        WriteRtfLine("\\clbrdrr\\brdrs\\brdrcf0"_L1);
}

void TDBGridXExportAsRTF::WriteRowHeadStart() {
    WriteRtfRaw("\\trowd"_L1);
    WriteRtfLine("\\trgaph40"_L1);
}

// The cell's colour goes out as its background: readers paint a full
// shading pattern of it in black.
void TDBGridXExportAsRTF::WriteCellDefinition(TColor shading, int rightBoundary) {
    WriteRtfRaw("\\clcbpat"_L1);
    WriteDecimal(RtfColorNumber(shading));
    WriteRtfRaw("\\cellx"_L1);
    WriteDecimal(rightBoundary);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteBoundary(const TColumnsXList& columns, std::size_t position,
                                        int& right) {
    if (&columns == ExportedColumns && position < boundaries_.size()) {
        WriteBytes(boundaries_[position]);
        return;
    }
    right += Twips(columns[position]->Width());
    WriteRtfRaw("\\cellx"_L1);
    WriteDecimal(right);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteCell(const QByteArray& alignmentWord, int spacing, const TFont& font,
                                    QStringView text, TColor background) {
    WriteRtfRaw("\\pard\\intbl{"_L1);
    WriteBytes(alignmentWord);
    WriteRtfRaw("\\sb"_L1);
    WriteDecimal(spacing);
    WriteRtfRaw("\\sa"_L1);
    WriteDecimal(spacing);
    WriteRtfRun(font, text, background);
    WriteRtfLine("\\cell}"_L1);
}

void TDBGridXExportAsRTF::EmitEpilogue() {
    DivertTail();
    WriteRtfRaw("}"_L1);
    epilogueWritten_ = true;
}

const QByteArray& TDBGridXExportAsRTF::ColumnDefinition(std::size_t position, TColor shading) {
    TColumnPieces& pieces = columnPieces_[position];
    if (!pieces.haveDefinition || pieces.shading != shading) {
        pieces.definition =
            "\\clbrdrl\\brdrs\\brdrcf0\r\n\\clbrdrt\\brdrs\\brdrcf0\r\n"
            "\\clbrdrb\\brdrs\\brdrcf0\r\n\\clbrdrr\\brdrs\\brdrcf0\r\n"
            "\\clcbpat"_ba +
            QByteArray::number(RtfColorNumber(shading)) + boundaries_[position];
        pieces.shading = shading;
        pieces.haveDefinition = true;
    }
    return pieces.definition;
}

const QByteArray& TDBGridXExportAsRTF::CellHead(std::size_t position, TAlignment alignment,
                                                const TFont& font, TColor background) {
    TColumnPieces& pieces = columnPieces_[position];
    const int spacing = FlatSpacing();
    if (!pieces.haveHead || pieces.alignment != alignment || pieces.spacing != spacing ||
        pieces.background != background || !(pieces.font == font)) {
        // The same words, and the same order of entering the tables, as WriteCell.
        QByteArray head = "\\pard\\intbl{"_ba + RtfAlignmentWord(alignment) + "\\sb"_ba +
                          QByteArray::number(spacing) + "\\sa"_ba + QByteArray::number(spacing);
        head += RtfRunPrefix(font);
        head += "\\cb"_ba + QByteArray::number(RtfColorNumber(background)) + " "_ba;
        pieces.head = std::move(head);
        pieces.alignment = alignment;
        pieces.spacing = spacing;
        pieces.font = font;
        pieces.background = background;
        pieces.haveHead = true;
    }
    return pieces.head;
}

TDBGridXExportAsRTF::TDBGridXExportAsRTF() = default;

TDBGridXExportAsRTF::~TDBGridXExportAsRTF() = default;

void TDBGridXExportAsRTF::StartRowWriter() {
    // Worth a thread only for a large body whose cells all come from the
    // kept texts so far; the stream, a clipboard block, must be in a file
    // before another thread writes to it.
    auto* block = dynamic_cast<TClipboardBlock*>(target_);
    texts_ = TCellTextReuse::For(SourceGrid);
    if (!direct_ || !block || !texts_ || !texts_->Replaying() || texts_->Taken() != cellsSeen_ ||
        !haveRowHead_ || texts_->RowCount() <= rowsSeen_)
        return;
    std::vector<QByteArray> heads;
    for (const TColumnPieces& pieces : columnPieces_) {
        if (!pieces.haveHead)
            return;
        heads.push_back(pieces.head);
    }
    FlushOutput();
    const qint64 expected =
        block->pos() + static_cast<qint64>(texts_->RowCount()) * (rowHead_.size() + 8);
    if (!block->SpillFor(expected))
        return;
    try {
        rowWriter_ = std::make_unique<TRtfRowWriter>(block, *texts_, rowsSeen_, rowHead_,
                                                     std::move(heads), targetStart_);
    } catch (const std::system_error&) {
        // The system refused the thread: the walk writes these rows itself.
    }
}

bool TDBGridXExportAsRTF::CellFromTexts(std::size_t position, TAlignment alignment,
                                        const TFont& font, TColor background) const {
    const TColumnPieces& pieces = columnPieces_[position];
    return texts_->Replaying() && texts_->Taken() == cellsSeen_ && pieces.haveHead &&
           pieces.alignment == alignment && pieces.spacing == FlatSpacing() &&
           pieces.background == background && pieces.font == font;
}

void TDBGridXExportAsRTF::StopRowWriter() {
    if (!rowWriter_)
        return;
    const std::unique_ptr<TRtfRowWriter> writer = std::move(rowWriter_);
    writer->Finish(rowsSeen_, QByteArray());
    writer->Wait();
}

void TDBGridXExportAsRTF::ResumeRowHere() {
    StopRowWriter();
    // The cells of this row before this one were the kept texts.
    WriteBytes(rowHead_);
    TCellTextReuse::TRowReader reader(*texts_);
    std::vector<TCellTextReuse::TRowReader::TCell> cells;
    bool kept = true;
    for (std::size_t r = 0; r <= rowsSeen_ && kept; ++r)
        kept = reader.Next(cells);
    if (!kept || cells.size() < cellPosition_)
        throw EStreamError("Stream write error: the kept cell texts end before the walk");
    for (std::size_t i = 0; i < cellPosition_; ++i) {
        const TUtf8Text text{cells[i].text};
        const QByteArray& head = columnPieces_[i].head;
        EndWrite(PutDataCell(BeginWrite(DataCellRoom(head, text)), head, text));
    }
}

void TDBGridXExportAsRTF::DivertTail() {
    // What follows the rows waits in memory while the thread writes them.
    if (!rowWriter_ || TargetStream == &tail_)
        return;
    tail_.close();
    tail_.setData(QByteArray());
    tail_.open(QIODevice::ReadWrite);
    SetTargetStream(&tail_);
}

void TDBGridXExportAsRTF::FinishWrites() {
    if (!rowWriter_)
        return;
    const std::unique_ptr<TRtfRowWriter> writer = std::move(rowWriter_);
    writer->Wait();
}

bool TDBGridXExportAsRTF::UpdateRowHead(const TColumnsXList& columns) {
    bool same = haveRowHead_;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColor shading = CellShading(*SourceGrid, columns[i]);
        if (rowShadings_[i] != shading) {
            rowShadings_[i] = shading;
            same = false;
        }
    }
    if (same)
        return false;
    rowHead_ = "\\trowd\\trgaph40\r\n"_ba;
    for (std::size_t i = 0; i < columns.size(); ++i)
        rowHead_ += ColumnDefinition(i, rowShadings_[i]);
    rowHead_ += "{\\trrh0\r\n"_ba;
    haveRowHead_ = true;
    return true;
}

bool TDBGridXExportAsRTF::MakesRowsInPieces() const {
    return RunLooksFixed() && ExportedColumns && columnPieces_.size() == ExportedColumns->size();
}

void TDBGridXExportAsRTF::BeginRowPieces(std::int64_t rows) {
    rowFixedBytes_ = 0;
    if (rows == 0)
        return;  // no row enters its colours and fonts in the tables
    // What the first row of the walk would do, in its order: the body may
    // go straight to the target, then the row head and each column's cell
    // head enter their colours and fonts in the tables.
    if (directPossible_ && !direct_)
        StartDirectBody();
    const TColumnsXList& columns = *ExportedColumns;
    UpdateRowHead(columns);
    rowFixedBytes_ = rowHead_.size() + qsizetype(sizeof RowEnd - 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColumnCellRunX& run = RunColumn(i);
        rowFixedBytes_ += CellHead(i, run.Alignment, run.Font, columns[i]->Color).size() +
                          qsizetype(sizeof CellEnd - 1);
    }
}

void TDBGridXExportAsRTF::MakeDataRow(int record, std::int64_t /*index*/, TRowPiece& piece) const {
    using TStops = TPlainStops<'\\', '{', '}', '\n'>;
    TUtf8Buffer& out = piece.bytes;
    out.Append(rowHead_.constData(), rowHead_.size());
    for (std::size_t i = 0; i < columnPieces_.size(); ++i) {
        const QByteArray& head = columnPieces_[i].head;
        out.Append(head.constData(), head.size());
        // The text goes in at once; the rare one with a byte to escape is
        // laid out again.
        const qsizetype start = out.Size();
        CellTextAt(i, record, out);
        const char* text = out.Data() + start;
        const qsizetype size = out.Size() - start;
        qsizetype plain = 0;
        while (plain < size && !TStops::Table[static_cast<unsigned char>(text[plain])])
            ++plain;
        if (plain < size) {
            piece.text.Clear();
            piece.text.Append(text + plain, size - plain);
            out.Truncate(start + plain);
            const TUtf8Text rest{piece.text.View()};
            out.Commit(PutRtfText(out.Reserve(RtfTextRoom(rest)), rest));
        }
        out.Append(CellEnd, sizeof CellEnd - 1);
    }
    out.Append(RowEnd, sizeof RowEnd - 1);
}

void TDBGridXExportAsRTF::EmitDataRow(const TColumnsXList& columns) {
    rowUsesPieces_ = &columns == ExportedColumns && columnPieces_.size() == columns.size();
    if (rowUsesPieces_) {
        if (directPossible_ && !direct_)
            StartDirectBody();
        if (UpdateRowHead(columns) && rowWriter_)
            StopRowWriter();  // this row has another head
        cellPosition_ = 0;
        rowCellStart_ = cellsSeen_;
        if (!rowWriter_)
            WriteBytes(rowHead_);
        TDBGridXExport::EmitDataRow(columns);
        rowUsesPieces_ = false;
        if (!rowWriter_)
            WriteBytes(RowEnd, sizeof RowEnd - 1);
        if (++rowsSeen_ == 1)
            StartRowWriter();
        return;
    }
    if (rowWriter_)
        StopRowWriter();
    WriteRowHeadStart();
    int right = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteRtfCellBorders(true, true, true, true);
        WriteRtfRaw("\\clcbpat"_L1);
        WriteDecimal(RtfColorNumber(CellShading(*SourceGrid, columns[i])));
        WriteBoundary(columns, i, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    TDBGridXExport::EmitDataRow(columns);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

template <class Text>
void TDBGridXExportAsRTF::WriteDataCell(TColumnX* column, const TColCellParamsX& cellParams,
                                        const Text& text) {
    const TFont& font = cellParams.Font ? *cellParams.Font : ColumnFontX(column);
    if (!rowUsesPieces_ || cellPosition_ >= columnPieces_.size()) {
        WriteCell(RtfAlignmentWord(cellParams.Alignment), FlatSpacing(), font, text.Utf16(),
                  cellParams.Background);
        return;
    }
    ++cellsSeen_;
    if (rowWriter_) {
        if (CellFromTexts(cellPosition_, cellParams.Alignment, font, cellParams.Background)) {
            ++cellPosition_;  // the thread writes it
            return;
        }
        ResumeRowHere();
    }
    const QByteArray& head =
        CellHead(cellPosition_++, cellParams.Alignment, font, cellParams.Background);
    // One reservation for the whole cell.
    EndWrite(PutDataCell(BeginWrite(DataCellRoom(head, text)), head, text));
}

void TDBGridXExportAsRTF::EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) {
    WriteDataCell(column, cellParams, TUtf16Text{cellParams.Text});
}

bool TDBGridXExportAsRTF::WritesCellsAsUtf8() const {
    return true;
}

void TDBGridXExportAsRTF::EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                                           std::string_view text) {
    WriteDataCell(column, cellParams, TUtf8Text{text});
}

void TDBGridXExportAsRTF::EmitPrologue() {
    // The head comes after the walk; the run's cell boundaries are known now.
    boundaries_.clear();
    int right = 0;
    for (TColumnX* column : *ExportedColumns) {
        right += Twips(column->Width());
        boundaries_.push_back("\\cellx"_ba + QByteArray::number(right) + "\r\n"_ba);
    }
    columnPieces_.assign(ExportedColumns->size(), TColumnPieces());
    rowShadings_.assign(ExportedColumns->size(), clNone);
    rowHead_.clear();
    haveRowHead_ = false;
}

void TDBGridXExportAsRTF::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    DivertTail();
    WriteRowHeadStart();
    int right = 0;
    TFooterCellParamsX params;
    for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
        GetFooterCellParams(columns[j], footerRow, j, params);
        WriteRtfCellBorders(true, true, true, true);
        WriteRtfRaw("\\clcbpat"_L1);
        WriteDecimal(RtfColorNumber(params.Background));
        WriteBoundary(columns, j, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    TDBGridXExport::EmitFooterRow(columns, footerRow);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

void TDBGridXExportAsRTF::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                         const TFont& font, TColor background, TAlignment alignment,
                                         const QString& text) {
    WriteCell(RtfAlignmentWord(alignment), FlatSpacing(), font, text, background);
}

void TDBGridXExportAsRTF::EmitTitleRow(const TColumnsXList& columns) {
    if (SourceGrid->UseMultiTitle)
        WriteMultiTitleRows(columns);
    else
        WriteSingleTitleRow(columns);
}

void TDBGridXExportAsRTF::WriteSingleTitleRow(const TColumnsXList& columns) {
    WriteRowHeadStart();
    int right = 0;
    for (TColumnX* column : columns) {
        WriteRtfCellBorders(true, true, true, true);
        right += Twips(column->Width());
        WriteCellDefinition(column->Title.Color, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    for (TColumnX* column : columns)
        WriteCell(RtfAlignmentWord(column->Title.Alignment), FlatSpacing(), TitleFontX(column),
                  column->Title.Caption(), column->Title.Color);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

void TDBGridXExportAsRTF::WriteMultiTitleRows(const TColumnsXList& columns) {
    // Half the vertical title margin less 20 twips, as a distance.
    const int spacing = std::abs((SourceGrid->VTitleMargin * 720 - 20 * dpi_) / dpi_);
    TTitleLevelsX levels = BuildTitleLevels(SourceGrid, columns);
    std::vector<TTitleLevelRowX>& rows = levels.Rows;
    const int width = static_cast<int>(columns.size());
    const int count = levels.Count();
    // Cells (column, level) that must not get a side's border, so that a
    // spanning node reads as one merged cell.
    enum Side { Left, Top, Right, Bottom };
    std::vector<std::vector<unsigned char>> noBorder(count, std::vector<unsigned char>(width, 0));
    auto mark = [&](int c, int q, Side side) { noBorder[q][c] |= 1u << side; };
    auto has = [&](int c, int q, Side side) { return (noBorder[q][c] >> side) & 1u; };

    for (int q = count - 1; q >= 0; --q) {
        WriteRowHeadStart();
        int right = 0;
        for (int c = 0; c < width; ++c) {
            const TTitleSpanX span = TitleSpan(rows, q, c);
            for (int i = c; i < c + span.ColSpan; ++i) {
                for (int j = q; j > q - span.RowSpan; --j) {
                    if (i != c)
                        mark(i, j, Left);
                    if (i != c + span.ColSpan - 1)
                        mark(i, j, Right);
                    if (j != q)
                        mark(i, j, Top);
                    if (j != q - span.RowSpan + 1)
                        mark(i, j, Bottom);
                }
            }
            WriteRtfCellBorders(!has(c, q, Left), !has(c, q, Top), !has(c, q, Right),
                                !has(c, q, Bottom));
            right += Twips(columns[c]->Width());
            WriteCellDefinition(q > 0 ? SourceGrid->FixedColor : columns[c]->Title.Color, right);
        }
        WriteRtfLine("{\\trrh0"_L1);
        for (int c = 0; c < width; ++c) {
            const TFont& font = q > 0 ? SourceGrid->TitleFont : TitleFontX(columns[c]);
            const TColor background = q > 0 ? SourceGrid->FixedColor : columns[c]->Title.Color;
            if (const TTitleNodeX* node = rows[q][c]) {
                WriteCell("\\qc"_ba, spacing, font, node->Text, background);
            } else {
                WriteRtfRaw("\\pard\\intbl{\\qc"_L1);
                WriteRtfRun(font, QString(), background);
                WriteRtfLine("\\cell}"_L1);
            }
        }
        WriteRtfLine("\\pard\\intbl\\row}"_L1);
    }
}

void TDBGridXExportAsRTF::WriteHead(const std::vector<TColor>& colors,
                                    const std::vector<QString>& fonts) {
    WriteRtfLine("{\\rtf0\\ansi"_L1);
    WriteRtfRaw("{\\colortbl"_L1);
    for (TColor rgb : colors)
        WriteRtfRaw("\\red"_ba + QByteArray::number(GetRValue(rgb)) + "\\green"_ba +
                    QByteArray::number(GetGValue(rgb)) + "\\blue"_ba +
                    QByteArray::number(GetBValue(rgb)) + ";"_ba);
    WriteRtfLine("}"_L1);
    WriteRtfRaw("{\\fonttbl"_L1);
    for (std::size_t n = 0; n < fonts.size(); ++n)
        WriteRtfRaw("\\f"_ba + QByteArray::number(static_cast<qulonglong>(n)) + "\\fnil "_ba +
                    RtfEscapeText(fonts[n]) + ";"_ba);
    WriteRtfLine("}"_L1);
}

bool TDBGridXExportAsRTF::CanCutBack(QIODevice* stream) {
    if (!stream || !stream->isOpen() || stream->isSequential() || stream->isTextModeEnabled() ||
        stream->pos() != stream->size())
        return false;
    if (qobject_cast<QBuffer*>(stream) || dynamic_cast<TClipboardBlock*>(stream))
        return true;
    const QFile* file = qobject_cast<QFile*>(stream);
    return file && file->isReadable();
}

void TDBGridXExportAsRTF::CutBackTarget(qint64 position) {
    CutBack(target_, position);
}

void TDBGridXExportAsRTF::PredictTables(std::vector<TColor>& colors, std::vector<QString>& fonts) {
    // The lookups of one data row of the run's list and of the footer rows,
    // in the order the walk makes them, on the tables as they stand; the
    // tables are put back afterwards.
    const std::vector<TColor> savedColors = ColorTable;
    const std::vector<QString> savedFonts = FontTable;
    const auto savedNumbers = colorNumbers_;
    const auto savedPrefixes = runPrefixes_;
    const TColumnsXList& columns = *ExportedColumns;
    for (TColumnX* column : columns)
        RtfColorNumber(column->Color);
    for (TColumnX* column : columns) {
        RtfRunPrefix(ColumnFontX(column));
        RtfColorNumber(column->Color);
    }
    static const TColumnFooterX noFooter;
    for (int r = 0; r < SourceGrid->FooterRowCount(); ++r) {
        for (int pass = 0; pass < 2; ++pass) {
            for (TColumnX* column : columns) {
                const TColumnFooterX* footer = SourceGrid->ColumnFooter(column, r);
                if (!footer)
                    footer = &noFooter;
                if (pass == 1)
                    RtfRunPrefix(FooterFontX(column, footer));
                RtfColorNumber(FooterColorX(column, footer));
            }
        }
    }
    colors = ColorTable;
    fonts = FontTable;
    ColorTable = savedColors;
    FontTable = savedFonts;
    colorNumbers_ = savedNumbers;
    runPrefixes_ = savedPrefixes;
}

void TDBGridXExportAsRTF::StartDirectBody() {
    directPossible_ = false;
    // A handler could give any cell a colour or font no one can foresee.
    if (SourceGrid->OnGetCellParams || SourceGrid->OnGetFooterParams)
        return;
    for (TColumnX* column : *ExportedColumns)
        if (column->OnGetCellParams)
            return;
    PredictTables(headColors_, headFonts_);
    SetTargetStream(target_);  // what the walk wrote so far stays in BodyBuffer
    WriteHead(headColors_, headFonts_);
    FlushOutput();
    bodyStart_ = target_->pos();
    direct_ = true;
    BodyBuffer->MoveTo(target_);
}

void TDBGridXExportAsRTF::RewriteHead() {
    // The body in the target is what the buffered walk would have written;
    // only the head differs. It moves behind the head of the real tables.
    TRtfBodyBuffer body;
    constexpr qint64 Chunk = 1024 * 1024;
    if (auto* buffer = qobject_cast<QBuffer*>(target_)) {
        const QByteArray& bytes = buffer->data();
        for (qint64 at = bodyStart_; at < bytes.size(); at += Chunk)
            body.write(bytes.constData() + at, std::min(Chunk, bytes.size() - at));
    } else {
        CopyDeviceTail(target_, bodyStart_, &body);
    }
    CutBackTarget(targetStart_);
    WriteHead(ColorTable, FontTable);
    FlushOutput();
    body.MoveTo(target_);
}

void TDBGridXExportAsRTF::WriteSelection(QIODevice* stream, bool wholeGrid) {
    struct TRunState {
        TDBGridXExportAsRTF* self;
        ~TRunState() {
            self->BodyBuffer.reset();
            std::vector<TColor>().swap(self->ColorTable);
            std::vector<QString>().swap(self->FontTable);
            decltype(self->colorNumbers_)().swap(self->colorNumbers_);
            decltype(self->runPrefixes_)().swap(self->runPrefixes_);
            decltype(self->boundaries_)().swap(self->boundaries_);
            decltype(self->columnPieces_)().swap(self->columnPieces_);
            decltype(self->rowShadings_)().swap(self->rowShadings_);
            decltype(self->headColors_)().swap(self->headColors_);
            decltype(self->headFonts_)().swap(self->headFonts_);
            self->rowHead_ = QByteArray();
            self->haveRowHead_ = false;
            self->rowUsesPieces_ = false;
            self->directPossible_ = false;
            self->direct_ = false;
            self->target_ = nullptr;
            self->texts_ = nullptr;
            self->tail_.close();
            self->tail_.setData(QByteArray());
        }
    } runState{this};

    FinishWrites();  // an earlier run's rows
    rowsSeen_ = 0;
    cellsSeen_ = 0;
    rowCellStart_ = 0;

    BodyBuffer = std::make_unique<TRtfBodyBuffer>();
    ColorTable.clear();
    FontTable.clear();
    colorNumbers_.clear();
    runPrefixes_.clear();
    boundaries_.clear();
    columnPieces_.clear();
    RtfColorNumber(clBlack);
    RtfColorNumber(clWhite);
    RtfColorNumber(clBtnFace);
    epilogueWritten_ = false;
    dpi_ = SourceGrid->logicalDpiX() > 0 ? SourceGrid->logicalDpiX() : 96;
    target_ = stream;
    directPossible_ = CanCutBack(stream);
    direct_ = false;
    targetStart_ = directPossible_ ? stream->pos() : 0;

    try {
        TDBGridXExport::WriteSelection(BodyBuffer.get(), wholeGrid);
    } catch (...) {
        // Nothing reaches the target: the head and body are written only
        // after a complete walk, and a body written straight into it is cut
        // off again.
        rowWriter_.reset();
        TargetStream = stream;
        if (direct_) {
            try {
                CutBackTarget(targetStart_);
            } catch (...) {
            }
        }
        throw;
    }
    if (rowWriter_) {
        // The thread writes the rest of the rows, then what followed them.
        rowWriter_->Finish(rowsSeen_, tail_.data());
        TargetStream = stream;
    }
    const bool tablesDiffer = direct_ && (ColorTable != headColors_ || FontTable != headFonts_);
    if (!finishInBackground_ || tablesDiffer)
        FinishWrites();
    if (direct_) {
        if (tablesDiffer) {
            try {
                RewriteHead();
            } catch (...) {
                try {
                    CutBackTarget(targetStart_);
                } catch (...) {
                }
                throw;
            }
        }
        return;
    }
    SetTargetStream(stream);
    WriteHead(ColorTable, FontTable);
    FlushOutput();
    BodyBuffer->MoveTo(stream);
    if (!epilogueWritten_)
        WriteRtfRaw("}"_L1);  // nothing was walked: the document still closes
    FlushOutput();
}
