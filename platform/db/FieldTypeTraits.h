#pragma once
// What each field type is: how the record store holds it and the questions
// every layer asks of it. One row per type; ask here, never by a switch.
#include "platform/db/DBTypes.h"

struct TFieldTypeTraits {
    TStoreKind store;
    bool numeric;  // a number: aligned right, summed, formatted as a number
    bool integer;  // a whole number (booleans are not)
    bool date;     // a date, a time or both, stored as a day number
    bool binary;   // bytes kept as they came
    int width;     // display width in characters; a string's is its size when it has one
};

inline constexpr TFieldTypeTraits kFieldTypeTraits[] = {
    // store              numeric integer date   binary width
    {TStoreKind::Text, false, false, false, false, 10},  // ftUnknown
    {TStoreKind::Text, false, false, false, false, 20},  // ftString
    {TStoreKind::Int, true, true, false, false, 6},      // ftSmallint
    {TStoreKind::Int, true, true, false, false, 11},     // ftInteger
    {TStoreKind::Int, true, true, false, false, 11},     // ftWord
    {TStoreKind::Int, false, false, false, false, 5},    // ftBoolean
    {TStoreKind::Float, true, false, false, false, 10},  // ftFloat
    {TStoreKind::Float, true, false, false, false, 10},  // ftCurrency
    {TStoreKind::Float, true, false, false, false, 10},  // ftBCD
    {TStoreKind::Float, false, false, true, false, 10},  // ftDate
    {TStoreKind::Float, false, false, true, false, 10},  // ftTime
    {TStoreKind::Float, false, false, true, false, 18},  // ftDateTime
    {TStoreKind::Text, false, false, false, true, 10},   // ftBytes
    {TStoreKind::Text, false, false, false, true, 10},   // ftVarBytes
    {TStoreKind::Int, true, true, false, false, 11},     // ftAutoInc
    {TStoreKind::Text, false, false, false, true, 10},   // ftBlob
    {TStoreKind::Text, false, false, false, false, 10},  // ftMemo
    {TStoreKind::Text, false, false, false, true, 10},   // ftGraphic
    {TStoreKind::Text, false, false, false, false, 10},  // ftFmtMemo
    {TStoreKind::Int, true, true, false, false, 15},     // ftLargeint
    {TStoreKind::Float, true, false, false, false, 10},  // ftFMTBcd
};
static_assert(sizeof(kFieldTypeTraits) / sizeof(kFieldTypeTraits[0]) == ftFMTBcd + 1,
              "one row per field type");

constexpr const TFieldTypeTraits& TypeTraits(TFieldType type) {
    return kFieldTypeTraits[type];
}
constexpr TStoreKind StoreKindOf(TFieldType type) {
    return TypeTraits(type).store;
}
constexpr bool IsDateType(TFieldType type) {
    return TypeTraits(type).date;
}
