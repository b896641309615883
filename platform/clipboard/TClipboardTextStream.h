#pragma once
// The clipboard's text for a reader that goes through it once, front to
// back: UTF-8 with CR LF line ends, ending before the first 0 byte. Text of
// another program is converted up front, in pieces, and each piece goes once
// the reader is past it, so the converted copy shrinks as the records it
// fills grow; our own block is read where it lies, with no copy at all.
#include <QByteArray>
#include <QIODevice>
#include <QStringView>
#include <optional>
#include <vector>

#include "platform/clipboard/TClipboardBlock.h"

class TClipboardTextStream : public QIODevice {
  public:
    // Another program's text, converted now.
    explicit TClipboardTextStream(QStringView text);
    // Bytes already in their final form (no 0 byte among them).
    explicit TClipboardTextStream(QByteArray bytes);
    // One of our own blocks, read on demand.
    explicit TClipboardTextStream(TClipboardBlockReader block);

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    // Back up to a piece still held (what a buffered reader hands back), or
    // anywhere in a block.
    bool seek(qint64 pos) override;

    // How many characters of text go into one piece. Settable so that tests
    // can put piece edges everywhere.
    static qsizetype PieceChars();
    static void SetPieceChars(qsizetype chars);

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    struct TPiece {
        qint64 start;
        QByteArray bytes;
    };
    // Pieces from first_ on are held; those before it are gone.
    std::vector<TPiece> pieces_;
    size_t first_ = 0;
    std::optional<TClipboardBlockReader> block_;
    qint64 size_ = 0;
};

// Appends bytes to out with a CR put before every LF that has none;
// afterCr carries whether the byte before them was a CR.
void AppendWithCrLfLineEnds(QByteArray& out, const char* bytes, qsizetype count, bool& afterCr);
