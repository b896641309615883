#pragma once
// Where a formatter writes its text: one body, templated on the sink, makes
// both the UTF-16 text of a QString and the UTF-8 bytes of a TUtf8Buffer.
// A sink hands out room for code units (Reserve, then Commit the end) and
// takes whole pieces: ASCII, UTF-16 text, stored UTF-8 text.
#include <QString>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/db/Utf8Buffer.h"

// No byte of the text has its top bit set; eight bytes at a time.
inline bool IsPlainAscii(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080u) == 0;
}

// Sets a QString to the text written, in the buffer the string already has
// when it is large enough; what it held before is gone when the sink is.
class TQStringSink {
  public:
    using Ch = char16_t;
    explicit TQStringSink(QString& out) : out_(out) {}
    ~TQStringSink() {
        if (out_.size() != size_)
            out_.resize(size_);  // nothing written: emptied, the buffer kept
    }
    TQStringSink(const TQStringSink&) = delete;
    TQStringSink& operator=(const TQStringSink&) = delete;

    Ch* Reserve(qsizetype more) {
        out_.resize(size_ + more);
        base_ = reinterpret_cast<Ch*>(out_.data());
        return base_ + size_;
    }
    void Commit(Ch* end) {
        size_ = end - base_;
        out_.truncate(size_);
    }
    void AppendAscii(const char* text, qsizetype size) {
        Ch* o = Reserve(size);
        for (qsizetype i = 0; i < size; ++i)
            o[i] = static_cast<unsigned char>(text[i]);
        size_ += size;
    }
    void AppendAscii(std::string_view text) {
        AppendAscii(text.data(), static_cast<qsizetype>(text.size()));
    }
    // ASCII made by write(char* room) -> end, in at most 32 bytes.
    template <class F>
    void WriteAscii(F&& write) {
        char buf[32];
        AppendAscii(buf, write(buf) - buf);
    }
    void AppendUtf16(const QString& text) {
        if (size_ == 0) {
            out_ = text;  // shared, not copied
            size_ = text.size();
            return;
        }
        Ch* o = Reserve(text.size());
        std::memcpy(o, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(Ch));
        size_ += text.size();
    }
    // A piece known in both forms (a pattern's literal text).
    void AppendPiece(const QString& text, const QByteArray&) { AppendUtf16(text); }
    // Text as the record store holds it (UTF-8); plain ASCII, the common
    // case, goes without the decoder.
    void AppendStored(std::string_view text) {
        if (IsPlainAscii(text))
            AppendAscii(text);
        else
            AppendUtf16(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

  private:
    QString& out_;
    Ch* base_ = nullptr;
    qsizetype size_ = 0;
};

// Appends UTF-8 bytes to a buffer.
class TUtf8Sink {
  public:
    using Ch = char;
    explicit TUtf8Sink(TUtf8Buffer& out) : out_(out) {}

    Ch* Reserve(qsizetype more) { return out_.Reserve(more); }
    void Commit(Ch* end) { out_.Commit(end); }
    void AppendAscii(const char* text, qsizetype size) { out_.Append(text, size); }
    void AppendAscii(std::string_view text) { out_.Append(text); }
    template <class F>
    void WriteAscii(F&& write) {
        out_.Commit(write(out_.Reserve(32)));
    }
    void AppendUtf16(const QString& text) { out_.AppendUtf16(text); }
    void AppendPiece(const QString&, const QByteArray& utf8) {
        out_.Append(utf8.constData(), utf8.size());
    }
    // Stored text as the UTF-16 path would write it: ASCII as it is, anything
    // else through the decoder, which mends what is not UTF-8.
    void AppendStored(std::string_view text) {
        if (IsPlainAscii(text))
            out_.Append(text);
        else
            out_.AppendUtf16(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

  private:
    TUtf8Buffer& out_;
};

// The number texts of DisplayFormat.h into either sink.
template <class Sink>
void FormatFloatTo(const QString& pattern, double value, Sink& out);
template <class Sink>
void FloatToStrGTo(double value, int precision, Sink& out);
template <class Sink>
void CurrToStrFTo(double value, Sink& out);
