/*
 * Builds the program's data module: tables and queries on the "DEMODATA" alias, their fields, the
 * data sources over them and image lists painted in code. The constructor does nearly all the
 * work, in an order that matters: datasets, data sources, fields, handlers and pictures come
 * first, and the datasets are opened last, when everything they refer to is in place. The alias
 * must therefore be registered before a module is created. Afterwards the module acts through its
 * handlers, of which the one for tEmployee turns a salary into a grade.
 */
#include "data/DM1.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

// The module the rest of the program reaches. The constructor sets it at its very end and only if
// it is still null, so it cannot be relied on while the first module is being built.
TDataModule1* DataModule1 = nullptr;

namespace {

// Returns the object with its own type, so that creating, naming and storing a component fit in
// one statement.
template <class T>
T* Named(T* object, const char* name) {
    object->setObjectName(name);
    return object;
}

// Two names are involved: `name` is the component's, while the first of the remaining arguments is
// the field's name in the dataset. AddField<TFloatField>(Query1, "Query1VNo", "VNo") makes a field
// found as "VNo" whose Name is "Query1VNo". Further arguments, such as 30 for the string fields,
// go on to Add unchanged.
template <class F, class... A>
F* AddField(TDataSet* ds, const char* name, A&&... args) {
    F* f = ds->Add<F>(std::forward<A>(args)...);
    f->Name = name;
    return f;
}

// --- pictures, drawn here so the program carries no image files

QPixmap Canvas(int w, int h) {
    QPixmap p(w, h);
    // A new QPixmap has undefined contents; without the fill, stray pixels could show around the
    // shapes.
    p.fill(Qt::transparent);
    return p;
}

// A round face whose mouth bends by `smile` (-1 frown, 0 straight, 1 grin).
QPixmap Face(double smile, bool teeth) {
    QPixmap p = Canvas(16, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(120, 80, 0), 1));
    g.setBrush(QColor(255, 214, 40));
    // The half-pixel inset leaves room for the outline: a pen 1 wide reaches 0.5 beyond the
    // rectangle, exactly to the edges of the 16 by 16 canvas.
    g.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    g.setBrush(Qt::black);
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(4.5, 4.5, 2, 2.5));
    g.drawEllipse(QRectF(9.5, 4.5, 2, 2.5));
    QPainterPath mouth;
    // y grows downwards, so a positive smile lifts the corners and lowers the control point. For 1
    // the corners are at 9.5 and the control point at 13.5, which puts the middle of the curve at
    // 11.5; for -1 they are at 11.5 and 7.5, with the middle at 9.5; for 0 all are at 10.5, a
    // straight line.
    mouth.moveTo(4, 10.5 - smile);
    mouth.quadTo(8, 10.5 + 3 * smile, 12, 10.5 - smile);
    if (teeth) {
        // Closing the path joins the two corners with a straight upper edge, giving an area that
        // the white brush fills as teeth.
        mouth.closeSubpath();
        g.setBrush(Qt::white);
        g.setPen(QPen(Qt::black, 1));
    } else {
        // The black brush from the eyes is still set, and drawPath fills open paths too, so
        // without this the mouth would become a black patch.
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(Qt::black, 1.2));
    }
    g.drawPath(mouth);
    return p;
}

// A triangle with its tip at x = 2 or x = 10; the two pictures mirror each other about the middle
// of the 12 pixel canvas.
QPixmap Arrow(bool left) {
    QPixmap p = Canvas(12, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 0, 128));
    QPolygonF tri;
    if (left)
        tri << QPointF(2, 8) << QPointF(10, 2) << QPointF(10, 14);
    else
        tri << QPointF(10, 8) << QPointF(2, 2) << QPointF(2, 14);
    g.drawPolygon(tri);
    return p;
}

