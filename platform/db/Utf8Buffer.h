#pragma once
// Text as UTF-8 bytes in a buffer that is reused from value to value: loops
// that write many values (exports) build each one here without allocating,
// and without the detour through UTF-16 the dataset's strings would take
// otherwise.
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

// Writes text as UTF-8 at out, which has room for 3 bytes per UTF-16 unit;
// returns the end. A lone surrogate is no character: it becomes U+FFFD.
inline char* EncodeUtf8(QStringView text, char* out) {
    const qsizetype n = text.size();
    const char16_t* u = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

class TUtf8Buffer {
  public:
    TUtf8Buffer() = default;
    TUtf8Buffer(const TUtf8Buffer&) = delete;
    TUtf8Buffer& operator=(const TUtf8Buffer&) = delete;

    const char* Data() const { return data_.get(); }
    qsizetype Size() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }
    std::string_view View() const { return {data_.get(), static_cast<std::size_t>(size_)}; }
    // Empties the text; the room stays for the next value.
    void Clear() { size_ = 0; }
    // Drops what lies beyond the first size bytes.
    void Truncate(qsizetype size) { size_ = std::min(size_, std::max<qsizetype>(size, 0)); }

    // Room for at most `more` bytes after the text, to be given back with
    // Commit and the end of what was written.
    char* Reserve(qsizetype more) {
        if (size_ + more > capacity_)
            Grow(size_ + more);
        return data_.get() + size_;
    }
    void Commit(char* end) { size_ = end - data_.get(); }

    void Append(const char* bytes, qsizetype size) {
        char* at = Reserve(size);
        if (size > 0)
            std::memcpy(at, bytes, static_cast<std::size_t>(size));
        size_ += size;
    }
    void Append(std::string_view bytes) {
        Append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    void AppendUtf16(QStringView text) { Commit(EncodeUtf8(text, Reserve(text.size() * 3))); }

  private:
    void Grow(qsizetype needed) {
        qsizetype capacity = capacity_ > 0 ? capacity_ * 2 : 64;
        while (capacity < needed)
            capacity *= 2;
        auto grown = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(capacity));
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(size_));
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};
