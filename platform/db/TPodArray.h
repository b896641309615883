#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

// The memory of TPodArray. Blocks of TPodBlock::MappedBytes or more are
// pages mapped for them alone, grown and shrunk by remapping, so that the
// growth of a large array never copies it, whatever thresholds the heap
// has come to use (after a large block is freed, malloc keeps blocks up to
// 32 MiB in its heap, where realloc copies).
namespace TPodBlock {
constexpr size_t MappedBytes = size_t(1) << 20;
// A block of at least `bytes` (updated to the bytes it has) holding the
// first bytes of the old block; `bytes` 0 frees it and gives null. Throws
// std::bad_alloc when no memory is left.
void* Reallocate(void* block, size_t oldBytes, size_t& bytes);
void Free(void* block, size_t bytes);
}  // namespace TPodBlock

// A growable array of plain values. A large array lives in pages of its own
// (TPodBlock), which grow by remapping: appending a million records then
// copies nothing and touches no page twice, where a vector copies everything
// at each doubling and holds the old and the new block at once.
template <class T>
class TPodArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    TPodArray() = default;
    ~TPodArray() { TPodBlock::Free(data_, capacity_ * sizeof(T)); }
    TPodArray(TPodArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TPodArray& operator=(TPodArray&& other) noexcept {
        if (this != &other) {
            TPodBlock::Free(data_, capacity_ * sizeof(T));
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
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void reserve(size_t n) {
        if (n > capacity_)
            Reallocate(n);
    }
    void shrink_to_fit() { shrink_to(size_); }
    // Capacity down to n values, or to the size if that is more.
    void shrink_to(size_t n) {
        if (n < size_)
            n = size_;
        if (n < capacity_)
            Reallocate(n);
    }
    void clear() { size_ = 0; }
    void erase(size_t i) {
        std::memmove(data_ + i, data_ + i + 1, (size_ - i - 1) * sizeof(T));
        --size_;
    }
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
    // Room for n more values, growing as appending would; gives where the
    // next value goes. commit(n) then counts n values written there.
    T* make_room(size_t n) {
        if (n > capacity_ - size_)
            Grow(size_ + n);
        return data_ + size_;
    }
    void commit(size_t n) { size_ += n; }
    void append_zeros(size_t n) {
        if (n > capacity_ - size_)
            Grow(size_ + n);
        std::memset(data_ + size_, 0, n * sizeof(T));
        size_ += n;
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
        // A block this large lives in pages of its own, which move by
        // remapping: growing by a sixteenth costs as little as doubling
        // and leaves far less unused (a string appended to a full buffer of
        // a million records would otherwise reserve its size again).
        constexpr size_t kRemapped = (size_t(4) << 20) / sizeof(T);
        size_t n = capacity_ < 16          ? 16
                   : capacity_ < kRemapped ? capacity_ * 2
                                           : capacity_ + capacity_ / 16;
        Reallocate(n < needed ? needed : n);
    }
    void Reallocate(size_t n) {
        size_t bytes = n * sizeof(T);
        data_ = static_cast<T*>(TPodBlock::Reallocate(data_, capacity_ * sizeof(T), bytes));
        capacity_ = bytes / sizeof(T);
        if (size_ > capacity_)
            size_ = capacity_;
    }

    T* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};
