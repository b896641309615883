#pragma once
// A field of a dataset: its definition (name, type, labels, formats, checks,
// lookup and calculation settings) and access to its value in the dataset's
// current record (or in the record being drawn, see TDataSet::TRowScope).
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <string_view>

#include "platform/db/DBTypes.h"
#include "platform/db/FieldTypeTraits.h"

class TDataSet;
class TRecordStore;
class TUtf8Buffer;
struct TStoreValue;

class TField {
  public:
    TField(TFieldType type, const QString& fieldName, int size = 0);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Definition
    QString Name;  // component name, e.g. "Query1VNo"
    QString FieldName;
    TFieldKind FieldKind = fkData;
    QString Origin;
    QString DisplayFormat;
    QString EditFormat;
    QString DefaultExpression;  // a literal: True, False, a number or a quoted string
    QString CustomConstraint;
    QString ConstraintErrorMessage;
    double MinValue = 0;  // a range applies when MinValue or MaxValue is not 0
    double MaxValue = 0;
    bool ReadOnly = false;
    bool Required = false;
    bool Visible = true;
    bool Currency = false;  // set for ftCurrency fields
    int Precision = 15;
    // Lookup fields
    QString KeyFields;
    TDataSet* LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;

    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }
    QString DisplayLabel() const { return displayLabel_.isEmpty() ? FieldName : displayLabel_; }
    void SetDisplayLabel(const QString& label) { displayLabel_ = label; }
    // Width in characters; defaults by type and size.
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { displayWidth_ = width; }
    // Numeric fields align right by default, the rest left.
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a) {
        alignment_ = a;
        hasAlignment_ = true;
    }

    bool IsNumeric() const;
    bool IsCalculated() const { return FieldKind != fkData; }
    bool IsLookup() const { return FieldKind == fkLookup; }

    TDataSet* DataSet() const { return dataSet_; }
    // A value can be assigned: the dataset accepts changes, the field is not
    // read-only and holds data (a lookup field: through its key fields).
    bool CanModify() const;
    int Index() const { return index_; }  // position in the dataset's field list

    // Value access in the current record
    bool IsNull() const;
    QVariant AsVariant() const;  // null QVariant for null
    QString AsString() const;    // the edit form of the value, empty for null
    double AsFloat() const;      // 0 for null
    // IsNull and AsFloat in one read: false for null, else the value in v.
    bool ReadFloat(double& v) const;
    std::int64_t AsLargeInt() const;
    // IsNull and AsLargeInt in one read: false for null, else the value in v.
    bool ReadLargeInt(std::int64_t& v) const;
    // The stored bytes of a value kept as text, as AsBytes gives them but
    // without a copy: false when the value is null or not kept as text. The
    // view lasts until the dataset changes.
    bool ReadStoredText(std::string_view& v) const;
    // AsString's text appended to out as UTF-8, without a QString between:
    // false (nothing appended) when the value is null.
    bool ReadStringUtf8(TUtf8Buffer& out) const;
    int AsInteger() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    // The value as a date number (days since 1899-12-30, the time as the
    // fraction), read with the null test: false for null.
    bool ReadDateNumber(double& v) const;
    QByteArray AsBytes() const;
    // The text a control shows: the value through DisplayFormat.
    QString DisplayText() const;
    // The same text into a caller's string, whose buffer is reused: the
    // form for loops over many records.
    void DisplayText(QString& out) const;
    // The same text appended to out as UTF-8: text values go as the dataset
    // holds them, numbers are written as bytes, without a QString between.
    void DisplayTextUtf8(TUtf8Buffer& out) const;
    // The text an editor starts with (EditFormat, or the edit form).
    QString Text() const;

    // The same readers for a record of the store named by the caller
    // (TDataSet::PrepareRowsForReading gives them, with their calculated
    // values in) instead of the current one. They read the store alone and
    // never the dataset's state, so worker threads may call them while
    // nothing changes the dataset. A record that is not in the store is null.
    bool IsNullAt(int record) const;
    bool ReadFloatAt(int record, double& v) const;
    bool ReadLargeIntAt(int record, std::int64_t& v) const;
    bool ReadStoredTextAt(int record, std::string_view& v) const;
    bool ReadStringUtf8At(int record, TUtf8Buffer& out) const;
    // The value as a date number (days since 1899-12-30, the time as the
    // fraction): false for null.
    bool ReadDateNumberAt(int record, double& v) const;
    void DisplayTextUtf8At(int record, TUtf8Buffer& out) const;

    // Assignment, with conversion to the field's type. A value the field
    // rejects (bad conversion, range, size, read-only, not in edit state)
    // raises EDatabaseError or EConvertError and changes nothing.
    void SetAsVariant(const QVariant& v);
    void SetAsString(const QString& s);
    // The same as SetAsString(QString::fromUtf8(text)), for readers that hold
    // UTF-8 bytes: plain ASCII values are checked and stored without a
    // QString, numbers and dates are parsed from the bytes.
    void SetAsUtf8(std::string_view text);
    void SetAsFloat(double v);
    void SetAsInteger(int v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(const QDateTime& v);
    void SetText(const QString& s) { SetAsString(s); }
    void Clear();

    // Raises the range error when a numeric value lies outside MinValue..MaxValue.
    void CheckRange(double value) const;

  private:
    friend class TDataSet;
    // The record this field reads now (-1: none) and the store holding it.
    int CurrentRecord(const TRecordStore*& store) const;
    void Write(const TStoreValue& v);
    // The start the number setters share: a lookup field takes the value
    // through its key fields, a boolean whether it is 0, a text field its
    // text. False when the value is left to the field's own kind.
    template <class T>
    bool SetNumberAsOther(T v);
    // The value of a non-null record as AsFloat, AsLargeInt and AsString give it.
    double FloatAt(const TRecordStore& store, int record) const;
    std::int64_t LargeIntAt(const TRecordStore& store, int record) const;
    // The texts of AsString and DisplayText into a sink (TextSink.h).
    template <class Sink>
    void StringAtTo(const TRecordStore& store, int record, Sink& out) const;
    QString StringAt(const TRecordStore& store, int record) const;
    template <class Sink>
    void DisplayTextTo(Sink& out) const;
    template <class Sink>
    void DisplayTextAtTo(const TRecordStore* store, int record, Sink& out) const;
    TFieldType dataType_;
    int size_;
    QString displayLabel_;
    int displayWidth_ = -1;
    TAlignment alignment_ = taLeftJustify;
    bool hasAlignment_ = false;
    TDataSet* dataSet_ = nullptr;
    int index_ = -1;
    int column_ = -1;  // storage column of a data field, or of a calculated value
};

// Typed kinds used for persistent field definitions.
class TStringField : public TField {
  public:
    TStringField(const QString& name, int size = 20) : TField(ftString, name, size) {}
};
class TIntegerField : public TField {
  public:
    explicit TIntegerField(const QString& name) : TField(ftInteger, name) {}
};
class TSmallintField : public TField {
  public:
    explicit TSmallintField(const QString& name) : TField(ftSmallint, name) {}
};
class TFloatField : public TField {
  public:
    explicit TFloatField(const QString& name) : TField(ftFloat, name) {}
};
class TCurrencyField : public TField {
  public:
    explicit TCurrencyField(const QString& name) : TField(ftCurrency, name) { Currency = true; }
};
class TBooleanField : public TField {
  public:
    explicit TBooleanField(const QString& name) : TField(ftBoolean, name) {}
};
class TDateTimeField : public TField {
  public:
    explicit TDateTimeField(const QString& name) : TField(ftDateTime, name) {}
};
class TMemoField : public TField {
  public:
    explicit TMemoField(const QString& name) : TField(ftMemo, name) {}
};
class TBlobField : public TField {
  public:
    explicit TBlobField(const QString& name) : TField(ftBlob, name) {}
};
