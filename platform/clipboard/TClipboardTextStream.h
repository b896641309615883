#pragma once
// The clipboard's text for a reader that goes through it once, front to
// back: UTF-8 with CR LF line ends, ending before the first 0 byte. Text of
// another program that comes in pieces is converted piece by piece as the
// reader gets to it; text Qt got whole is converted up front, in pieces, and
// each piece goes once the reader is past it. Our own block is read where it
// lies, with no copy at all.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clipboard/TClipboardBlock.h"

// Another program's text arriving in pieces, as raw bytes of its encoding.
class TClipboardTextSource {
  public:
    enum TEncoding { teUtf8, teLatin1 };
    enum TNext { tnPiece, tnWaiting, tnEnd, tnError };
    virtual ~TClipboardTextSource() = default;
    virtual TEncoding Encoding() const = 0;
    // The next piece, waiting up to milliseconds for it; tnWaiting when none
    // has come by then. After tnEnd or tnError nothing more comes.
    virtual TNext Next(QByteArray& piece, int milliseconds) = 0;
    // What went wrong, after tnError.
    virtual QString ErrorString() const = 0;
    // The bytes the owner announced (0: unknown); a transfer in pieces may
    // bring more.
    virtual qint64 AnnouncedSize() const { return 0; }
};

class TClipboardTextStream : public QIODevice {
  public:
    // Another program's text as it arrives: a sequential stream, whose
    // reader waits with waitForReadyRead while read gives nothing and
    // atEnd is false. A failed transfer fails the read, with the reason as
    // the errorString.
    explicit TClipboardTextStream(std::unique_ptr<TClipboardTextSource> source);
    // Another program's text, converted now.
    explicit TClipboardTextStream(QStringView text);
    // Bytes already in their final form (no 0 byte among them).
    explicit TClipboardTextStream(QByteArray bytes);
    // One of our own blocks, read on demand.
    explicit TClipboardTextStream(TClipboardBlockReader block);

    ~TClipboardTextStream() override;

    bool isSequential() const override { return source_ != nullptr; }
    qint64 size() const override { return source_ ? bytesAvailable() : size_; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    bool waitForReadyRead(int msecs) override;
    // Back up to a piece still held (what a buffered reader hands back), or
    // anywhere in a block.
    bool seek(qint64 pos) override;

    // The size the text's owner announced before the conversion, when it
    // comes in pieces (0 otherwise): how far the reader has come is
    // SourceBytesTaken of it.
    qint64 SourceSize() const;
    qint64 SourceBytesTaken() const { return sourceTaken_; }
    // The rest of the text appended to out; false when the transfer failed
    // (errorString says why).
    bool ReadRest(QByteArray& out);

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

    // Another program's text in pieces: the converted piece being read, the
    // end of a character cut off by the piece's end, and whether a CR ended
    // the piece before.
    bool TakePiece(int milliseconds);
    void Convert(QByteArray raw, bool last);
    std::unique_ptr<TClipboardTextSource> source_;
    QByteArray current_;
    qsizetype currentAt_ = 0;
    QByteArray carry_;
    bool afterCr_ = false;
    bool sourceDone_ = false;
    bool failed_ = false;
    qint64 sourceTaken_ = 0;
};

// Appends bytes to out with a CR put before every LF that has none;
// afterCr carries whether the byte before them was a CR.
void AppendWithCrLfLineEnds(QByteArray& out, const char* bytes, qsizetype count, bool& afterCr);
