#pragma once
// Column-oriented storage of a dataset's records. Each column holds one
// cell per record (an integer, a double, or the offset of a string, each as
// narrow as the column's values allow) and a null bit per record; strings of
// every column live in one shared buffer, each prefixed by its length.
// Strings are never changed in place: a new value is appended and the cell
// points at it, so copying a record is copying cells, and cells may share a
// string.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/DBTypes.h"
#include "platform/db/TPodArray.h"

class TRecordStore {
  public:
    int AddColumn(TStoreKind kind) {
        Column c;
        c.kind = kind;
        c.SetShift(kind == TStoreKind::Int ? 0 : 2);
        c.cells.resize(static_cast<size_t>(records_) << c.shift);
        c.cells.make_room(kReadBytes);
        c.nulls.resize((static_cast<size_t>(records_) + 63) / 64, ~std::uint64_t(0));
        columns_.push_back(std::move(c));
        return static_cast<int>(columns_.size()) - 1;
    }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TStoreKind Kind(int col) const { return columns_[static_cast<size_t>(col)].kind; }
    int RecordCount() const { return records_; }
    // Bytes each cell of the column takes now.
    int CellBytes(int col) const { return 1 << columns_[static_cast<size_t>(col)].shift; }

    void Clear() {
        columns_.clear();
        text_.clear();
        text_.shrink_to_fit();
        records_ = 0;
    }
    void Reserve(size_t records, size_t textBytes) {
        for (Column& c : columns_) {
            c.cells.reserve((records << c.shift) + kReadBytes);
            c.nulls.reserve((records + 63) / 64);
        }
        text_.reserve(textBytes);
    }

    void ShrinkToFit() {
        for (Column& c : columns_) {
            c.cells.shrink_to(c.cells.size() + kReadBytes);
            c.nulls.shrink_to_fit();
        }
        text_.shrink_to_fit();
    }

    // A new record with every column null; returns its id.
    int AddRecord() {
        const size_t r = static_cast<size_t>(records_);
        const bool newWord = (r & 63) == 0;
        for (Column& c : columns_) {
            // One 8-byte store, whatever the width: the room is there.
            std::memset(c.cells.make_room(kReadBytes), 0, kReadBytes);
            c.cells.commit(size_t(1) << c.shift);
            if (newWord)
                c.nulls.push_back(~std::uint64_t(0));
        }
        return records_++;
    }

