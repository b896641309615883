#pragma once
// A dataset defined by an SQL text, kept as a list of lines exactly as given.
// Open runs the current text; a statement the engine rejects leaves the query
// closed and raises the engine's message.
#include <QStringList>
#include <vector>

#include "platform/db/TDataSet.h"

class TQuery : public TDataSet {
    Q_OBJECT
  public:
    explicit TQuery(QObject* owner = nullptr);
    ~TQuery() override;

    QStringList SQL;
    // Kept for settings that name it; the result can be edited only through
    // the cache (CachedUpdates), as a query has no one table to write to.
    bool RequestLive = false;

    // Sorting by result columns: the select list and the ORDER BY line of
    // the SQL text. One sort key: the 1-based position in the select list,
    // and whether descending.
    struct TSortKey {
        int Position = 0;
        bool Descending = false;
    };
    // Rewrites the ORDER BY line (or appends one) and, when the query was
    // open, closes and reopens it. A reopen that fails leaves the query
    // closed and lets the engine's error through.
    void SetOrderBy(const std::vector<TSortKey>& keys);
    // The 1-based position of a field in the result: in the select list, or,
    // for an open query selecting just "*", among its data fields; 0 when
    // unknown (a lookup or calculated field, an expression without alias).
    int ResultPosition(const QString& fieldName) const;

    // "ORDER BY 4 DESC, 6"; empty for no keys.
    static QString OrderByClause(const std::vector<TSortKey>& keys);
    // Replaces the first line whose first eight characters, in upper case,
    // are "ORDER BY" (so an indented line does not count) by the clause, or
    // appends the clause as a new last line.
    static void ReplaceOrderByLine(QStringList& sql, const QString& clause);
    // The result name of each item of the first top-level SELECT list: the
    // alias, else the column name without its table; "*" for a star item;
    // empty for an expression without an alias.
    static QStringList SelectListNames(const QStringList& sql);
    // The 1-based position of a result name (compared without case) in the
    // select list; 0 when it is not there.
    static int SelectListPosition(const QStringList& sql, const QString& fieldName);

  protected:
    void OpenCursor() override;
    bool CanWrite() const override;
};
