#pragma once
// A data source ties a dataset to the controls that show it. Controls hold
// a data link on a data source and are told of every change of the dataset.
#include <QObject>
#include <functional>
#include <vector>

#include "platform/db/TDataSet.h"

class TDataLink;

class TDataSource : public QObject {
    Q_OBJECT
  public:
    explicit TDataSource(QObject* owner = nullptr, TDataSet* dataSet = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled = true;
    bool AutoEdit = true;  // typing into a control puts the dataset into edit state
    TDataSetState State() const;

    // Called by the dataset; spread to every link unless controls are disabled.
    void NotifyActiveChanged();
    void NotifyDataSetChanged();
    void NotifyDataSetScrolled(int distance);
    void NotifyRecordChanged(TField* field);
    void NotifyEditingChanged();
    void NotifyUpdateData();  // before a post: controls write their pending edits

    // Master/detail and other listeners outside the controls.
    std::function<void(TDataSource*, TField*)> OnDataChange;
    std::function<void(TDataSource*)> OnStateChange;

  private:
    friend class TDataLink;
    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
};

class TDataLink {
  public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const;   // the data source has an open dataset
    bool Editing() const;  // the dataset is in edit or insert state

  protected:
    friend class TDataSource;
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled(int /*distance*/) {}
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}

  private:
    TDataSource* dataSource_ = nullptr;
};

// A data link whose notifications go to plain callbacks.
class TCallbackDataLink : public TDataLink {
  public:
    std::function<void()> OnActiveChanged, OnDataSetChanged, OnEditingChanged, OnUpdateData;
    std::function<void(int)> OnDataSetScrolled;
    std::function<void(TField*)> OnRecordChanged;

  protected:
    void ActiveChanged() override {
        if (OnActiveChanged)
            OnActiveChanged();
    }
    void DataSetChanged() override {
        if (OnDataSetChanged)
            OnDataSetChanged();
    }
    void DataSetScrolled(int d) override {
        if (OnDataSetScrolled)
            OnDataSetScrolled(d);
    }
    void RecordChanged(TField* f) override {
        if (OnRecordChanged)
            OnRecordChanged(f);
    }
    void EditingChanged() override {
        if (OnEditingChanged)
            OnEditingChanged();
    }
    void UpdateData() override {
        if (OnUpdateData)
            OnUpdateData();
    }
};
