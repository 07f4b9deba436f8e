#pragma once

#include <cstddef>

// Ten 512-byte text slots handed out in turn, so that an error text needs no owner: it stays
// intact until ten further slots have been taken.
namespace marlconv {

inline constexpr std::size_t kMessageSlotCount = 10;
inline constexpr std::size_t kMessageSlotSize = 512;

// Allocates the slots (once per process; they are never freed) and creates the lock.
// Returns false when either cannot be had.
bool CreateMessageRing();
// Deletes the lock if it exists. The slots stay valid.
void DestroyMessageRingLock();
// Advances the slot counter under the lock and returns the slot with the new number.
// The ring must have been created (StartFramework does it).
char* TakeMessageSlot();

} // namespace marlconv
