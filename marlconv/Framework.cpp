/*
 * Creates and drops the message ring, turning an exception during start-up into a false result.
 */
#include "Framework.h"

#include "MessageRing.h"

namespace marlconv {

bool StartFramework(const char*) {
    try {
        return CreateMessageRing();
    } catch (...) {
        return false;
    }
}

void StopFramework() {
    DestroyMessageRingLock();
}

} // namespace marlconv
