#pragma once
// The filter language: field names (plain, [bracketed] or "quoted"),
// numbers, single-quoted strings with '' for a quote inside, True, False,
// Null, the comparisons = <> < > <= >=, IS [NOT] NULL, And, Or, Not (any
// letter case) and parentheses. A text is parsed once into a tree, bound to
// the dataset's typed columns and evaluated per record; no SQL is ever made
// from it.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/DBTypes.h"
#include "platform/db/TRecordStore.h"

class TFilterProgram {
  public:
    // A value met while evaluating: null, a number or UTF-8 text.
    struct TValue {
        enum Kind : std::uint8_t { Null, Number, Text } kind = Null;
        double number = 0;
        std::string_view text;
    };
    // How a field name is read: straight from a store column, or through a
    // function for calculated and lookup fields.
    struct TFieldRef {
        const TRecordStore* store = nullptr;
        int column = -1;
        TStoreKind kind = TStoreKind::Int;
        TFieldType type = ftUnknown;
        std::function<TValue(int record, std::string& buffer)> read;  // when column < 0
    };
    using TResolver = std::function<TFieldRef(const QString& name)>;

    ~TFilterProgram();
    // Raises EDatabaseError for a text the language does not accept.
    static std::unique_ptr<TFilterProgram> Parse(const QString& text);
    // Resolves every field name; raises EDatabaseError for an unknown name
    // or a comparison of a text with a number.
    void Bind(const TResolver& resolve);
    bool Eval(int record) const;

    struct TNode;

  private:
    TFilterProgram() = default;
    QString text_;
    std::unique_ptr<TNode> root_;
};
