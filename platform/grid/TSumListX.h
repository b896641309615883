#pragma once
// Keeps the footers' sums, counts and averages over the dataset as
// filtered, current as records are edited, inserted, deleted and filtered,
// and gives each record's number in dataset order.
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class TCustomDBGridX;
class TDataSet;

class TSumListX : public QObject {
    Q_OBJECT
  public:
    explicit TSumListX(TCustomDBGridX* grid);
    ~TSumListX() override;

    bool Active() const { return active_; }
    void SetActive(bool active);
    bool VirtualRecords = false;

    // Sum and count of a field over the filtered records.
    double Sum(const QString& fieldName) const;
    double Avg(const QString& fieldName) const;  // over the non-null values
    int Count() const;                           // the number of filtered records
    // The number of the current (or drawn) record, 1 for the first.
    int RecNo() const;
    // Rebuilds every total with one pass over the records.
    void Rebuild();

  signals:
    void Changed();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool active_ = false;
};
