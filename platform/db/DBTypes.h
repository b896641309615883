#pragma once
// Shared enumerations of the dataset layer.
#include <cstdint>

// How the record store holds a value.
enum class TStoreKind : std::uint8_t { Int, Float, Text };

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftLargeint,
    ftFMTBcd,
};

enum TFieldKind { fkData, fkCalculated, fkLookup };

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

// A bookmark names one record of a dataset for as long as the dataset stays
// open, whatever filtering or editing happens meanwhile. 0 is "no record".
using TBookmark = std::int64_t;
constexpr TBookmark NoBookmark = 0;
