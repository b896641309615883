/*
 * Converts between a dataset field's stored value and the forms callers use: numbers, dates, text,
 * bytes and variants. A read first settles on a cell (store, column, record), taken from the
 * dataset's current record or from a record the caller names, and a null cell ends it before any
 * conversion. Text output is written once against a sink, so the QString and UTF-8 forms share one
 * routine. An assignment passes from setter to setter until the value suits the field's store
 * kind; Write then hands it to the dataset. SetAsVariant turns an assignment to a lookup field
 * into one to its key field.
 */
#include "platform/db/TField.h"
#include "platform/core/MessageText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TDataSetImpl.h"
#include "platform/db/TextSink.h"

TField::TField(TFieldType type, const QString& fieldName, int size)
    : FieldName(fieldName), dataType_(type), size_(size) {
    // The flag makes DisplayTextAtTo write the value as money when no DisplayFormat is set.
    if (type == ftCurrency)
        Currency = true;
}

TField::~TField() = default;

bool TField::IsNumeric() const {
    return TypeTraits(dataType_).numeric;
}

// A negative displayWidth_ means that no width was set, so an explicit 0 is kept. Otherwise a
// string field of size 30 is 30 wide, and a string without a size falls back to the width of its
// type.
int TField::DisplayWidth() const {
    if (displayWidth_ >= 0)
        return displayWidth_;
    if (dataType_ == ftString && size_ > 0)
        return size_;
    return TypeTraits(dataType_).width;
}

bool TField::CanModify() const {
    if (!dataSet_ || ReadOnly || !dataSet_->CanModify())
        return false;
    if (FieldKind == fkCalculated)
        return false;
    // A lookup field changes through its key fields, so each one named must exist and be
    // modifiable itself; a key that is a lookup field is checked the same way in turn. "A; B"
    // names A and B: blanks are trimmed and empty parts skipped.
    if (FieldKind == fkLookup) {
        const QStringList keys = KeyFields.split(';', Qt::SkipEmptyParts);
        if (keys.isEmpty())
            return false;
        for (const QString& k : keys) {
            TField* f = dataSet_->FindField(k.trimmed());
            if (!f || !f->CanModify())
                return false;
        }
    }
    return true;
}

// An alignment that was set wins; without one, numbers go to the right and the rest to the left.
TAlignment TField::Alignment() const {
    if (hasAlignment_)
        return alignment_;
    return IsNumeric() ? taRightJustify : taLeftJustify;
}

namespace {

// Where a field reads its value now: the store and record, or nothing.
struct TCell {
    const TRecordStore* store = nullptr;
    int column = -1;
    int record = -1;
    // The record is tested first because the store pointer may be null, and it is so only together
    // with a negative record. Code that reads through the store must ask this before.
    bool Null() const { return record < 0 || store->IsNull(column, record); }
};

QString BoolText(bool b) {
    return b ? "True" : "False";
}

// Takes True, T, Yes and 1 or False, F, No and 0, in any case and with blanks around them. Other
// numbers, such as "2", are refused, and `out` is then left as it was.
bool ParseBool(const QString& text, bool& out) {
    QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0 || t.compare("T", Qt::CaseInsensitive) == 0 ||
        t.compare("Yes", Qt::CaseInsensitive) == 0 || t == "1") {
        out = true;
        return true;
    }
    if (t.compare("False", Qt::CaseInsensitive) == 0 || t.compare("F", Qt::CaseInsensitive) == 0 ||
        t.compare("No", Qt::CaseInsensitive) == 0 || t == "0") {
        out = false;
        return true;
    }
    return false;
}

// Whole numbers within 64 bits only; a fraction, an empty text or an overflow raises, quoting the
// text as it was given.
std::int64_t ParseInteger(const QString& text) {
    bool ok = false;
    qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QString("'%1' is not a valid integer value").arg(MessageValue(text)));
    return v;
}

// --- byte forms of the text conversions, for plain ASCII text. Each gives
// what its QString counterpart gives or declines (returns false), and the
// caller then takes the QString path, which also words the errors.

// The whitespace QString::trimmed removes, as far as ASCII goes.
bool IsAsciiSpace(char c) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The result is a view into the caller's bytes; nothing is copied.
std::string_view TrimAscii(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only `text` is folded to upper case, so a word passed in lower case would not match any text
// with letters.
bool EqualsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])  // word is upper case
            return false;
    }
    return true;
}