    bool IsNull(int col, int rec) const { return columns_[static_cast<size_t>(col)].Null(rec); }
    std::int64_t Int(int col, int rec) const {
        return IntOf(columns_[static_cast<size_t>(col)], rec);
    }
    double Float(int col, int rec) const {
        return FloatOf(columns_[static_cast<size_t>(col)], rec);
    }
    std::string_view Text(int col, int rec) const {
        if (IsNull(col, rec))
            return {};
        std::uint64_t off = TextOffset(columns_[static_cast<size_t>(col)], rec);
        std::uint64_t len = 0;
        int shift = 0;
        unsigned char b;
        do {
            b = static_cast<unsigned char>(text_[off++]);
            len |= std::uint64_t(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        return {text_.data() + off, static_cast<size_t>(len)};
    }

    void SetNull(int col, int rec) {
        Column& c = columns_[static_cast<size_t>(col)];
        c.SetNullBit(rec, true);
        std::memset(c.At(rec), 0, size_t(1) << c.shift);
    }
    void SetInt(int col, int rec, std::int64_t v) {
        Column& c = columns_[static_cast<size_t>(col)];
        if (c.shift < 3 && !FitsInt(v, c.shift))
            Widen(c, IntShift(v));
        PutInt(c, rec, v);
        c.SetNotNull(rec);
    }
    void SetFloat(int col, int rec, double v) {
        Column& c = columns_[static_cast<size_t>(col)];
        if (c.shift == 2) {
            // A value a float holds exactly (whole numbers, halves, most
            // dates) takes four bytes; the first that does not widens the column.
            const float narrow = static_cast<float>(v);
            if (std::bit_cast<std::uint64_t>(static_cast<double>(narrow)) ==
                std::bit_cast<std::uint64_t>(v)) {
                Store(c.At(rec), narrow);
                c.SetNotNull(rec);
                return;
            }
            Widen(c, 3);
        }
        Store(c.At(rec), v);
        c.SetNotNull(rec);
    }
    void SetText(int col, int rec, const char* data, size_t len) {
        Column& c = columns_[static_cast<size_t>(col)];
        // Columns often repeat the value of the record before (a country, a
        // constant column, sorted data): such a value shares its one copy.
        // The first byte tells most unequal values apart without a call.
        if (c.lastText != kNoText && c.lastLength == len &&
            (len == 0 || (text_[c.lastBytes] == data[0] &&
                          std::memcmp(text_.data() + c.lastBytes, data, len) == 0))) {
            SetTextOffset(c, rec, c.lastText);
            return;
        }
        const std::uint64_t off = text_.size();
        unsigned char prefix[10];
        size_t prefixLength = 0;
        for (size_t n = len;;) {
            const unsigned char b = n & 0x7f;
            n >>= 7;
            prefix[prefixLength++] = n ? b | 0x80 : b;
            if (!n)
                break;
        }
        // The value may be a view of this buffer, which growing can move.
        const char* const base = text_.data();
        const bool inside = base && data >= base && data < base + text_.size();
        const size_t from = inside ? static_cast<size_t>(data - base) : 0;
        text_.make_room(prefixLength + len);
        if (inside)
            data = text_.data() + from;
        text_.append(reinterpret_cast<const char*>(prefix), prefixLength);
        text_.append(data, len);
        c.lastText = off;
        c.lastBytes = off + prefixLength;
        c.lastLength = len;
        SetTextOffset(c, rec, off);
    }
    void SetText(int col, int rec, std::string_view s) { SetText(col, rec, s.data(), s.size()); }

    // A cell's value in a form that does not depend on the column's width
    // (the integer, the double's bits, the string's place), and its null
    // bit: to be put back unchanged.
    struct TCell {
        std::uint64_t slot = 0;
        bool null = true;
    };
    TCell Cell(int col, int rec) const {
        if (IsNull(col, rec))
            return {};
        switch (Kind(col)) {
            case TStoreKind::Int:
                return {static_cast<std::uint64_t>(Int(col, rec)), false};
            case TStoreKind::Float:
                return {std::bit_cast<std::uint64_t>(Float(col, rec)), false};
            case TStoreKind::Text:
                break;
        }
        return {TextOffset(columns_[static_cast<size_t>(col)], rec), false};
    }
    void SetCell(int col, int rec, TCell cell) {
        if (cell.null) {
            SetNull(col, rec);
            return;
        }
        switch (Kind(col)) {
            case TStoreKind::Int:
                SetInt(col, rec, static_cast<std::int64_t>(cell.slot));
                break;
            case TStoreKind::Float:
                SetFloat(col, rec, std::bit_cast<double>(cell.slot));
                break;
            case TStoreKind::Text:
                SetTextOffset(columns_[static_cast<size_t>(col)], rec, cell.slot);
                break;
        }
    }

    // Copies every column of src over dst; also between column ranges of the
    // same record layout.
    void CopyRecord(int dst, int src) {
        for (size_t i = 0; i < columns_.size(); ++i)
            CopyValue(static_cast<int>(i), dst, src);
    }
    void CopyValue(int col, int dst, int src) {
        Column& c = columns_[static_cast<size_t>(col)];
        std::memcpy(c.At(dst), c.At(src), size_t(1) << c.shift);
        c.SetNullBit(dst, c.Null(src));
    }

    // Exchanges the values of two records.
    void SwapRecords(int a, int b) {
        for (Column& c : columns_) {
            unsigned char cell[8];
            const size_t bytes = size_t(1) << c.shift;
            std::memcpy(cell, c.At(a), bytes);
            std::memcpy(c.At(a), c.At(b), bytes);
            std::memcpy(c.At(b), cell, bytes);
            const bool nullA = c.Null(a);
            c.SetNullBit(a, c.Null(b));
            c.SetNullBit(b, nullA);
        }
    }
    // Whether a record holds the same values as a record of another store
    // with the same columns (their widths may differ).
    bool SameValues(int rec, const TRecordStore& other, int otherRec) const {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int col = static_cast<int>(i);
            const bool null = IsNull(col, rec);
            if (null != other.IsNull(col, otherRec))
                return false;
            if (null)
                continue;
            const Column& c = columns_[i];
            const Column& o = other.columns_[i];
            if (c.kind != TStoreKind::Text && c.shift == o.shift) {
                if (std::memcmp(c.At(rec), o.At(otherRec), size_t(1) << c.shift) != 0)
                    return false;
                continue;
            }
            if (Kind(col) == TStoreKind::Text
                    ? Text(col, rec) != other.Text(col, otherRec)
                    : Cell(col, rec).slot != other.Cell(col, otherRec).slot)
                return false;
        }
        return true;
    }

    // A hash of a record's values, equal for records with SameValues.
    size_t HashValues(int rec) const {
        size_t h = 1469598103934665603ull;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int col = static_cast<int>(i);
            size_t v = 0x9e3779b97f4a7c15ull;
            if (!IsNull(col, rec))
                v = Kind(col) == TStoreKind::Text ? std::hash<std::string_view>()(Text(col, rec))
                                                  : std::hash<std::uint64_t>()(Cell(col, rec).slot);
            h = (h ^ v) * 1099511628211ull;
        }
        return h;
    }

    // Bytes held for the records (cells, null bits, string buffer).
    size_t MemoryBytes() const {
        size_t n = text_.capacity();
        for (const Column& c : columns_)
            n += c.cells.capacity() + c.nulls.capacity() * 8;
        return n;
    }

