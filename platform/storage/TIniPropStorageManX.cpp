#include "platform/storage/TIniPropStorageManX.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/storage/TIniFileX.h"

namespace {

TPropStorageManX* defaultManager = nullptr;

QString LineKey(int number) {
    return QStringLiteral("Line%1").arg(number);
}

QString Unquote(const QString& value) {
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
    if (!ini.Load() || !ini.SectionExists(section))
        return std::nullopt;
    // As many lines as the section has entries; a missing key is an empty line.
    const int count = static_cast<int>(ini.ReadSectionValues(section).size());
    QStringList lines;
    for (int k = 0; k < count; ++k)
        lines << Unquote(ini.ReadString(section, LineKey(k)).value_or(QString()));
    return lines;
}

void TIniPropStorageManX::WriteListing(const QString& section, const QStringList& lines) {
    TIniFileX ini(iniFileName_);
    // Rewriting a file we could not read would lose its other sections.
    if (!ini.Load())
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(iniFileName_));
    const int count = static_cast<int>(lines.size());
    for (int k = 0; k < count; ++k)
        ini.WriteString(section, LineKey(k), QLatin1Char('\'') + lines[k] + QLatin1Char('\''));
    for (int k = count; ini.ValueExists(section, LineKey(k)); ++k)
        ini.DeleteKey(section, LineKey(k));
    ini.UpdateFile();
}

QString FileNextToProgram(const QString& fileName) {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    return dir + QLatin1Char('/') + fileName;
}
