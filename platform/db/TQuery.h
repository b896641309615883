#pragma once
// A dataset defined by an SQL text, kept as a list of lines exactly as given.
// Open runs the current text; a statement the engine rejects leaves the query
// closed and raises the engine's message.
#include <QStringList>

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

  protected:
    void OpenCursor() override;
    bool CanWrite() const override;
};
