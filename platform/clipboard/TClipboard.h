#pragma once
// The clipboard as the program's code knows it: opened and closed with
// nesting, emptied once at the first hand-over of an opening, holding blocks
// of bytes under numbered formats. The blocks of one opening are gathered
// and handed to QClipboard as one QMimeData at the outermost close, so that
// every format of one opening appears together. The QMimeData serves each
// block when a reader asks, from memory or from the block's file; the blocks
// live as long as the platform holds that QMimeData.
//
// Formats registered by name map to the MIME types their registration
// gives. The platform's own conventions live here, not in the formats: the
// 0 terminator of text blocks is dropped on the way out, and text from other
// programs gets CR LF line ends on the way in.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clipboard/TClipboardBlock.h"
#include "platform/clipboard/TClipboardTextStream.h"
#include "platform/core/Exceptions.h"

class QClipboard;
class QMimeData;
class TClipboardMimeData;
class TX11SelectionOwner;

using TClipboardFormat = unsigned int;

// The two standard formats: text in the locale's encoding (UTF-8 here) and
// UTF-16 text. Both travel as the clipboard's text/plain.
constexpr TClipboardFormat CF_TEXT = 1;
constexpr TClipboardFormat CF_UNICODETEXT = 13;

// How the blocks of a format end: as they stand, or at their first 0 byte
// (text, whose 0 terminator goes on the way out and is cut on the way in).
enum TClipboardTerminator { ctNone, ctZero };

// Registers a format by name and returns its identifier; the same name
// (without regard to case) always gives the same identifier. The owner of a
// format names its MIME type and terminator; a name registered without
// them travels under a MIME type made of the name, its blocks as they stand,
// until a registration names them. The registry belongs to the
// user-interface thread.
TClipboardFormat RegisterClipboardFormat(const QString& name, const QString& mimeType = {},
                                         TClipboardTerminator terminator = ctNone);
// The MIME type a format travels under; empty for an unknown identifier.
QString ClipboardFormatMimeType(TClipboardFormat format);

class EClipboardError : public Exception {
  public:
    using Exception::Exception;
};

class TClipboard : public QObject {
    Q_OBJECT
  public:
    // The one clipboard of the program.
    static TClipboard& Instance();

    // Nested opening: the outermost Open takes the clipboard (raising
    // "Cannot open clipboard" when there is none to take), the outermost
    // Close hands over what was set meanwhile.
    void Open();
    void Close();
    bool IsOpen() const { return openCount_ > 0; }

    // Empties the clipboard and starts a new content of this opening.
    void Clear();
    // Hands a block over under a format; the block then belongs to the
    // clipboard. The first hand-over of an opening empties the clipboard.
    // Opens and closes around itself.
    void SetData(TClipboardFormat format, QByteArray block);
    // The same for a block stream, which takes no more bytes after this.
    void SetData(TClipboardFormat format, std::shared_ptr<TClipboardBlock> block);
    // Whether a format is present. Cheap: the formats on offer are asked of
    // the platform only after the clipboard changed or was opened.
    bool HasFormat(TClipboardFormat format);
    // The block of a format, or nothing when absent. Text blocks come
    // without terminator; text put there by another program has CR LF line
    // ends. Opens and closes around itself.
    std::optional<QByteArray> GetData(TClipboardFormat format);
    // The text GetData(CF_TEXT) gives, as a stream read once; nothing when
    // there is no text. A huge text is not held whole twice: see the stream.
    std::unique_ptr<TClipboardTextStream> TextStream();

    // A reader of the block of a format in our own handed-over content, as
    // other programs get it (text blocks without terminator); nothing when
    // the content is not ours or has no such block.
    std::optional<TClipboardBlockReader> OwnBlock(TClipboardFormat format);

    // Replaces the clipboard's content by a text.
    void SetAsText(const QString& text);
    QString AsText();

    // Whether the current content was handed over by this program.
    bool ContentIsOurs() const;
    // How often the formats on offer were asked of the platform.
    int FormatQueries() const { return formatQueries_; }

  private:
    TClipboard() = default;
    ~TClipboard() override;
    QClipboard* Platform();
    const QMimeData* CurrentMimeData();
    void HandOver();
    // Serves a content with a large block to other X clients ourselves;
    // false when Qt's clipboard is to take it.
    bool ServeOnX11(std::unique_ptr<TClipboardMimeData>& data);
    // Another program's text read by ourselves as it arrives; nothing where
    // Qt's clipboard is to give it.
    std::unique_ptr<TClipboardTextStream> OtherProgramsText();
    void ServingChanged(int generation);
    bool ServingOurselves() const;
    void StopServing();
    // Starts the new content of this opening; our previous content, still
    // on the platform's clipboard until the hand-over, offers nothing more.
    void Empty();
    using TPendingEntry = std::pair<TClipboardFormat, std::shared_ptr<TClipboardBlock>>;
    const TPendingEntry* PendingEntry(TClipboardFormat format) const;

    int openCount_ = 0;
    bool emptied_ = false;  // this opening has emptied the clipboard
    // The new content of this opening, in the order it was set.
    std::vector<TPendingEntry> pending_;
    QPointer<QMimeData> handedOver_;  // our last content, until the clipboard drops it
    // Our last content while we serve it ourselves, and its server.
    std::unique_ptr<TClipboardMimeData> served_;
    std::unique_ptr<TX11SelectionOwner> x11Owner_;
    int servedGeneration_ = 0;
    QPointer<QClipboard> watched_;  // the platform clipboard whose changes we follow
    bool formatsValid_ = false;
    QStringList formats_;
    int formatQueries_ = 0;
};

// Holds the clipboard open for a scope.
class TClipboardOpener {
  public:
    TClipboardOpener() { TClipboard::Instance().Open(); }
    ~TClipboardOpener() { TClipboard::Instance().Close(); }
    TClipboardOpener(const TClipboardOpener&) = delete;
    TClipboardOpener& operator=(const TClipboardOpener&) = delete;
};

// Turns every LF not preceded by CR into CR LF.
QByteArray WithCrLfLineEnds(const QByteArray& text);
// Cuts a block at its first 0 byte (leaves it whole when there is none).
void CutAtTerminator(QByteArray& block);
// Text as the bytes of CF_UNICODETEXT (UTF-16 in machine order), and back
// up to the first 0 unit.
QByteArray Utf16TextBlock(QStringView text);
QString TextOfUtf16Block(const QByteArray& block);
