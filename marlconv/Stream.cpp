/*
 * Puts and gets turn integers into bytes in the order SetBigEndian chose and pass them through the
 * derived class's Read and Write; CopyFrom moves what remains of another stream. They share
 * pendingCount_, where -1 means that no count is set, and each puts it back to -1, so a count
 * lasts for one such call at most.
 */
#include "Stream.h"

#include "Bytes.h"

#include <algorithm>

namespace marlconv {

// With these defaults length and position are both 0, so CopyFrom copies nothing from a source
// that overrides neither, unless a count is pending.
void CStream::Seek(std::int32_t) {}
void CStream::Truncate() {}
std::int32_t CStream::GetLength() {
    return 0;
}
std::int32_t CStream::GetPosition() {
    return 0;
}

CStream& CStream::PutByte(std::uint32_t value) {
    const std::uint8_t byte = static_cast<std::uint8_t>(value);
    Write(&byte, 1);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::PutWord(std::uint32_t value) {
    std::uint8_t bytes[2];
    if (MostSignificantFirst()) {
        StoreBe16(bytes, value);
    } else {
        StoreLe16(bytes, value);
    }
    Write(bytes, sizeof bytes);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::PutLong(std::uint32_t value) {
    std::uint8_t bytes[4];
    if (MostSignificantFirst()) {
        StoreBe32(bytes, value);
    } else {
        StoreLe32(bytes, value);
    }
    Write(bytes, sizeof bytes);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::GetByte(std::uint8_t& value) {
    Read(&value, 1);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::GetWord(std::uint16_t& value) {
    std::uint8_t bytes[2];
    Read(bytes, sizeof bytes);
    value = MostSignificantFirst() ? LoadBe16(bytes) : LoadLe16(bytes);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::GetLong(std::uint32_t& value) {
    std::uint8_t bytes[4];
    Read(bytes, sizeof bytes);
    value = MostSignificantFirst() ? LoadBe32(bytes) : LoadLe32(bytes);
    pendingCount_ = -1;
    return *this;
}

CStream& CStream::CopyFrom(CStream& source) {
    // Subtracting in 64 bits keeps the difference from overflowing. With length 2500 and position
    // 100, the 2400 bytes go in chunks of 1024, 1024 and 352.
    std::int64_t count = pendingCount_ != -1
                             ? pendingCount_
                             : std::int64_t{source.GetLength()} - source.GetPosition();
    pendingCount_ = -1;
    // A source positioned past its end has nothing left to give.
    std::uint8_t chunk[kCopyChunk];
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, kCopyChunk));
        source.Read(chunk, n);
        Write(chunk, n);
        count -= n;
    }
    return *this;
}

} // namespace marlconv
