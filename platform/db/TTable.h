#pragma once
// A dataset over one database table. "ORDERS.DB", "orders.db" and "orders"
// name the same table. Without cached updates each posted change is written
// to the table at once, by key, in a transaction.
#include "platform/db/TDataSet.h"

class TDataSource;

class TTable : public TDataSet {
    Q_OBJECT
  public:
    explicit TTable(QObject* owner = nullptr);
    ~TTable() override;

    QString TableName;
    QString IndexName;        // an index of the table: records in its column order
    QString IndexFieldNames;  // ";"-separated: records in this order
    // Master/detail: only the records whose IndexFieldNames (or index
    // columns) equal the MasterFields of the master's current record.
    TDataSource* MasterSource = nullptr;
    QString MasterFields;

  protected:
    void OpenCursor() override;
    void WriteChange(TDbEngine& db, TUpdateKind kind, int oldRecord, int newRecord) override;
    bool CanWrite() const override;
    void InitNewRecord() override;

  private:
    friend class TMasterLink;
    void MasterChanged();
    QVariantList CurrentMasterValues() const;
    struct TableImpl;
    std::unique_ptr<TableImpl> t;
};
