#pragma once
// The data module: every dataset, data source, field and image list of the
// program, all opened while the module is created.
#include <QObject>
#include <QStringList>
#include <memory>

#include "platform/db/TDataSource.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"
#include "platform/ui/TImageList.h"

class TDataModule1 : public QObject {
    Q_OBJECT
  public:
    // Raises EDatabaseError when a dataset cannot be opened.
    explicit TDataModule1(QObject* owner = nullptr);
    ~TDataModule1() override;

    // The designed SQL text of Query1, line for line (benchmarks run the
    // same statement without the whole module).
    static QStringList Query1Sql();

    // Datasets, in declaration order (the order they open in).
    TTable* Table1;
    TTable* Table2;
    TQuery* Query1;
    TQuery* qrVendors;
    TTable* tCustomer;
    TTable* tEmployee;
    TQuery* qCustomer;
    TQuery* qCustomer2;
    TQuery* qrPartsDescriprion;

    TDataSource* DataSource1;
    TDataSource* DataSource2;
    TDataSource* DataSource3;
    TDataSource* dsVendors;
    TDataSource* dstCustomer;
    TDataSource* dsEmployee;
    TDataSource* dsCustomer;
    TDataSource* dsCustomer2;
    TDataSource* dsPartsDescriprion;

    TFloatField* Query1VNo;
    TStringField* Query1VName;
    TFloatField* Query1PNo;
    TStringField* Query1PDescription;
    TCurrencyField* Query1PCost;
    TIntegerField* Query1IQty;
    TStringField* Query1VName1;
    TBooleanField* Query1VPreferred;

    TFloatField* qrVendorsVendorNo;
    TStringField* qrVendorsVendorName;
    TStringField* qrVendorsAddress1;
    TStringField* qrVendorsAddress2;
    TStringField* qrVendorsCity;
    TStringField* qrVendorsState;
    TStringField* qrVendorsZip;
    TStringField* qrVendorsCountry;
    TStringField* qrVendorsPhone;
    TStringField* qrVendorsFAX;
    TBooleanField* qrVendorsPreferred;

    TIntegerField* tEmployeeEmpNo;
    TStringField* tEmployeeLastName;
    TStringField* tEmployeeFirstName;
    TStringField* tEmployeePhoneExt;
    TDateTimeField* tEmployeeHireDate;
    TFloatField* tEmployeeSalary;
    TIntegerField* tEmployeeSalaryType;

    TImageList* ImageList1;
    TImageList* ImageList2;
    TImageList* ilArrows;
    TImageList* ilYesNo;

    // Handlers
    void tEmployeeCalcFields(TDataSet* DataSet);
    void Query1UpdateRecord(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction);
    void qCustomerUpdateRecord(TDataSet* DataSet, TUpdateKind UpdateKind,
                               TUpdateAction& UpdateAction);
    void qCustomer2UpdateRecord(TDataSet* DataSet, TUpdateKind UpdateKind,
                                TUpdateAction& UpdateAction);

  private:
    std::unique_ptr<TImageList> imageList1_, imageList2_, ilArrows_, ilYesNo_;
};

extern TDataModule1* DataModule1;
