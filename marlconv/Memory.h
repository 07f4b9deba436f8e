#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace marlconv {

// Allocates `size` bytes (at least one) or throws CErr "Out of memory.".
void* AllocOrThrow(std::size_t size);
// Resizes `block`, or throws CErr "Out of memory." and leaves the block as it was.
void* ReallocOrThrow(void* block, std::size_t size);

// Asks the system to back the whole 2 MiB pages inside the block with huge pages: one page
// fault then maps 2 MiB instead of 4 KiB. A hint; refused or ignored where not supported.
void AdviseHugePages(void* block, std::size_t size) noexcept;

struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

inline HeapBytes AllocBytesOrThrow(std::size_t size) {
    return HeapBytes(static_cast<std::uint8_t*>(AllocOrThrow(size)));
}

} // namespace marlconv
