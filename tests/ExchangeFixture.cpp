/*
 * Creates a fresh database per fixture, fills vendors and things with values computed from the row
 * id, and keeps the vendors query open as the lookup source for the views. MakeView then builds
 * independent query, source and grid sets over things. The free functions read or change one field
 * by record number, and the prompt script replaces the import's global error prompt while it
 * lives.
 */
#include "tests/ExchangeFixture.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "exchange/ImportValueError.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"
#include "platform/db/TField.h"
#include "tests/TestDb.h"

QString TExchangeFixture::ExpectedName(int id) {
    return QStringLiteral("Thing %1").arg(id);
}

TExchangeFixture::TExchangeFixture(int rows) {
    // Gives each fixture in the process its own alias, EXCHANGE1, EXCHANGE2 and so on, so that two
    // alive at once do not share a registration.
    static std::atomic<int> counter{0};
    alias_ = QStringLiteral("EXCHANGE%1").arg(++counter);
    // An empty database on the engine of the test row, filled through the
    // engine itself; quoted names keep their case on both engines.
    database_ = std::make_unique<TTestDb>(TTestDb::CurrentEngine(), TTestDb::Empty, alias_);
    // A failed statement throws, so a fixture is never handed out with its tables half built.
    auto exec = [this](const QString& sql) {
        const QString error = database_->Exec(sql);
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
    };
    const QString blob = database_->OnServer() ? "BYTEA" : "BLOB";
    exec(R"(CREATE TABLE vendors ("VendorNo" INTEGER PRIMARY KEY, "VendorName" VARCHAR(30)))");
    exec("INSERT INTO vendors VALUES (1, 'Acme'), (2, 'Bolt Works'), (3, 'Cogs Ltd')");
    exec(
        "CREATE TABLE things (id INTEGER PRIMARY KEY, name VARCHAR(30), price FLOAT,"
        " born DATE, vno INTEGER, kind INTEGER, flag BOOLEAN, data " +
        blob + ", note VARCHAR(30), label VARCHAR(30))");
    std::unique_ptr<TDbEngine> engine = TAliasRegistry::Engine(alias_);
    // One transaction covers all the inserts, and the rows are committed before the first query
    // opens.
    engine->Begin();
    for (int id = 1; id <= rows; ++id) {
        auto value = [](TDbValue::TKind kind, std::int64_t i, double f, QByteArray bytes) {
            TDbValue v;
            v.kind = kind;
            v.i = i;
            v.f = f;
            v.bytes = std::move(bytes);
            return v;
        };
        // The zero byte in the middle and the 0xFF at the end show whether binary data survives a
        // text path. The length is passed explicitly below because of that zero.
        const char blobBytes[3] = {char(id), '\0', char(0xFF)};
        // Cycles through 1, 2, 3, so each row matches a vendor and an entry of the kind column's
        // key list.
        const std::int64_t group = (id - 1) % 3 + 1;
        // Row 5 becomes "Thing 5", 5.25, 2000-01-05, vno 2, kind 2, flag 1. The day of January is
        // the id itself, so the dates are valid for ids up to 31.
        engine->Execute(
            "INSERT INTO things VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            {value(TDbValue::Int, id, 0, {}),
             value(TDbValue::Text, 0, 0, ExpectedName(id).toUtf8()),
             value(TDbValue::Float, 0, id + 0.25, {}),
             value(TDbValue::Text, 0, 0, QDate(2000, 1, id).toString(Qt::ISODate).toUtf8()),
             value(TDbValue::Int, group, 0, {}), value(TDbValue::Int, group, 0, {}),
             value(TDbValue::Int, id % 2, 0, {}),
             value(TDbValue::Blob, 0, 0, QByteArray(blobBytes, 3)), TDbValue(), TDbValue()});
    }
    engine->Commit();

    vendors_ = std::make_unique<TQuery>();
    vendors_->setObjectName(QStringLiteral("vendors"));
    vendors_->DatabaseName = alias_;
    vendors_->SQL = QStringList{QStringLiteral("select * from vendors order by VendorNo")};
    vendors_->Open();
    vendorsSource_ = std::make_unique<TDataSource>(nullptr, vendors_.get());
}

TExchangeFixture::~TExchangeFixture() {
    // Users go before what they use: the source, then its query, then the database. Views have to
    // be gone by then as well, since their lookup field points at the vendors query.
    vendorsSource_.reset();
    vendors_.reset();
    database_.reset();
}

