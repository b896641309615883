/*
 * Holds an INI file as raw lines, each with its own line end, and answers every query by scanning
 * them. No index is kept between calls, so a line number or range is good only until lines are
 * inserted or removed. Existing contents must be loaded before changes are made, and changes stay
 * in memory until UpdateFile writes the joined lines out. The single-key writers pass through the
 * many-key ones, so both follow the same rules.
 */
#include "platform/storage/TIniFileX.h"

#include <QFile>
#include <QSet>

#include "platform/core/TSafeFile.h"

namespace {
// The UTF-8 byte order mark. It stays in the stored first line, so Bytes writes it back, and only
// Text hides it from the parsing.
const QByteArray Bom("\xEF\xBB\xBF");
}

TIniFileX::TIniFileX(QString fileName) : fileName_(std::move(fileName)) {}

bool TIniFileX::Load() {
    lines_.clear();
    QFile file(fileName_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    SetBytes(bytes);
    return true;
}

// Text and line end together cover every input byte, which is what lets Bytes return an unchanged
// file exactly. For example, "a\r\nb" becomes the line "a" with "\r\n" and the line "b" with no
// line end. A final line end adds no empty line after it.
void TIniFileX::SetBytes(const QByteArray& bytes) {
    lines_.clear();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            lines_.push_back({bytes.mid(start), QByteArray()});
            break;
        }
        qsizetype textEnd = lf;
        if (textEnd > start && bytes[textEnd - 1] == '\r')
            --textEnd;
        lines_.push_back({bytes.mid(start, textEnd - start), bytes.mid(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
}

QByteArray TIniFileX::Bytes() const {
    QByteArray out;
    for (const Line& line : lines_)
        out += line.text + line.eol;
    return out;
}

QByteArray TIniFileX::Text(int index) const {
    const QByteArray& text = lines_[index].text;
    // With the mark left on, a header on the first line would not start with '[' and its section
    // would not be found.
    return index == 0 && text.startsWith(Bom) ? text.mid(Bom.size()) : text;
}

// Text after the closing bracket is ignored and blanks inside are dropped, so "[ Main ] x" names
// the section "Main".
std::optional<QString> TIniFileX::SectionName(const QByteArray& text) {
    const QByteArray trimmed = text.trimmed();
    if (!trimmed.startsWith('['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return QString::fromUtf8(trimmed.mid(1, close - 1)).trimmed();
}

bool TIniFileX::KeyValue(const QByteArray& text, QString* key, QString* value) {
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';'))
        return false;
    // Only the first equals sign splits, so "a=b=c" is the key "a" with the value "b=c". A line
    // with no equals sign, or with nothing before it, is no entry.
    const qsizetype eq = trimmed.indexOf('=');
    if (eq <= 0)
        return false;
    *key = QString::fromUtf8(trimmed.left(eq)).trimmed();
    *value = QString::fromUtf8(trimmed.mid(eq + 1)).trimmed();
    return !key->isEmpty();
}

std::optional<TIniFileX::Range> TIniFileX::FindSection(const QString& section) const {
    const int count = static_cast<int>(lines_.size());
    for (int i = 0; i < count; ++i) {
        const auto name = SectionName(Text(i));
        if (!name || name->compare(section, Qt::CaseInsensitive) != 0)
            continue;
        int end = i + 1;
        // A line such as "[a]=1" also counts as a header here and ends the section.
        while (end < count && !SectionName(Text(end)))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

int TIniFileX::FindKey(const Range& range, const QString& key) const {
    QString k, v;
    for (int i = range.header + 1; i < range.end; ++i)
        if (KeyValue(Text(i), &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TIniFileX::SectionExists(const QString& section) const {
    return FindSection(section).has_value();
}

// Repeated keys are all returned, spelled as in the file; a caller that wants one value per key
// must take the first to agree with ReadString.
std::vector<std::pair<QString, QString>> TIniFileX::ReadSectionValues(
    const QString& section) const {
    std::vector<std::pair<QString, QString>> values;
    const auto range = FindSection(section);
    if (!range)
        return values;
    QString k, v;
    for (int i = range->header + 1; i < range->end; ++i)
        if (KeyValue(Text(i), &k, &v))
            values.emplace_back(k, v);
    return values;
}

std::optional<QString> TIniFileX::ReadString(const QString& section, const QString& key) const {
    const auto range = FindSection(section);
    if (!range)
        return std::nullopt;
    const int index = FindKey(*range, key);
    if (index < 0)
        return std::nullopt;
    QString k, v;
    // FindKey has already accepted this line, so the parse succeeds and its result needs no check.
    KeyValue(Text(index), &k, &v);
    return v;
}

bool TIniFileX::ValueExists(const QString& section, const QString& key) const {
    // An entry with nothing after the equals sign exists: it reads as an empty string, not as
    // nullopt.
    return ReadString(section, key).has_value();
}

QByteArray TIniFileX::NewLineEnd() const {
    // Follow the file's own convention; a new file gets CR LF.
    for (const Line& line : lines_)
        if (!line.eol.isEmpty())
            return line.eol;
    return "\r\n";
}

void TIniFileX::WriteString(const QString& section, const QString& key, const QString& value) {
    WriteStrings(section, {{key, value}});
}

void TIniFileX::DeleteKey(const QString& section, const QString& key) {
    DeleteKeys(section, {key});
}

QHash<QString, int> TIniFileX::KeyLines(const Range& range) const {
    QHash<QString, int> lines;
    QString k, v;
    // Keeping the first line of a repeated key makes WriteStrings change the same line that
    // ReadString reads.
    for (int i = range.header + 1; i < range.end; ++i)
        if (KeyValue(Text(i), &k, &v) && !lines.contains(k = k.toCaseFolded()))
            lines.insert(k, i);
    return lines;
}

int TIniFileX::InsertPosition(const Range& range) {
    // After the last non-blank line of the section, so that blank lines
    // before the next section stay where they are.
    int insertAt = range.end;
    while (insertAt > range.header + 1 && lines_[insertAt - 1].text.trimmed().isEmpty())
        --insertAt;
    // The file's last line may have no line end; without one the inserted entry would run on in
    // the same line.
    if (lines_[insertAt - 1].eol.isEmpty())
        lines_[insertAt - 1].eol = NewLineEnd();
    return insertAt;
}

void TIniFileX::WriteStrings(const QString& section,
                             const std::vector<std::pair<QString, QString>>& values) {
    if (values.empty())
        return;
    const QByteArray eol = NewLineEnd();
    const auto range = FindSection(section);
    std::vector<Line> added;
    if (!range) {
        if (!lines_.empty() && lines_.back().eol.isEmpty())
            lines_.back().eol = eol;
        added.push_back({'[' + section.toUtf8() + ']', eol});
    }
    // These line numbers stay valid through the loop because known keys are replaced in place,
    // while new lines gather in "added" and are inserted only afterwards.
    QHash<QString, int> existing = range ? KeyLines(*range) : QHash<QString, int>();
    QHash<QString, int> addedKeys;  // a key given twice is written once
    for (const auto& [key, value] : values) {
        Line line{key.toUtf8() + '=' + value.toUtf8(), eol};
        const QString lower = key.toCaseFolded();
        // Only the text is replaced, so the line keeps its own line end. The key takes the
        // caller's spelling, and blanks around the old entry go.
        if (const auto it = existing.constFind(lower); it != existing.constEnd())
            lines_[*it].text = std::move(line.text);
        else if (const auto at = addedKeys.constFind(lower); at != addedKeys.constEnd())
            added[*at].text = std::move(line.text);
        else {
            // The index counts the header waiting in "added": in a new section the first key gets
            // 1, not 0.
            addedKeys.insert(lower, static_cast<int>(added.size()));
            added.push_back(std::move(line));
        }
    }
    if (added.empty())
        return;
    const int insertAt = range ? InsertPosition(*range) : static_cast<int>(lines_.size());
    lines_.insert(lines_.begin() + insertAt, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
}

void TIniFileX::DeleteKeys(const QString& section, const QStringList& keys) {
    const auto range = FindSection(section);
    if (!range || keys.isEmpty())
        return;
    QSet<QString> gone;
    for (const QString& key : keys)
        gone.insert(key.toCaseFolded());
    // Every line of a deleted key goes: a later one would take its place.
    QString k, v;
    int kept = range->header + 1;
    for (int i = range->header + 1; i < static_cast<int>(lines_.size()); ++i) {
        const bool drop =
            i < range->end && KeyValue(Text(i), &k, &v) && gone.contains(k.toCaseFolded());
        if (!drop)
            lines_[kept++] = std::move(lines_[i]);
    }
    lines_.resize(kept);
}

void TIniFileX::UpdateFile() const {
    // A temporary file renamed over the old one keeps the old file whole when
    // writing fails; a directory that takes no new files still lets an
    // existing, writable settings file be rewritten in place.
    TSafeFile file(fileName_);
    file.SetDirectWriteFallback(true);
    const QByteArray bytes = Bytes();
    // The order matters: Commit is reached only when the file opened and took every byte, so a
    // short write throws without committing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.Commit())
        throw EIniFileException(TSafeFile::UnableToWrite(fileName_));
}
