#pragma once

#include "Stream.h"

#include <cstdint>

namespace marlconv {

// A stream over a growing, zero-filled memory buffer that it also hands out, so that the
// conversions can read and fill rows in place.
//
// `capacity` grows linearly by the fixed rule (see GrowthCapacity); every byte below it that was
// not written reads as zero. Reserve() allocates storage beneath it ahead of time, so that later
// growth needs no reallocation; it never changes what GetCapacity(), GetLength() or
// GetPosition() report. Storage is zeroed only where growth reaches it, and not where a write
// fills it at once.
class CFile;

class CMemFile : public CStream {
public:
    CMemFile() = default;
    ~CMemFile() override;

    // Allocates the first 256 bytes if there is no buffer, keeps the present capacity otherwise;
    // position and length become 0 and all capacity bytes zero.
    void Reset();
    // Pre-allocates storage for every capacity that growth up to an end of `end` can ask for.
    void Reserve(std::int64_t end);
    // Reset(), WriteFrom(file, count), Seek(0). A large file from a page boundary on is mapped
    // copy-on-write instead of read: the system shares its cached pages instead of copying
    // them, and writes to the stream never reach the file. A count past kMaxEnd throws
    // "File '%s' is too large." with the file's name.
    void Load(CFile& file, std::uint32_t count);

    // Bytes past `capacity` read as zero; nothing outside the buffer is touched.
    void Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    // Moves on and grows as Write(count) would and returns where those `count` bytes go; the
    // caller fills every one of them before it uses the stream again.
    std::uint8_t* WriteInPlace(std::uint32_t count);
    // Writes `count` bytes read from `source` as Write would, read straight into the storage.
    // When the source fails, length and position stay as they were and the bytes it was to fill
    // read as zero.
    void WriteFrom(CStream& source, std::uint32_t count);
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
    // Load maps files from this size on; below it, a read costs less than setting up a mapping.
    static constexpr std::uint32_t kMapThreshold = 1 << 20;
    // Storage from this size on is asked to be backed by huge pages.
    static constexpr std::int64_t kHugePagesFrom = 8 << 20;

private:
    // Grows the capacity for an end of `end`; the bytes it adds become zero except those in
    // [filledFrom, filledTo), which the caller writes at once.
    void EnsureEnd(std::int64_t end, std::int64_t filledFrom = 0, std::int64_t filledTo = 0);
    // Makes the storage `bytes` long, keeping the bytes below the capacity.
    void ResizeStorage(std::int64_t bytes);
    void FreeStorage() noexcept;

    std::uint8_t* data_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t position_ = 0;
    std::int32_t length_ = 0;
    std::int64_t storage_ = 0; // bytes allocated, at least capacity_; those past it undefined
    bool mapped_ = false;      // storage is a mapping of storage_ bytes made by Load, not malloc's
};

// Throws "Out of memory." unless a memory stream can hold `size` bytes.
void CheckMemFileSize(std::int64_t size);

} // namespace marlconv
