/*
 * Looks up message texts by number and formats them into ring slots, so callers never free the
 * result.
 */
#include "Messages.h"

#include "MessageRing.h"

#include <cstdio>
#include <cstring>

namespace marlconv {
namespace {

struct MessageEntry {
    unsigned number;
    const char* text;
};

constexpr MessageEntry kMessageTable[] = {
    {kMsgOutOfMemory, "Out of memory."},
    {kMsgCannotAccessFile, "Cannot access file '%s'."},
    {kMsgFileTooLarge, "File '%s' is too large."},
};

} // namespace

const char* LoadText(unsigned number) {
    char* slot = TakeMessageSlot();
    // An unknown number gives an empty text.
    slot[0] = '\0';
    for (const MessageEntry& entry : kMessageTable) {
        if (entry.number == number) {
            std::strncpy(slot, entry.text, kMessageSlotSize - 1);
            slot[kMessageSlotSize - 1] = '\0';
            break;
        }
    }
    return slot;
}

// Takes two slots, one for the result and one for the format, so five calls use up the ring.
// Arguments must match the text's placeholders, and a result over 511 characters is cut.
const char* FormatTextV(unsigned number, va_list args) {
    char* result = TakeMessageSlot();
    const char* format = LoadText(number);
    std::vsnprintf(result, kMessageSlotSize, format, args);
    return result;
}

} // namespace marlconv
