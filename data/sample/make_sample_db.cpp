// Writes the sample trading database: vendors, parts, items, orders,
// customers and employees. The data is invented here and drawn from a
// fixed-seed generator, so every run with the same arguments writes the same
// rows.
//
//   make_sample_db [--items N] out.db
//   make_sample_db [--items N] --postgres script.sql|-
//
// N is the number of order items (1200 by default); a large N gives the
// benchmark variant of the same schema. With --postgres the same rows go
// into a script for psql (to standard output for "-").
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: tiny, well mixed and the same on every platform.
class TRandom {
  public:
    // The seed is the whole state, so two generators built from the same seed hand out the same
    // sequence.
    explicit TRandom(std::uint64_t seed) : state_(seed) {}
    // The state only moves on by a fixed step; the shifts and multiplications turn it into the
    // result. Overflow is harmless because unsigned arithmetic wraps. Each call uses up one step,
    // so adding or dropping a single draw changes the values drawn after it.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be above zero: zero would divide by zero, and a negative n turns
    // into a huge unsigned divisor.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included, hence the + 1: Between(8, 17) is 8 + Below(10), so 8 to 17. hi must
    // not be less than lo.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    // Chance(25) is true for the draws 0 to 24 out of 0 to 99. It uses up a draw even for 0 or 100
    // percent.
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& v) {
        // The vector must not be empty, since Below needs a positive count. The result refers into
        // the vector and is valid only as long as the element is.
        return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
    }

  private:
    std::uint64_t state_;
};

// Where the rows go. The same calls write an SQLite file or a PostgreSQL
// script (COPY blocks) for psql, so both databases hold the same values.
class TInsert {
  public:
    // Writers are deleted through this base type, and TCopyInsert does its output in its
    // destructor, so the destructor has to be virtual.
    virtual ~TInsert() = default;
    // Each value call fills the next column and returns the writer, so a row reads as a chain in
    // the column order of the schema. No column name is checked: a skipped value shifts all later
    // ones.
    virtual TInsert& Null() = 0;
    virtual TInsert& Int(std::int64_t v) = 0;
    virtual TInsert& Float(double v) = 0;
    // An empty text is stored as null.
    virtual TInsert& Text(const std::string& v) = 0;
    // Ends the current row. Call it after a value or a Null() has been given for every column of
    // the table.
    virtual void Row() = 0;
};

// Expected order of calls: Schema, then the writers from Insert, then AddIndex, then Finish.
// Writers keep a link to their target, so each must be destroyed before Finish and before the
// target itself.
class TTarget {
  public:
    virtual ~TTarget() = default;
    virtual void Schema(const std::string& sql) = 0;
    virtual std::unique_ptr<TInsert> Insert(const std::string& table, int columns) = 0;
    // An index built once the rows are in, quicker than row by row.
    virtual void AddIndex(const std::string& sql) = 0;
    // Commits and reports late failures by throwing; a target destroyed without it has not
    // completed its output.
    virtual void Finish() = 0;
};

class TSqliteTarget : public TTarget {
  public:
    explicit TSqliteTarget(const std::string& path) {
        // An old file has to go first, because the schema's CREATE TABLE statements fail when the
        // tables already exist. The result is ignored, as a missing file is the normal case.
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot create " + path);
        // Trades crash protection for speed while loading: with no journal there is no rollback,
        // so a run that fails midway can leave an unusable file. Running the program again starts
        // from an empty one.
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    }
    ~TSqliteTarget() override { sqlite3_close(db_); }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        // sqlite3_exec runs all statements of a text separated by semicolons, which lets the whole
        // schema go through in one call.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied before it is freed: SQLite allocated it, so it must go back
            // through sqlite3_free, and the exception needs its own text.
            std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw std::runtime_error(msg + " in: " + sql);
        }
    }
    void Schema(const std::string& sql) override {
        Exec(sql);
        // One transaction spans all the rows. Without it SQLite would commit each INSERT on its
        // own, which is far slower.
        Exec("BEGIN");
    }
    std::unique_ptr<TInsert> Insert(const std::string& table, int columns) override;
    void AddIndex(const std::string& sql) override { Exec(sql); }
    void Finish() override {
        Exec("COMMIT");
        // Has to follow COMMIT, since SQLite does not change the journal mode inside an open
        // transaction.
        Exec("PRAGMA journal_mode=DELETE;");
    }
    sqlite3* Handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// One prepared INSERT; values are bound in column order and Row() runs it.
