/*
 * Implements a buffered file on POSIX descriptors, with one buffer shared by reading and writing.
 * While reading, the bytes from bufferIndex_ to bufferFill_ are still unread and the descriptor is
 * ahead of the caller; while writing, bufferFill_ bytes are pending and the descriptor is behind.
 * mode_ says which holds, and a switch of direction has to settle the buffer first. A created file
 * is written under a temporary name, which Close renames to the destination and Discard removes.
 * Output therefore needs an explicit Close to take effect.
 */
#include "File.h"

#include "Err.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlconv {
namespace {

// write may accept only part of the bytes, so the loop goes on with the rest. An interrupted call
// is repeated; a result of 0 counts as a failure, which keeps the loop from spinning.
bool WriteFully(int handle, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(handle, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads up to `count` bytes; returns how many arrived before the end of the file, or -1.
ssize_t ReadSome(int handle, std::uint8_t* bytes, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(handle, bytes + total, count - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

// Lengths and positions are reported in 32 bits: a file of 3 GiB gives 2147483647.
std::int32_t ClampToInt32(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, 0, INT32_MAX));
}

// Where a replacement of `path` is written: the folder of the file it finally lands in
// (a symbolic link is followed, as writing through the path would) and that file's name.
struct ReplacementTarget {
    std::string finalPath;
    std::string folder;
    std::string baseName;
    bool exists = false;
    struct stat info {}; // of finalPath, when it exists
};

// "out/a.bmp" gives the folder "out" and the name "a.bmp", "/a" gives "/" and "a", and a bare "a"
// gives "." and "a". lstat is used first because stat would look through a symbolic link and hide
// it.
ReplacementTarget TargetOf(const char* path) {
    ReplacementTarget target{path, ".", path};
    target.exists = ::lstat(path, &target.info) == 0;
    if (target.exists && S_ISLNK(target.info.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            target.finalPath = resolved;
            std::free(resolved);
        }
        target.exists = ::stat(target.finalPath.c_str(), &target.info) == 0;
    }
    const std::size_t slash = target.finalPath.rfind('/');
    if (slash != std::string::npos) {
        target.folder = slash == 0 ? "/" : target.finalPath.substr(0, slash);
        target.baseName = target.finalPath.substr(slash + 1);
    } else {
        target.baseName = target.finalPath;
    }
    return target;
}

} // namespace

CFile::CFile() {
    name_[0] = '\0';
}

// Discards instead of closing: a destructor must not throw, and a file abandoned because of an
// error must not replace the destination.
CFile::~CFile() {
    Discard();
}

void CFile::Fail() const {
    throw CErr::Message(kMsgCannotAccessFile, name_);
}

// Closes the previous file first, which may itself throw if its pending output cannot be written.
// The share argument is ignored. On failure no handle and no temporary path remain.
void CFile::Open(const char* path, Access access, Share, Creation creation, unsigned flags) {
    Close();
    const std::size_t pathLength = std::strlen(path);
    // A path of exactly kNameSize characters is refused too, since its terminator needs a byte.
    // The error then quotes the caller's pointer because name_ cannot hold the path.
    if (pathLength >= kNameSize) {
        name_[0] = '\0';
        throw CErr::Message(kMsgCannotAccessFile, path);
    }
    std::memcpy(name_, path, pathLength + 1);

    // No O_CLOEXEC: the handle is inheritable, as the converter's files always were.
    const int accessFlags = access == Access::Read ? O_RDONLY : O_WRONLY;
    if (creation == Creation::OpenExisting) {
        // O_NONBLOCK: opening a FIFO to read would wait for a writer. Reads of a regular file
        // never block, so the flag changes nothing for the files that are kept.
        handle_ = ::open(path, access == Access::Read ? accessFlags | O_NONBLOCK : accessFlags);
        // The check is made on the open descriptor, so it concerns the very file that will be
        // read, whatever happens to the path meanwhile.
        struct stat info {};
        if (handle_ >= 0 && access == Access::Read &&
            (::fstat(handle_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(handle_);
            handle_ = -1;
        }
    } else {
        const ReplacementTarget target = TargetOf(path);
        const bool exists = target.exists;
        const struct stat& existing = target.info;
        // Only a regular file is replaced: a rename over a device, socket or FIFO would put a
        // file in its place. Replacing must not succeed where emptying the file in place would
        // have failed either.
        if (exists &&
            (!S_ISREG(existing.st_mode) || ::access(target.finalPath.c_str(), W_OK) != 0)) {
            Fail();
        }
        static unsigned serial = 0;
        // O_EXCL refuses a name already in use, such as one left by an earlier process with the
        // same id, and the next serial number is tried. Any other error, such as a missing folder,
        // would not be cured by a new name and ends the loop.
        for (int attempt = 0; attempt < 100 && handle_ < 0; ++attempt) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                          ++serial);
            // For "out/a.bmp" and process 4321 the first name is "out/.a.bmp.4321.1.tmp". Staying
            // in the destination's folder keeps the rename in Close within one file system, and
            // cutting the name to 120 bytes leaves room for the suffix under the usual limit of
            // 255.
            std::string candidate = target.folder + "/." + target.baseName.substr(0, 120) + suffix;
            handle_ = ::open(candidate.c_str(), accessFlags | O_CREAT | O_EXCL, 0666);
            if (handle_ >= 0) {
                temporaryPath_ = std::move(candidate);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (handle_ >= 0 && exists) {
            // The replacement keeps the permissions that the emptied file would have kept.
            (void)::fchmod(handle_, existing.st_mode & 07777);
        }
        finalPath_ = target.finalPath;
    }
    if (handle_ < 0) {
        temporaryPath_.clear();
        finalPath_.clear();
        Fail();
    }
    if ((flags & kSequential) != 0) {
        (void)::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    mode_ = Mode::Idle;
    bufferFill_ = 0;
    bufferIndex_ = 0;
}

// Call only when the buffer is used up, since its contents are overwritten. A bufferFill_ of 0
// afterwards means the end of the file.
void CFile::FillReadBuffer() {
    if (!buffer_) {
        buffer_ = AllocBytesOrThrow(kBufferSize);
    }
    const ssize_t got = ReadSome(handle_, buffer_.get(), kBufferSize);
    if (got < 0) {
        Fail();
    }
    bufferFill_ = static_cast<std::uint32_t>(got);
    bufferIndex_ = 0;
}

// Delivers all `count` bytes or throws, possibly after filling part of the caller's memory.
// Buffered bytes go first; then a remainder of at least kBufferSize is read straight into the
// caller's memory. With a 1024-byte buffer holding 100 unread bytes, a read of 5000 copies 100 and
// reads 4900 directly.
void CFile::Read(void* buffer, std::uint32_t count) {
    if (mode_ == Mode::Writing) {
        FlushWrites();
    }
    mode_ = Mode::Reading;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        if (bufferIndex_ == bufferFill_) {
            if (count >= kBufferSize) {
                if (ReadSome(handle_, out, count) != static_cast<ssize_t>(count)) {
                    Fail();
                }
                return;
            }
            FillReadBuffer();
            if (bufferFill_ == 0) {
                Fail(); // the file ended before the read was satisfied
            }
        }
        const std::uint32_t n = std::min(count, bufferFill_ - bufferIndex_);
        std::memcpy(out, buffer_.get() + bufferIndex_, n);
        bufferIndex_ += n;
        out += n;
        count -= n;
    }
}

void CFile::Write(const void* buffer, std::uint32_t count) {
    if (mode_ == Mode::Reading) {
        DropReadAhead();
    }
    mode_ = Mode::Writing;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Pending bytes must reach the file before a direct write, or the order would change. With a
    // 1024-byte buffer, 1000 pending and 30 new bytes make 1030, so the 1000 are written and the
    // 30 buffered. The 64-bit sum cannot wrap for a large count.
    if (std::uint64_t{bufferFill_} + count > kBufferSize) {
        FlushWrites();
    }
    if (count >= kBufferSize) {
        if (!WriteFully(handle_, bytes, count)) {
            Fail();
        }
        return;
    }
    if (!buffer_) {
        buffer_ = AllocBytesOrThrow(kBufferSize);
    }
    std::memcpy(buffer_.get() + bufferFill_, bytes, count);
    bufferFill_ += count;
}

void CFile::FlushWrites() {
    if (mode_ != Mode::Writing || bufferFill_ == 0) {
        return;
    }
    const std::uint32_t pending = bufferFill_;
    // Cleared before the write, so that a failed flush is not repeated by a later call.
    bufferFill_ = 0;
    if (!WriteFully(handle_, buffer_.get(), pending)) {
        Fail();
    }
}

// Moves the descriptor back to where the caller stands: after 1024 bytes were buffered and 100
// consumed, it goes back 924. Without this, a following write would land after the read-ahead.
void CFile::DropReadAhead() {
    if (mode_ == Mode::Reading && bufferIndex_ < bufferFill_) {
        const off_t unread = static_cast<off_t>(bufferFill_ - bufferIndex_);
        bufferFill_ = bufferIndex_ = 0;
        mode_ = Mode::Idle;
        if (::lseek(handle_, -unread, SEEK_CUR) < 0) {
            Fail();
        }
    }
    bufferFill_ = bufferIndex_ = 0;
    mode_ = Mode::Idle;
}

// Pending writes belong to the old position and go out first. Read-ahead can simply be dropped,
// because the new position is absolute.
void CFile::Seek(std::int32_t position) {
    FlushWrites();
    bufferFill_ = bufferIndex_ = 0;
    mode_ = Mode::Idle;
    if (::lseek(handle_, position, SEEK_SET) < 0) {
        Fail();
    }
}

// The file ends at the caller's position, so the buffer has to be settled before lseek can report
// it.
void CFile::Truncate() {
    FlushWrites();
    DropReadAhead();
    const off_t position = ::lseek(handle_, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(handle_, position) != 0) {
        Fail();
    }
}

// Returns 0 instead of throwing when no file is open or its status cannot be read.
std::int32_t CFile::GetLength() {
    struct stat info {};
    if (handle_ < 0 || ::fstat(handle_, &info) != 0) {
        return 0;
    }
    long long size = info.st_size;
    if (mode_ == Mode::Writing) {
        const off_t position = ::lseek(handle_, 0, SEEK_CUR);
        // Pending bytes count only where they pass the end: 2000 bytes in the file and 50 pending
        // after them give 2050, while rewriting the middle leaves the length unchanged.
        size = std::max<long long>(size, position + static_cast<long long>(bufferFill_));
    }
    return ClampToInt32(size);
}

std::int32_t CFile::GetPosition() {
    long long position = ::lseek(handle_, 0, SEEK_CUR);
    if (position < 0) {
        Fail();
    }
    if (mode_ == Mode::Reading) {
        position -= bufferFill_ - bufferIndex_;
    } else if (mode_ == Mode::Writing) {
        position += bufferFill_;
    }
    return ClampToInt32(position);
}

// Maps the next `count` bytes of the file over the memory at `at` and advances the position as
// Read would. MAP_FIXED replaces whole pages, so `at` must be page-aligned and the caller must own
// the range up to the end of its last page. MAP_PRIVATE keeps changes to that memory out of the
// file. A result of false leaves the file position unchanged, so the bytes can still be read
// normally.
bool CFile::MapOver(void* at, std::uint32_t count) {
    if (handle_ < 0 || mode_ == Mode::Writing || bufferIndex_ != bufferFill_ || count == 0) {
        return false;
    }
    const off_t position = ::lseek(handle_, 0, SEEK_CUR);
    struct stat info {};
    // mmap needs a page-aligned file offset, and touching a mapped page wholly past the end of the
    // file would raise SIGBUS, so all `count` bytes must exist.
    if (position < 0 || position % ::sysconf(_SC_PAGESIZE) != 0 || ::fstat(handle_, &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size - position < static_cast<off_t>(count)) {
        return false;
    }
    void* mapped =
        ::mmap(at, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, handle_, position);
    if (mapped == MAP_FAILED) {
        return false;
    }
#ifdef MADV_POPULATE_READ
    // Page tables for all of it in one call, without copying a page (older systems refuse).
    (void)::madvise(mapped, count, MADV_POPULATE_READ);
#endif
    // Mapping does not move the descriptor, so it is moved by hand for the next Read to continue
    // after the mapped bytes.
    if (::lseek(handle_, position + count, SEEK_SET) < 0) {
        Fail();
    }
    mode_ = Mode::Reading;
    return true;
}

// Does nothing when no file is open. If the last flush fails, the temporary file is removed and
// the destination keeps its old contents.
void CFile::Close() {
    if (handle_ < 0) {
        return;
    }
    try {
        FlushWrites();
    } catch (const CErr&) {
        Discard();
        throw;
    }
    const int handle = handle_;
    // Forgotten before anything below can throw, so that the destructor does not close the same
    // handle again.
    handle_ = -1;
    mode_ = Mode::Idle;
    bufferFill_ = bufferIndex_ = 0;
    const bool closed = ::close(handle) == 0;
    if (!temporaryPath_.empty()) {
        const std::string temporary = std::move(temporaryPath_);
        const std::string destination = std::move(finalPath_);
        temporaryPath_.clear();
        finalPath_.clear();
        // close may report a write error that was delayed until then, so its result is checked
        // before the temporary file takes the destination's place. The rename swaps the file in
        // one step, so readers see either the old contents or the complete new ones.
        if (!closed || ::rename(temporary.c_str(), destination.c_str()) != 0) {
            ::unlink(temporary.c_str());
            Fail();
        }
    }
}

// Drops buffered bytes without writing them. Every path and handle is reset, so a second call does
// nothing.
void CFile::Discard() noexcept {
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    finalPath_.clear();
    mode_ = Mode::Idle;
    bufferFill_ = bufferIndex_ = 0;
}

} // namespace marlconv
