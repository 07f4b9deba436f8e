#include "Framework.h"

#include "MessageRing.h"

namespace marlconv {
namespace {

const char* programPath = "";

} // namespace

bool StartFramework(const char* path) {
    try {
        programPath = path != nullptr ? path : "";
        return CreateMessageRing();
    } catch (...) {
        return false;
    }
}

void StopFramework() {
    DestroyMessageRingLock();
}

const char* ProgramPath() {
    return programPath;
}

} // namespace marlconv
