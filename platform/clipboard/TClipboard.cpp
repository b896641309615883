#include "platform/clipboard/TClipboard.h"

#include <QtGui/qguiapplication_platform.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <algorithm>
#include <memory>

#include "platform/clipboard/TX11SelectionOwner.h"
#include "platform/clipboard/TX11SelectionReader.h"

namespace {

constexpr TClipboardFormat FirstRegisteredFormat = 0xC000;
const QString TextMime = QStringLiteral("text/plain");

struct TFormatEntry {
    QString name;
    QString mime;
    bool zeroTerminated;  // a text block: ends at its first 0 byte
    bool named = true;    // the MIME type and terminator are the owner's
};

std::vector<TFormatEntry>& RegisteredFormats() {
    static std::vector<TFormatEntry> formats;
    return formats;
}

const TFormatEntry* FormatEntry(TClipboardFormat format) {
    static const TFormatEntry text{"CF_TEXT", TextMime, true};
    static const TFormatEntry unicodeText{"CF_UNICODETEXT", TextMime, true};
    if (format == CF_TEXT)
        return &text;
    if (format == CF_UNICODETEXT)
        return &unicodeText;
    const auto& formats = RegisteredFormats();
    if (format < FirstRegisteredFormat || format - FirstRegisteredFormat >= formats.size())
        return nullptr;
    return &formats[format - FirstRegisteredFormat];
}

bool IsTextFormat(TClipboardFormat format) {
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

// A MIME type for a name we have no convention for.
QString MimeForUnknownName(const QString& name) {
    QString mime = QStringLiteral("application/x-clipboard-");
    for (QChar c : name.toLower())
        mime += c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar('-');
    return mime;
}

bool OffersText(const QStringList& formats) {
    for (const QString& f : formats)
        if (f == TextMime || f.startsWith(TextMime + ';'))
            return true;
    return false;
}

}  // namespace

// What we hand to the platform: the blocks of one opening under their MIME
// types, in order. A block is read only when a reader asks for it, in this
// process or another, so a block in a file stays there until then.
class TClipboardMimeData : public QMimeData {
  public:
    void Add(const QString& mime, std::shared_ptr<TClipboardBlock> block) {
        block->MarkHandedOver();
        blocks_.emplace_back(mime, std::move(block));
    }
    // The clipboard was emptied for a new content: the old blocks go now,
    // not when the new content replaces this one, so that their memory and
    // files serve the new blocks.
    void Drop() { blocks_.clear(); }
    // The blocks and their MIME types, for a server of our own.
    TX11SelectionOwner::TContent Readers() const {
        TX11SelectionOwner::TContent readers;
        for (const auto& [mime, block] : blocks_)
            readers.emplace_back(mime, block->Reader());
        return readers;
    }
    const TClipboardBlock* Block(const QString& mimeType) const {
        for (const auto& [mime, block] : blocks_)
            if (mime == mimeType)
                return block.get();
        return nullptr;
    }
    qint64 LargestBlock() const {
        qint64 largest = 0;
        for (const auto& [mime, block] : blocks_)
            largest = std::max(largest, block->size());
        return largest;
    }
    QStringList formats() const override {
        QStringList mimes;
        for (const auto& [mime, block] : blocks_)
            mimes << mime;
        return mimes;
    }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType /*type*/) const override {
        for (const auto& [mime, block] : blocks_)
            if (mime == mimeType)
                return block->Bytes();
        return {};
    }

  private:
    std::vector<std::pair<QString, std::shared_ptr<TClipboardBlock>>> blocks_;
};

TClipboardFormat RegisterClipboardFormat(const QString& name, const QString& mimeType,
                                         TClipboardTerminator terminator) {
    auto& formats = RegisteredFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        TFormatEntry& entry = formats[i];
        if (entry.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!entry.named && !mimeType.isEmpty())
            entry = {entry.name, mimeType, terminator == ctZero, true};
        return FirstRegisteredFormat + static_cast<TClipboardFormat>(i);
    }
    if (mimeType.isEmpty())
        formats.push_back({name, MimeForUnknownName(name), false, false});
    else
        formats.push_back({name, mimeType, terminator == ctZero, true});
    return FirstRegisteredFormat + static_cast<TClipboardFormat>(formats.size() - 1);
}