class TSqliteInsert : public TInsert {
  public:
    TSqliteInsert(sqlite3* db, const std::string& sql) : db_(db) {
        // The statement is compiled once and run again for each row. Preparation already fails if
        // the table is unknown or the number of placeholders differs from its number of columns.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    // An unfinalized statement would keep sqlite3_close from closing the connection, so writers
    // have to go before their target.
    ~TSqliteInsert() override { sqlite3_finalize(stmt_); }
    TInsert& Null() override {
        // SQLite numbers parameters from 1 and n_ starts at 0, so it is raised before use: the
        // first value of a row binds to parameter 1.
        sqlite3_bind_null(stmt_, ++n_);
        return *this;
    }
    TInsert& Int(std::int64_t v) override {
        sqlite3_bind_int64(stmt_, ++n_, v);
        return *this;
    }
    TInsert& Float(double v) override {
        sqlite3_bind_double(stmt_, ++n_, v);
        return *this;
    }
    TInsert& Text(const std::string& v) override {
        // Null() moves n_ on as well, so an empty text still takes up its column.
        if (v.empty())
            return Null();
        // SQLITE_TRANSIENT makes SQLite take its own copy. Callers often pass temporaries such as
        // Street(r), which are gone by the time Row() runs the statement.
        sqlite3_bind_text(stmt_, ++n_, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    void Row() override {
        // An INSERT returns no rows, so success is SQLITE_DONE; a duplicate primary key, for
        // example, ends up here as an exception.
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // A statement that has been stepped must be reset before new values can be bound. Reset
        // keeps the old bindings, so they are cleared too, lest a value of this row carry over
        // into the next.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        n_ = 0;
    }

  private:
    // Borrowed from the target and used only for error messages; the target closes it.
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // Number of columns bound so far in the current row.
    int n_ = 0;
};

// Builds a positional statement without column names: 3 columns give "VALUES (?,?,?)". The count
// and the order of the values must therefore match the CREATE TABLE text.
std::unique_ptr<TInsert> TSqliteTarget::Insert(const std::string& table, int columns) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    for (int i = 0; i < columns; ++i)
        sql += i ? ",?" : "?";
    return std::make_unique<TSqliteInsert>(db_, sql + ")");
}

// A script for psql: the schema, then one COPY block per table in COPY's
// text format, all in one transaction.
class TPostgresTarget : public TTarget {
  public:
    // Binary mode keeps '\n' as a single byte on Windows too. For "-" the script goes to stdout,
    // which this class flushes but does not close.
    explicit TPostgresTarget(const std::string& path)
        : out_(path == "-" ? stdout : std::fopen(path.c_str(), "wb")) {
        if (!out_)
            throw std::runtime_error("cannot create " + path);
        // Everything up to COMMIT is one transaction, so an error in psql anywhere in the script
        // leaves none of its tables behind.
        Write("BEGIN;\n");
    }
    ~TPostgresTarget() override {
        // Closes the file when an exception skipped Finish; after Finish out_ is null and there is
        // nothing left to close.
        if (out_ && out_ != stdout)
            std::fclose(out_);
    }
    // Never throws (it runs from destructors); Finish reports a failure.
    void Write(std::string_view s) {
        // A short write is only remembered in failed_, and later writes still go ahead. out_ must
        // be open, so no writer may end after Finish.
        if (std::fwrite(s.data(), 1, s.size(), out_) != s.size())
            failed_ = true;
    }
    void Schema(const std::string& sql) override {
        // The column types the schema names that the server lacks.
        Write(
            "CREATE DOMAIN currency AS double precision;\n"
            "CREATE DOMAIN datetime AS timestamp(3) without time zone;\n");
        // The domains have to come first, as the table definitions use them as column types.
        Write(sql);
    }
    std::unique_ptr<TInsert> Insert(const std::string& table, int columns) override;
    void AddIndex(const std::string& sql) override { Write(sql); }
    void Finish() override {
        // ANALYZE gathers planner statistics for the freshly loaded tables, so it comes after the
        // commit.
        Write("COMMIT;\nANALYZE;\n");
        // Output is buffered, so a full disk may show up only at the flush or the close. The flush
        // also covers stdout, which is not closed here.
        if (std::fflush(out_) != 0)
            failed_ = true;
        if (out_ != stdout && std::fclose(out_) != 0)
            failed_ = true;
        // Cleared even when fclose failed, because a stream may not be closed twice and the
        // destructor tests this pointer. It happens before the throw below for the same reason.
        if (out_ != stdout)
            out_ = nullptr;
        if (failed_)
            throw std::runtime_error("cannot write the script");
    }

  private:
    std::FILE* out_;
    // Set by any failed write, flush or close and not reset, so one failure is enough to make
    // Finish throw.
    bool failed_ = false;
};

// Orders and items are written by turns: each table's rows are kept and go
// out as one COPY block when its writer ends.
class TCopyInsert : public TInsert {
  public:
    // The rows collect in memory until the writer ends, so memory use grows with the size of the
    // table. A COPY block cannot be interrupted by another one, which is why rows are not written
    // straight out.
    TCopyInsert(TPostgresTarget& target, const std::string& table)
        : target_(target), rows_("COPY " + table + " FROM stdin;\n") {}
    ~TCopyInsert() override {
        // A line holding only \. ends the data of COPY FROM stdin; without it psql would read the
        // following statements as rows.
        rows_ += "\\.\n";
        target_.Write(rows_);
    }
    TInsert& Null() override {
        Separate();
        // \N is COPY's default mark for null. An empty field would be an empty string instead, and
        // an error in a numeric column.
        rows_ += "\\N";
        return *this;
    }
    TInsert& Int(std::int64_t v) override {
        Separate();
        rows_ += std::to_string(v);
        return *this;
    }
    TInsert& Float(double v) override {
        // The shortest text that reads back as the same double.
        char buf[32];
        // The shortest form of a double takes at most 24 characters, so the buffer suffices and ec
        // needs no check. 4.5 becomes "4.5" and 1200 becomes "1200"; the result is not
        // zero-terminated, so it is appended up to end.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        Separate();
        rows_.append(buf, end);
        return *this;
    }
    TInsert& Text(const std::string& v) override {
        if (v.empty())
            return Null();
        Separate();
        // Backslash, tab, newline and carriage return have a meaning in COPY text and are escaped.
        // Other characters go through as they are: the apostrophe in "Skipper's Dive Light" needs
        // no quoting, since this is not an SQL literal.
        for (char c : v) {
            switch (c) {
                case '\\':
                    rows_ += "\\\\";
                    break;
                case '\t':
                    rows_ += "\\t";
                    break;
                case '\n':
                    rows_ += "\\n";
                    break;
                case '\r':
                    rows_ += "\\r";
                    break;
                default:
                    rows_ += c;
            }
        }
        return *this;
    }
    void Row() override {
        rows_ += '\n';
        first_ = true;
    }

  private:
    // Puts a tab before each value but the first of a row, so the fields 1, 2, 3 come out with two
    // tabs and none at the end, where it would count as an extra field.
    void Separate() {
        if (!first_)
            rows_ += '\t';
        first_ = false;
    }
    TPostgresTarget& target_;
    std::string rows_;
    bool first_ = true;
};

// The column count is not needed here: COPY takes the fields from the tabs in each line.
std::unique_ptr<TInsert> TPostgresTarget::Insert(const std::string& table, int) {
    return std::make_unique<TCopyInsert>(*this, table);
}

// Built digit by digit as text so that leading zeros survive, as in "007".
std::string Digits(TRandom& r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += static_cast<char>('0' + r.Below(10));
    return s;
}

// Twelve characters, which fits the VARCHAR(15) phone and fax columns.
std::string Phone(TRandom& r) {
    return Digits(r, 3) + "-" + Digits(r, 3) + "-" + Digits(r, 4);
}

// Date-times are stored as ISO text, which sorts and reads back exactly.
std::string IsoDate(int dayNumber, int secondsOfDay = 0) {
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    int z = dayNumber + 719468;
    // Division truncates toward zero, so a negative z is lowered first to get the floor; an era is
    // 400 years, or 146097 days.
    int era = (z >= 0 ? z : z - 146096) / 146097;
    int doe = z - era * 146097;
    // Traced for day 18262: z is 737730, era 5, doe 7245, yoe 19, y 2019. Then doy is 306, mp 10,
    // d 1 and m 1, and the year step below makes it 2020-01-01.
    int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int y = yoe + era * 400;
    int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int mp = (5 * doy + 2) / 153;
    int d = doy - (153 * mp + 2) / 5 + 1;
    int m = mp + (mp < 10 ? 3 : -9);
    // Years are counted from March here, which puts the leap day last. January and February thus
    // belong to the next calendar year.
    y += m <= 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, secondsOfDay / 3600,
                  secondsOfDay / 60 % 60, secondsOfDay % 60);
    return buf;
}

// Rounds to two decimals, halves away from zero: 3.14159 gives 3.14. The result is still a double,
// so it is the closest value to that amount, not an exact decimal.
double Cents(double v) {
    return std::round(v * 100.0) / 100.0;
}

// One consistent address origin, so that city, state, country and zip of a row fit together. An
// empty state is stored as null by Text.
struct TPlace {
    const char* city;
    const char* state;
    const char* country;
    const char* zipPrefix;
};

// Order matters: WriteVendors relies on the first three entries being in California. Keep city
// names within 15 characters, the narrowest city column; "Kestrel Harbour" fills it exactly.
// PostgreSQL rejects longer text, while SQLite does not enforce the width.
const std::vector<TPlace> kPlaces = {
    {"Santa Lorena", "CA", "US", "93"},       {"Ridgeport", "CA", "US", "95"},
    {"Marrow Bay", "CA", "US", "94"},         {"Fenwick Falls", "OR", "US", "97"},
    {"Callister", "WA", "US", "98"},          {"Dunmore Key", "FL", "US", "33"},
    {"Hollins Point", "TX", "US", "77"},      {"Grayhaven", "MA", "US", "02"},
    {"Lake Orrin", "MN", "US", "55"},         {"Port Avelle", "NC", "US", "28"},
    {"Tamsworth", "BC", "Canada", "V7"},      {"Saint-Ombre", "QC", "Canada", "H2"},
    {"Brackwater", "", "Bermuda", "HM"},      {"Vela Cruz", "", "Mexico", "77"},
    {"Kestrel Harbour", "", "Bahamas", "NP"}, {"Oranmore Quay", "", "Ireland", "H9"},
};

const std::vector<std::string> kStreets = {
    "Tidewater Lane",  "Copperfield Road", "Harbor View Dr.", "Kelp Street",      "Lantern Way",
    "Ospry Court",     "Old Mill Road",    "Breakwater Ave.", "Salt Marsh Blvd.", "Pelican Row",
    "Driftwood Place", "Cormorant St.",    "Beacon Hill Rd.", "Sandpiper Loop",   "Quarry Lane",
};

std::string Street(TRandom& r) {
    return std::to_string(r.Between(10, 9899)) + " " + r.Pick(kStreets);
}

// US codes are the two-digit prefix and three more digits, such as 93042; elsewhere a space
// separates the parts, as in "V7 123".
std::string Zip(TRandom& r, const TPlace& p) {
    if (std::strcmp(p.country, "US") == 0)
        return p.zipPrefix + Digits(r, 3);
    return std::string(p.zipPrefix) + " " + Digits(r, 3);
}

// ---------------------------------------------------------------------------

// One schema for both databases. Names are quoted so that PostgreSQL keeps
// their letter case as SQLite does; CURRENCY and DATETIME are domains there.
const char* kSchema = R"(
CREATE TABLE vendors (
    "VendorNo" FLOAT NOT NULL PRIMARY KEY,
    "VendorName" VARCHAR(30),
    "Address1" VARCHAR(30),
    "Address2" VARCHAR(30),
    "City" VARCHAR(20),
    "State" VARCHAR(20),
    "Zip" VARCHAR(10),
    "Country" VARCHAR(15),
    "Phone" VARCHAR(15),
    "FAX" VARCHAR(15),
    "Preferred" BOOLEAN
);
CREATE TABLE parts (
    "PartNo" FLOAT NOT NULL PRIMARY KEY,
    "VendorNo" FLOAT,
    "Description" VARCHAR(30),
    "OnHand" FLOAT,
    "OnOrder" FLOAT,
    "Cost" CURRENCY,
    "ListPrice" CURRENCY
);
CREATE TABLE orders (
    "OrderNo" FLOAT NOT NULL PRIMARY KEY,
    "CustNo" FLOAT,
    "SaleDate" DATETIME,
    "ShipDate" DATETIME,
    "EmpNo" INTEGER,
    "ShipToContact" VARCHAR(20),
    "ShipToAddr1" VARCHAR(30),
    "ShipToAddr2" VARCHAR(30),
    "ShipToCity" VARCHAR(15),
    "ShipToState" VARCHAR(20),
    "ShipToZip" VARCHAR(10),
    "ShipToCountry" VARCHAR(20),
    "ShipToPhone" VARCHAR(15),
    "ShipVIA" VARCHAR(7),
    "PO" VARCHAR(15),
    "Terms" VARCHAR(6),
    "PaymentMethod" VARCHAR(7),
    "ItemsTotal" CURRENCY,
    "TaxRate" FLOAT,
    "Freight" CURRENCY,
    "AmountPaid" CURRENCY
);
CREATE TABLE items (
    "OrderNo" FLOAT NOT NULL,
    "ItemNo" FLOAT NOT NULL,
    "PartNo" FLOAT,
    "Qty" INTEGER,
    "Discount" FLOAT,
    PRIMARY KEY ("OrderNo", "ItemNo")
);
CREATE TABLE customer (
    "CustNo" FLOAT NOT NULL PRIMARY KEY,
    "Company" VARCHAR(30),
    "Addr1" VARCHAR(30),
    "Addr2" VARCHAR(30),
    "City" VARCHAR(15),
    "State" VARCHAR(20),
    "Zip" VARCHAR(10),
    "Country" VARCHAR(20),
    "Phone" VARCHAR(15),
    "FAX" VARCHAR(15),
    "TaxRate" FLOAT,
    "Contact" VARCHAR(20),
    "LastInvoiceDate" DATETIME
);
CREATE TABLE employee (
    "EmpNo" INTEGER NOT NULL PRIMARY KEY,
    "LastName" VARCHAR(20),
    "FirstName" VARCHAR(15),
    "PhoneExt" VARCHAR(4),
    "HireDate" DATETIME,
    "Salary" FLOAT
);
CREATE INDEX "ByName" ON employee ("LastName", "FirstName");
CREATE VIEW "parts.db" AS SELECT * FROM parts;
)";

