#include "platform/storage/TIniFileX.h"

#include <QFile>
#include <QSaveFile>

namespace {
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
    return index == 0 && text.startsWith(Bom) ? text.mid(Bom.size()) : text;
}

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
    KeyValue(Text(index), &k, &v);
    return v;
}

bool TIniFileX::ValueExists(const QString& section, const QString& key) const {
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
    const QByteArray text = key.toUtf8() + '=' + value.toUtf8();
    const QByteArray eol = NewLineEnd();
    auto range = FindSection(section);
    if (!range) {
        if (!lines_.empty() && lines_.back().eol.isEmpty())
            lines_.back().eol = eol;
        lines_.push_back({'[' + section.toUtf8() + ']', eol});
        lines_.push_back({text, eol});
        return;
    }
    const int index = FindKey(*range, key);
    if (index >= 0) {
        lines_[index].text = text;
        return;
    }
    // After the last non-blank line of the section, so that blank lines
    // before the next section stay where they are.
    int insertAt = range->end;
    while (insertAt > range->header + 1 && lines_[insertAt - 1].text.trimmed().isEmpty())
        --insertAt;
    if (lines_[insertAt - 1].eol.isEmpty())
        lines_[insertAt - 1].eol = eol;
    lines_.insert(lines_.begin() + insertAt, Line{text, eol});
}

void TIniFileX::DeleteKey(const QString& section, const QString& key) {
    const auto range = FindSection(section);
    if (!range)
        return;
    const int index = FindKey(*range, key);
    if (index >= 0)
        lines_.erase(lines_.begin() + index);
}

void TIniFileX::UpdateFile() const {
    // A temporary file renamed over the old one keeps the old file whole when
    // writing fails; a directory that takes no new files still lets an
    // existing, writable settings file be rewritten in place.
    QSaveFile file(fileName_);
    file.setDirectWriteFallback(true);
    const QByteArray bytes = Bytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName_));
}
