/*
 * Runs statements on a PostgreSQL server through libpq and moves result rows into a record store.
 * Before a caller's statement is sent, PgStatementText numbers its parameter marks and quotes the
 * names that need it. A query is prepared and described when constructed, run by Start and emptied
 * by ReadRows; Finish then ends whatever it left open, on success, on failure or when the query is
 * dropped. The connection is shared by its engine and queries, along with its transaction flag,
 * cancel state and cached names and types, and it connects again by itself when found broken.
 * Cancelling is final: Get raises from then on.
 */
#include "platform/db/PgEngine.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QSet>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/TRecordStore.h"

namespace {

// One setting for all queries. Start and NextRows both consult it, so it must not change between a
// query's Start and the end of its ReadRows.
TPgFetch fetchMode = TPgFetch::Copy;
// Rows asked for by each FETCH of a cursor. A block with fewer rows is taken as the last one.
constexpr int kCursorChunk = 20000;
constexpr Oid kByteaOid = 17;

// A result that clears itself.
class TPgResult {
  public:
    explicit TPgResult(PGresult* r = nullptr) : r_(r) {}
    ~TPgResult() { PQclear(r_); }
    TPgResult(const TPgResult&) = delete;
    TPgResult& operator=(const TPgResult&) = delete;
    // The old result is freed first, so pointers got from it with PQgetvalue are dead after this.
    // PQclear accepts null.
    void Reset(PGresult* r) {
        PQclear(r_);
        r_ = r;
    }
    PGresult* Get() const { return r_; }
    // libpq gives a null result when it could not send the command or ran out of memory, so null
    // has to count as a failure.
    ExecStatusType Status() const { return r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR; }
    // PGRES_COPY_OUT is not among these, which is why Start tests for it by itself.
    bool Ok() const {
        const ExecStatusType s = Status();
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_SINGLE_TUPLE;
    }
    QString Text(int row, int column) const {
        return QString::fromUtf8(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
    }

  private:
    PGresult* r_;
};

// Parameters in libpq's form; the texts live as long as the object.
struct TPgParams {
    explicit TPgParams(const TDbValues& params) {
        // All vectors get their full size here, because values points into texts: adding to texts
        // later could move the strings and leave those pointers dangling. A type of 0 leaves it to
        // the server to infer the parameter's type.
        const size_t n = params.size();
        texts.resize(n);
        values.resize(n, nullptr);
        lengths.resize(n, 0);
        formats.resize(n, 0);
        types.resize(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const TDbValue& v = params[i];
            switch (v.kind) {
                case TDbValue::Null:
                    // Skips the assignments below the switch, so values keeps its null pointer,
                    // which libpq sends as SQL NULL. With a break the parameter would become an
                    // empty text.
                    continue;
                case TDbValue::Int:
                    texts[i] = std::to_string(v.i);
                    break;
                case TDbValue::Float: {
                    // The shortest text that reads back as the same double.
                    char buf[32];
                    // The error code needs no test: the longest such text, for example
                    // -2.2250738585072014e-308, has 24 characters and fits the buffer.
                    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.f);
                    texts[i].assign(buf, end);
                    break;
                }
                case TDbValue::Text:
                    texts[i] = v.bytes.toStdString();
                    break;
                case TDbValue::Blob:
                    texts[i] = v.bytes.toStdString();
                    formats[i] = 1;  // raw bytes, no escaping
                    types[i] = kByteaOid;
                    break;
            }
            values[i] = texts[i].c_str();
            // libpq uses the length only for binary parameters; a text parameter is read up to its
            // zero byte.
            lengths[i] = static_cast<int>(texts[i].size());
        }
    }
    int Count() const { return static_cast<int>(values.size()); }
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;
};

PGresult* ExecParams(PGconn* c, const QByteArray& sql, const TPgParams& p) {
    // The last argument, 0, asks for results in text form, which StoreText and the parsers below
    // depend on.
    return PQexecParams(c, sql.constData(), p.Count(), p.types.data(), p.values.data(),
                        p.lengths.data(), p.formats.data(), 0);
}

bool IsNameStart(QChar c) {
    return c.isLetter() || c == '_';
}
bool IsNamePart(QChar c) {
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

// The first word of a statement, upper case, after blanks, comments and "(".
QString FirstWord(const QString& sql) {
    int i = 0;
    const int n = static_cast<int>(sql.size());
    while (i < n) {
        if (sql[i].isSpace() || sql[i] == '(') {
            ++i;
        } else if (sql.mid(i, 2) == "--") {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (sql.mid(i, 2) == "/*") {
            const int end = static_cast<int>(sql.indexOf("*/", i + 2));
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && IsNamePart(sql[j]))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

// Reads a number in PostgreSQL's text form ("Infinity" and "NaN" included).
double ParseDouble(const char* s, int len) {
    double v = 0;
    // The number must use up the whole text. One beyond the range of a double, such as 1e400 from
    // a numeric column, fails here, and strtod then gives infinity.
    auto [ptr, ec] = std::from_chars(s, s + len, v);
    if (ec != std::errc() || ptr != s + len)
        return std::strtod(std::string(s, static_cast<size_t>(len)).c_str(), nullptr);
    return v;
}

// A date-time in the server's ISO output; a zone offset after the time
// ("+01", "-05:30") is the session's own and is left out.
bool ParsePgDateTime(std::string_view s, double& out) {
    if (ParseDateTimeText(s, out))
        return true;
    // In "2014-05-06 07:08:09+01" the last sign stands at index 19 and is cut off with what
    // follows. In a plain date the last sign is the dash at index 7, so the test for more than 10
    // keeps the date's own dashes from being taken for a zone.
    const size_t zone = s.find_last_of("+-");
    if (zone != std::string_view::npos && zone > 10 && ParseDateTimeText(s.substr(0, zone), out))
        return true;
    // A time alone has its first colon at index 2, as in "07:08:09"; a date has a digit of the
    // year there.
    return s.size() >= 5 && s[2] == ':' && ParseTimeText(s, out);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// bytea in the server's hex output ("\x4869"); anything else is taken as it is.
void DecodeBytea(const char* s, int len, std::string& out) {
    out.clear();
    if (len < 2 || s[0] != '\\' || s[1] != 'x') {
        out.assign(s, static_cast<size_t>(len));
        return;
    }
    out.reserve(static_cast<size_t>(len - 2) / 2);
    // Two digits make one byte: "\x4869" gives 0x48 and 0x69, the bytes of "Hi". A single digit
    // left over at the end is ignored.
    for (int i = 2; i + 1 < len; i += 2)
        out += static_cast<char>(HexDigit(s[i]) << 4 | HexDigit(s[i + 1]));
}

// The declared-type name of a built-in type, for result columns that come
// from no table column.
QString BuiltInTypeName(Oid type, int modifier) {
    switch (type) {
        case 16:
            return "boolean";
        case 17:
            return "blob";
        case 20:
        case 26:
            return "bigint";
        case 21:
            return "smallint";
        case 23:
            return "integer";
        case 25:
            return "text";
        case 700:
            return "real";
        case 701:
            return "double precision";
        case 1042:
        case 1043:
            // The modifier of these types counts four bytes of header besides the length:
            // varchar(20) reports 24. Without a declared length it is -1, and the plain name is
            // used.
            return modifier > 4 ? QString("varchar(%1)").arg(modifier - 4) : QString("varchar");
        case 1082:
            return "date";
        case 1083:
        case 1266:
            return "time";
        case 1114:
        case 1184:
            return "timestamp";
        case 1700:
            return "numeric";
        default:
            return "varchar";
    }
}

// Brings a server type name to the declared names the field types know.
QString DeclaredName(const QString& serverName) {
    if (serverName == "bytea")
        return "blob";
    // Its text carries the locale's currency sign: shown as text.
    if (serverName == "money")
        return "varchar";
    // The server writes "time without time zone" or "time(3) with time zone". Testing for the
    // blank or the bracket after the word keeps "timestamp ..." out of this branch.
    if (serverName.startsWith("time ") || serverName.startsWith("time("))
        return "time";
    return serverName;
}

// A query's rows, read forward once. Unless the caller holds a transaction,
// the query runs in a read-only one: the server itself refuses writes.
class TPgQuery : public TDbResult {
  public:
    TPgQuery(TPgConnection& connection, const QString& sql, const TDbValues& params)
        : conn_(connection), sql_(sql), params_(params) {
        // The names have to be loaded before PQprepare below: MixedCaseNames may run a query of
        // its own, and that would discard the unnamed prepared statement before it is described.
        text_ = PgStatementText(sql, conn_.MixedCaseNames()).toUtf8();
        PGconn* c = conn_.Get();
        // Preparing runs nothing yet, but the server parses the statement, so a wrong name or a
        // syntax error is raised from the constructor and not from Start.
        TPgResult prepared(PQprepare(c, "", text_.constData(), params_.Count(), nullptr));
        if (!prepared.Ok())
            conn_.Raise(prepared.Get());
        description_.Reset(PQdescribePrepared(c, ""));
        if (!description_.Ok())
            conn_.Raise(description_.Get());
        LoadDeclaredTypes();
    }
    // Rolls back when the query is dropped half read. After a complete ReadRows the flags are
    // already cleared and this does nothing.
    ~TPgQuery() override { Finish(false); }

    bool ReadsOnly() const override {
        const QString w = FirstWord(sql_);
        return w == "SELECT" || w == "WITH" || w == "VALUES" || w == "TABLE";
    }
    QStringList ColumnNames() const override {
        QStringList names;
        const int n = PQnfields(description_.Get());
        for (int c = 0; c < n; ++c)
            names << QString::fromUtf8(PQfname(description_.Get(), c));
        return names;
    }
    void Start() override;
    void ColumnType(int column, TFieldType& type, int& size) const override;
    void ReadRows(TRecordStore& store, const std::vector<TReadStep>& plan) override;
    // The statement's description gives every column's type.
    bool TypesDeclared() const override { return true; }
    // The counter stays the caller's and must outlive the reading, as ReadRows writes through the
    // pointer.
    void CountRowsIn(std::atomic<int>* rows) override { rowsRead_ = rows; }

  private:
    // The statement runs from its text: the catalogue read after the
    // description has taken the unnamed prepared statement's place.
    PGresult* Run(PGconn* c, const QByteArray& text) { return ExecParams(c, text, params_); }
    void Exec(const char* sql) {
        TPgResult r(PQexec(conn_.Get(), sql));
        if (!r.Ok())
            conn_.Raise(r.Get());
    }
    // Fetches the next block of rows into rows_; false at the end.
    bool NextRows();
    // Reads the next COPY row into line_; null at the end.
    void NextLine();
    [[noreturn]] void Fail(PGresult* r) {
        try {
            // Raise comes before Finish because Finish sends further commands, and these would
            // replace the error message held by the connection.
            conn_.Raise(r);
        } catch (...) {
            Finish(false);
            throw;
        }
    }
    void Finish(bool ok) noexcept;
    void LoadDeclaredTypes();

    TPgConnection& conn_;
    QString sql_;
    TPgParams params_;
    QByteArray text_;
    // Kept for the query's whole life: COPY brings no column names or types with its rows, so
    // names, types and the column count of a line are all taken from here.
    TPgResult description_;
    TPgResult rows_;
    // Set only when Start began the transaction itself. Finish must not end one that the caller
    // holds.
    bool ownTransaction_ = false;
    bool cursorOpen_ = false;
    bool sending_ = false;  // a single-row query still has rows on the wire
    bool copying_ = false;  // a COPY still has rows on the wire
    char* line_ = nullptr;  // the COPY row read last, and its length
    int lineLength_ = 0;
    // No more blocks to fetch: the whole result is already in rows_, or the cursor's last block
    // came up short.
    bool done_ = false;
    QByteArray cursor_;
    std::atomic<int>* rowsRead_ = nullptr;
};

void TPgQuery::Start() {
    PGconn* c = conn_.Get();
    if (!conn_.inTransaction) {
        // The flags follow only after BEGIN has succeeded, so a failure here leaves Finish nothing
        // to roll back.
        Exec("BEGIN READ ONLY");
        ownTransaction_ = true;
        conn_.inTransaction = true;
    }
    // COPY streams rows the lightest way, but takes no parameters.
    if (fetchMode == TPgFetch::Copy && params_.Count() == 0) {
        // The statement is put in brackets, where a closing semicolon would be a syntax error. The
        // line break before the closing bracket matters when the statement ends in a "--" comment,
        // which would otherwise swallow the bracket.
        QByteArray text = text_.trimmed();
        while (text.endsWith(';'))
            text.chop(1);
        rows_.Reset(PQexec(c, "COPY (\n" + text + "\n) TO STDOUT"));
        if (rows_.Status() != PGRES_COPY_OUT)
            Fail(rows_.Get());
        rows_.Reset(nullptr);
        copying_ = true;
        // Reads one row ahead, since ReadRows loops for as long as line_ is set. With no rows at
        // all, copying_ is false again and rows_ is null, so ReadRows adds no record and just
        // finishes.
        NextLine();
        return;
    }
    // A statement with parameters cannot go through COPY and is read row by row. NextRows makes
    // the same substitution, and the two must agree.
    switch (fetchMode == TPgFetch::Copy ? TPgFetch::SingleRow : fetchMode) {
        case TPgFetch::Copy:
        case TPgFetch::WholeResult:
            rows_.Reset(Run(c, text_));
            if (!rows_.Ok())
                Fail(rows_.Get());
            done_ = true;
            break;
        case TPgFetch::SingleRow:
            if (!PQsendQueryParams(c, text_.constData(), params_.Count(), params_.types.data(),
                                   params_.values.data(), params_.lengths.data(),
                                   params_.formats.data(), 0))
                Fail(nullptr);
            // Set as soon as the statement is on its way, so that any later failure makes Finish
            // read off the remaining results.
            sending_ = true;
            // libpq accepts this only straight after sending, before the first PQgetResult.
            PQsetSingleRowMode(c);
            // The answer may be ignored: with no rows, rows_ holds an empty result, ReadRows finds
            // no tuples in it and the following call ends its loop.
            NextRows();
            break;
        case TPgFetch::Cursor: {
            // The number comes from the connection, so two queries reading at once inside one
            // transaction get different cursor names.
            cursor_ = "velmar_rows_" + QByteArray::number(++conn_.cursors);
            TPgResult declared(Run(c, "DECLARE " + cursor_ + " NO SCROLL CURSOR FOR " + text_));
            if (!declared.Ok())
                Fail(declared.Get());
            cursorOpen_ = true;
            NextRows();
            break;
        }
    }
}

bool TPgQuery::NextRows() {
    PGconn* c = conn_.Get();
    switch (fetchMode == TPgFetch::Copy ? TPgFetch::SingleRow : fetchMode) {
        case TPgFetch::Copy:
        case TPgFetch::WholeResult:
            if (done_)
                return false;
            done_ = true;
            return true;
        case TPgFetch::SingleRow:
            if (!sending_) {
                rows_.Reset(nullptr);
                return false;
            }
            rows_.Reset(PQgetResult(c));
            if (rows_.Status() == PGRES_SINGLE_TUPLE)
                return true;
            // On an error sending_ is still true, so the Finish inside Fail reads the connection
            // to its end.
            if (rows_.Status() != PGRES_TUPLES_OK)
                Fail(rows_.Get());
            // The end: the last (empty) result, then nothing.
            while (PGresult* r = PQgetResult(c))
                PQclear(r);
            // Cleared only now that PQgetResult has returned null: libpq takes no new command
            // before that.
            sending_ = false;
            return false;
        case TPgFetch::Cursor:
            if (done_)
                return false;
            rows_.Reset(PQexec(
                c, "FETCH FORWARD " + QByteArray::number(kCursorChunk) + " FROM " + cursor_));
            if (!rows_.Ok())
                Fail(rows_.Get());
            // 45000 rows come as 20000, 20000 and 5000, and the short third block saves another
            // round trip. With exactly 40000 a third, empty block is fetched, and the return value
            // below ends the reading.
            done_ = PQntuples(rows_.Get()) < kCursorChunk;
            return PQntuples(rows_.Get()) > 0;
    }
    return false;
}

void TPgQuery::Finish(bool ok) noexcept {
    // Never reconnects: what is left to end ended with a lost connection.
    PGconn* c = conn_.Raw();
    PQfreemem(line_);
    line_ = nullptr;
    if (conn_.Cancelled()) {
        // The connection is never used again: rows still coming are not
        // worth reading, and closing it ends the transaction.
        copying_ = sending_ = cursorOpen_ = ownTransaction_ = false;
        return;
    }
    if (copying_ || sending_) {
        // Rows not wanted any more are read to their end: a cancel request
        // could reach the server late and stop the statement that follows.
        char* rest = nullptr;
        // PQgetCopyData returns -1 at the end of the rows and -2 on failure, and either one ends
        // the loop. Each row arrives in a buffer of its own that has to be freed.
        while (copying_ && PQgetCopyData(c, &rest, 0) >= 0) {
            PQfreemem(rest);
            rest = nullptr;
        }
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        copying_ = sending_ = false;
    }
    // Only a cursor inside the caller's transaction needs closing, as that transaction lives on.
    // The outcome is not looked at, because CLOSE is refused when the transaction has already
    // failed.
    if (cursorOpen_ && !ownTransaction_)
        PQclear(PQexec(c, "CLOSE " + cursor_));
    cursorOpen_ = false;
    if (ownTransaction_) {
        // Reading needs no commit; ending the transaction also drops the cursor.
        PQclear(PQexec(c, ok ? "COMMIT" : "ROLLBACK"));
        ownTransaction_ = false;
        conn_.inTransaction = false;
    }
}

void TPgQuery::LoadDeclaredTypes() {
    QStringList missing;
    const int n = PQnfields(description_.Get());
    for (int c = 0; c < n; ++c) {
        const Oid table = PQftable(description_.Get(), c);
        // The cache key is the table's oid shifted left by 16 bits, with the column number in the
        // low bits: column 3 of table 16385 has the key 1073807363. Column 0 does not occur among
        // the columns read, so that slot marks a table whose columns have been loaded.
        if (table != InvalidOid && !conn_.declaredTypes.contains(quint64(table) << 16) &&
            !missing.contains(QString::number(table)))
            missing << QString::number(table);
    }
    if (missing.isEmpty())
        return;
    const QByteArray sql =
        "SELECT attrelid, attnum, format_type(atttypid, atttypmod) FROM pg_attribute "
        "WHERE attnum > 0 AND NOT attisdropped AND attrelid = ANY($1::oid[])";
    // All tables go in one array literal such as {16385,16390}, so a join costs one catalogue
    // query however many tables it has.
    const QByteArray list = "{" + missing.join(',').toUtf8() + "}";
    TDbValue v;
    v.kind = TDbValue::Text;
    v.bytes = list;
    TPgResult r(ExecParams(conn_.Get(), sql, TPgParams({v})));
    if (!r.Ok())
        conn_.Raise(r.Get());
    for (const QString& t : missing)
        conn_.declaredTypes.insert(t.toULongLong() << 16, QString());  // the table is known
    for (int row = 0; row < PQntuples(r.Get()); ++row)
        conn_.declaredTypes.insert(r.Text(row, 0).toULongLong() << 16 | r.Text(row, 1).toUInt(),
                                   DeclaredName(r.Text(row, 2)));
}

void TPgQuery::ColumnType(int column, TFieldType& type, int& size) const {
    const PGresult* d = description_.Get();
    const Oid table = PQftable(d, column);
    QString declared;
    if (table != InvalidOid)
        declared = conn_.declaredTypes.value(quint64(table) << 16 | PQftablecol(d, column));
    // Reached by expressions such as count(*), which belong to no table, and by columns not found
    // in the cache; the type number in the result's description decides for them.
    if (declared.isEmpty())
        declared = BuiltInTypeName(PQftype(d, column), PQfmod(d, column));
    MapDeclaredTypeName(declared, type, size);
}

namespace {

// One value in the server's text form into its store column.
void StoreText(TRecordStore& st, int rec, const TReadStep& p, const char* s, int len,
               std::string& bytes) {
    switch (p.kind) {
        case TReadKind::Int: {
            std::int64_t v = 0;
            // A whole number is expected to use up the text. A numeric such as "12.50" stops at
            // the point and is rounded through a double instead, halves away from zero, giving 13.
            auto [ptr, ec] = std::from_chars(s, s + len, v);
            if (ec != std::errc() || ptr != s + len)
                v = std::llround(ParseDouble(s, len));
            st.SetInt(p.column, rec, v);
            break;
        }
        case TReadKind::Bool:
            st.SetInt(p.column, rec, s[0] == 't' || s[0] == 'T' || s[0] == '1');
            break;
        case TReadKind::Float:
            st.SetFloat(p.column, rec, ParseDouble(s, len));
            break;
        case TReadKind::Date: {
            double v;
            // When the text fits no known form, the field is left as AddRecord made it.
            if (ParsePgDateTime(std::string_view(s, static_cast<size_t>(len)), v))
                st.SetFloat(p.column, rec, v);
            break;
        }
        case TReadKind::Text:
            st.SetText(p.column, rec, s, static_cast<size_t>(len));
            break;
        case TReadKind::Blob:
            DecodeBytea(s, len, bytes);
            st.SetText(p.column, rec, bytes);
            break;
    }
}

// Undoes COPY's text escapes (\\, \t, \n, \r, \b, \f, \v, octal, \x hex) in place;
// the new length.
int Unescape(char* s, int len) {
    // Each escape shrinks or keeps its length, so the write position never passes the read
    // position and no unread character is overwritten.
    int out = 0;
    for (int i = 0; i < len; ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < len) {
            // A character that none of the cases below changes stands for itself, so a doubled
            // backslash becomes one. A lone backslash at the very end is kept.
            c = s[++i];
            switch (c) {
                case 't':
                    c = '\t';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'v':
                    c = '\v';
                    break;
                case 'x':
                    if (i + 1 < len && HexDigit(s[i + 1]) >= 0) {
                        int v = HexDigit(s[++i]);
                        if (i + 1 < len && HexDigit(s[i + 1]) >= 0)
                            v = v * 16 + HexDigit(s[++i]);
                        c = static_cast<char>(v);
                    }
                    break;
                default:
                    // Up to three octal digits make one byte: \101 gives 1*64 + 0*8 + 1 = 65, the
                    // letter A.
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        for (int k = 0; k < 2 && i + 1 < len && s[i + 1] >= '0' && s[i + 1] <= '7';
                             ++k)
                            v = v * 8 + (s[++i] - '0');
                        c = static_cast<char>(v);
                    }
            }
        }
        s[out++] = c;
    }
    return out;
}

}  // namespace

void TPgQuery::ReadRows(TRecordStore& st, const std::vector<TReadStep>& plan) {
    std::string bytes;
    if (copying_) {
        // One line per row: values split at tabs, \N for null.
        std::vector<char*> starts;
        std::vector<int> lengths;
        const int columns = PQnfields(description_.Get());
        while (line_) {
            // Refilled for each line, so a column the line does not reach stays null and is
            // skipped below like a null value.
            starts.assign(static_cast<size_t>(columns), nullptr);
            lengths.assign(static_cast<size_t>(columns), 0);
            int end = lineLength_;
            if (end > 0 && line_[end - 1] == '\n')
                --end;
            int c = 0, from = 0;
            // The raw line is split before any unescaping: a tab inside a value is written as
            // backslash and t, so a real tab can only separate. The loop runs up to and including
            // end, because the last value is closed by the end of the line and not by a tab.
            for (int i = 0; i <= end && c < columns; ++i)
                if (i == end || line_[i] == '\t') {
                    starts[static_cast<size_t>(c)] = line_ + from;
                    lengths[static_cast<size_t>(c)] = i - from;
                    ++c;
                    from = i + 1;
                }
            const int rec = st.AddRecord();
            // Reports progress at records 0, 4096, 8192 and so on, and the exact count after the
            // loops. Relaxed order is enough for a bare number that announces no other data.
            if (rowsRead_ && (rec & 4095) == 0)
                rowsRead_->store(rec, std::memory_order_relaxed);
            for (const TReadStep& p : plan) {
                char* v = starts[static_cast<size_t>(p.result)];
                int len = lengths[static_cast<size_t>(p.result)];
                // Tested before unescaping, while a null is still distinct: a text that really
                // consists of backslash and N arrives with its backslash doubled, three characters
                // long.
                if (!v || (len == 2 && v[0] == '\\' && v[1] == 'N'))
                    continue;
                // This must come before StoreText for blobs as well: COPY doubles the backslash of
                // "\x4869", and DecodeBytea recognises the prefix only with a single one.
                if (std::memchr(v, '\\', static_cast<size_t>(len)))
                    len = Unescape(v, len);
                StoreText(st, rec, p, v, len, bytes);
            }
            // Frees the line that starts points into, so every value has to be stored by now.
            NextLine();
        }
    } else {
        // Start has already put the first block into rows_. Each NextRows frees that block and
        // brings the next, which is why r is taken afresh in every turn.
        bool more = rows_.Get() != nullptr;
        while (more) {
            const PGresult* r = rows_.Get();
            const int rows = PQntuples(r);
            for (int row = 0; row < rows; ++row) {
                const int rec = st.AddRecord();
                if (rowsRead_ && (rec & 4095) == 0)
                    rowsRead_->store(rec, std::memory_order_relaxed);
                for (const TReadStep& p : plan)
                    if (!PQgetisnull(r, row, p.result))
                        StoreText(st, rec, p, PQgetvalue(r, row, p.result),
                                  PQgetlength(r, row, p.result), bytes);
            }
            more = NextRows();
        }
    }
    if (rowsRead_)
        rowsRead_->store(st.RecordCount(), std::memory_order_relaxed);
    // Reached only when all rows were read. If a read fails, Fail has already rolled back; after
    // any other exception the destructor does it.
    Finish(true);
}

void TPgQuery::NextLine() {
    // Get is asked for every row, so a Cancel from elsewhere stops the reading at the next one.
    PGconn* c = conn_.Get();
    PQfreemem(line_);
    line_ = nullptr;
    lineLength_ = PQgetCopyData(c, &line_, 0);
    if (lineLength_ >= 0)
        return;
    line_ = nullptr;
    // The end of the rows: the statement's own result tells how it ended.
    copying_ = false;
    // A statement that fails midway still ends its row data, and the error appears only in this
    // result. The loop after it reads on to null so that the connection can take the next command.
    TPgResult end(PQgetResult(c));
    while (PGresult* r = PQgetResult(c))
        PQclear(r);
    if (lineLength_ == -2 || end.Status() != PGRES_COMMAND_OK)
        Fail(end.Get());
}

// Runs one of the engine's own catalogue statements.
class TPgCatalog {
  public:
    explicit TPgCatalog(TPgConnection& c) : conn_(c) {}
    // The pointer returned is to the one result this object holds, and the next Run replaces its
    // content. Callers must take what they need from the first answer before asking again.
    TPgResult* Run(const char* sql, std::initializer_list<QString> args) {
        TDbValues params;
        for (const QString& a : args) {
            TDbValue v;
            v.kind = TDbValue::Text;
            v.bytes = a.toUtf8();
            params.push_back(v);
        }
        result_.Reset(ExecParams(conn_.Get(), sql, TPgParams(params)));
        if (!result_.Ok())
            conn_.Raise(result_.Get());
        return &result_;
    }

  private:
    TPgConnection& conn_;
    TPgResult result_;
};

// The oid of a table or view visible on the search path, by its exact name.
constexpr const char* kTableOid =
    "(SELECT c.oid FROM pg_class c WHERE c.relname = $1 AND pg_table_is_visible(c.oid) LIMIT 1)";

class TPgEngine : public TDbEngine {
  public:
    explicit TPgEngine(TPgConnection& c) : conn_(c) {}
    // A reader, on a connection of its own.
    explicit TPgEngine(std::unique_ptr<TPgConnection> own) : own_(std::move(own)), conn_(*own_) {}

    std::unique_ptr<TDbResult> Prepare(const QString& sql, const TDbValues& params) override {
        return std::make_unique<TPgQuery>(conn_, sql, params);
    }
    int Execute(const QString& sql, const TDbValues& params) override {
        const QByteArray text = PgStatementText(sql, conn_.MixedCaseNames()).toUtf8();
        TPgResult r(ExecParams(conn_.Get(), text, TPgParams(params)));
        if (!r.Ok())
            conn_.Raise(r.Get());
        const QString word = FirstWord(sql);
        // Both caches are dropped once the statement has succeeded, so the next one is translated
        // with the new names.
        if (word == "CREATE" || word == "ALTER" || word == "DROP")
            conn_.SchemaChanged();
        // The count comes as text and is empty for commands that affect no rows, such as CREATE
        // TABLE; atoi turns that into 0.
        return std::atoi(PQcmdTuples(r.Get()));
    }
    void Begin() override {
        TPgResult r(PQexec(conn_.Get(), "BEGIN"));
        if (!r.Ok())
            conn_.Raise(r.Get());
        conn_.inTransaction = true;
    }
    void Commit() override {
        TPgResult r(PQexec(conn_.Get(), "COMMIT"));
        // Cleared whatever the answer, since the transaction is over after COMMIT whether it
        // succeeded or not.
        conn_.inTransaction = false;
        if (!r.Ok())
            conn_.Raise(r.Get());
        // A transaction that met an error answers COMMIT with a rollback.
        if (std::strcmp(PQcmdStatus(r.Get()), "ROLLBACK") == 0)
            throw EDatabaseError(
                QString("Alias '%1': the transaction was rolled back").arg(conn_.Alias()));
    }
    void Rollback() noexcept override {
        conn_.inTransaction = false;
        // A lost connection has rolled back already: no reconnecting for it.
        PQclear(PQexec(conn_.Raw(), "ROLLBACK"));
    }

    QString FindTable(const QString& name) override {
        TPgCatalog catalog(conn_);
        // False sorts before true, so anything that is not a view comes first, and within that the
        // exact spelling. Asked for "orders", a table "Orders" therefore wins over a view
        // "orders". The answer is the server's own spelling, which TableColumns and IndexColumns
        // need, as they match the table exactly.
        TPgResult* r = catalog.Run(
            "SELECT c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND "
            "pg_table_is_visible(c.oid) AND lower(c.relname) = lower($1) "
            "ORDER BY c.relkind = 'v', c.relname <> $1 LIMIT 1",
            {name});
        return PQntuples(r->Get()) ? r->Text(0, 0) : QString();
    }
    void TableColumns(const QString& table, QStringList& columns, QStringList& keys) override {
        TPgCatalog catalog(conn_);
        TPgResult* r =
            catalog.Run((std::string("SELECT attname FROM pg_attribute WHERE attrelid = ") +
                         kTableOid + " AND attnum > 0 AND NOT attisdropped ORDER BY attnum")
                            .c_str(),
                        {table});
        for (int i = 0; i < PQntuples(r->Get()); ++i)
            columns << r->Text(i, 0);
        // The position within the index gives the order: a primary key declared as (b, a) yields
        // b, a, whatever the order of the table's columns.
        r = catalog.Run(
            (std::string("SELECT a.attname FROM pg_index i, unnest(i.indkey) WITH "
                         "ORDINALITY k(attnum, n), pg_attribute a WHERE i.indrelid = ") +
             kTableOid +
             " AND i.indisprimary AND a.attrelid = i.indrelid AND a.attnum = "
             "k.attnum ORDER BY k.n")
                .c_str(),
            {table});
        for (int i = 0; i < PQntuples(r->Get()); ++i)
            keys << r->Text(i, 0);
    }
    bool IndexColumns(const QString& table, const QString& index, QStringList& columns) override {
        TPgCatalog catalog(conn_);
        TPgResult* r = catalog.Run(
            (std::string("SELECT i.indexrelid FROM pg_index i JOIN pg_class x ON x.oid = "
                         "i.indexrelid WHERE i.indrelid = ") +
             kTableOid + " AND lower(x.relname) = lower($2) LIMIT 1")
                .c_str(),
            {table, index});
        if (PQntuples(r->Get()) == 0)
            return false;
        // Copied out before the next Run replaces the result it stands in.
        const QString indexOid = r->Text(0, 0);
        // An expression in an index has column number 0, which matches no attribute, so only real
        // columns are listed.
        r = catalog.Run(
            "SELECT a.attname FROM pg_index i, unnest(i.indkey) WITH ORDINALITY k(attnum, n), "
            "pg_attribute a WHERE i.indexrelid = $1::oid AND a.attrelid = i.indrelid AND "
            "a.attnum = k.attnum ORDER BY k.n",
            {indexOid});
        for (int i = 0; i < PQntuples(r->Get()); ++i)
            columns << r->Text(i, 0);
        return true;
    }
    // A server table has no order of insertion to fall back on.
    QString InsertionOrder() const override { return {}; }

    std::unique_ptr<TDbEngine> NewReader() override {
        // Another connection would not see what this one's open transaction wrote.
        if (conn_.inTransaction)
            return nullptr;
        // Nothing is connected here; the reader connects at its first Get.
        return std::make_unique<TPgEngine>(conn_.NewReaderConnection());
    }
    void Interrupt() noexcept override { conn_.Cancel(); }
    std::unique_ptr<TDbResult> PrepareFirstRows(const QString& sql, const TDbValues& params,
                                                int rows) override {
        try {
            // The constructor already prepares the statement, so a refusal by the server is caught
            // here and does not wait for Start.
            return std::make_unique<TPgQuery>(conn_, FirstRowsStatement(sql, rows), params);
        } catch (const EDatabaseError&) {
            return nullptr;  // not a plain SELECT: the whole result serves
        }
    }

  private:
    // Must stay declared before conn_, which is bound to *own_: members are initialised in the
    // order of their declaration.
    std::unique_ptr<TPgConnection> own_;  // a reader's connection
    TPgConnection& conn_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TPgConnection

TPgConnection::TPgConnection(QString alias, QString connectionString)
    : alias_(std::move(alias)), connectionString_(std::move(connectionString)) {
    Connect();
}

TPgConnection::~TPgConnection() {
    PQfreeCancel(cancel_);
    PQfinish(conn_);
}

// The reader gets copies of the cached names and types, which spares it from asking the catalogue
// again for what is known.
std::unique_ptr<TPgConnection> TPgConnection::NewReaderConnection() const {
    std::unique_ptr<TPgConnection> reader(new TPgConnection());
    reader->alias_ = alias_;
    reader->connectionString_ = connectionString_;
    reader->namesLoaded_ = namesLoaded_;
    reader->mixedCase_ = mixedCase_;
    reader->declaredTypes = declaredTypes;
    reader->reader_ = true;
    return reader;
}

void TPgConnection::Cancel() noexcept {
    // Set before the request is sent, so that the thread whose statement fails finds the flag
    // already raised. If there is no cancel handle yet, the flag alone stops the connecting or the
    // next Get.
    cancelled_ = true;
    // Keeps Connect from freeing the handle while PQcancel is using it.
    std::lock_guard lock(cancelMutex_);
    if (cancel_) {
        char error[256];
        PQcancel(cancel_, error, sizeof error);
    }
}

void TPgConnection::ConnectUnlessCancelled() {
    // PQconnectdb would block until the server answered, with no handle yet to cancel by.
    // Connecting in steps leaves room to look at the flag in between.
    conn_ = PQconnectStart(connectionString_.toUtf8().constData());
    if (!conn_)
        throw EDatabaseError(
            QString("Alias '%1': out of memory connecting to the server").arg(alias_));
    // libpq asks that the first wait be for writing, as if PQconnectPoll had already said so.
    PostgresPollingStatusType state =
        PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // The socket is asked for in every turn because libpq may change it while connecting, for
        // instance when it tries another address.
        pollfd fd{PQsocket(conn_),
                  static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Woken now and then to see whether the reader was stopped meanwhile.
        const int ready = ::poll(&fd, 1, 20);
        if (Cancelled())
            throw EDatabaseError(QString("Alias '%1': the reading was stopped").arg(alias_));
        // A timeout or an interrupted wait only goes round again. Other poll errors are passed on
        // to PQconnectPoll, and a failed attempt is reported by the status check in Connect.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            state = PQconnectPoll(conn_);
    }
}

void TPgConnection::Connect() {
    if (conn_) {
        // Resets the same connection object, so a pointer obtained earlier from Get stays valid.
        PQreset(conn_);
    } else if (reader_) {
        ConnectUnlessCancelled();
    } else {
        conn_ = PQconnectdb(connectionString_.toUtf8().constData());
        if (!conn_)
            throw EDatabaseError(
                QString("Alias '%1': out of memory connecting to the server").arg(alias_));
    }
    // A new session has no transaction open, whatever the old one had.
    inTransaction = false;
    if (PQstatus(conn_) != CONNECTION_OK)
        throw EDatabaseError(QString("Alias '%1': cannot connect to the PostgreSQL server: %2")
                                 .arg(alias_, QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
    // Texts in UTF-8, dates in ISO order, doubles in their shortest exact
    // form; a cursor is read to its end, so it is planned for all its rows.
    PQsetClientEncoding(conn_, "UTF8");
    // These settings belong to the session and are lost with it, so they are sent after every
    // reconnect as well. ParsePgDateTime relies on the ISO form.
    PQclear(PQexec(conn_,
                   "SET DateStyle = ISO, YMD; SET extra_float_digits = 1; "
                   "SET cursor_tuple_fraction = 1"));
    {
        // The handle identifies one server session; after a reconnect the old one would no longer
        // reach the running statement.
        std::lock_guard lock(cancelMutex_);
        PQfreeCancel(cancel_);
        cancel_ = PQgetCancel(conn_);
    }
}

pg_conn* TPgConnection::Get() {
    // Checked after the connecting too: a Cancel that came before the
    // cancel handle existed had nothing to send.
    if (!Cancelled() && (!conn_ || PQstatus(conn_) != CONNECTION_OK))
        Connect();
    if (Cancelled())
        throw EDatabaseError(QString("Alias '%1': the reading was stopped").arg(alias_));
    return conn_;
}

void TPgConnection::Raise(const pg_result* result) {
    // Checked first, because with a lost connection the transaction is gone too and the flag must
    // say so.
    if (PQstatus(conn_) != CONNECTION_OK) {
        inTransaction = false;
        throw EDatabaseError(QString("Alias '%1': the connection to the server was lost: %2")
                                 .arg(alias_, QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
    }
    // The primary field is the bare message, without the severity word that PQerrorMessage puts in
    // front. A null result, as from a failed send, leaves only the connection's message.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw EDatabaseError(primary ? QString::fromUtf8(primary)
                                 : QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
}

void TPgConnection::SchemaChanged() {
    namesLoaded_ = false;
    mixedCase_.clear();
    declaredTypes.clear();
}

const QHash<QString, QString>& TPgConnection::MixedCaseNames() {
    // The server folds unquoted names to lower case, so a column created as "OrderNo" can be
    // reached only in quotes. The map leads from orderno to OrderNo and lets statements write the
    // name in any case.
    if (namesLoaded_)
        return mixedCase_;
    // Reserved words are never names in a statement unless quoted.
    TPgResult r(PQexec(
        Get(),
        "SELECT DISTINCT name FROM ("
        " SELECT a.attname::text AS name FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid"
        " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND a.attnum > 0 AND NOT a.attisdropped"
        " AND pg_table_is_visible(c.oid)"
        " UNION SELECT relname::text FROM pg_class WHERE relkind IN ('r', 'p', 'v', 'm', 'f')"
        " AND pg_table_is_visible(oid)) n"
        " WHERE name <> lower(name) AND lower(name) NOT IN"
        " (SELECT word FROM pg_get_keywords() WHERE catcode = 'R')"));
    if (!r.Ok())
        Raise(r.Get());
    // Removed only after the loop: if the key were dropped at the second spelling, a third one
    // would put it back.
    QSet<QString> ambiguous;
    for (int i = 0; i < PQntuples(r.Get()); ++i) {
        const QString name = r.Text(i, 0);
        const QString key = name.toLower();
        // Two names that differ only in case: leave the choice to the writer.
        if (mixedCase_.contains(key) && mixedCase_.value(key) != name)
            ambiguous << key;
        mixedCase_.insert(key, name);
    }
    for (const QString& key : ambiguous)
        mixedCase_.remove(key);
    // Set last, so that a failed query is tried again at the next call.
    namesLoaded_ = true;
    return mixedCase_;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TDbEngine> NewPgEngine(TPgConnection& connection) {
    return std::make_unique<TPgEngine>(connection);
}

void SetPgFetch(TPgFetch fetch) {
    fetchMode = fetch;
}

QString PgStatementText(const QString& sql, const QHash<QString, QString>& mixedCase) {
    QString out;
    out.reserve(sql.size() + 16);
    const int n = static_cast<int>(sql.size());
    // The number for the next bare mark. A numbered mark moves it on: "a = ? AND b = ?3 AND c = ?"
    // becomes $1, $3 and $4.
    int nextMark = 1;
    int i = 0;
    auto copyUntil = [&](int end) {
        out += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            // A string or a quoted name; a doubled quote stays inside.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                // E'...' strings escape with a backslash.
                if (sql[j] == '\\' && c == '\'' && i > 0 &&
                    (sql[i - 1] == 'E' || sql[i - 1] == 'e'))
                    ++j;
                ++j;
            }
            // Quoted text is copied unchanged, so a question mark or a name inside it is not
            // touched. An unclosed quote leaves j at or past the end, hence the limit.
            copyUntil(std::min(j + 1, n));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const int end = static_cast<int>(sql.indexOf('\n', i));
            copyUntil(end < 0 ? n : end);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const int end = static_cast<int>(sql.indexOf("*/", i + 2));
            copyUntil(end < 0 ? n : end + 2);
        } else if (c == '?') {
            int j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            if (j > i + 1) {
                const int number = sql.mid(i + 1, j - i - 1).toInt();
                out += QStringLiteral("$") + QString::number(number);
                nextMark = number + 1;
            } else {
                out += QStringLiteral("$") + QString::number(nextMark++);
            }
            i = j;
        } else if (IsNameStart(c) && (i == 0 || !IsNamePart(sql[i - 1]))) {
            // A word counts only when no name character stands before it, so the e in 1e5 is not
            // looked up as a name.
            int j = i + 1;
            while (j < n && IsNamePart(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            const bool isEscapeString =
                j - i == 1 && (c == 'E' || c == 'e') && j < n && sql[j] == '\'';
            // The E of an E'...' string is left alone even if a column is called "E", since
            // quoting it would break the string.
            auto hit = isEscapeString ? mixedCase.constEnd() : mixedCase.constFind(word.toLower());
            if (hit != mixedCase.constEnd()) {
                out += QStringLiteral("\"") + *hit + QStringLiteral("\"");
                i = j;
            } else {
                // Any other word, keywords included, goes out as written.
                copyUntil(j);
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString PgConnectionString(const QString& alias, const QString& parameters) {
    QString s = parameters.trimmed();
    if (s.isEmpty())
        throw EDatabaseError(
            QString("Alias '%1': no PostgreSQL connection string or service name").arg(alias));
    const bool uri = s.startsWith("postgresql://") || s.startsWith("postgres://");
    // Three forms are accepted: a URI, key=value pairs, or a bare word taken as a service name, so
    // that "books" becomes "service=books".
    if (!uri && !s.contains('='))
        s = "service=" + s;
    char* error = nullptr;
    // This only parses and fills in no defaults, so the test below sees a password written in the
    // string itself, not one from the environment or a service file.
    PQconninfoOption* options = PQconninfoParse(s.toUtf8().constData(), &error);
    if (!options) {
        QString message = error ? QString::fromUtf8(error).trimmed() : QString("out of memory");
        PQfreemem(error);
        throw EDatabaseError(
            QString("Alias '%1': the PostgreSQL connection string is not valid: %2")
                .arg(alias, message));
    }
    bool password = false;
    // The array ends with an entry whose keyword is null. A password key with an empty value does
    // not count.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    // Freed before the throw below, so the options are released on both ways out.
    PQconninfoFree(options);
    if (password)
        throw EDatabaseError(
            QString("Alias '%1': the connection string holds a password. Keep it in the "
                    "PostgreSQL password file (~/.pgpass), a service file or PGPASSWORD instead")
                .arg(alias));
    return s;
}