// Keep the accepted words the same as in ParseBool: SetAsUtf8 tries this one first and falls back
// to the other.
bool ParseBoolAscii(std::string_view text, bool& out) {
    const std::string_view t = TrimAscii(text);
    if (EqualsNoCase(t, "TRUE") || EqualsNoCase(t, "T") || EqualsNoCase(t, "YES") || t == "1") {
        out = true;
        return true;
    }
    if (EqualsNoCase(t, "FALSE") || EqualsNoCase(t, "F") || EqualsNoCase(t, "NO") || t == "0") {
        out = false;
        return true;
    }
    return false;
}

// [+-]digits, within the 64-bit range.
bool ParseIntegerAscii(std::string_view text, std::int64_t& out) {
    std::string_view t = TrimAscii(text);
    // std::from_chars accepts a minus but no plus, so the plus is dropped here. The test for a
    // following minus keeps "+-5" from being read as -5.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-')
            return false;
    }
    // std::from_chars stops at the first character that does not fit, so "12x" gives 12 with `end`
    // before the x; comparing `end` with the end of the text refuses it. An overflow or an empty
    // text comes back as an error.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), out);
    return error == std::errc() && end == t.data() + t.size();
}

// The plain edit form StrToFloat accepts: [+-](digits[.digits]|.digits)[e[+-]digits].
// Only values that are normal numbers (or zero written as zero) are taken here;
// overflow, underflow and very long texts are left to StrToFloat. A text
// outside the form is one StrToFloat refuses too.
enum class TFloatText { Number, NotNumber, Unsure };

TFloatText ParseFloatAscii(std::string_view text, double& out) {
    std::string_view t = TrimAscii(text);
    if (t.empty())
        return TFloatText::NotNumber;
    // Unsure sends the caller to the slower path, so this limit costs time only and refuses no
    // number.
    if (t.size() > 40)
        return TFloatText::Unsure;
    size_t i = 0;
    const size_t n = t.size();
    if (t[i] == '+' || t[i] == '-')
        ++i;
    size_t intDigits = 0, fracDigits = 0;
    // Tells a zero written as zero ("0.00", "0e5") from a number that only became zero by
    // underflow. Digits of the exponent do not count.
    bool nonZero = false;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        nonZero |= t[i] != '0';
        ++i, ++intDigits;
    }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            nonZero |= t[i] != '0';
            ++i, ++fracDigits;
        }
    }
    // A sign or a point alone has no digits; "5." and ".5" each have one and pass.
    if (intDigits + fracDigits == 0)
        return TFloatText::NotNumber;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        const size_t expStart = i;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i;
        // An exponent needs at least one digit, so "1e" and "1e+" are not numbers.
        if (i == expStart)
            return TFloatText::NotNumber;
    }
    if (i != n)
        return TFloatText::NotNumber;
    // std::from_chars takes no leading plus; a minus stays in the text.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, t.data() + n, out);
    if (error != std::errc() || end != t.data() + n)
        return TFloatText::Unsure;
    // 1e-310 is below the normal range and gives Unsure, while "0.00" gives Number with zero.
    return (nonZero ? std::isnormal(out) : out == 0) ? TFloatText::Number : TFloatText::Unsure;
}

QString DefaultDateText(TFieldType type, double v) {
    const QDateTime dt = NumberToDateTimeParts(v);
    if (type == ftDate)
        return FormatDateTime("mm/dd/yyyy", dt);
    if (type == ftTime)
        return FormatDateTime("hh:nn:ss", dt);
    // A date and time at midnight shows the date alone, so its text does not tell midnight from a
    // value without a time.
    return FormatDateTime(dt.time() == QTime(0, 0) ? "mm/dd/yyyy" : "mm/dd/yyyy hh:nn:ss", dt);
}

}  // namespace

// Without a dataset the store is null and the record -1, which TCell::Null reads as null. The
// dataset chooses the record to read for this field, so callers must not assume it is the
// cursor's.
inline int TField::CurrentRecord(const TRecordStore*& store) const {
    store = nullptr;
    if (!dataSet_)
        return -1;
    store = &dataSet_->d->store;
    return dataSet_->d->ReadRecord(this);
}

// Last step of the setters. It checks nothing but the dataset, so range, length and conversion
// must be dealt with before a value gets here.
void TField::Write(const TStoreValue& v) {
    if (!dataSet_)
        throw EDatabaseError(QString("Field '%1' has no dataset").arg(FieldName));
    dataSet_->d->WriteValue(this, v);
}

