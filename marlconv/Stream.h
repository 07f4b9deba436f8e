#pragma once

#include "Object.h"

#include <cstdint>

namespace marlconv {

// A byte stream: block transfers, plus typed puts and gets whose byte order follows
// `bigEndian` (exactly 1: most significant byte first; anything else: least first).
class CStream : public CObject {
public:
    CStream() = default;
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    virtual ~CStream() = default;

    virtual void Read(void* buffer, std::uint32_t count) = 0;
    virtual void Write(const void* buffer, std::uint32_t count) = 0;
    virtual void Close() = 0;
    virtual void Seek(std::int32_t position);
    virtual void Truncate();
    virtual std::int32_t GetLength();
    virtual std::int32_t GetPosition();

    CStream& PutByte(std::uint32_t value);
    CStream& PutWord(std::uint32_t value);
    CStream& PutLong(std::uint32_t value);
    CStream& GetByte(std::uint8_t& value);
    CStream& GetWord(std::uint16_t& value);
    CStream& GetLong(std::uint32_t& value);
    // Copies the rest of `source` (or `pendingCount` bytes) into this stream in 1024-byte chunks.
    CStream& CopyFrom(CStream& source);

    void SetBigEndian(std::uint32_t bigEndian) { bigEndian_ = bigEndian; }
    std::int32_t PendingCount() const { return pendingCount_; }

    static constexpr std::uint32_t kCopyChunk = 1024;

private:
    bool MostSignificantFirst() const { return bigEndian_ == 1; }

    std::int32_t pendingCount_ = -1;

protected:
    std::uint32_t reservedWord_ = 0; // kept for layout only; nothing reads it

private:
    std::uint32_t bigEndian_ = 0;
};

} // namespace marlconv
