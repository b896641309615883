/*
 * Helpers shared by database engines: they carry Qt values into TDbValue, map declared column
 * types to field types, and build pieces of SQL text. They keep no state beyond a compiled
 * pattern, and none of them touches a connection.
 */
#include "platform/db/TDbEngine.h"

#include <QDateTime>
#include <QRegularExpression>

TDbValue TDbValue::FromVariant(const QVariant& v) {
    TDbValue out;
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
            out.kind = Int;
            out.i = v.toLongLong();
            break;
        case QMetaType::Double:
            out.kind = Float;
            out.f = v.toDouble();
            break;
        case QMetaType::QDateTime:
            out.kind = Text;
            // Whole seconds only: 14:05:09.730 becomes the text 14:05:09.
            out.bytes = v.toDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8();
            break;
        default:
            // Types without a case above travel as their text; a null one leaves the value as it
            // was constructed, like an invalid variant.
            if (!v.isNull()) {
                out.kind = Text;
                out.bytes = v.toString().toUtf8();
            }
    }
    return out;
}

// The first match wins, so the order matters: SMALLINT, BIGINT and INT8 must come before the test
// for INT anywhere in the name, which would make them ftInteger. DATE and TIME are compared whole,
// so DATETIME and TIMESTAMP do not end there. An unknown or empty type counts as a string of 255.
void MapDeclaredTypeName(const QString& declared, TFieldType& type, int& size) {
    QString t = declared.trimmed().toUpper();
    size = 0;
    // Takes the first number after a parenthesis, and only the character types use it: VARCHAR(40)
    // gives size 40, plain VARCHAR or VARCHAR(0) gives 255, and DECIMAL(10,2) is ftFloat with size
    // 0.
    static const QRegularExpression sizeRe(R"(\(\s*(\d+))");
    auto m = sizeRe.match(t);
    int declaredSize = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (t.startsWith("BOOL") || t == "BIT" || t == "LOGICAL") {
        type = ftBoolean;
    } else if (t.startsWith("SMALLINT") || t.startsWith("SHORT")) {
        type = ftSmallint;
    } else if (t.startsWith("BIGINT") || t.startsWith("LARGEINT") || t.startsWith("INT8")) {
        type = ftLargeint;
    } else if (t.startsWith("AUTOINC")) {
        type = ftAutoInc;
    } else if (t.contains("INT")) {
        type = ftInteger;
    } else if (t.startsWith("CURRENCY") || t.startsWith("MONEY")) {
        type = ftCurrency;
    } else if (t.startsWith("DATETIME") || t.startsWith("TIMESTAMP")) {
        type = ftDateTime;
    } else if (t == "DATE") {
        type = ftDate;
    } else if (t == "TIME") {
        type = ftTime;
    } else if (t.startsWith("MEMO") || t == "TEXT" || t.startsWith("CLOB")) {
        type = ftMemo;
    } else if (t.startsWith("GRAPHIC") || t.startsWith("IMAGE")) {
        type = ftGraphic;
    } else if (t.startsWith("BLOB") || t.startsWith("BINARY") || t.startsWith("BYTES")) {
        type = ftBlob;
    } else if (t.contains("CHAR") || t.startsWith("STRING") || t.startsWith("ALPHA")) {
        type = ftString;
        size = declaredSize > 0 ? declaredSize : 255;
    } else if (t.startsWith("FLOAT") || t.startsWith("REAL") || t.startsWith("DOUB") ||
               t.startsWith("NUMERIC") || t.startsWith("DECIMAL") || t.startsWith("NUMBER")) {
        type = ftFloat;
    } else {
        type = ftString;
        size = 255;
    }
}

QString QuoteIdentifier(const QString& name) {
    QString n = name;
    // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

// A semicolon inside the parentheses would be a syntax error, so trailing ones go, along with
// spaces: "SELECT a FROM t ; " is wrapped as "SELECT a FROM t". The line break before the closing
// parenthesis matters when the statement ends in a -- comment, which would otherwise swallow the
// parenthesis and the LIMIT.
QString FirstRowsStatement(const QString& select, int rows) {
    QString inner = select;
    while (!inner.isEmpty() && (inner.back().isSpace() || inner.back() == ';'))
        inner.chop(1);
    return "SELECT * FROM (\n" + inner + "\n) AS first_rows LIMIT " + QString::number(rows);
}
