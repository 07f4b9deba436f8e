/*
 * Wraps malloc and realloc so that failure becomes an exception, and passes the huge page hint to
 * the system.
 */
#include "Memory.h"

#include "Err.h"
#include "Messages.h"

#include <cstdint>
#include <sys/mman.h>

namespace marlconv {

void* AllocOrThrow(std::size_t size) {
    // malloc(0) may return null, which would look like a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw CErr::Message(kMsgOutOfMemory);
    }
    return block;
}

void* ReallocOrThrow(void* block, std::size_t size) {
    // The old block stays valid when realloc fails, so the caller still owns it after the throw.
    void* resized = std::realloc(block, size == 0 ? 1 : size);
    if (resized == nullptr) {
        throw CErr::Message(kMsgOutOfMemory);
    }
    return resized;
}

void AdviseHugePages(void* block, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Rounds the start up and the end down: 4 MiB starting at 3 MiB leaves the page from 4 to 6
    // MiB.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (first < last) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)size;
#endif
}

} // namespace marlconv