// Declares `cell` in the method that uses it and reads column_, so it works once per scope and
// only inside a TField method.
#define CELL()                               \
    TCell cell;                              \
    cell.record = CurrentRecord(cell.store); \
    cell.column = column_

// The same for a record named by the caller: the store alone is read.
#define CELL_AT(rec)                                                            \
    TCell cell;                                                                 \
    cell.store = dataSet_ ? &dataSet_->d->store : nullptr;                      \
    cell.record = cell.store && (rec) < cell.store->RecordCount() ? (rec) : -1; \
    cell.column = column_

bool TField::IsNull() const {
    CELL();
    return cell.Null();
}

// A record at or past the record count reads as null. A negative one stays negative and reads as
// null too, which lets the -1 from CurrentRecord be passed to the At methods unchecked.
bool TField::IsNullAt(int record) const {
    CELL_AT(record);
    return cell.Null();
}

// Null gives 0 here; ReadFloat tells a null from a stored zero.
double TField::AsFloat() const {
    CELL();
    return cell.Null() ? 0 : FloatAt(*cell.store, cell.record);
}

bool TField::ReadFloat(double& v) const {
    CELL();
    if (cell.Null())
        return false;
    v = FloatAt(*cell.store, cell.record);
    return true;
}

bool TField::ReadFloatAt(int record, double& v) const {
    CELL_AT(record);
    if (cell.Null())
        return false;
    v = FloatAt(*cell.store, cell.record);
    return true;
}

// The store kind picks the conversion, not the field type. The caller has ruled out null; a text
// that is no number raises from StrToFloat.
double TField::FloatAt(const TRecordStore& store, int record) const {
    switch (store.Kind(column_)) {
        case TStoreKind::Int:
            return static_cast<double>(store.Int(column_, record));
        case TStoreKind::Float:
            return store.Float(column_, record);
        case TStoreKind::Text:
            return StrToFloat(StringAt(store, record));
    }
    return 0;
}

std::int64_t TField::AsLargeInt() const {
    std::int64_t v = 0;
    // The result is ignored on purpose: for a null `v` keeps its 0.
    ReadLargeInt(v);
    return v;
}

bool TField::ReadLargeInt(std::int64_t& v) const {
    CELL();
    if (cell.Null())
        return false;
    v = LargeIntAt(*cell.store, cell.record);
    return true;
}

bool TField::ReadLargeIntAt(int record, std::int64_t& v) const {
    CELL_AT(record);
    if (cell.Null())
        return false;
    v = LargeIntAt(*cell.store, cell.record);
    return true;
}

std::int64_t TField::LargeIntAt(const TRecordStore& store, int record) const {
    switch (store.Kind(column_)) {
        case TStoreKind::Int:
            return store.Int(column_, record);
        case TStoreKind::Float:
            // std::llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
            return std::llround(store.Float(column_, record));
        case TStoreKind::Text: {
            QString s = StringAt(store, record);
            bool ok = false;
            // Tried as an integer first, because a double holds whole numbers exactly only up to
            // 2^53 and longer ones would lose digits. A text like "12.6" fails here and is rounded
            // to 13 below.
            qlonglong v = s.trimmed().toLongLong(&ok);
            if (ok)
                return v;
            return std::llround(StrToFloat(s));
        }
    }
    return 0;
}

int TField::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

bool TField::AsBoolean() const {
    CELL();
    if (cell.Null())
        return false;
    switch (cell.store->Kind(column_)) {
        case TStoreKind::Int:
            return cell.store->Int(column_, cell.record) != 0;
        case TStoreKind::Float:
            return cell.store->Float(column_, cell.record) != 0;
        // Text must be one of ParseBool's words; anything else raises instead of counting as
        // false.
        case TStoreKind::Text: {
            bool b;
            QString s = AsString();
            if (!ParseBool(s, b))
                throw EConvertError(
                    QString("'%1' is not a valid boolean value").arg(MessageValue(s)));
            return b;
        }
    }
    return false;
}

QDateTime TField::AsDateTime() const {
    double v;
    // A null gives an invalid QDateTime, which SetAsDateTime in turn takes as a request to clear.
    return ReadDateNumber(v) ? NumberToDateTime(v) : QDateTime();
}

bool TField::ReadDateNumber(double& v) const {
    const TRecordStore* store;
    return ReadDateNumberAt(CurrentRecord(store), v);
}

