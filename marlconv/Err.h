#pragma once

#include <cstdint>

namespace marlconv {

// The check that refused a source. Every one prints the same "bitmap error."; the code tells
// which check it was, so that a file refused by the wrong check does not pass for a right one.
enum class Fault : std::uint8_t {
    None,              // no refused source: a message of the table
    BmpHeadersCut,     // shorter than its two headers (54 bytes)
    BmpSignature,      // does not begin with "BM"
    BmpPixelOffset,    // pixel data said to start past byte 32767
    BmpCompression,    // compressed: run-length, bit fields, ...
    BmpPlanes,         // planes other than 1
    BmpBitCount,       // not 1, 4, 8, 24 or 32 bits per pixel
    BmpColourTableCut, // the colour table runs past the end of the file
    BmpRowTooLong,     // a Marlin row longer than its header's 16-bit rowBytes can say
    BmpRowsCut,        // the rows run past the end of the file
    MarlinHeaderCut,   // shorter than its 16-byte header
    MarlinSignature,   // neither of the first two bytes is "m"
    MarlinVersion,     // version other than 2
    MarlinPixelSize,   // pixel size other than 1, 2, 4, 8 and 16
    MarlinRowsCut,     // fewer rows stored than the header describes
};

// The converter's one exception. It carries a pointer to its text, which lives in a
// message-ring slot, so it can be thrown by value and copied freely, and the check that refused
// a source.
class CErr {
public:
    // Formats message `number` of the table with printf-style arguments (two ring slots).
    static CErr Message(unsigned number, ...);
    // Copies a literal text into the next ring slot.
    static CErr Literal(const char* text);
    // "bitmap error.", copied as Literal does, for the check that failed.
    static CErr Bitmap(Fault fault);

    const char* Text() const { return text_; }
    Fault GetFault() const { return fault_; }

private:
    CErr(const char* text, Fault fault) : text_(text), fault_(fault) {}
    const char* text_;
    Fault fault_;
};

// Throws CErr::Bitmap(fault): the converter's text for a source it cannot use.
[[noreturn]] void ThrowBitmapError(Fault fault);

} // namespace marlconv
