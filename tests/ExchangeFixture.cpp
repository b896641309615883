#include "tests/ExchangeFixture.h"

#include <sqlite3.h>

#include <QDate>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "exchange/ImportValueError.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TField.h"

namespace {
void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(message);
    }
}
}  // namespace

QString TExchangeFixture::ExpectedName(int id) {
    return QStringLiteral("Thing %1").arg(id);
}

TExchangeFixture::TExchangeFixture(int rows) {
    static std::atomic<int> counter{0};
    alias_ = QStringLiteral("EXCHANGE%1").arg(++counter);
    const QString path = dir_.filePath(QStringLiteral("exchange.db"));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the test database");
    try {
        Exec(db,
             "CREATE TABLE vendors (VendorNo INTEGER PRIMARY KEY, VendorName VARCHAR(30));"
             "INSERT INTO vendors VALUES (1, 'Acme'), (2, 'Bolt Works'), (3, 'Cogs Ltd');"
             "CREATE TABLE things (id INTEGER PRIMARY KEY, name VARCHAR(30), price FLOAT,"
             " born DATE, vno INTEGER, kind INTEGER, flag BOOLEAN, data BLOB, note VARCHAR(30),"
             " label VARCHAR(30));");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO things VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                           &stmt, nullptr);
        for (int id = 1; id <= rows; ++id) {
            const QByteArray name = ExpectedName(id).toUtf8();
            const QByteArray born = QDate(2000, 1, id).toString(Qt::ISODate).toUtf8();
            const char blob[3] = {char(id), '\0', char(0xFF)};
            sqlite3_bind_int(stmt, 1, id);
            sqlite3_bind_text(stmt, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 3, id + 0.25);
            sqlite3_bind_text(stmt, 4, born.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 5, (id - 1) % 3 + 1);
            sqlite3_bind_int(stmt, 6, (id - 1) % 3 + 1);
            sqlite3_bind_int(stmt, 7, id % 2);
            sqlite3_bind_blob(stmt, 8, blob, 3, SQLITE_TRANSIENT);
            sqlite3_bind_null(stmt, 9);
            sqlite3_bind_null(stmt, 10);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    TAliasRegistry::SetAliasPath(alias_, path);

    vendors_ = std::make_unique<TQuery>();
    vendors_->setObjectName(QStringLiteral("vendors"));
    vendors_->DatabaseName = alias_;
    vendors_->SQL = QStringList{QStringLiteral("select * from vendors order by VendorNo")};
    vendors_->Open();
    vendorsSource_ = std::make_unique<TDataSource>(nullptr, vendors_.get());
}

TExchangeFixture::~TExchangeFixture() {
    vendorsSource_.reset();
    vendors_.reset();
    TAliasRegistry::CloseAll();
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
    TColumnX* kind = grid.Columns()[tcKind];
    kind->KeyList = QStringList{"1", "2", "3"};
    kind->PickList = QStringList{"Small", "Medium", "Large"};
    grid.resize(600, 300);
    return view;
}

QString FieldText(TDataSet* dataSet, int recNo, const QString& fieldName) {
    TDataSet::TRowScope scope(dataSet, recNo - 1);
    return dataSet->FieldByName(fieldName)->AsString();
}

bool FieldIsNull(TDataSet* dataSet, int recNo, const QString& fieldName) {
    TDataSet::TRowScope scope(dataSet, recNo - 1);
    return dataSet->FieldByName(fieldName)->IsNull();
}

void SetFieldText(TDataSet* dataSet, int recNo, const QString& fieldName, const QString& text) {
    dataSet->SetRecNo(recNo);
    dataSet->Edit();
    dataSet->FieldByName(fieldName)->SetAsString(text);
    dataSet->Post();
}

TPromptScript::TPromptScript(std::vector<int> answers) : answers_(std::move(answers)) {
    SetImportValueErrorPrompt([this](const QString& text) {
        Questions.append(text);
        const size_t i = static_cast<size_t>(Questions.size() - 1);
        // Past the end of the script the last answer repeats.
        return static_cast<TImportValueErrorAnswer>(
            answers_.empty() ? iveYes : answers_[std::min(i, answers_.size() - 1)]);
    });
}

TPromptScript::~TPromptScript() {
    InstallStrictPrompt();
}

void InstallStrictPrompt() {
    SetImportValueErrorPrompt([](const QString& text) {
        qWarning("unexpected value error: %s", qPrintable(text));
        return iveNo;
    });
}