// Numbers in the store are taken as date numbers as they stand; only text is parsed, and text that
// is no date raises. False therefore means null and nothing else, and `v` is then not set.
bool TField::ReadDateNumberAt(int record, double& v) const {
    CELL_AT(record);
    if (cell.Null())
        return false;
    switch (cell.store->Kind(column_)) {
        case TStoreKind::Float:
            v = cell.store->Float(column_, cell.record);
            return true;
        case TStoreKind::Int:
            v = static_cast<double>(cell.store->Int(column_, cell.record));
            return true;
        case TStoreKind::Text: {
            QString s = StringAt(*cell.store, cell.record);
            if (!ParseDateTimeText(s, v))
                throw EConvertError(
                    QString("'%1' is not a valid date and time").arg(MessageValue(s)));
            return true;
        }
    }
    return false;
}

bool TField::ReadStoredText(std::string_view& v) const {
    const TRecordStore* store;
    return ReadStoredTextAt(CurrentRecord(store), v);
}

// Gives a view of the stored bytes without a copy, so use it before the store changes. False means
// either a null or a value not stored as text; a caller who must know which asks IsNullAt.
bool TField::ReadStoredTextAt(int record, std::string_view& v) const {
    CELL_AT(record);
    if (cell.Null() || cell.store->Kind(column_) != TStoreKind::Text)
        return false;
    v = cell.store->Text(column_, cell.record);
    return true;
}

QByteArray TField::AsBytes() const {
    CELL();
    if (cell.Null())
        return {};
    // Bytes stored as text are copied unchanged, zero bytes included, since the length is passed
    // along. Other kinds give the UTF-8 of their text form: the integer 12 becomes the two bytes
    // "12".
    if (cell.store->Kind(column_) == TStoreKind::Text) {
        std::string_view t = cell.store->Text(column_, cell.record);
        return QByteArray(t.data(), static_cast<qsizetype>(t.size()));
    }
    return AsString().toUtf8();
}

bool TField::ReadStringUtf8(TUtf8Buffer& out) const {
    const TRecordStore* store;
    return ReadStringUtf8At(CurrentRecord(store), out);
}

bool TField::ReadStringUtf8At(int record, TUtf8Buffer& out) const {
    CELL_AT(record);
    // Null returns before the sink exists, so `out` keeps what it held.
    if (cell.Null())
        return false;
    TUtf8Sink sink(out);
    StringAtTo(*cell.store, cell.record, sink);
    return true;
}

QString TField::AsString() const {
    CELL();
    return cell.Null() ? QString() : StringAt(*cell.store, cell.record);
}

QString TField::StringAt(const TRecordStore& store, int record) const {
    QString out;
    TQStringSink sink(out);
    StringAtTo(store, record, sink);
    return out;
}

template <class Sink>
void TField::StringAtTo(const TRecordStore& st, int record, Sink& out) const {
    // The field type goes before the store kind: a boolean is stored as an integer and would
    // otherwise be written as 1 or 0, and a date is stored as a float and would come out as its
    // bare number.
    switch (dataType_) {
        case ftBoolean:
            if (st.Int(column_, record) != 0)
                out.AppendAscii("True", 4);
            else
                out.AppendAscii("False", 5);
            return;
        case ftDate:
        case ftTime:
        case ftDateTime:
            out.AppendUtf16(DefaultDateText(dataType_, st.Float(column_, record)));
            return;
        default:
            break;
    }
    switch (st.Kind(column_)) {
        case TStoreKind::Int: {
            const std::int64_t v = st.Int(column_, record);
            // 24 bytes are enough: the longest 64-bit value, -9223372036854775808, takes 20
            // characters, and std::to_chars adds no terminator. The returned pointer marks the end
            // of what was written.
            out.WriteAscii([v](char* at) { return std::to_chars(at, at + 24, v).ptr; });
            return;
        }
        case TStoreKind::Float:
            FloatToStrGTo(st.Float(column_, record), Precision, out);
            return;
        case TStoreKind::Text:
            out.AppendStored(st.Text(column_, record));
            return;
    }
}

