// The settings file's reader and writer on any bytes: reading changes no
// byte, and writing the listing keeps every line outside [TForm1] as it was.
#include <QByteArrayList>

#include "platform/storage/TIniFileX.h"
#include "platform/storage/TIniPropStorageManX.h"
#include "platform/storage/TObjectListingX.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

const QString Section = QStringLiteral("TForm1");

// The file's lines with their line ends, as a plain reading sees them.
QByteArrayList Lines(const QByteArray& bytes) {
    QByteArrayList lines;
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        lines << bytes.mid(start, end - start);
        start = end;
    }
    return lines;
}

// A header names a section: "[name]" after blanks; the file's byte order
// mark does not count.
bool IsHeader(QByteArray line, bool first, QString* name) {
    if (first && line.startsWith("\xEF\xBB\xBF"))
        line = line.mid(3);
    line = line.trimmed();
    const qsizetype close = line.indexOf(']');
    if (!line.startsWith('[') || close < 0)
        return false;
    *name = QString::fromUtf8(line.mid(1, close - 1)).trimmed();
    return true;
}

// The lines before the section [TForm1] and from the next section on.
struct TOutside {
    QByteArrayList before, after;
    bool found = false;
};
TOutside Outside(const QByteArray& bytes) {
    const QByteArrayList lines = Lines(bytes);
    TOutside out;
    QString name;
    int i = 0;
    for (; i < lines.size(); ++i) {
        if (IsHeader(lines[i], i == 0, &name) && name.compare(Section, Qt::CaseInsensitive) == 0)
            break;
        out.before << lines[i];
    }
    out.found = i < lines.size();
    for (++i; i < lines.size() && !IsHeader(lines[i], i == 0, &name); ++i) {
    }
    for (; i < lines.size(); ++i)
        out.after << lines[i];
    return out;
}

QString Run(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TIniFileX ini(QString{});
    ini.SetBytes(bytes);
    if (ini.Bytes() != bytes)
        return QStringLiteral("reading changed the bytes");
    const auto read = TIniPropStorageManX::ReadListing(ini, Section);
    if (read)
        ParseListing(*read);
    // What a later save writes: the listing read, or a short one of its own.
    const QStringList written =
        read && !read->isEmpty() ? *read : QStringList{"object Form1: TForm1", "  Left = 1", "end"};
    TIniFileX saved(QString{});
    saved.SetBytes(bytes);
    TIniPropStorageManX::WriteListing(saved, Section, written);
    const QByteArray out = saved.Bytes();

    const TOutside before = Outside(bytes), after = Outside(out);
    if (!before.found) {
        // The section goes at the end; the last line may gain its line end.
        if (!out.startsWith(bytes))
            return QStringLiteral("a new section changed the lines before it");
    } else if (after.before != before.before || after.after != before.after) {
        return QStringLiteral("a save changed lines outside the section");
    }
    const auto back = TIniPropStorageManX::ReadListing(saved, Section);
    if (!back || back->size() < written.size() || back->mid(0, written.size()) != written)
        return QStringLiteral("the written listing does not read back");
    TIniFileX again(QString{});
    again.SetBytes(out);
    TIniPropStorageManX::WriteListing(again, Section, written);
    if (again.Bytes() != out)
        return QStringLiteral("a second save of the same listing changed the file");
    return {};
}

}  // namespace

const TFuzzTarget FuzzSettings{"settings", [] {}, [] {}, Run};
