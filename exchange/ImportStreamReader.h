#pragma once
// Buffered byte reading for the importers. The readers look at single bytes
// and short runs, and a virtual call per byte on the device would cost more
// than the parsing itself, so bytes come from the device in chunks. When the
// reader is done, whatever it fetched but did not use is handed back to a
// random-access device (its position ends right after the last byte read).
#include <QByteArray>
#include <QIODevice>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <functional>

class TImportStreamReader {
  public:
    explicit TImportStreamReader(QIODevice* device);
    // Runs now and then while a sequential device keeps the reader waiting
    // for its next bytes (the user's chance to see progress and stop).
    void SetWhileWaiting(std::function<void()> whileWaiting) {
        whileWaiting_ = std::move(whileWaiting);
    }
    ~TImportStreamReader();
    TImportStreamReader(const TImportStreamReader&) = delete;
    TImportStreamReader& operator=(const TImportStreamReader&) = delete;

    // The next byte; false when none is left.
    bool ReadByte(std::uint8_t& byte) {
        if (next_ == end_ && !Refill())
            return false;
        byte = static_cast<std::uint8_t>(*next_++);
        return true;
    }
    // Exactly size bytes into dest; false (with an unspecified part read)
    // when fewer are left.
    bool ReadExact(void* dest, qint64 size) {
        if (end_ - next_ >= size) {
            std::memcpy(dest, next_, static_cast<size_t>(size));
            next_ += size;
            return true;
        }
        return ReadExactSlow(dest, size);
    }
    // Exactly size bytes into bytes (resized). The size is checked against
    // what the device still holds before any room is made, so a length
    // announced by the input cannot make it allocate more than it carries.
    bool ReadBytes(qint64 size, QByteArray& bytes);
    // Appends the bytes up to (not including) the next stop or stop2 byte, or
    // to the end of the device, to out; the stop byte stays unread.
    void AppendUntil(QByteArray& out, char stop, char stop2);
    // Little-endian values.
    bool ReadInt32(std::int32_t& value) {
        std::uint32_t bits;
        if (!ReadExact(&bits, 4))
            return false;
        value = static_cast<std::int32_t>(qFromLittleEndian(bits));
        return true;
    }
    bool ReadDouble(double& value) {
        std::uint64_t bits;
        if (!ReadExact(&bits, 8))
            return false;
        bits = qFromLittleEndian(bits);
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

  private:
    bool ReadExactSlow(void* dest, qint64 size);
    bool Refill();
    // Bytes left in the device and the buffer; -1 for a sequential device.
    qint64 BytesLeft();

    QIODevice* device_;
    QByteArray buffer_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
    // What a random-access device held beyond the buffer at the last look;
    // kept here so that checking a length costs no call on the device.
    qint64 deviceLeft_ = -1;
    std::function<void()> whileWaiting_;
};