QVariant TField::AsVariant() const {
    CELL();
    // An invalid QVariant stands for null, and SetAsVariant takes it back as a clear.
    if (cell.Null())
        return {};
    const TRecordStore& st = *cell.store;
    switch (dataType_) {
        case ftBoolean:
            return QVariant(st.Int(column_, cell.record) != 0);
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            // The types with at most 32 bits give an int and ftLargeint a qlonglong, so the
            // variant's type follows the field type although the store holds 64 bits for them all.
            return QVariant(static_cast<int>(st.Int(column_, cell.record)));
        case ftLargeint:
            return QVariant(static_cast<qlonglong>(st.Int(column_, cell.record)));
        case ftDate:
        case ftTime:
        case ftDateTime:
            return QVariant(NumberToDateTime(st.Float(column_, cell.record)));
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
            // Given as a QByteArray, since decoding arbitrary bytes into a QString could change
            // them.
            return QVariant(AsBytes());
        default:
            break;
    }
    switch (st.Kind(column_)) {
        case TStoreKind::Int:
            return QVariant(static_cast<qlonglong>(st.Int(column_, cell.record)));
        case TStoreKind::Float:
            return QVariant(st.Float(column_, cell.record));
        case TStoreKind::Text:
            return QVariant(AsString());
    }
    return {};
}

QString TField::DisplayText() const {
    QString out;
    DisplayText(out);
    return out;
}

void TField::DisplayText(QString& out) const {
    TQStringSink sink(out);
    DisplayTextTo(sink);
}

void TField::DisplayTextUtf8(TUtf8Buffer& out) const {
    TUtf8Sink sink(out);
    DisplayTextTo(sink);
}

void TField::DisplayTextUtf8At(int record, TUtf8Buffer& out) const {
    TUtf8Sink sink(out);
    CELL_AT(record);
    DisplayTextAtTo(cell.store, cell.record, sink);
}

template <class Sink>
void TField::DisplayTextTo(Sink& out) const {
    const TRecordStore* store;
    const int record = CurrentRecord(store);
    DisplayTextAtTo(store, record, out);
}

template <class Sink>
void TField::DisplayTextAtTo(const TRecordStore* store, int record, Sink& out) const {
    TCell cell;
    cell.store = store;
    cell.record = record;
    cell.column = column_;
    // Memos, blobs and graphics show a marker in place of their contents: capitals when there is a
    // value, small letters for null. This has to come before the null test below, which writes
    // nothing.
    switch (dataType_) {
        case ftMemo:
        case ftFmtMemo:
            out.AppendAscii(cell.Null() ? std::string_view("(memo)") : std::string_view("(MEMO)"));
            return;
        case ftBlob:
            out.AppendAscii(cell.Null() ? std::string_view("(blob)") : std::string_view("(BLOB)"));
            return;
        case ftGraphic:
            out.AppendAscii(cell.Null() ? std::string_view("(graphic)")
                                        : std::string_view("(GRAPHIC)"));
            return;
        default:
            break;
    }
    if (cell.Null())
        return;
    // A DisplayFormat goes before the Currency flag; with neither, the number falls through to the
    // plain text form at the end.
    if (IsNumeric()) {
        if (!DisplayFormat.isEmpty()) {
            FormatFloatTo(DisplayFormat, FloatAt(*cell.store, cell.record), out);
            return;
        }
        if (Currency) {
            CurrToStrFTo(FloatAt(*cell.store, cell.record), out);
            return;
        }
    } else if (IsDateType(dataType_) && !DisplayFormat.isEmpty()) {
        double v;
        // The null test above guarantees that this sets `v`; a stored text that is no date raises.
        ReadDateNumberAt(record, v);
        out.AppendUtf16(FormatDateTime(DisplayFormat, NumberToDateTimeParts(v)));
        return;
    }
    StringAtTo(*cell.store, cell.record, out);
}

// The text for editing: EditFormat is used for numbers only, and a null gives an empty text
// instead of a formatted zero.
QString TField::Text() const {
    if (IsNumeric() && !EditFormat.isEmpty() && !IsNull())
        return FormatFloat(EditFormat, AsFloat());
    return AsString();
}

void TField::CheckRange(double value) const {
    // Both limits at 0 mean that no range is set. With 0 and 100 the value 101 raises, but a range
    // of exactly 0 to 0 cannot be expressed.
    if (MinValue == 0 && MaxValue == 0)
        return;
    if (value < MinValue || value > MaxValue)
        throw EDatabaseError(
            QString("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                .arg(FloatToStrG(value), DisplayLabel(), FloatToStrG(MinValue),
                     FloatToStrG(MaxValue)));
}

// --- assignment

#define WRITE(v) Write(v)