QString ClipboardFormatMimeType(TClipboardFormat format) {
    const TFormatEntry* entry = FormatEntry(format);
    return entry ? entry->mime : QString();
}

void CutAtTerminator(QByteArray& block) {
    // Truncating a block nobody else holds costs nothing.
    const qsizetype zero = block.indexOf('\0');
    if (zero >= 0)
        block.truncate(zero);
}

QByteArray Utf16TextBlock(QStringView text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString TextOfUtf16Block(const QByteArray& block) {
    const auto* chars = reinterpret_cast<const char16_t*>(block.constData());
    const qsizetype units = block.size() / 2;
    return QString::fromUtf16(chars, std::find(chars, chars + units, u'\0') - chars);
}

QByteArray WithCrLfLineEnds(const QByteArray& text) {
    qsizetype lone = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ++lone;
    if (lone == 0)
        return text;
    QByteArray result;
    result.reserve(text.size() + lone);
    bool afterCr = false;
    AppendWithCrLfLineEnds(result, text.constData(), text.size(), afterCr);
    return result;
}

TClipboard& TClipboard::Instance() {
    static TClipboard clipboard;
    return clipboard;
}

TClipboard::~TClipboard() {
    StopServing();
}

void TClipboard::StopServing() {
    x11Owner_.reset();
    served_.reset();
}

QClipboard* TClipboard::Platform() {
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
        return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && watched_ != clipboard) {
        // Follow the platform's change notices so that the formats on offer
        // are asked again only after a change, never on every query.
        watched_ = clipboard;
        formatsValid_ = false;
        connect(clipboard, &QClipboard::dataChanged, this, [this] { formatsValid_ = false; });
        // What we serve ourselves goes with the application, as Qt's does.
        connect(clipboard, &QObject::destroyed, this, [this] { StopServing(); });
    }
    return clipboard;
}

void TClipboard::Open() {
    if (openCount_ == 0) {
        if (!Platform())
            throw EClipboardError("Cannot open clipboard");
        emptied_ = false;
        pending_.clear();
        // Whoever takes the clipboard gets what is on offer now, not what a
        // change notice still on its way would correct later.
        formatsValid_ = false;
    }
    ++openCount_;
}

void TClipboard::Close() {
    if (openCount_ == 0)
        return;
    if (--openCount_ > 0)
        return;
    if (emptied_)
        HandOver();
    emptied_ = false;
    pending_.clear();
}

void TClipboard::HandOver() {
    QClipboard* clipboard = Platform();
    if (!clipboard)
        return;
    auto data = std::make_unique<TClipboardMimeData>();
    bool hasText = false;
    for (auto& [format, block] : pending_)
        if (format == CF_TEXT)
            hasText = true;
    for (auto& [format, block] : pending_) {
        const TFormatEntry* entry = FormatEntry(format);
        if (!entry)
            continue;
        if (format == CF_UNICODETEXT) {
            // The same text as CF_TEXT when both are given.
            if (!hasText)
                data->Add(TextMime, std::make_shared<TClipboardBlock>(
                                        TextOfUtf16Block(block->Bytes()).toUtf8()));
            continue;
        }
        // The block is ours alone by now: cutting the terminator copies
        // nothing, in memory or in a file.
        if (entry->zeroTerminated)
            block->Truncate(block->FirstZero());
        data->Add(entry->mime, std::move(block));
    }
    pending_.clear();
    formatsValid_ = false;
    if (ServeOnX11(data))
        return;
    handedOver_ = data.get();
    clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    StopServing();
}

