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
    // The result can be edited (through the cache) unless RequestLive is off
    // and the dataset is read-only.
    bool RequestLive = false;

  protected:
    void OpenCursor() override;
};