void TField::Clear() {
    if (FieldKind == fkLookup) {
        // Clears the key field. This cannot loop, because SetAsVariant deals with lookup fields
        // before it would call Clear.
        SetAsVariant(QVariant());
        return;
    }
    WRITE(TStoreValue::Null());
}

namespace {

// The overloads for double and 64-bit integer let SetNumberAsOther be one template, with integers
// never passing through a double on the way to their text or variant.
QVariant NumberVariant(double v) {
    return v;
}
QVariant NumberVariant(std::int64_t v) {
    return static_cast<qlonglong>(v);
}
QString NumberText(double v) {
    return FloatToStrG(v);
}
QString NumberText(std::int64_t v) {
    return QString::number(v);
}

}  // namespace

// Deals with the targets that SetAsFloat and SetAsLargeInt share: lookup, boolean and text fields.
// True means the value has been assigned and the caller must stop; false leaves it to the caller.
template <class T>
bool TField::SetNumberAsOther(T v) {
    if (FieldKind == fkLookup) {
        SetAsVariant(NumberVariant(v));
        return true;
    }
    switch (dataType_) {
        case ftBoolean:
            // Any number but 0 is stored as 1.
            WRITE(TStoreValue::Int(v != 0));
            return true;
        case ftString:
        case ftMemo:
        case ftFmtMemo:
            // Through SetAsString, so the field's size limit holds for the digits too.
            SetAsString(NumberText(v));
            return true;
        default:
            return false;
    }
}

void TField::SetAsFloat(double v) {
    if (SetNumberAsOther(v))
        return;
    switch (dataType_) {
        case ftDate:
        case ftTime:
        case ftDateTime:
            WRITE(TStoreValue::Float(v));
            return;
        default:
            break;
    }
    if (StoreKindOf(dataType_) == TStoreKind::Int) {
        // std::llround has no defined result outside the 64-bit range, which ends near 9.223e18,
        // so NaN and anything beyond 9.2e18 must be refused before it is called.
        if (std::isnan(v) || std::fabs(v) > 9.2e18)
            throw EConvertError(QString("'%1' is not a valid integer value").arg(FloatToStrG(v)));
        // 2.5 becomes 3, and SetAsLargeInt then checks the limits of the type. The two setters
        // call each other but cannot loop: each passes on only values for the other's store kind.
        SetAsLargeInt(std::llround(v));
        return;
    }
    if (StoreKindOf(dataType_) == TStoreKind::Float) {
        if (MinValue != 0 || MaxValue != 0)
            CheckRange(v);
        WRITE(TStoreValue::Float(v));
        return;
    }
    throw EConvertError(QString("Invalid type conversion for field '%1'").arg(DisplayLabel()));
}