bool TClipboard::ServeOnX11(std::unique_ptr<TClipboardMimeData>& data) {
    // Qt serves small contents well; other platforms have no X server.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        data->LargestBlock() <= TX11SelectionOwner::PieceSize())
        return false;
    const int generation = ++servedGeneration_;
    auto owner = TX11SelectionOwner::Start(data->Readers(), [this, generation] {
        // From the serving thread: the rest happens on ours.
        QMetaObject::invokeMethod(
            this, [this, generation] { ServingChanged(generation); }, Qt::QueuedConnection);
    });
    if (!owner)
        return false;
    StopServing();
    x11Owner_ = std::move(owner);
    served_ = std::move(data);
    handedOver_ = nullptr;
    return true;
}

void TClipboard::ServingChanged(int generation) {
    if (generation != servedGeneration_ || !x11Owner_)
        return;
    formatsValid_ = false;
    // Another program holds the clipboard now: our blocks and their files
    // go; a transfer still running keeps what it reads until it ends.
    if (!x11Owner_->Owns())
        served_.reset();
    if (x11Owner_->Finished())
        x11Owner_.reset();
}

bool TClipboard::ServingOurselves() const {
    return served_ && x11Owner_ && x11Owner_->Owns();
}

void TClipboard::Clear() {
    Open();
    Empty();
    Close();
}

void TClipboard::Empty() {
    pending_.clear();
    emptied_ = true;
    StopServing();
    if (ContentIsOurs())
        static_cast<TClipboardMimeData*>(handedOver_.data())->Drop();
}

void TClipboard::SetData(TClipboardFormat format, QByteArray block) {
    SetData(format, std::make_shared<TClipboardBlock>(std::move(block)));
}

void TClipboard::SetData(TClipboardFormat format, std::shared_ptr<TClipboardBlock> block) {
    // A block whose file could not take every byte is not handed over.
    if (!block->WaitForWrites())
        throw EClipboardError(QStringLiteral("Stream write error. ") + block->errorString());
    Open();
    if (!emptied_)
        Empty();
    // Handed over: what the clipboard offers no longer changes.
    block->close();
    bool replaced = false;
    for (auto& entry : pending_)
        if (entry.first == format) {
            entry.second = block;
            replaced = true;
        }
    if (!replaced)
        pending_.emplace_back(format, std::move(block));
    Close();
}

const TClipboard::TPendingEntry* TClipboard::PendingEntry(TClipboardFormat format) const {
    for (const auto& entry : pending_)
        if (entry.first == format)
            return &entry;
    // Either text format answers for the other.
    if (IsTextFormat(format))
        for (const auto& entry : pending_)
            if (IsTextFormat(entry.first))
                return &entry;
    return nullptr;
}

