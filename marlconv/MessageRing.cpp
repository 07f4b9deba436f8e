/*
 * Hands out fixed text slots in rotation from one zeroed block. The lock guards only the slot
 * counter, not the text in a slot.
 */
#include "MessageRing.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace marlconv {
namespace {

char* ringMemory = nullptr;
std::size_t slotCounter = 0;
std::unique_ptr<std::mutex> ringLock;

} // namespace

bool CreateMessageRing() {
    if (!ringLock) {
        ringLock.reset(new (std::nothrow) std::mutex);
        if (!ringLock) {
            return false;
        }
    }
    // A repeated start keeps the existing slots, so texts handed out earlier stay valid.
    if (ringMemory == nullptr) {
        ringMemory = static_cast<char*>(std::calloc(kMessageSlotCount, kMessageSlotSize));
    }
    return ringMemory != nullptr;
}

void DestroyMessageRingLock() {
    ringLock.reset();
}

char* TakeMessageSlot() {
    std::size_t slot = 0;
    if (ringLock) {
        std::lock_guard<std::mutex> guard(*ringLock);
        // The first slot handed out is number 1; number 0 follows 9.
        slotCounter = (slotCounter + 1) % kMessageSlotCount;
        slot = slotCounter;
    } else {
        // Without the lock the slots still rotate, but callers must not run at the same time.
        slotCounter = (slotCounter + 1) % kMessageSlotCount;
        slot = slotCounter;
    }
    return ringMemory + slot * kMessageSlotSize;
}

} // namespace marlconv