QPixmap YesNo(bool yes) {
    QPixmap p = Canvas(16, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (yes) {
        // The tick is one line with a bend, hence the round join; the cross below is two separate
        // lines and needs only round ends.
        g.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF() << QPointF(3, 8.5) << QPointF(6.5, 12) << QPointF(13, 4));
    } else {
        g.setPen(QPen(QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(4, 4), QPointF(12, 12));
        g.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return p;
}

// The title picture of the "Preferred" column: a small ribbon star.
QPixmap TitleStar() {
    QPixmap p = Canvas(10, 10);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(128, 64, 0), 0.8));
    g.setBrush(QColor(255, 170, 0));
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the outer radius 4.6 and the inner 2.0.
        // The start at -90 degrees points straight up: corner 0 is at (5, 0.6), and corner 5, an
        // inner one, at (5, 7.2).
        double r = i % 2 == 0 ? 4.6 : 2.0;
        double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(5 + r * std::cos(a), 5.2 + r * std::sin(a));
    }
    g.drawPolygon(star);
    return p;
}

}  // namespace

// The aliases are the names under which the constructor adds Query1's fields, so the two must
// change together. The start-up benchmark joins these lines into one statement and appends " LIMIT
// 40" to it, so the text must not end in a semicolon or a LIMIT of its own.
QStringList TDataModule1::Query1Sql() {
    return {
        "SELECT",
        "       Vendors.VendorNo VNo,",
        "       Vendors.VendorName VName,",
        "       Vendors.Preferred VPreferred,",
        "       Parts.PartNo PNo,",
        "       Parts.Description PDescription,",
        "       Parts.Cost PCost,",
        "       Items.Qty IQty",
        "",
        "FROM Vendors, Parts, Items",
        "WHERE Vendors.VendorNo = Parts.VendorNo AND",
        "       Parts.PartNo = Items.PartNo",
        "ORDER BY Items.Qty, Parts.Cost",
        " ",
    };
}