TExchangeFixture::TView TExchangeFixture::MakeView(int maxId) {
    TView view;
    view.Query = std::make_unique<TQuery>();
    TQuery& q = *view.Query;
    q.setObjectName(QStringLiteral("things"));
    q.DatabaseName = alias_;
    q.CachedUpdates = true;
    q.RequestLive = true;
    q.SQL =
        QStringList{QStringLiteral("select * from things where id <= %1 order by id").arg(maxId)};
    q.Add<TIntegerField>(QStringLiteral("id"));
    q.Add<TStringField>(QStringLiteral("name"), 30);
    q.Add<TFloatField>(QStringLiteral("price"));
    q.AddField(std::make_unique<TField>(ftDate, QStringLiteral("born")));
    q.Add<TIntegerField>(QStringLiteral("vno"));
    TField* vname = q.Add<TStringField>(QStringLiteral("VName"), 30);
    // VName is not a column of the table. Its value is found by matching vno with VendorNo in the
    // open vendors query, so vno 2 shows "Bolt Works".
    vname->FieldKind = fkLookup;
    vname->KeyFields = QStringLiteral("vno");
    vname->LookupDataSet = vendors_.get();
    vname->LookupKeyFields = QStringLiteral("VendorNo");
    vname->LookupResultField = QStringLiteral("VendorName");
    q.Add<TIntegerField>(QStringLiteral("kind"));
    q.Add<TBooleanField>(QStringLiteral("flag"));
    q.Add<TBlobField>(QStringLiteral("data"));
    q.Add<TStringField>(QStringLiteral("note"), 30);
    q.Add<TStringField>(QStringLiteral("label"), 30);
    q.Open();

    view.Source = std::make_unique<TDataSource>(nullptr, view.Query.get());
    view.Grid = std::make_unique<TDBGridX>();
    TDBGridX& grid = *view.Grid;
    grid.SetDataSource(view.Source.get());
    for (const char* name :
         {"id", "name", "price", "born", "vno", "VName", "kind", "flag", "data", "note", "label"})
        grid.Columns().Add(QString::fromLatin1(name));
    // Keys and captions pair up by position, so a stored 2 stands for "Medium". The index tcKind
    // holds only while the names above keep the order of TThingColumn.
    TColumnX* kind = grid.Columns()[tcKind];
    kind->KeyList = QStringList{"1", "2", "3"};
    kind->PickList = QStringList{"Small", "Medium", "Large"};
    grid.resize(600, 300);
    return view;
}

QString FieldText(TDataSet* dataSet, int recNo, const QString& fieldName) {
    // Record numbers start at 1 and row indexes at 0, hence the subtraction.
    TDataSet::TRowScope scope(dataSet, recNo - 1);
    return dataSet->FieldByName(fieldName)->AsString();
}

bool FieldIsNull(TDataSet* dataSet, int recNo, const QString& fieldName) {
    TDataSet::TRowScope scope(dataSet, recNo - 1);
    return dataSet->FieldByName(fieldName)->IsNull();
}

void SetFieldText(TDataSet* dataSet, int recNo, const QString& fieldName, const QString& text) {
    // Unlike the two readers above, this moves the dataset and leaves it on the changed record.
    dataSet->SetRecNo(recNo);
    dataSet->Edit();
    dataSet->FieldByName(fieldName)->SetAsString(text);
    dataSet->Post();
}

TPromptScript::TPromptScript(std::vector<int> answers) : answers_(std::move(answers)) {
    // The prompt captures this object's address, so the script must stay in place until its
    // destructor installs another prompt.
    SetImportValueErrorPrompt([this](const QString& text) {
        Questions.append(text);
        // The question is already appended, so the first one has index 0. With two answers, a
        // third question has index 2, which is limited to 1.
        const size_t i = static_cast<size_t>(Questions.size() - 1);
        // Past the end of the script the last answer repeats.
        return static_cast<TImportValueErrorAnswer>(
            answers_.empty() ? iveYes : answers_[std::min(i, answers_.size() - 1)]);
    });
}

TPromptScript::~TPromptScript() {
    // Installs the strict prompt whatever was set before, so nested scripts do not give control
    // back to the outer one.
    InstallStrictPrompt();
}

void InstallStrictPrompt() {
    SetImportValueErrorPrompt([](const QString& text) {
        qWarning("unexpected value error: %s", qPrintable(text));
        return iveNo;
    });
}
