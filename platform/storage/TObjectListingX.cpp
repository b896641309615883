/*
 * Turns stored properties into nested object text and reads such text back. The writer keeps a
 * stack of the objects now open and, for each property, closes and opens only what differs from
 * the one before; properties of one object should therefore be added together, or the object is
 * opened again. The parser follows the nesting by object and end lines alone, ignoring indentation
 * and class names. Both sides leave the form of single values to TListingValueX.
 */
#include "platform/storage/TObjectListingX.h"

#include <QRegularExpression>

namespace {

QString Indent(size_t level) {
    return QString(static_cast<int>(level * 2), QLatin1Char(' '));
}

// Dots may only stand between parts: with allowDots "Columns.Width" passes, while ".A", "A." and
// "A..B" fail.
bool IsIdent(const QString& text, bool allowDots) {
    if (text.isEmpty() || !(text[0].isLetter() || text[0] == '_'))
        return false;
    for (QChar c : text)
        if (!(c.isLetterOrNumber() || c == '_' || (allowDots && c == '.')))
            return false;
    return !text.endsWith('.') && !text.contains(QLatin1String(".."));
}

}  // namespace

// The string it's becomes 'it''s'. Integers and identifiers are written as they stand, without a
// check.
QString TListingValueX::Token() const {
    if (kind == String)
        return QLatin1Char('\'') + QString(text).replace('\'', QLatin1String("''")) +
               QLatin1Char('\'');
    return text;
}

std::optional<TListingValueX> TListingValueX::Parse(const QString& token) {
    // Tested before the other kinds, so '12' in quotes stays a string. The size test keeps a
    // single quote from serving as both ends.
    if (token.size() >= 2 && token.startsWith('\'') && token.endsWith('\'')) {
        const QString inner = token.mid(1, token.size() - 2);
        QString text;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\'') {
                if (i + 1 >= inner.size() || inner[i + 1] != '\'')
                    return std::nullopt;  // a lone quote inside the string
                // Skips the first quote of a pair; the second is then added as an ordinary
                // character.
                ++i;
            }
            text += inner[i];
        }
        return FromString(text);
    }
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    if (integer.match(token).hasMatch()) {
        bool ok = false;
        // Converted only to check the range: the digits are kept as written, and a number too big
        // for 64 bits is refused.
        token.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return TListingValueX{Integer, token};
    }
    if (IsIdent(token, true))
        return FromIdent(token);
    return std::nullopt;
}

// Narrower than Parse, which accepts 64 bits: 3000000000 is a valid Integer value but gives
// nullopt here.
std::optional<int> TListingValueX::ToInt() const {
    if (kind != Integer)
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

TListingWriterX::TListingWriterX(const TListingObjectX& root) {
    lines_ << QStringLiteral("object %1: %2").arg(root.name, root.className);
}

void TListingWriterX::CloseTo(size_t depth) {
    while (open_.size() > depth) {
        // Removed before the indent is computed, which puts "end" under its object line: closing
        // the only open object leaves size 0, so level 1 and two blanks. The added 1 stands for
        // the root, which is not in open_.
        open_.pop_back();
        lines_ << Indent(open_.size() + 1) + QStringLiteral("end");
    }
}

void TListingWriterX::Add(const std::vector<TListingObjectX>& path, const QString& name,
                          const TListingValueX& value) {
    size_t common = 0;
    // Only names are compared, from the outside in. With A and B open and the path A, C, one level
    // is shared: B is closed and C opened inside A.
    while (common < open_.size() && common < path.size() && open_[common].name == path[common].name)
        ++common;
    CloseTo(common);
    for (size_t i = common; i < path.size(); ++i) {
        lines_ << Indent(open_.size() + 1) +
                      QStringLiteral("object %1: %2").arg(path[i].name, path[i].className);
        open_.push_back(path[i]);
    }
    lines_ << Indent(open_.size() + 1) + name + QStringLiteral(" = ") + value.Token();
}

QStringList TListingWriterX::Finish() {
    CloseTo(0);
    lines_ << QStringLiteral("end");
    return std::move(lines_);
}

TParsedListingX ParseListing(const QStringList& lines) {
    static const QRegularExpression objectLine(
        QStringLiteral("^object\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*:\\s*([A-Za-z_][A-Za-z0-9_]*)$"));
    TParsedListingX result;
    QStringList path;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("end")) {
            // An "end" with nothing open means damage, so the result stays incomplete.
            if (path.isEmpty())
                return result;
            path.removeLast();
            // The root's own "end" is the one place where the listing counts as complete; any
            // lines after it are ignored.
            if (path.isEmpty()) {
                result.complete = true;
                return result;
            }
            continue;
        }
        // An object line with a malformed name does not match, falls through to the property test
        // and, having no equals sign, stops the parse.
        if (const auto m = objectLine.match(line); m.hasMatch()) {
            path << m.captured(1);
            continue;
        }
        // The first equals sign splits the line, so a string value may contain more of them.
        const qsizetype eq = line.indexOf('=');
        if (path.isEmpty() || eq <= 0)
            return result;  // damaged: stop here, keep what was read
        const QString name = line.left(eq).trimmed();
        if (!IsIdent(name, true))
            return result;
        // An unreadable value skips this property only.
        if (const auto value = TListingValueX::Parse(line.mid(eq + 1).trimmed()))
            result.props.push_back({path, name, *value});
    }
    return result;
}