TDataModule1::TDataModule1(QObject* owner) : QObject(owner) {
    setObjectName("DataModule1");

    Table1 = Named(new TTable(this), "Table1");
    Table1->DatabaseName = "DEMODATA";
    Table1->TableName = "ORDERS.DB";
    Table1->CachedUpdates = true;

    Table2 = Named(new TTable(this), "Table2");
    Table2->DatabaseName = "DEMODATA";
    Table2->TableName = "items.db";
    // Together with MasterSource, set further down, this makes Table2 the detail of Table1: it
    // shows the items whose OrderNo equals that of the current order.
    Table2->IndexFieldNames = "OrderNo";
    Table2->MasterFields = "OrderNo";

    Query1 = Named(new TQuery(this), "Query1");
    Query1->DatabaseName = "DEMODATA";
    Query1->CachedUpdates = true;
    Query1->SetFiltered(true);
    Query1->AutoCalcFields = false;
    Query1->SQL = Query1Sql();

    qrVendors = Named(new TQuery(this), "qrVendors");
    qrVendors->DatabaseName = "DEMODATA";
    qrVendors->SQL = QStringList{"select * from Vendors", "order by VendorName"};

    tCustomer = Named(new TTable(this), "tCustomer");
    tCustomer->DatabaseName = "DEMODATA";
    tCustomer->TableName = "customer.db";

    tEmployee = Named(new TTable(this), "tEmployee");
    tEmployee->DatabaseName = "DEMODATA";
    tEmployee->TableName = "employee.db";
    tEmployee->IndexName = "ByName";

    qCustomer = Named(new TQuery(this), "qCustomer");
    qCustomer->DatabaseName = "DEMODATA";
    qCustomer->CachedUpdates = true;
    qCustomer->SetFiltered(true);
    qCustomer->SQL = QStringList{"select * from customer ", "", ""};

    qCustomer2 = Named(new TQuery(this), "qCustomer2");
    qCustomer2->DatabaseName = "DEMODATA";
    qCustomer2->CachedUpdates = true;
    qCustomer2->SetFiltered(true);
    // The condition is never true, so this query opens with all the columns of customer but no
    // rows.
    qCustomer2->SQL = QStringList{"select * from customer where 1=2", ""};

    qrPartsDescriprion = Named(new TQuery(this), "qrPartsDescriprion");
    qrPartsDescriprion->DatabaseName = "DEMODATA";
    // DISTINCT yields each description once, however many parts share it.
    qrPartsDescriprion->SQL = QStringList{
        "SELECT  DISTINCT parts.\"Description\"",
        "FROM \"parts.db\" parts",
        "ORDER BY",
        " parts.\"Description\"",
    };

    DataSource1 = Named(new TDataSource(this, Query1), "DataSource1");
    DataSource2 = Named(new TDataSource(this, Table1), "DataSource2");
    DataSource3 = Named(new TDataSource(this, Table2), "DataSource3");
    dsVendors = Named(new TDataSource(this, qrVendors), "dsVendors");
    dstCustomer = Named(new TDataSource(this, tCustomer), "dstCustomer");
    dsEmployee = Named(new TDataSource(this, tEmployee), "dsEmployee");
    dsCustomer = Named(new TDataSource(this, qCustomer), "dsCustomer");
    dsCustomer2 = Named(new TDataSource(this, qCustomer2), "dsCustomer2");
    dsPartsDescriprion = Named(new TDataSource(this, qrPartsDescriprion), "dsPartsDescriprion");
    // Possible only now that DataSource2 exists, and done before the opens below so that Table2 is
    // already linked when it opens.
    Table2->MasterSource = DataSource2;

    // Query1's fields, in field-list order.
    Query1VNo = AddField<TFloatField>(Query1, "Query1VNo", "VNo");
    // The label has three parts separated by bars: a group, the caption and a number. Neighbouring
    // fields repeat the group text exactly, here "Vendor of parts" for VNo and VName, and "Parts"
    // for the three after them.
    Query1VNo->SetDisplayLabel("Vendor of parts|Vendor Number|1");
    Query1VNo->SetDisplayWidth(17);
    Query1VNo->Origin = "\"Vendors.DB\".VendorNo";
    Query1VNo->DisplayFormat = "VN 0000";
    // Both limits have four digits, in step with the four zeros of the display format; a change to
    // one calls for a look at the other and at the message.
    Query1VNo->MinValue = 1000;
    Query1VNo->MaxValue = 9999;
    Query1VNo->ConstraintErrorMessage = "Vendor No has to be between 1000 and 9999";

    Query1VName = AddField<TStringField>(Query1, "Query1VName", "VName", 30);
    Query1VName->SetDisplayLabel("Vendor of parts|Vendor Name|2");
    Query1VName->SetDisplayWidth(24);
    Query1VName->Origin = "\"Vendors.DB\".VendorName";

    Query1PNo = AddField<TFloatField>(Query1, "Query1PNo", "PNo");
    Query1PNo->SetAlignment(taLeftJustify);
    Query1PNo->SetDisplayLabel("Parts|PN|3");
    Query1PNo->SetDisplayWidth(15);
    Query1PNo->Origin = "\"PARTS.DB\".PartNo";
    Query1PNo->DisplayFormat = "PN-00000";

    Query1PDescription = AddField<TStringField>(Query1, "Query1PDescription", "PDescription", 30);
    Query1PDescription->SetDisplayLabel("Parts|Description|4");
    Query1PDescription->SetDisplayWidth(18);
    Query1PDescription->Origin = "\"PARTS.DB\".Description";

    Query1PCost = AddField<TCurrencyField>(Query1, "Query1PCost", "PCost");
    Query1PCost->SetDisplayLabel("Parts|Cost|5");
    Query1PCost->SetDisplayWidth(9);
    Query1PCost->Origin = "\"PARTS.DB\".Cost";
    Query1PCost->DisplayFormat = "#,##0.0000";

    Query1IQty = AddField<TIntegerField>(Query1, "Query1IQty", "IQty");
    Query1IQty->SetDisplayLabel("Items|Qry|6");
    Query1IQty->SetDisplayWidth(21);
    Query1IQty->Origin = "\"ITEMS.DB\".Qty";

    Query1VName1 = AddField<TStringField>(Query1, "Query1VName1", "VName1", 20);
    // The SQL has no VName1 column; the value is looked up. The row's VNo is searched for in
    // qrVendors' VendorNo, and the VendorName found there is shown, so the field follows the
    // vendor number rather than the joined VName.
    Query1VName1->FieldKind = fkLookup;
    Query1VName1->KeyFields = "VNo";
    Query1VName1->LookupDataSet = qrVendors;
    Query1VName1->LookupKeyFields = "VendorNo";
    Query1VName1->LookupResultField = "VendorName";

    Query1VPreferred = AddField<TBooleanField>(Query1, "Query1VPreferred", "VPreferred");
    Query1VPreferred->Origin = "\"vendors.DB\".Preferred";
    Query1VPreferred->DefaultExpression = "True";

    // qrVendors' fields.
    qrVendorsVendorNo = AddField<TFloatField>(qrVendors, "qrVendorsVendorNo", "VendorNo");
    qrVendorsVendorNo->DisplayFormat = "VN 0000";
    qrVendorsVendorNo->MinValue = 1000;
    qrVendorsVendorNo->MaxValue = 9999;
    qrVendorsVendorNo->CustomConstraint = "(VendorNo > 1000) and (VendorNo < 9999)";
    qrVendorsVendorNo->ConstraintErrorMessage = "Vendor No has to be between 1000 and 9999";
    qrVendorsVendorName =
        AddField<TStringField>(qrVendors, "qrVendorsVendorName", "VendorName", 30);
    qrVendorsVendorName->SetDisplayLabel("Vendor Name");
    qrVendorsAddress1 = AddField<TStringField>(qrVendors, "qrVendorsAddress1", "Address1", 30);
    qrVendorsAddress2 = AddField<TStringField>(qrVendors, "qrVendorsAddress2", "Address2", 30);
    qrVendorsCity = AddField<TStringField>(qrVendors, "qrVendorsCity", "City", 20);
    qrVendorsState = AddField<TStringField>(qrVendors, "qrVendorsState", "State", 20);
    qrVendorsState->SetDisplayWidth(12);
    qrVendorsZip = AddField<TStringField>(qrVendors, "qrVendorsZip", "Zip", 10);
    qrVendorsCountry = AddField<TStringField>(qrVendors, "qrVendorsCountry", "Country", 15);
    qrVendorsPhone = AddField<TStringField>(qrVendors, "qrVendorsPhone", "Phone", 15);
    qrVendorsFAX = AddField<TStringField>(qrVendors, "qrVendorsFAX", "FAX", 15);
    qrVendorsPreferred = AddField<TBooleanField>(qrVendors, "qrVendorsPreferred", "Preferred");
    // Runs after the last AddField for qrVendors, since it covers just the fields present by then.
    // City, for example, gets the origin "Vendors.DB".City.
    for (int i = 0; i < qrVendors->FieldCount(); ++i)
        qrVendors->Fields(i)->Origin = "\"Vendors.DB\"." + qrVendors->Fields(i)->FieldName;

    // tEmployee's fields.
    tEmployeeEmpNo = AddField<TIntegerField>(tEmployee, "tEmployeeEmpNo", "EmpNo");
    tEmployeeLastName = AddField<TStringField>(tEmployee, "tEmployeeLastName", "LastName", 20);
    tEmployeeFirstName = AddField<TStringField>(tEmployee, "tEmployeeFirstName", "FirstName", 15);
    tEmployeePhoneExt = AddField<TStringField>(tEmployee, "tEmployeePhoneExt", "PhoneExt", 4);
    tEmployeeHireDate = AddField<TDateTimeField>(tEmployee, "tEmployeeHireDate", "HireDate");
    tEmployeeSalary = AddField<TFloatField>(tEmployee, "tEmployeeSalary", "Salary");
    tEmployeeSalary->DisplayFormat = "#,##0.00";
    tEmployeeSalaryType = AddField<TIntegerField>(tEmployee, "tEmployeeSalaryType", "SalaryType");
    // Not a column of the employee table: the value comes from tEmployeeCalcFields, by way of the
    // OnCalcFields handler set below.
    tEmployeeSalaryType->FieldKind = fkCalculated;

    // Handlers
    tEmployee->OnCalcFields = [this](TDataSet* ds) { tEmployeeCalcFields(ds); };
    // The action is passed on by reference, so whatever the method sets would reach the dataset.
    // The lambdas hold `this` and are valid only as long as the module lives.
    Query1->OnUpdateRecord = [this](TDataSet* ds, TUpdateKind k, TUpdateAction& a) {
        Query1UpdateRecord(ds, k, a);
    };
    qCustomer->OnUpdateRecord = [this](TDataSet* ds, TUpdateKind k, TUpdateAction& a) {
        qCustomerUpdateRecord(ds, k, a);
    };
    qCustomer2->OnUpdateRecord = [this](TDataSet* ds, TUpdateKind k, TUpdateAction& a) {
        qCustomer2UpdateRecord(ds, k, a);
    };

    // Image lists
    imageList1_ = std::make_unique<TImageList>(10, 10);
    imageList1_->Add(TitleStar());
    // The unique_ptr member owns the list; the public pointer only refers to it and must not be
    // deleted. The same holds for the three lists below.
    ImageList1 = imageList1_.get();

    imageList2_ = std::make_unique<TImageList>(16, 16);
    // The order is the index. The six faces cover 0 to 5, the same range tEmployeeCalcFields
    // produces, with the widest grin at 0 for the highest salaries; inserting a face would shift
    // those after it.
    imageList2_->Add(Face(1.6, true));    // 0 super smile
    imageList2_->Add(Face(1.4, false));   // 1 third degree
    imageList2_->Add(Face(1.0, false));   // 2 second degree
    imageList2_->Add(Face(0.5, false));   // 3 first degree
    imageList2_->Add(Face(0.0, false));   // 4 so-so
    imageList2_->Add(Face(-1.0, false));  // 5 no smile
    ImageList2 = imageList2_.get();

    ilArrows_ = std::make_unique<TImageList>(12, 16);
    // Index 0 points left, index 1 right.
    ilArrows_->Add(Arrow(true));
    ilArrows_->Add(Arrow(false));
    ilArrows = ilArrows_.get();

    ilYesNo_ = std::make_unique<TImageList>(16, 16);
    // Index 0 is the tick and 1 the cross, so a boolean cannot serve directly as the index: true
    // belongs to 0.
    ilYesNo_->Add(YesNo(true));
    ilYesNo_->Add(YesNo(false));
    ilYesNo = ilYesNo_.get();

    // Every dataset is declared open: open them in declaration order. Their
    // first rows come while the windows are built.
    const TDataSet::TOpenWithoutWaiting openWhileTheWindowsAreBuilt;
    // The casts give the braced list one element type, as it mixes tables and queries. Table1
    // stands before its detail Table2. The object declared just above lives until the constructor
    // returns and so covers each of these opens.
    for (TDataSet* ds : {static_cast<TDataSet*>(Table1), static_cast<TDataSet*>(Table2),
                         static_cast<TDataSet*>(Query1), static_cast<TDataSet*>(qrVendors),
                         static_cast<TDataSet*>(tCustomer), static_cast<TDataSet*>(tEmployee),
                         static_cast<TDataSet*>(qCustomer), static_cast<TDataSet*>(qCustomer2),
                         static_cast<TDataSet*>(qrPartsDescriprion)})
        ds->Open();
    // A module created while another is registered leaves the pointer alone.
    if (!DataModule1)
        DataModule1 = this;
}

