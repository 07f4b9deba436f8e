#include "Memory.h"

#include "Err.h"
#include "Messages.h"

namespace marlconv {

void* AllocOrThrow(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw CErr::Message(kMsgOutOfMemory);
    }
    return block;
}

void* AllocZeroedOrThrow(std::size_t size) {
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr) {
        throw CErr::Message(kMsgOutOfMemory);
    }
    return block;
}

void* ReallocOrThrow(void* block, std::size_t size) {
    void* resized = std::realloc(block, size == 0 ? 1 : size);
    if (resized == nullptr) {
        throw CErr::Message(kMsgOutOfMemory);
    }
    return resized;
}

} // namespace marlconv
