#include "platform/db/TQuery.h"

#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"

namespace {

// ---------------------------------------------------------------------------
// A small SQL tokenizer: enough to find the top-level SELECT list and the
// result name of each of its items.

struct TToken {
    enum Kind { Word, QuotedName, String, Punct } kind;
    QString text;  // unquoted for QuotedName and String
};

std::vector<TToken> Tokenize(const QString& s) {
    std::vector<TToken> tokens;
    const int n = s.size();
    int i = 0;
    // Reads a quoted run that ends at `close`; a doubled closing quote is
    // part of the text.
    const auto readQuoted = [&](QChar close) {
        QString text;
        ++i;
        while (i < n) {
            if (s[i] == close) {
                if (i + 1 < n && s[i + 1] == close && close != ']') {
                    text += close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += s[i++];
        }
        return text;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const int end = s.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == '\'') {
            tokens.push_back({TToken::String, readQuoted('\'')});
        } else if (c == '"' || c == '`') {
            tokens.push_back({TToken::QuotedName, readQuoted(c)});
        } else if (c == '[') {
            tokens.push_back({TToken::QuotedName, readQuoted(']')});
        } else if (c.isLetterOrNumber() || c == '_' || c == '$') {
            const int start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == '_' || s[i] == '$'))
                ++i;
            tokens.push_back({TToken::Word, s.mid(start, i - start)});
        } else {
            tokens.push_back({TToken::Punct, QString(c)});
            ++i;
        }
    }
    return tokens;
}

bool IsWord(const TToken& t, const char* word) {
    return t.kind == TToken::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool IsPunct(const TToken& t, char c) {
    return t.kind == TToken::Punct && t.text == QChar(c);
}

bool IsName(const TToken& t) {
    return t.kind == TToken::Word || t.kind == TToken::QuotedName;
}

// The result name of one select item.
QString ItemName(const std::vector<TToken>& item) {
    const int n = static_cast<int>(item.size());
    if (n == 0)
        return QString();
    const TToken& last = item[n - 1];
    if (IsPunct(last, '*'))
        return "*";
    // expr AS alias
    if (n >= 2 && IsWord(item[n - 2], "AS") && (IsName(last) || last.kind == TToken::String))
        return last.text;
    // expr alias: a name right after an operand (not after "." or an operator)
    if (n >= 2 && IsName(last) && !IsWord(last, "END")) {
        const TToken& before = item[n - 2];
        if (before.kind != TToken::Punct || IsPunct(before, ')'))
            return last.text;
    }
    // name or table.name
    bool dotted = IsName(item[0]);
    for (int k = 1; k < n && dotted; ++k)
        dotted = (k % 2 == 1) ? IsPunct(item[k], '.') : IsName(item[k]);
    if (dotted && n % 2 == 1)
        return last.text;
    return QString();
}

// The 1-based position of a result name (compared without case) among the
// names; 0 when it is not there or stands after a star.
int PositionIn(const QStringList& names, const QString& fieldName) {
    for (int k = 0; k < names.size(); ++k) {
        if (names[k] == "*")
            return 0;  // positions after a star are unknown
        if (names[k].compare(fieldName, Qt::CaseInsensitive) == 0)
            return k + 1;
    }
    return 0;
}

}  // namespace

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}

TQuery::~TQuery() = default;

void TQuery::OpenCursor() {
    LoadResult(*TAliasRegistry::Engine(DatabaseName), SQL.join('\n'), {});
}

bool TQuery::CanWrite() const {
    // A query's result has no table to write to: changes live in the cache.
    return CachedUpdates;
}

// ---------------------------------------------------------------------------
// The select list and the ORDER BY line

QString TQuery::OrderByClause(const std::vector<TSortKey>& keys) {
    QString text;
    for (const TSortKey& key : keys)
        text += QString::number(key.Position) + (key.Descending ? " DESC, " : ", ");
    if (text.isEmpty())
        return text;
    text.chop(2);
    return "ORDER BY " + text;
}

void TQuery::ReplaceOrderByLine(QStringList& sql, const QString& clause) {
    for (QString& line : sql) {
        if (line.size() >= 8 && line.left(8).toUpper() == QLatin1String("ORDER BY")) {
            line = clause;
            return;
        }
    }
    sql.append(clause);
}

QStringList TQuery::SelectListNames(const QStringList& sql) {
    const std::vector<TToken> tokens = Tokenize(sql.join('\n'));
    const int n = static_cast<int>(tokens.size());
    int i = 0;
    int depth = 0;
    for (; i < n; ++i) {
        if (IsPunct(tokens[i], '('))
            ++depth;
        else if (IsPunct(tokens[i], ')'))
            --depth;
        else if (depth == 0 && IsWord(tokens[i], "SELECT"))
            break;
    }
    QStringList names;
    if (i >= n)
        return names;
    ++i;
    if (i < n && (IsWord(tokens[i], "DISTINCT") || IsWord(tokens[i], "ALL")))
        ++i;
    std::vector<TToken> item;
    depth = 0;
    for (; i < n; ++i) {
        const TToken& t = tokens[i];
        if (depth == 0 && (IsWord(t, "FROM") || IsPunct(t, ';')))
            break;
        if (IsPunct(t, '('))
            ++depth;
        else if (IsPunct(t, ')'))
            --depth;
        if (depth == 0 && IsPunct(t, ',')) {
            names.append(ItemName(item));
            item.clear();
        } else {
            item.push_back(t);
        }
    }
    if (!item.empty() || !names.isEmpty())
        names.append(ItemName(item));
    return names;
}

int TQuery::SelectListPosition(const QStringList& sql, const QString& fieldName) {
    return PositionIn(SelectListNames(sql), fieldName);
}

int TQuery::ResultPosition(const QString& fieldName) const {
    const QStringList names = SelectListNames(SQL);
    const int position = PositionIn(names, fieldName);
    // A query selecting just "*" yields its columns in the order the
    // dataset holds its data fields (it has no field definitions of its own).
    if (position != 0 || names.size() != 1 || names[0] != "*" || !Active())
        return position;
    int dataFields = 0;
    for (int f = 0; f < FieldCount(); ++f) {
        const TField* field = Fields(f);
        if (field->FieldKind != fkData)
            continue;
        ++dataFields;
        if (field->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return dataFields;
    }
    return 0;
}

void TQuery::SetOrderBy(const std::vector<TSortKey>& keys) {
    QStringList sql = SQL;
    ReplaceOrderByLine(sql, OrderByClause(keys));
    SQL = sql;
    if (!Active())
        return;
    Close();
    Open();
}