TDataModule1::~TDataModule1() {
    // Only the registered module clears the pointer; destroying another one must not take it away
    // from the program.
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

// Grades the current row's salary from 5 (lowest) to 0 (highest). The tests run upwards and the
// first match wins, so each bound belongs to the better grade: 14999 gives 5, 15000 gives 4, and
// 50000 or more gives 0. A salary of 27000 fails the first three tests and passes the one for
// 30000, which gives 2.
void TDataModule1::tEmployeeCalcFields(TDataSet* DataSet) {
    double salary = DataSet->FieldByName("Salary")->AsFloat();
    int type;
    if (salary < 15000)
        type = 5;
    else if (salary < 20000)
        type = 4;
    else if (salary < 25000)
        type = 3;
    else if (salary < 30000)
        type = 2;
    else if (salary < 50000)
        type = 1;
    else
        type = 0;
    // Both fields are found by name, so these strings must match the names given to AddField in
    // the constructor.
    DataSet->FieldByName("SalaryType")->SetAsInteger(type);
}

// The cache is never applied, so these are never reached; the action stays
// at what the dataset passes in.
void TDataModule1::Query1UpdateRecord(TDataSet*, TUpdateKind, TUpdateAction&) {}
void TDataModule1::qCustomerUpdateRecord(TDataSet*, TUpdateKind, TUpdateAction&) {}
void TDataModule1::qCustomer2UpdateRecord(TDataSet*, TUpdateKind, TUpdateAction&) {}
