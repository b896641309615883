#pragma once
// The object-text listing of stored properties:
//
//   object Form1: TForm1
//     Height = 549
//     object PageControl1: TPageControl
//       ActivePage = TabSheet1
//     end
//   end
//
// Two blanks of indent per nesting level; values are decimal integers,
// identifiers or strings in single quotes (a quote inside doubled). The
// parser accepts what the writer produces and reports where it stops.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct TListingValueX {
    enum Kind { Integer, Ident, String };
    Kind kind = Ident;
    QString text;  // the integer's digits, the identifier, or the string without quotes

    static TListingValueX FromInt(qint64 value) { return {Integer, QString::number(value)}; }
    static TListingValueX FromIdent(const QString& ident) { return {Ident, ident}; }
    static TListingValueX FromString(const QString& text) { return {String, text}; }
    // The value as a listing token: 12, wsNormal, 'text'.
    QString Token() const;
    // Parses a token; nullopt when it is none of the three kinds.
    static std::optional<TListingValueX> Parse(const QString& token);
    std::optional<int> ToInt() const;
};

struct TListingObjectX {
    QString name;
    QString className;
};

struct TListingPropX {
    QStringList path;  // object names from the root object down (root included)
    QString name;      // property path, "Columns.__Item0.Width"
    TListingValueX value;
};

// Builds the listing one property at a time: objects along each property's
// path are opened once and closed when a later property leaves them.
class TListingWriterX {
  public:
    explicit TListingWriterX(const TListingObjectX& root);
    // path: the objects below the root, outermost first.
    void Add(const std::vector<TListingObjectX>& path, const QString& name,
             const TListingValueX& value);
    // Closes every open object; the writer is spent afterwards.
    QStringList Finish();

  private:
    void CloseTo(size_t depth);
    std::vector<TListingObjectX> open_;  // below the root
    QStringList lines_;
};

struct TParsedListingX {
    std::vector<TListingPropX> props;  // in listing order; entries with unreadable values left out
    bool complete = false;             // false when the listing was damaged or cut short
};

TParsedListingX ParseListing(const QStringList& lines);