void TField::SetAsLargeInt(std::int64_t v) {
    if (SetNumberAsOther(v))
        return;
    if (StoreKindOf(dataType_) == TStoreKind::Float) {
        SetAsFloat(static_cast<double>(v));
        return;
    }
    if (StoreKindOf(dataType_) != TStoreKind::Int)
        throw EConvertError(QString("Invalid type conversion for field '%1'").arg(DisplayLabel()));
    // A type not named below, such as ftLargeint, keeps the full 64-bit range. 40000 raises for
    // ftSmallint, which ends at 32767, but fits ftWord, which ends at 65535.
    std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                 hi = std::numeric_limits<std::int64_t>::max();
    if (dataType_ == ftSmallint) {
        lo = -32768;
        hi = 32767;
    } else if (dataType_ == ftWord) {
        lo = 0;
        hi = 65535;
    } else if (dataType_ == ftInteger || dataType_ == ftAutoInc) {
        lo = std::numeric_limits<int>::min();
        hi = std::numeric_limits<int>::max();
    }
    if (v < lo || v > hi)
        throw EDatabaseError(
            QString("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                .arg(QString::number(v), DisplayLabel(), QString::number(lo), QString::number(hi)));
    // Checked in addition to the type's limits, so a value must pass both.
    if (MinValue != 0 || MaxValue != 0)
        CheckRange(static_cast<double>(v));
    WRITE(TStoreValue::Int(v));
}

void TField::SetAsInteger(int v) {
    SetAsLargeInt(v);
}

void TField::SetAsBoolean(bool v) {
    if (dataType_ == ftBoolean) {
        WRITE(TStoreValue::Int(v ? 1 : 0));
        return;
    }
    // Text fields get the word "True" or "False", subject to the size limit in SetAsString;
    // numbers below get 1 or 0.
    if (StoreKindOf(dataType_) == TStoreKind::Text && !IsDateType(dataType_)) {
        SetAsString(BoolText(v));
        return;
    }
    SetAsLargeInt(v ? 1 : 0);
}

void TField::SetAsDateTime(const QDateTime& v) {
    if (!v.isValid()) {
        Clear();
        return;
    }
    if (IsDateType(dataType_)) {
        double n = DateTimeToNumber(v);
        // The whole part of the number is the day and the fraction the time, so 45000.75 is stored
        // as 45000.
        if (dataType_ == ftDate)
            n = std::floor(n);
        WRITE(TStoreValue::Float(n));
        return;
    }
    if (dataType_ == ftString || dataType_ == ftMemo || dataType_ == ftFmtMemo) {
        // Uses the default text form, in which midnight leaves out the time, and the field's size
        // limit applies to it.
        SetAsString(DefaultDateText(ftDateTime, DateTimeToNumber(v)));
        return;
    }
    if (dataType_ == ftFloat) {
        SetAsFloat(DateTimeToNumber(v));
        return;
    }
    throw EConvertError(QString("Invalid type conversion for field '%1'").arg(DisplayLabel()));
}

void TField::SetAsString(const QString& s) {
    if (FieldKind == fkLookup) {
        SetAsVariant(s);
        return;
    }
    // An empty text is stored as null whatever the field type, so a string field set through here
    // does not hold an empty value distinct from null.
    if (s.isEmpty()) {
        WRITE(TStoreValue::Null());
        return;
    }
    switch (dataType_) {
        case ftString:
        case ftMemo:
        case ftFmtMemo:
            // The size counts QString's UTF-16 units, not UTF-8 bytes, and a size of 0 means no
            // limit. Only ftString is checked; memos take any length. Too long a text raises and
            // is not cut.
            if (dataType_ == ftString && size_ > 0 && s.size() > size_)
                throw EDatabaseError(
                    QString("Value '%1' is too long for field '%2' (at most %3 characters)")
                        .arg(s, DisplayLabel())
                        .arg(size_));
            WRITE(TStoreValue::Text(s.toUtf8()));
            return;
        case ftBoolean: {
            bool b;
            if (!ParseBool(s, b))
                throw EConvertError(
                    QString("'%1' is not a valid boolean value").arg(MessageValue(s)));
            WRITE(TStoreValue::Int(b));
            return;
        }
        case ftDate:
        case ftTime:
        case ftDateTime: {
            double v;
            // A time field also takes a time alone.
            if (!ParseDateTimeText(s, v) && !(dataType_ == ftTime && ParseTimeText(s.trimmed(), v)))
                throw EConvertError(
                    QString("'%1' is not a valid date and time").arg(MessageValue(s)));
            WRITE(TStoreValue::Float(v));
            return;
        }
        default:
            break;
    }
    switch (StoreKindOf(dataType_)) {
        case TStoreKind::Int:
            // Parsed as an integer, not through a double, so large values keep all their digits;
            // SetAsLargeInt then checks the range.
            SetAsLargeInt(ParseInteger(WithoutDigitGrouping(s)));
            return;
        case TStoreKind::Float:
            SetAsFloat(StrToFloat(s));
            return;
        case TStoreKind::Text:
            WRITE(TStoreValue::Text(s.toUtf8()));
            return;
    }
}

// A shortcut for plain ASCII that avoids building a QString. Each case stores what SetAsString
// would or breaks out to it at the end, so a change to the rules there has to be made here too.
void TField::SetAsUtf8(std::string_view text) {
    if (FieldKind == fkLookup || !IsPlainAscii(text)) {
        SetAsString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    if (text.empty()) {
        WRITE(TStoreValue::Null());
        return;
    }
    // ASCII: one byte per character, and the bytes are the UTF-8 of the text.
    switch (dataType_) {
        case ftString:
        case ftMemo:
        case ftFmtMemo:
            if (dataType_ == ftString && size_ > 0 && text.size() > static_cast<size_t>(size_))
                break;  // the QString path words the error
            WRITE(TStoreValue::Text(text));
            return;
        case ftBoolean: {
            bool b;
            if (!ParseBoolAscii(text, b))
                break;
            WRITE(TStoreValue::Int(b));
            return;
        }
        case ftDate:
        case ftTime:
        case ftDateTime: {
            double v;
            if (!ParseDateTimeText(text, v))
                break;  // perhaps a time alone
            WRITE(TStoreValue::Float(v));
            return;
        }
        default:
            // A break in here leaves only the inner switch; the break after it leaves the outer
            // one, and both lead to SetAsString at the end.
            switch (StoreKindOf(dataType_)) {
                case TStoreKind::Int: {
                    std::int64_t v;
                    // Digit grouping is one reason to fail here; the QString path removes it and
                    // tries again.
                    if (!ParseIntegerAscii(text, v))
                        break;
                    SetAsLargeInt(v);
                    return;
                }
                case TStoreKind::Float: {
                    double v;
                    switch (ParseFloatAscii(text, v)) {
                        case TFloatText::Number:
                            SetAsFloat(v);
                            return;
                        case TFloatText::NotNumber:  // StrToFloat's error, without its pattern
                            // ParseFloatAscii knows no grouping, so a text with a comma, such as
                            // "1,234.5", may still be a number and goes to StrToFloat. Without a
                            // comma the refusal is final and is raised at once.
                            if (text.find(',') != std::string_view::npos)
                                break;  // perhaps digit grouping
                            throw EConvertError(
                                QString("'%1' is not a valid floating point value")
                                    .arg(MessageValue(QLatin1StringView(
                                        text.data(), static_cast<qsizetype>(text.size())))));
                        case TFloatText::Unsure:
                            break;
                    }
                    break;
                }
                case TStoreKind::Text:
                    WRITE(TStoreValue::Text(text));
                    return;
            }
            break;
    }
    // The bytes are ASCII at this point, so Latin-1 gives the same characters as UTF-8.
    SetAsString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TField::SetAsVariant(const QVariant& v) {
    if (FieldKind == fkLookup) {
        // Setting a lookup field chooses the key whose result is this value.
        TField* key =
            dataSet_ ? dataSet_->FindField(KeyFields.section(';', 0, 0).trimmed()) : nullptr;
        // One chosen value yields one key, so "A;B" is refused, as is a key field that does not
        // exist or a field without a dataset.
        if (!key || KeyFields.contains(';'))
            throw EDatabaseError(QString("Field '%1' cannot be modified").arg(DisplayLabel()));
        // Clearing needs no search, so it works without a lookup dataset too.
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) {
            key->Clear();
            return;
        }
        if (!LookupDataSet)
            throw EDatabaseError(QString("Field '%1' has no lookup dataset").arg(DisplayLabel()));
        // Searches in the reverse direction, from result to key: if the record showing "Oslo" has
        // key 7, assigning "Oslo" here gives 7.
        QVariant k = LookupDataSet->Lookup(LookupResultField, v, LookupKeyFields);
        if (k.isNull())
            throw EDatabaseError(
                QString("'%1' is not a value of field '%2'").arg(v.toString(), DisplayLabel()));
        // Goes through the key's own setter, so its conversion and range checks apply.
        key->SetAsVariant(k);
        return;
    }
    if (v.isNull() || !v.isValid()) {
        Clear();
        return;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
            SetAsBoolean(v.toBool());
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
            SetAsLargeInt(v.toLongLong());
            return;
        // An unsigned 64-bit value may be too large for SetAsLargeInt, so it goes as a double,
        // which is exact for whole numbers up to 2^53. An integer field refuses it above 9.2e18.
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            SetAsFloat(v.toDouble());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            SetAsFloat(v.toDouble());
            return;
        case QMetaType::QDateTime:
            SetAsDateTime(v.toDateTime());
            return;
        case QMetaType::QDate:
            // A date alone is taken as midnight of that day.
            SetAsDateTime(QDateTime(v.toDate(), QTime(0, 0)));
            return;
        case QMetaType::QByteArray:
            // Blobs and memos take the bytes unchanged, because decoding would replace sequences
            // that are not valid UTF-8. ftString goes through SetAsString below for its size
            // check. Empty bytes become null on both ways.
            if (StoreKindOf(dataType_) == TStoreKind::Text && dataType_ != ftString) {
                QByteArray b = v.toByteArray();
                WRITE(b.isEmpty() ? TStoreValue::Null() : TStoreValue::Text(b));
                return;
            }
            SetAsString(QString::fromUtf8(v.toByteArray()));
            return;
        default:
            SetAsString(v.toString());
            return;
    }
}
