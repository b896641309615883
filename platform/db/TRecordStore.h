#pragma once
// Column-oriented storage of a dataset's records. Each column holds one
// 8-byte slot per record (an integer, a double, or the offset of a string)
// and a null bit per record; strings of every column live in one shared
// buffer, each prefixed by its length. Strings are never changed in place:
// a new value is appended and the slot points at it, so copying a record is
// copying cells.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/DBTypes.h"

// A growable array of plain values. It grows with realloc, which can extend
// a large block in place or move it by remapping its pages: appending a
// million records then copies nothing and touches no page twice, where a
// vector copies everything at each doubling.
template <class T>
class TPodArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    TPodArray() = default;
    ~TPodArray() { std::free(data_); }
    TPodArray(TPodArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TPodArray& operator=(TPodArray&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    TPodArray(const TPodArray&) = delete;
    TPodArray& operator=(const TPodArray&) = delete;

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void reserve(size_t n) {
        if (n > capacity_)
            Reallocate(n);
    }
    void shrink_to_fit() {
        if (size_ < capacity_)
            Reallocate(size_);
    }
    void clear() { size_ = 0; }
    void push_back(T value) {
        if (size_ == capacity_)
            Grow(size_ + 1);
        data_[size_++] = value;
    }
    void resize(size_t n, T value = T()) {
        if (n > capacity_)
            Grow(n);
        for (size_t i = size_; i < n; ++i)
            data_[i] = value;
        size_ = n;
    }
    void append(const T* values, size_t n) {
        if (n > capacity_ - size_)
            Grow(size_ + n);
        if (n)
            std::memcpy(data_ + size_, values, n * sizeof(T));
        size_ += n;
    }

  private:
    void Grow(size_t needed) {
        // A block this large lives in pages of its own, which realloc moves
        // by remapping: growing by a sixteenth costs as little as doubling
        // and leaves far less unused (a string appended to a full buffer of
        // a million records would otherwise reserve its size again).
        constexpr size_t kRemapped = (size_t(4) << 20) / sizeof(T);
        size_t n = capacity_ < 16          ? 16
                   : capacity_ < kRemapped ? capacity_ * 2
                                           : capacity_ + capacity_ / 16;
        Reallocate(n < needed ? needed : n);
    }
    void Reallocate(size_t n) {
        if (n == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* p = std::realloc(data_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = n;
    }

    T* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

class TRecordStore {
  public:
    int AddColumn(TStoreKind kind) {
        Column c;
        c.kind = kind;
        c.cells.resize(static_cast<size_t>(records_));
        c.nulls.resize((static_cast<size_t>(records_) + 63) / 64, ~std::uint64_t(0));
        columns_.push_back(std::move(c));
        return static_cast<int>(columns_.size()) - 1;
    }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TStoreKind Kind(int col) const { return columns_[static_cast<size_t>(col)].kind; }
    int RecordCount() const { return records_; }

    void Clear() {
        columns_.clear();
        text_.clear();
        text_.shrink_to_fit();
        records_ = 0;
    }
    void Reserve(size_t records, size_t textBytes) {
        for (Column& c : columns_) {
            c.cells.reserve(records);
            c.nulls.reserve((records + 63) / 64);
        }
        text_.reserve(textBytes);
    }

    void ShrinkToFit() {
        for (Column& c : columns_) {
            c.cells.shrink_to_fit();
            c.nulls.shrink_to_fit();
        }
        text_.shrink_to_fit();
    }

    // A new record with every column null; returns its id.
    int AddRecord() {
        const size_t r = static_cast<size_t>(records_);
        const bool newWord = (r & 63) == 0;
        for (Column& c : columns_) {
            c.cells.push_back(0);
            if (newWord)
                c.nulls.push_back(~std::uint64_t(0));
        }
        return records_++;
    }

    bool IsNull(int col, int rec) const {
        const Column& c = columns_[static_cast<size_t>(col)];
        return (c.nulls[static_cast<size_t>(rec) >> 6] >> (rec & 63)) & 1;
    }
    std::int64_t Int(int col, int rec) const { return static_cast<std::int64_t>(Slot(col, rec)); }
    double Float(int col, int rec) const { return std::bit_cast<double>(Slot(col, rec)); }
    std::string_view Text(int col, int rec) const {
        if (IsNull(col, rec))
            return {};
        std::uint64_t off = Slot(col, rec);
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
        c.nulls[static_cast<size_t>(rec) >> 6] |= std::uint64_t(1) << (rec & 63);
        c.cells[static_cast<size_t>(rec)] = 0;
    }
    void SetInt(int col, int rec, std::int64_t v) {
        SetSlot(col, rec, static_cast<std::uint64_t>(v));
    }
    void SetFloat(int col, int rec, double v) {
        SetSlot(col, rec, std::bit_cast<std::uint64_t>(v));
    }
    void SetText(int col, int rec, const char* data, size_t len) {
        std::uint64_t off = text_.size();
        size_t n = len;
        do {
            unsigned char b = n & 0x7f;
            n >>= 7;
            text_.push_back(static_cast<char>(n ? b | 0x80 : b));
        } while (n);
        text_.append(data, len);
        SetSlot(col, rec, off);
    }
    void SetText(int col, int rec, std::string_view s) { SetText(col, rec, s.data(), s.size()); }

    // A cell as stored (slot and null bit), to be put back unchanged.
    struct TCell {
        std::uint64_t slot = 0;
        bool null = true;
    };
    TCell Cell(int col, int rec) const { return {Slot(col, rec), IsNull(col, rec)}; }
    void SetCell(int col, int rec, TCell cell) {
        if (cell.null)
            SetNull(col, rec);
        else
            SetSlot(col, rec, cell.slot);
    }

    // Copies every column of src over dst; also between column ranges of the
    // same record layout.
    void CopyRecord(int dst, int src) {
        for (size_t i = 0; i < columns_.size(); ++i)
            CopyValue(static_cast<int>(i), dst, src);
    }
    void CopyValue(int col, int dst, int src) {
        if (IsNull(col, src))
            SetNull(col, dst);
        else
            SetSlot(col, dst, Slot(col, src));
    }

    // Exchanges the values of two records.
    void SwapRecords(int a, int b) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int col = static_cast<int>(i);
            const TCell x = Cell(col, a), y = Cell(col, b);
            SetCell(col, a, y);
            SetCell(col, b, x);
        }
    }
    // Whether a record holds the same values as a record of another store
    // with the same columns.
    bool SameValues(int rec, const TRecordStore& other, int otherRec) const {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int col = static_cast<int>(i);
            const bool null = IsNull(col, rec);
            if (null != other.IsNull(col, otherRec))
                return false;
            if (null)
                continue;
            if (Kind(col) == TStoreKind::Text ? Text(col, rec) != other.Text(col, otherRec)
                                              : Slot(col, rec) != other.Slot(col, otherRec))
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
                                                  : std::hash<std::uint64_t>()(Slot(col, rec));
            h = (h ^ v) * 1099511628211ull;
        }
        return h;
    }

    // Bytes held for the records (cells, null bits, string buffer).
    size_t MemoryBytes() const {
        size_t n = text_.capacity();
        for (const Column& c : columns_)
            n += c.cells.capacity() * 8 + c.nulls.capacity() * 8;
        return n;
    }

  private:
    struct Column {
        TStoreKind kind = TStoreKind::Int;
        TPodArray<std::uint64_t> cells;
        TPodArray<std::uint64_t> nulls;  // bit set: null
    };
    std::uint64_t Slot(int col, int rec) const {
        return columns_[static_cast<size_t>(col)].cells[static_cast<size_t>(rec)];
    }
    void SetSlot(int col, int rec, std::uint64_t v) {
        Column& c = columns_[static_cast<size_t>(col)];
        c.cells[static_cast<size_t>(rec)] = v;
        c.nulls[static_cast<size_t>(rec) >> 6] &= ~(std::uint64_t(1) << (rec & 63));
    }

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
