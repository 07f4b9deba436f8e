#include "MemFile.h"

#include "Err.h"
#include "Memory.h"
#include "Messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace marlconv {

static_assert(CMemFile::GrowthCapacity(CMemFile::kMaxEnd) <= 0x7FFFFFFF);

void CheckMemFileSize(std::int64_t size) {
    if (size < 0 || size > CMemFile::kMaxEnd) {
        throw CErr::Message(kMsgOutOfMemory);
    }
}

CMemFile::~CMemFile() {
    std::free(data_);
}

void CMemFile::Reset() {
    if (data_ == nullptr || capacity_ == 0) {
        std::free(data_);
        data_ = nullptr;
        storage_ = 0;
        data_ = static_cast<std::uint8_t*>(AllocOrThrow(256));
        storage_ = 256;
        capacity_ = 256;
    }
    position_ = 0;
    length_ = 0;
    std::memset(data_, 0, static_cast<std::size_t>(capacity_));
}

void CMemFile::Reserve(std::int64_t end) {
    CheckMemFileSize(end);
    if (data_ == nullptr) {
        Reset();
    }
    const std::int64_t wanted = GrowthCapacity(end);
    if (wanted > storage_) {
        // Bytes past the capacity need no value: growth zeroes what it does not fill.
        data_ = static_cast<std::uint8_t*>(ReallocOrThrow(data_, static_cast<std::size_t>(wanted)));
        storage_ = wanted;
    }
}

void CMemFile::EnsureEnd(std::int64_t end, std::int64_t filledFrom, std::int64_t filledTo) {
    if (data_ == nullptr) {
        // The stream was never reset (or was closed): start it as Reset would.
        Reset();
    }
    if (end < capacity_) {
        return;
    }
    CheckMemFileSize(end);
    const std::int64_t grown = GrowthCapacity(end);
    if (grown > storage_) {
        data_ = static_cast<std::uint8_t*>(ReallocOrThrow(data_, static_cast<std::size_t>(grown)));
        storage_ = grown;
    }
    // Zero the new bytes outside [filledFrom, filledTo): before it, then after it.
    const std::int64_t gapEnd = std::clamp<std::int64_t>(filledFrom, capacity_, grown);
    std::memset(data_ + capacity_, 0, static_cast<std::size_t>(gapEnd - capacity_));
    const std::int64_t tail = std::clamp<std::int64_t>(filledTo, gapEnd, grown);
    std::memset(data_ + tail, 0, static_cast<std::size_t>(grown - tail));
    capacity_ = static_cast<std::int32_t>(grown);
}

void CMemFile::Read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t end = std::int64_t{position_} + count;
    const std::int64_t inBuffer =
        std::clamp<std::int64_t>(std::int64_t{capacity_} - position_, 0, count);
    if (inBuffer > 0) {
        std::memcpy(out, data_ + position_, static_cast<std::size_t>(inBuffer));
    }
    if (inBuffer < count) {
        std::memset(out + inBuffer, 0, static_cast<std::size_t>(count - inBuffer));
    }
    position_ = static_cast<std::int32_t>(std::min<std::int64_t>(end, 0x7FFFFFFF));
}

void CMemFile::Write(const void* buffer, std::uint32_t count) {
    std::uint8_t* to = WriteInPlace(count);
    if (count > 0) {
        std::memcpy(to, buffer, count);
    }
}

std::uint8_t* CMemFile::WriteInPlace(std::uint32_t count) {
    const std::int64_t end = std::int64_t{position_} + count;
    EnsureEnd(end, position_, end);
    std::uint8_t* to = data_ + position_;
    position_ = static_cast<std::int32_t>(end);
    length_ = std::max(length_, position_);
    return to;
}

void CMemFile::WriteFrom(CStream& source, std::uint32_t count) {
    const std::int32_t position = position_;
    const std::int32_t length = length_;
    std::uint8_t* to = WriteInPlace(count);
    try {
        source.Read(to, count);
    } catch (...) {
        std::memset(to, 0, count);
        position_ = position;
        length_ = length;
        throw;
    }
}

void CMemFile::Seek(std::int32_t position) {
    CheckMemFileSize(position);
    EnsureEnd(position);
    position_ = position;
    length_ = std::max(length_, position_);
}

void CMemFile::Truncate() {
    length_ = position_;
}

void CMemFile::Close() {
    std::free(data_);
    data_ = nullptr;
    storage_ = 0;
    capacity_ = 0;
    position_ = 0;
    length_ = 0;
}

} // namespace marlconv
