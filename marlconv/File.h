#pragma once

#include "Memory.h"
#include "Stream.h"

#include <cstdint>
#include <string>

namespace marlconv {

// A disk file. Every failure throws CErr "Cannot access file '%s'." with the path given to Open.
//
// A file opened for reading must be a regular file (a FIFO, socket, device or folder is
// refused, without waiting for a FIFO's writer). Creation::CreateAlways replaces only a missing
// path or a regular file, also where a symbolic link leads to it.
//
// Transfers are buffered beneath the stream's callers, so that 1024-byte chunks reach the disk
// as large reads and writes; a write that fails when the buffer is flushed fails the Write,
// Seek, Truncate or Close that flushes it.
//
// A file created with Creation::CreateAlways is written into a temporary file in the same
// folder and renamed over the path only when Close succeeds, so the path holds either its old
// content or the complete new one. A file that is destroyed without a successful Close leaves
// the path untouched.
class CFile : public CStream {
public:
    enum class Access { Read, Write };
    // POSIX has no mandatory sharing modes: the value documents intent and is not enforced.
    enum class Share { Read, Write };
    enum class Creation { OpenExisting, CreateAlways };
    enum Flags : unsigned { kSequential = 1 };

    static constexpr std::size_t kNameSize = 260;
    static constexpr std::uint32_t kBufferSize = 64 * 1024;

    CFile();
    ~CFile() override;

    void Open(const char* path, Access access, Share share, Creation creation, unsigned flags);
    void Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    void Close() override;
    void Seek(std::int32_t position) override;
    void Truncate() override;
    // The size the system reports (with buffered writes counted), 0 when it cannot tell.
    std::int32_t GetLength() override;
    std::int32_t GetPosition() override;

    // Maps the next `count` bytes of a file opened for reading copy-on-write over `at`, which
    // the caller has mapped with room for them, and moves the position on as Read(count) would.
    // False, with nothing changed, where that cannot be done: a position that is not a page
    // boundary, fewer than `count` bytes left, or a system that refuses.
    bool MapOver(void* at, std::uint32_t count);

    const char* Name() const { return name_; }
    bool IsOpen() const { return handle_ >= 0; }

private:
    [[noreturn]] void Fail() const;
    void FlushWrites();
    void DropReadAhead();
    void Discard() noexcept;
    void FillReadBuffer();

    char name_[kNameSize];
    int handle_ = -1;

    HeapBytes buffer_;
    std::uint32_t bufferFill_ = 0;  // bytes held in buffer_
    std::uint32_t bufferIndex_ = 0; // next byte to hand out when reading
    enum class Mode { Idle, Reading, Writing } mode_ = Mode::Idle;

    std::string temporaryPath_; // non-empty while a CreateAlways file is being written
    std::string finalPath_;     // where the temporary file goes on Close
};

} // namespace marlconv
