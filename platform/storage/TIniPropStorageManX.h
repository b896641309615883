#pragma once
// Keeps listings in an INI file, one section per storage component, written
// as text: key "Line" followed by the line number, from Line0 up without
// gaps, each value the listing line in single quotes (the quotes keep the
// leading blanks). Stale keys of a longer earlier listing are deleted; other
// sections of the file stay as they are.
#include <QString>

#include "platform/storage/TPropStorageManX.h"

class TIniFileX;

class TIniPropStorageManX : public TPropStorageManX {
  public:
    explicit TIniPropStorageManX(QString iniFileName);

    QString IniFileName() const { return iniFileName_; }

    // A file that cannot be read counts as having no section.
    std::optional<QStringList> ReadListing(const QString& section) override;
    // Throws EIniFileException "Unable to write to <file name>".
    void WriteListing(const QString& section, const QStringList& lines) override;

    // The same on the contents of a file at hand.
    static std::optional<QStringList> ReadListing(const TIniFileX& ini, const QString& section);
    static void WriteListing(TIniFileX& ini, const QString& section, const QStringList& lines);

  private:
    QString iniFileName_;
};

// The full path of a file in the directory of the running program.
QString FileNextToProgram(const QString& fileName);