const QMimeData* TClipboard::CurrentMimeData() {
    if (ServingOurselves())
        return served_.get();
    QClipboard* clipboard = Platform();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

bool TClipboard::ContentIsOurs() const {
    if (ServingOurselves())
        return true;
    return handedOver_ && watched_ && watched_->mimeData(QClipboard::Clipboard) == handedOver_;
}

bool TClipboard::HasFormat(TClipboardFormat format) {
    if (IsOpen() && emptied_)
        return PendingEntry(format) != nullptr;
    const TFormatEntry* entry = FormatEntry(format);
    if (!entry || !Platform())
        return false;
    if (!formatsValid_) {
        const QMimeData* data = CurrentMimeData();
        formats_ = data ? data->formats() : QStringList();
        formatsValid_ = true;
        ++formatQueries_;
    }
    if (entry->mime == TextMime)
        return OffersText(formats_);
    return formats_.contains(entry->mime);
}

std::optional<QByteArray> TClipboard::GetData(TClipboardFormat format) {
    const TFormatEntry* entry = FormatEntry(format);
    if (!entry)
        return std::nullopt;
    TClipboardOpener opener;
    QByteArray block;
    if (emptied_) {
        // Read back what this opening has set so far.
        const auto* pending = PendingEntry(format);
        if (!pending)
            return std::nullopt;
        const TClipboardBlock& set = *pending->second;
        if (!IsTextFormat(format))
            return entry->zeroTerminated ? set.Bytes(set.FirstZero()) : set.Bytes();
        QString text;
        if (pending->first == CF_UNICODETEXT) {
            text = TextOfUtf16Block(set.Bytes());
        } else {
            block = set.Bytes(set.FirstZero());
            if (format == CF_TEXT)
                return block;
            text = QString::fromUtf8(block);
        }
        return format == CF_TEXT ? text.toUtf8() : Utf16TextBlock(text);
    }
    const QMimeData* data = CurrentMimeData();
    if (!data)
        return std::nullopt;
    if (entry->mime == TextMime) {
        if (!OffersText(data->formats()))
            return std::nullopt;
        if (ContentIsOurs()) {
            block = data->data(TextMime);
        } else if (std::unique_ptr<TClipboardTextStream> stream = OtherProgramsText()) {
            // One copy, made as the pieces come.
            block.reserve(stream->SourceSize() + stream->SourceSize() / 16);
            if (!stream->ReadRest(block))
                throw EClipboardError(stream->errorString());
        } else {
            // Other programs end lines with LF alone; rows read as rows only
            // with CR LF.
            block = WithCrLfLineEnds(data->text().toUtf8());
        }
        CutAtTerminator(block);
        if (format == CF_UNICODETEXT)
            return Utf16TextBlock(QString::fromUtf8(block));
        return block;
    }
    if (!data->hasFormat(entry->mime))
        return std::nullopt;
    block = data->data(entry->mime);
    if (entry->zeroTerminated)
        CutAtTerminator(block);
    return block;
}

std::unique_ptr<TClipboardTextStream> TClipboard::TextStream() {
    TClipboardOpener opener;
    if (emptied_) {
        std::optional<QByteArray> block = GetData(CF_TEXT);
        return block ? std::make_unique<TClipboardTextStream>(std::move(*block)) : nullptr;
    }
    const QMimeData* data = CurrentMimeData();
    if (!data || !OffersText(data->formats()))
        return nullptr;
    if (!ContentIsOurs()) {
        if (std::unique_ptr<TClipboardTextStream> stream = OtherProgramsText())
            return stream;
        return std::make_unique<TClipboardTextStream>(data->text());
    }
    if (std::optional<TClipboardBlockReader> own = OwnBlock(CF_TEXT); own && own->Valid())
        return std::make_unique<TClipboardTextStream>(std::move(*own));
    QByteArray block = data->data(TextMime);
    CutAtTerminator(block);
    return std::make_unique<TClipboardTextStream>(std::move(block));
}

std::unique_ptr<TClipboardTextStream> TClipboard::OtherProgramsText() {
    // On X we read another program's text ourselves, as it comes; Qt would
    // hold it whole and then a UTF-16 copy of it. What Qt's clipboard holds
    // in this process is Qt's to give (as the X server says: Qt's own idea
    // of it can be wrong when its ownership failed), and other platforms
    // have only Qt's.
    if (!Platform() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    xcb_connection_t* qtConnection = nullptr;
#if QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        qtConnection = x11->connection();
#endif
    if (!qtConnection)
        return nullptr;
    std::unique_ptr<TX11SelectionReader> reader = TX11SelectionReader::Start(qtConnection);
    if (!reader)
        return nullptr;
    return std::make_unique<TClipboardTextStream>(std::move(reader));
}

std::optional<TClipboardBlockReader> TClipboard::OwnBlock(TClipboardFormat format) {
    const TFormatEntry* entry = FormatEntry(format);
    if (!entry || !ContentIsOurs() || (IsOpen() && emptied_))
        return std::nullopt;
    const auto* data = static_cast<const TClipboardMimeData*>(CurrentMimeData());
    const TClipboardBlock* block = data ? data->Block(entry->mime) : nullptr;
    if (!block)
        return std::nullopt;
    return block->Reader();
}

void TClipboard::SetAsText(const QString& text) {
    TClipboardOpener opener;
    Clear();
    SetData(CF_TEXT, text.toUtf8());
}

QString TClipboard::AsText() {
    const std::optional<QByteArray> block = GetData(CF_TEXT);
    return block ? QString::fromUtf8(*block) : QString();
}
