#pragma once

#include "Stream.h"

#include <cstdint>

namespace marlconv {

// A stream over a growing, zero-filled memory buffer that it also hands out, so that the
// conversions can read and fill rows in place.
//
// `capacity` grows linearly by the fixed rule (see GrowthCapacity). Reserve() allocates zeroed
// storage beneath it ahead of time, so that later growth needs neither a reallocation nor a
// fill; it never changes what GetCapacity(), GetLength() or GetPosition() report.
class CMemFile : public CStream {
public:
    CMemFile() = default;
    ~CMemFile() override;

    // Allocates the first 256 bytes if there is no buffer, keeps the present capacity otherwise;
    // position and length become 0 and all capacity bytes zero.
    void Reset();
    // Pre-allocates storage for every capacity that growth up to an end of `end` can ask for.
    void Reserve(std::int64_t end);

    // Bytes past `capacity` read as zero; nothing outside the buffer is touched.
    void Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    void Close() override;
    // Grows as a write ending at `position` would; a seek beyond the end extends with zeros.
    void Seek(std::int32_t position) override;
    void Truncate() override;
    std::int32_t GetLength() override { return length_; }
    std::int32_t GetPosition() override { return position_; }

    std::uint8_t* GetData() { return data_; }
    std::int32_t GetCapacity() const { return capacity_; }

    // The capacity that the growth rule gives for an end of `end`: the smallest multiple of 256
    // greater than end + 2.
    static constexpr std::int64_t GrowthCapacity(std::int64_t end) {
        return (end + 2) / 256 * 256 + 256;
    }
    // The largest end that a memory stream can reach (its capacity stays a 32-bit signed value).
    static constexpr std::int64_t kMaxEnd = 0x7FFFFF00 - 258;

private:
    void EnsureEnd(std::int64_t end);

    std::uint8_t* data_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t position_ = 0;
    std::int32_t length_ = 0;
    std::int64_t storage_ = 0; // bytes allocated, at least capacity_; those past it are zero
};

// Throws "Out of memory." unless a memory stream can hold `size` bytes.
void CheckMemFileSize(std::int64_t size);

} // namespace marlconv
