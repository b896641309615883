#pragma once
// A Windows-style INI file, read and written by our own code so that a
// rewrite touches only the keys it changes: every other line of the file,
// other sections included, keeps its bytes and line ends.
//
// Sections and keys compare without regard to letter case; the first
// section or key of a name is the one used. Values are trimmed of blanks and
// returned as written (no quotes are removed here).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/Exceptions.h"

class EIniFileException : public Exception {
  public:
    using Exception::Exception;
};

class TIniFileX {
  public:
    explicit TIniFileX(QString fileName);

    QString FileName() const { return fileName_; }

    // Reads the file. A missing file reads as an empty one; false when the
    // file exists but cannot be read (the contents are then empty).
    bool Load();
    // Takes the file contents from bytes instead of the disk.
    void SetBytes(const QByteArray& bytes);
    QByteArray Bytes() const;

    bool SectionExists(const QString& section) const;
    // Key/value pairs of a section in file order.
    std::vector<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Replaces the key's line in place, or adds it after the section's last
    // entry, or adds the section at the end of the file.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Deletes every entry of the key in the section.
    void DeleteKey(const QString& section, const QString& key);
    // The same for many keys of one section in one pass over the file, so
    // that a section of many thousand keys costs no more than reading it.
    void WriteStrings(const QString& section,
                      const std::vector<std::pair<QString, QString>>& values);
    void DeleteKeys(const QString& section, const QStringList& keys);

    // Writes the contents through a temporary file in the same directory that
    // then replaces the file, so a failed write never leaves a truncated file.
    // Throws EIniFileException "Unable to write to <file name>".
    void UpdateFile() const;

  private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray eol;   // "\r\n", "\n" or empty for a last line without one
    };
    struct Range {
        int header = -1;  // index of the section's header line
        int end = -1;     // one past its last line
    };
    QByteArray Text(int index) const;  // the line as read, without a leading byte order mark
    std::optional<Range> FindSection(const QString& section) const;
    int FindKey(const Range& range, const QString& key) const;
    // The first line of each key in the section, by key in lower case.
    QHash<QString, int> KeyLines(const Range& range) const;
    int InsertPosition(const Range& range);
    static std::optional<QString> SectionName(const QByteArray& text);
    static bool KeyValue(const QByteArray& text, QString* key, QString* value);
    QByteArray NewLineEnd() const;

    QString fileName_;
    std::vector<Line> lines_;
};
