/*
 * Stores a listing as numbered keys in one INI section and rebuilds it in number order, whatever
 * order the file has. The instance methods load the file and hand its contents to the static
 * overloads, which work purely in memory; writing then saves the result. The program's default
 * storage manager and a helper for paths beside the executable are also kept here.
 */
#include "platform/storage/TIniPropStorageManX.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "platform/core/TSafeFile.h"

#include "platform/storage/TIniFileX.h"

namespace {

// Null until set and never deleted here, so whoever sets a manager must clear or replace it before
// that object goes away.
TPropStorageManX* defaultManager = nullptr;

QString LineKey(int number) {
    return QStringLiteral("Line%1").arg(number);
}

QString Unquote(const QString& value) {
    // Only the outer pair is removed; quotes belonging to the listing line stay. The size test
    // keeps a single quote from serving as both ends.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

void SetDefaultPropStorageManager(TPropStorageManX* manager) {
    defaultManager = manager;
}

TPropStorageManX* DefaultPropStorageManager() {
    return defaultManager;
}

TIniPropStorageManX::TIniPropStorageManX(QString iniFileName)
    : iniFileName_(std::move(iniFileName)) {}

std::optional<QStringList> TIniPropStorageManX::ReadListing(const QString& section) {
    TIniFileX ini(iniFileName_);
    if (!ini.Load())
        return std::nullopt;
    return ReadListing(ini, section);
}

std::optional<QStringList> TIniPropStorageManX::ReadListing(const TIniFileX& ini,
                                                            const QString& section) {
    // A missing section gives nullopt, while a section without entries gives an empty list.
    if (!ini.SectionExists(section))
        return std::nullopt;
    // As many lines as the section has entries; a missing key is an empty
    // line. The section is read once: the first entry of a key counts.
    const auto values = ini.ReadSectionValues(section);
    QHash<QString, QString> byKey;
    byKey.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& [key, value] : values)
        if (const QString folded = key.toCaseFolded(); !byKey.contains(folded))
            byKey.insert(folded, value);
    // Every entry counts, whatever its key. With Line0, Line1 and Line3 the count is 3, so the
    // third line comes back empty and Line3 is not read.
    const int count = static_cast<int>(values.size());
    QStringList lines;
    lines.reserve(count);
    for (int k = 0; k < count; ++k)
        lines << Unquote(byKey.value(LineKey(k).toCaseFolded()));
    return lines;
}

void TIniPropStorageManX::WriteListing(const QString& section, const QStringList& lines) {
    TIniFileX ini(iniFileName_);
    // Rewriting a file we could not read would lose its other sections.
    if (!ini.Load())
        throw EIniFileException(TSafeFile::UnableToWrite(iniFileName_));
    WriteListing(ini, section, lines);
    ini.UpdateFile();
}

void TIniPropStorageManX::WriteListing(TIniFileX& ini, const QString& section,
                                       const QStringList& lines) {
    const int count = static_cast<int>(lines.size());
    std::vector<std::pair<QString, QString>> values;
    values.reserve(count);
    // The line's own equals signs do no harm, since an entry is split at the first one: Line1='
    // Height = 549' reads back whole. A line break inside a listing line would split the entry, so
    // lines must not contain any.
    for (int k = 0; k < count; ++k)
        values.emplace_back(LineKey(k), QLatin1Char('\'') + lines[k] + QLatin1Char('\''));
    ini.WriteStrings(section, values);
    // Stale keys of a longer listing, up to the first that is missing.
    QSet<QString> present;
    // Read after the write, so the set holds the new keys as well, and the search for stale ones
    // starts at the new count. When three lines replace five, Line3 and Line4 are deleted.
    for (const auto& [key, value] : ini.ReadSectionValues(section))
        present.insert(key.toCaseFolded());
    QStringList stale;
    for (int k = count; present.contains(LineKey(k).toCaseFolded()); ++k)
        stale << LineKey(k);
    ini.DeleteKeys(section, stale);
}

QString FileNextToProgram(const QString& fileName) {
    // Qt knows the program's directory only once the application object exists. Before that the
    // link to the running executable is resolved and its last part cut off, so "/opt/app/prog"
    // gives "/opt/app".
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    return dir + QLatin1Char('/') + fileName;
}
