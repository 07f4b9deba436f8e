/*
 * Creates CErr values whose text is in message-ring slots, so that the exception only has to carry
 * a pointer.
 */
#include "Err.h"

#include "MessageRing.h"
#include "Messages.h"

#include <cstdarg>
#include <cstring>

namespace marlconv {

CErr CErr::Message(unsigned number, ...) {
    va_list args;
    va_start(args, number);
    const char* text = FormatTextV(number, args);
    va_end(args);
    return CErr(text, Fault::None);
}

CErr CErr::Literal(const char* text) {
    char* slot = TakeMessageSlot();
    std::strncpy(slot, text, kMessageSlotSize - 1);
    // strncpy adds no terminator when the text fills the space, so a longer text is cut here.
    slot[kMessageSlotSize - 1] = '\0';
    return CErr(slot, Fault::None);
}

CErr CErr::Bitmap(Fault fault) {
    return CErr(Literal(kBitmapErrorText).text_, fault);
}

void ThrowBitmapError(Fault fault) {
    throw CErr::Bitmap(fault);
}

} // namespace marlconv
