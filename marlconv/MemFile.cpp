/*
 * Keeps a stream's bytes in one block that comes from malloc or, for large loads, from a private
 * file mapping. Writes and seeks go through EnsureEnd, which grows the capacity by the fixed rule
 * and zeroes new bytes that the caller won't fill. Storage may be larger than the capacity, and
 * ResizeStorage moves it when growth needs more. Growth can therefore invalidate pointers from
 * GetData or WriteInPlace.
 */
#include "MemFile.h"

#include "Err.h"
#include "File.h"
#include "Memory.h"
#include "Messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace marlconv {

// The largest allowed end gives a capacity of 0x7FFFFF00, so the casts to 32 bits after
// CheckMemFileSize lose nothing.
static_assert(CMemFile::GrowthCapacity(CMemFile::kMaxEnd) <= 0x7FFFFFFF);

void CheckMemFileSize(std::int64_t size) {
    if (size < 0 || size > CMemFile::kMaxEnd) {
        throw CErr::Message(kMsgOutOfMemory);
    }
}

CMemFile::~CMemFile() {
    FreeStorage();
}

// Leaves capacity, position and length alone; the caller must set them to match the new storage.
void CMemFile::FreeStorage() noexcept {
    if (mapped_) {
        ::munmap(data_, static_cast<std::size_t>(storage_));
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    storage_ = 0;
    mapped_ = false;
}

void CMemFile::ResizeStorage(std::int64_t bytes) {
    if (!mapped_) {
        data_ = static_cast<std::uint8_t*>(ReallocOrThrow(data_, static_cast<std::size_t>(bytes)));
    } else {
        // A mapping can't be passed to realloc, so its contents move to a malloc block. Allocating
        // first leaves the stream intact if that throws.
        auto* fresh = static_cast<std::uint8_t*>(AllocOrThrow(static_cast<std::size_t>(bytes)));
        std::memcpy(fresh, data_, static_cast<std::size_t>(capacity_));
        FreeStorage();
        data_ = fresh;
    }
    storage_ = bytes;
    if (bytes >= kHugePagesFrom) {
        // Storage this large is filled soon: fewer page faults fill it faster.
        AdviseHugePages(data_, static_cast<std::size_t>(bytes));
    }
}

void CMemFile::Reset() {
    if (data_ == nullptr || capacity_ == 0) {
        FreeStorage();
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
    // Uses the same rule as EnsureEnd, so that growth up to `end` finds its storage already there.
    const std::int64_t wanted = GrowthCapacity(end);
    if (wanted > storage_) {
        // Bytes past the capacity need no value: growth zeroes what it does not fill.
        ResizeStorage(wanted);
    }
}

void CMemFile::Load(CFile& file, std::uint32_t count) {
    if (count > kMaxEnd) {
        // Memory is not what is missing here: a stream cannot hold more than this.
        throw CErr::Message(kMsgFileTooLarge, file.Name());
    }
    Reset();
    // A mapping sets the capacity from `count` alone, so it is used only when Reset left the
    // initial 256 bytes; a larger capacity that was kept goes through WriteFrom, which never
    // lowers it.
    if (capacity_ == 256 && count >= kMapThreshold) {
        // With 4096-byte pages, a count of 1050000 gives a capacity of 1050112 and 1052672 bytes
        // for both the file part and the region; the 112 bytes between count and capacity are
        // cleared below.
        const std::int64_t capacity = GrowthCapacity(count);
        const std::int64_t page = ::sysconf(_SC_PAGESIZE);
        const std::int64_t fileBytes = (std::int64_t{count} + page - 1) / page * page;
        const std::int64_t bytes = (capacity + page - 1) / page * page;
        // Anonymous zero pages beneath, the file's pages over their start.
        void* region = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            bool mapped = false;
            try {
                mapped = file.MapOver(region, count);
            } catch (...) {
                ::munmap(region, static_cast<std::size_t>(bytes));
                throw;
            }
            if (mapped) {
                FreeStorage();
                data_ = static_cast<std::uint8_t*>(region);
                storage_ = bytes;
                mapped_ = true;
                capacity_ = static_cast<std::int32_t>(capacity);
                length_ = static_cast<std::int32_t>(count);
                position_ = 0;
                // The rest of the file's last page may hold what follows the bytes taken.
                std::memset(data_ + count, 0,
                            static_cast<std::size_t>(std::min(capacity, fileBytes) - count));
                return;
            }
            ::munmap(region, static_cast<std::size_t>(bytes));
        }
    }
    // Also reached when mapping was refused: MapOver then left the file position unchanged, so the
    // read starts at the same byte.
    WriteFrom(file, count);
    Seek(0);
}

void CMemFile::EnsureEnd(std::int64_t end, std::int64_t filledFrom, std::int64_t filledTo) {
    if (data_ == nullptr) {
        // The stream was never reset (or was closed): start it as Reset would.
        Reset();
    }
    // An end equal to the capacity grows as well: 256 gives 512.
    if (end < capacity_) {
        return;
    }
    CheckMemFileSize(end);
    const std::int64_t grown = GrowthCapacity(end);
    // Must run while capacity_ still has its old value, which tells ResizeStorage how many bytes
    // to keep.
    if (grown > storage_) {
        ResizeStorage(grown);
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
    // The limit is the capacity, not the length, so bytes behind a Truncate can still be read. The
    // position moves on by the full count even past the buffer.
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
    // An empty write may come with a null buffer, which memcpy doesn't allow even for zero bytes.
    if (count > 0) {
        std::memcpy(to, buffer, count);
    }
}

std::uint8_t* CMemFile::WriteInPlace(std::uint32_t count) {
    const std::int64_t end = std::int64_t{position_} + count;
    EnsureEnd(end, position_, end);
    // Taken after EnsureEnd, which may have moved the storage.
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
        // Growth left these bytes undefined and the source may have filled some of them. The grown
        // capacity stays, and old content in the range is not restored.
        std::memset(to, 0, count);
        position_ = position;
        length_ = length;
        throw;
    }
}

void CMemFile::Seek(std::int32_t position) {
    // EnsureEnd checks the size only when it has to grow, so a negative position must be caught
    // here.
    CheckMemFileSize(position);
    EnsureEnd(position);
    position_ = position;
    length_ = std::max(length_, position_);
}

void CMemFile::Truncate() {
    length_ = position_;
}

void CMemFile::Close() {
    // With data_ null again, the next write or seek starts the stream afresh through EnsureEnd.
    FreeStorage();
    capacity_ = 0;
    position_ = 0;
    length_ = 0;
}

} // namespace marlconv