struct TVendor {
    double no;
};
// What the order writer needs to know about a part that has been written: its number and the price
// to charge.
struct TPart {
    double no;
    double listPrice;
};

// Returns the fixed numbers plus random ones from lo to hi, without duplicates and in ascending
// order. The range must hold enough different values to reach count, or the loop does not end. The
// numbers are whole, so comparing doubles with == is exact.
std::vector<double> DistinctNumbers(TRandom& r, int count, int lo, int hi,
                                    std::vector<double> fixed = {}) {
    std::vector<double> out = fixed;
    while (static_cast<int>(out.size()) < count) {
        double v = r.Between(lo, hi);
        bool seen = false;
        for (double o : out)
            seen = seen || o == v;
        if (!seen)
            out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void WriteVendors(TTarget& db, TRandom& r, std::vector<double>& vendorNos) {
    const std::vector<std::string> names = {
        "Bellweather Anchor Works", "Corvane Marine Supply", "Tidemark Outfitters",
        "Saltgrass Diving Gear",    "Keelhaven Trading Co.", "Orrin Lake Sports",
        "Mistral Sail & Rigging",   "Pelagia Underwater",    "Driftline Equipment",
        "Harrowby Boat Fittings",   "Blue Fathom Ltd.",      "Ventana Reef Supply",
        "Quillon Scuba Center",     "Northbrine Provisions", "Skerry Point Dive Shop",
        "Halyard & Hull Inc.",      "Lumen Deep Lighting",   "Gannet Gear Company",
        "Coral Verge Imports",      "Wrasse Water Sports",   "Thornback Marine",
        "Estuary Craft Goods",      "Capstan Supply House",  "Limpet Tools & Parts",
        "Surfline Brothers",
    };
    // The result is sorted, so names are paired with rising numbers, and 2014 lands wherever its
    // size puts it. The range stops short of 1000 and 9999, which WriteParts uses as vendor
    // numbers without a row.
    vendorNos = DistinctNumbers(r, static_cast<int>(names.size()), 1001, 9998, {2014});
    auto ins = db.Insert("vendors", 11);
    for (size_t i = 0; i < names.size(); ++i) {
        // The first places are Californian, so several vendors are too.
        const TPlace& p = i % 4 == 1 ? kPlaces[i % 3] : r.Pick(kPlaces);
        // From C++17 on, a chain of calls evaluates its arguments from left to right, so the draws
        // inside it happen in column order.
        ins->Float(vendorNos[i]).Text(names[i]).Text(Street(r));
        ins->Text(r.Chance(25) ? "Suite " + std::to_string(r.Between(100, 990)) : "");
        ins->Text(p.city).Text(p.state).Text(Zip(r, p)).Text(p.country);
        // The boolean is written as 1 or 0, which PostgreSQL also accepts as text for a BOOLEAN
        // column.
        ins->Text(Phone(r)).Text(r.Chance(80) ? Phone(r) : "").Int(r.Chance(60) ? 1 : 0);
        ins->Row();
    }
}

void WriteParts(TTarget& db, TRandom& r, const std::vector<double>& vendorNos,
                std::vector<TPart>& parts) {
    std::vector<std::string> descriptions = {
        "Reef Scout Mask",
        "Tidal Fin Set",
        "Harbor Snorkel",
        "Deepline Regulator",
        "Kelp Knife",
        "Lantern Dive Light",
        "Ballast Weight Belt",
        "Current Compass",
        "Fathom Depth Gauge",
        "Breaker Wet Suit",
        "Drift Glove Pair",
        "Saltspray Hood",
        "Gannet Buoyancy Vest",
        "Manta Tank Valve",
        "Pressure Hose 30in",
        "Coral Slate",
        "Signal Whistle",
        "Marker Buoy",
        "Spool Reel 50m",
        "Night Strobe",
        "Mooring Line 20ft",
        "Anchor Shackle",
        "Bilge Pump Kit",
        "Deck Cleat Pair",
        "Sail Repair Tape",
        "Chart Case",
        "Cockpit Cushion",
        "Rope Clutch",
        "Winch Handle",
        "Hatch Seal Kit",
        "Skipper's Dive Light",
        "Fog Horn",
        "Tide Clock",
        "Fender Set",
        "Boat Hook",
        "Oar Lock Pair",
        "Drybag 20 L",
        "Rash Guard",
        "Neoprene Socks",
        "Dive Computer Strap",
        "Octopus Holder",
        "Mask Strap Cover",
        "Fin Keeper Set",
        "Defog Gel",
        "Spare O-Ring Kit",
        "Lift Bag",
        "Reel Clip",
    };
    // A few parts share a description with another part.
    descriptions.push_back("Kelp Knife");
    // Appended before the part numbers are drawn, because the length of this list sets how many
    // there are.
    descriptions.push_back("Harbor Snorkel");
    descriptions.push_back("Fender Set");
    std::vector<double> partNos =
        DistinctNumbers(r, static_cast<int>(descriptions.size()), 900, 39999, {1313});
    auto ins = db.Insert("parts", 7);
    for (size_t i = 0; i < partNos.size(); ++i) {
        // Two parts come from a vendor that has no row of its own.
        double vendor = i == 7 ? 9999 : i == 23 ? 1000 : r.Pick(vendorNos);
        // Costs run from 1.50 to 900.00, and about a fifth of the parts get 1000 on top.
        double cost = Cents(r.Between(150, 90000) / 100.0 + (r.Chance(20) ? 1000 : 0));
        // The list price is 1.40 to 1.99 times the cost: a cost of 100 gives 140 to 199.
        double list = Cents(cost * (1.4 + r.Below(60) / 100.0));
        // Keeps the rounded price, the same value that goes into the row, so order totals agree
        // with the stored ListPrice.
        parts.push_back({partNos[i], list});
        ins->Float(partNos[i]).Float(vendor).Text(descriptions[i]);
        ins->Float(r.Between(0, 400)).Float(r.Chance(30) ? r.Between(1, 80) : 0);
        ins->Float(cost).Float(list).Row();
    }
}

void WriteCustomers(TTarget& db, TRandom& r, std::vector<double>& custNos) {
    const std::vector<std::string> first = {"Azure",    "Gull",     "Marlin",   "Harbor",
                                            "Reefside", "Lagoon",   "Cobalt",   "Sunward",
                                            "Pier",     "Keystone", "Wavecrest"};
    const std::vector<std::string> second = {"Divers", "Sports", "Aquatics", "Adventures",
                                             "Outfitters"};
    const std::vector<std::string> contacts = {
        "Mara Ellison",  "Tobin Reyes",   "Iva Castell", "Rune Hadley",  "Pell Okafor",
        "Sadie Brann",   "Lio Marchetti", "Neve Talbot", "Ossian Grey",  "Wren Calloway",
        "Juno Prescott", "Abel Sorensen", "Tilde Marsh", "Caspar Wynne", "Elke Drummond",
    };
    // 55 is 11 first words times 5 second words, so each company name occurs once. A higher count
    // would index past the end of second.
    custNos = DistinctNumbers(r, 55, 1000, 9999);
    auto ins = db.Insert("customer", 13);
    const int dayBase = 18262;  // 2020-01-01
    for (size_t i = 0; i < custNos.size(); ++i) {
        const TPlace& p = r.Pick(kPlaces);
        // The first word changes with each row and the second after every 11: row 12 takes
        // first[1] and second[1], "Gull Sports".
        std::string company = first[i % first.size()] + " " + second[i / first.size()];
        ins->Float(custNos[i]).Text(company).Text(Street(r));
        ins->Text(r.Chance(20) ? "P.O. Box " + std::to_string(r.Between(10, 9999)) : "");
        ins->Text(p.city).Text(p.state).Text(Zip(r, p)).Text(p.country);
        ins->Text(Phone(r)).Text(r.Chance(70) ? Phone(r) : "");
        // A draw from 0 to 9: six in ten get no tax, two get 4.5 and two get 8.25.
        int tax = r.Below(10);
        ins->Float(tax < 6 ? 0 : tax < 8 ? 4.5 : 8.25).Text(r.Pick(contacts));
        // A whole hour from 8:00 to 17:00 on a random day. It is drawn on its own and not derived
        // from the customer's orders.
        ins->Text(IsoDate(dayBase + r.Between(0, 1800), r.Between(8, 17) * 3600)).Row();
    }
}

void WriteEmployees(TTarget& db, TRandom& r, std::vector<std::int64_t>& empNos) {
    const std::vector<std::string> last = {
        "Ambrose",  "Birchall", "Corrigan", "Dalby",     "Everard", "Fairlie",  "Gosse",
        "Hartigan", "Ingleby",  "Jessop",   "Kettering", "Lorimer", "Mabey",    "Nettleton",
        "Orpen",    "Pendry",   "Quaile",   "Rudge",     "Sallow",  "Treharne",
    };
    const std::vector<std::string> firstNames = {
        "Alma", "Bram", "Cleo", "Dorian", "Esme", "Felix", "Greer", "Hollis", "Ines",  "Jory",
        "Kit",  "Lark", "Milo", "Nell",   "Otto", "Petra", "Quin",  "Rosa",   "Silas", "Tess",
    };
    // Salaries on every class boundary, one just below, and one unknown.
    const std::vector<double> fixed = {15000, 20000, 25000, 30000, 50000, 14999, -1};
    auto ins = db.Insert("employee", 6);
    const int dayBase = 14610;  // 2010-01-01
    for (int i = 0; i < 40; ++i) {
        // Each employee draws from a separate block of three numbers, 2 to 4 for the first and 5
        // to 7 for the second. So the keys rise and cannot collide without a check.
        std::int64_t empNo = 2 + i * 3 + r.Below(3);
        empNos.push_back(empNo);
        ins->Int(empNo).Text(last[static_cast<size_t>(i) % last.size()]);
        // Last names repeat after 20 rows, so i / 20 shifts the first name: row 0 takes index 0
        // and row 20 takes 141 % 20 = 1. The step of 7 shares no factor with 20, so it visits all
        // the first names before repeating.
        ins->Text(firstNames[static_cast<size_t>(i * 7 + i / 20) % firstNames.size()]);
        ins->Text(std::to_string(r.Between(100, 999)));
        ins->Text(IsoDate(dayBase + r.Between(0, 4000)));
        // The first seven employees take the listed salaries without a draw; the negative entry
        // stands for null.
        if (i < static_cast<int>(fixed.size())) {
            if (fixed[static_cast<size_t>(i)] < 0)
                ins->Null();
            else
                ins->Float(fixed[static_cast<size_t>(i)]);
        } else {
            // From 12000 to 64000 in steps of 100.
            ins->Float(r.Between(120, 640) * 100.0);
        }
        ins->Row();
    }
}

void WriteOrdersAndItems(TTarget& db, TRandom& r, int itemCount, const std::vector<double>& custNos,
                         const std::vector<std::int64_t>& empNos, const std::vector<TPart>& parts) {
    // These texts go into narrow columns: "US Mail" fills the 7 characters of ShipVIA and "Net 30"
    // the 6 of Terms.
    const std::vector<std::string> via = {"UPS", "DHL", "FedEx", "US Mail", "Emery", "Cargo"};
    const std::vector<std::string> terms = {"Net 30", "FOB", "COD", "Net 15"};
    const std::vector<std::string> payments = {"Credit", "Check", "Visa", "COD",
                                               "MC",     "AmEx",  "Cash"};
    const std::vector<std::string> contacts = {"Dana Voss", "Emil Strand", "Rhea Lund",
                                               "Cato Imrie", "Faye Whitlock"};
    const std::vector<double> discounts = {5, 10, 15, 25};
    // One order per six items, rounded up, but at least 200: 1200 items give 200 orders and 12000
    // give 2000.
    int orderCount = std::max(200, (itemCount + 5) / 6);
    // Both writers stay open through the loop, since an order's total is known only after its
    // items. Locals are destroyed in reverse, so in the script the items block comes before
    // orders; the schema declares no foreign keys, so that order is fine.
    auto order = db.Insert("orders", 21);
    auto item = db.Insert("items", 5);
    const int dayBase = 18628;  // 2021-01-01
    int nextItem = 0;
    for (int o = 0; o < orderCount; ++o) {
        double orderNo = 1003 + o;
        // Items are spread evenly so that exactly itemCount rows are written.
        int end = static_cast<int>(static_cast<std::int64_t>(itemCount) * (o + 1) / orderCount);
        double total = 0;
        // nextItem counts across all orders, while itemNo starts again at 1 in each; together with
        // the order number it forms the primary key.
        for (int itemNo = 1; nextItem < end; ++nextItem, ++itemNo) {
            const TPart& part = r.Pick(parts);
            int roll = r.Below(100);
            // About 4 percent of items have a quantity of 17 and 2 percent one of 170, on top of
            // the even spread from 1 to 120. 170 lies outside that spread, so it comes only from
            // here.
            int qty = roll < 4 ? 17 : roll < 6 ? 170 : r.Between(1, 120);
            double discount = r.Chance(80) ? 0 : r.Pick(discounts);
            item->Float(orderNo).Float(itemNo).Float(part.no).Int(qty).Float(discount).Row();
            // Discount is a percentage: 10 pieces at 20 with 25 off add 10 * 20 * 75 / 100 = 150.
            // Rounding waits until the sum is complete, so errors of single lines do not add up.
            total += qty * part.listPrice * (100 - discount) / 100;
        }
        total = Cents(total);
        // Spreads the orders over 1400 days, so sale dates do not go back as order numbers rise.
        // With 200 orders they are 7 days apart.
        int day = dayBase + static_cast<int>(static_cast<std::int64_t>(o) * 1400 / orderCount);
        bool shipTo = r.Chance(35);
        order->Float(orderNo).Float(r.Pick(custNos));
        // About a quarter of the orders are dated at midnight, the rest at a whole hour from 8:00
        // to 18:00.
        order->Text(IsoDate(day, r.Between(0, 3) == 0 ? 0 : r.Between(8, 18) * 3600));
        // Some 8 percent have no ship date; otherwise it is 1 to 12 days after the sale.
        if (r.Chance(92))
            order->Text(IsoDate(day + r.Between(1, 12), r.Between(8, 18) * 3600));
        else
            order->Null();
        order->Int(r.Pick(empNos));
        // Both branches must fill the same eight ShipTo columns, or the values after them would
        // land in the wrong place.
        if (shipTo) {
            const TPlace& p = r.Pick(kPlaces);
            order->Text(r.Pick(contacts)).Text(Street(r)).Text("").Text(p.city).Text(p.state);
            order->Text(Zip(r, p)).Text(p.country).Text(Phone(r));
        } else {
            for (int k = 0; k < 8; ++k)
                order->Null();
        }
        order->Text(r.Pick(via)).Text(r.Chance(60) ? "PO-" + Digits(r, 5) : "");
        order->Text(r.Pick(terms)).Text(r.Pick(payments)).Float(total);
        // A draw from 0 to 99: 45 percent get rate 0, 40 percent 1, 7 percent 4.5, 4 percent 8.25
        // and the last 4 percent null.
        int tax = r.Below(100);
        if (tax < 45)
            order->Float(0);
        else if (tax < 85)
            order->Float(1);
        else if (tax < 92)
            order->Float(4.5);
        else if (tax < 96)
            order->Float(8.25);
        else
            order->Null();
        double freight = Cents(r.Between(0, 20000) / 100.0);
        // Most orders are paid in full, freight included; about 15 percent have paid only half of
        // the items total.
        order->Float(freight).Float(r.Chance(85) ? total + freight : Cents(total / 2)).Row();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int itemCount = 1200;
    std::string out;
    bool postgres = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--items" && i + 1 < argc)
            itemCount = std::atoi(argv[++i]);
        else if (a == "--postgres")
            postgres = true;
        else
            out = a;
    }
    if (out.empty() || itemCount < 1) {
        std::fprintf(stderr,
                     "usage: make_sample_db [--items N] out.db\n"
                     "       make_sample_db [--items N] --postgres script.sql|-\n");
        // Exit code 2 stands for wrong arguments and 1 for a failure while writing.
        return 2;
    }
    try {
        // Lives inside the try block, so on an exception the target is destroyed, and its file
        // closed, before the message is printed.
        std::unique_ptr<TTarget> db;
        if (postgres)
            db = std::make_unique<TPostgresTarget>(out);
        else
            db = std::make_unique<TSqliteTarget>(out);
        db->Schema(kSchema);
        // One generator feeds all the writers in turn, so swapping two of the calls below changes
        // the data even where neither needs the other's results.
        TRandom r(0x5EED2024);
        std::vector<double> vendorNos, custNos;
        std::vector<std::int64_t> empNos;
        std::vector<TPart> parts;
        // Each step fills the key lists that later ones draw from: vendor numbers for the parts,
        // then parts, customers and employees for the orders. Picking from a list not yet filled
        // would break Pick's rule of a non-empty vector.
        WriteVendors(*db, r, vendorNos);
        WriteParts(*db, r, vendorNos, parts);
        WriteCustomers(*db, r, custNos);
        WriteEmployees(*db, r, empNos);
        WriteOrdersAndItems(*db, r, itemCount, custNos, empNos, parts);
        // The orders query sorts by quantity first: with this index its
        // first rows come from one quantity's items, not from a sort of all
        // of them.
        db->AddIndex("CREATE INDEX \"ItemsByQty\" ON items (\"Qty\", \"PartNo\");\n");
        // By now the writers, local to the functions above, are gone and their rows delivered, as
        // Finish requires. Write errors in the script surface only here.
        db->Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