  private:
    static constexpr std::uint64_t kNoText = ~std::uint64_t(0);
    // A cell is read as the 8 bytes from its start, its width's worth kept:
    // the cells array always has room for that past its last cell.
    static constexpr size_t kReadBytes = 8;

    // Cells are as narrow as every value so far allows: integers in 1, 2, 4
    // or 8 bytes, doubles as floats while a float holds them exactly, string
    // offsets in 4 bytes up to 4 GiB of strings. A value that does not fit
    // widens its column once.
    struct Column {
        TStoreKind kind = TStoreKind::Int;
        std::uint8_t shift = 0;            // a cell takes 1 << shift bytes
        std::uint8_t unused = 56;          // bits of the 8 read beyond the cell
        std::uint64_t mask = 0xff;         // the bits of the cell
        TPodArray<unsigned char> cells;    // records << shift bytes
        TPodArray<std::uint64_t> nulls;    // bit set: null
        std::uint64_t lastText = kNoText;  // the string set last, its bytes and length
        std::uint64_t lastBytes = 0;
        size_t lastLength = 0;

        unsigned char* At(int rec) { return &cells[static_cast<size_t>(rec) << shift]; }
        const unsigned char* At(int rec) const {
            return cells.data() + (static_cast<size_t>(rec) << shift);
        }
        void SetShift(std::uint8_t s) {
            shift = s;
            unused = static_cast<std::uint8_t>(64 - (8 << s));
            mask = ~std::uint64_t(0) >> unused;
        }
        std::uint64_t Raw(int rec) const { return Load<std::uint64_t>(At(rec)); }
        bool Null(int rec) const {
            return (nulls[static_cast<size_t>(rec) >> 6] >> (rec & 63)) & 1;
        }
        void SetNotNull(int rec) {
            nulls[static_cast<size_t>(rec) >> 6] &= ~(std::uint64_t(1) << (rec & 63));
        }
        void SetNullBit(int rec, bool null) {
            const std::uint64_t bit = std::uint64_t(1) << (rec & 63);
            std::uint64_t& word = nulls[static_cast<size_t>(rec) >> 6];
            word = null ? word | bit : word & ~bit;
        }
    };

    template <class T>
    static T Load(const unsigned char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <class T>
    static void Store(unsigned char* p, T v) {
        std::memcpy(p, &v, sizeof v);
    }
    // Integers and string offsets read without a branch on the width: the
    // bytes beyond the cell shifted or masked away.
    static std::int64_t IntOf(const Column& c, int rec) {
        return static_cast<std::int64_t>(c.Raw(rec) << c.unused) >> c.unused;
    }
    static double FloatOf(const Column& c, int rec) {
        return c.shift == 2 ? Load<float>(c.At(rec)) : Load<double>(c.At(rec));
    }
    // Stores an integer that fits the column's width.
    static void PutInt(Column& c, int rec, std::int64_t v) {
        unsigned char* p = c.At(rec);
        switch (c.shift) {
            case 0:
                Store(p, static_cast<std::int8_t>(v));
                break;
            case 1:
                Store(p, static_cast<std::int16_t>(v));
                break;
            case 2:
                Store(p, static_cast<std::int32_t>(v));
                break;
            default:
                Store(p, v);
                break;
        }
    }
    static bool FitsInt(std::int64_t v, int shift) {
        const int bits = 8 << shift;
        return v >= -(std::int64_t(1) << (bits - 1)) && v < (std::int64_t(1) << (bits - 1));
    }
    static std::uint8_t IntShift(std::int64_t v) {
        std::uint8_t shift = 0;
        while (shift < 3 && !FitsInt(v, shift))
            ++shift;
        return shift;
    }
    static std::uint64_t TextOffset(const Column& c, int rec) { return c.Raw(rec) & c.mask; }
    void SetTextOffset(Column& c, int rec, std::uint64_t off) {
        if (c.shift == 2 && off > std::numeric_limits<std::uint32_t>::max())
            Widen(c, 3);
        if (c.shift == 2)
            Store(c.At(rec), static_cast<std::uint32_t>(off));
        else
            Store(c.At(rec), off);
        c.SetNotNull(rec);
    }
    // Rewrites a column's cells at a larger width, keeping every value.
    void Widen(Column& c, std::uint8_t shift);

    std::vector<Column> columns_;
    TPodArray<char> text_;
    int records_ = 0;
};

// After a whole result has replaced the first rows of the same query: puts
// each record shown so far back at its id (a sort may order rows whose keys
// tie otherwise than its top-N form did), so that a bookmark or selection
// taken while loading still names the record the user saw, and reorders
// `order` (row -> id) to keep the whole result's order. Gives the row of the
// record shown at row `current`.
int KeepShownRecords(TRecordStore& store, std::vector<std::int32_t>& order,
                     const TRecordStore& before, int shown, int current);
