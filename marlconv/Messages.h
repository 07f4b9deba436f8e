#pragma once

#include <cstdarg>

// The numbered message table and its printf-style formatting into ring slots.
namespace marlconv {

inline constexpr unsigned kMsgOutOfMemory = 60000;      // "Out of memory."
inline constexpr unsigned kMsgCannotAccessFile = 60002; // "Cannot access file '%s'."
inline constexpr unsigned kMsgFileTooLarge = 60016;     // "File '%s' is too large."

// The converter's text for a source it cannot use.
inline constexpr const char* kBitmapErrorText = "bitmap error.";

// Copies message `number` (at most 511 characters) into the next slot and returns the slot.
// A number the table does not hold gives an empty text.
const char* LoadText(unsigned number);

// Takes a slot for the result, loads the message (a second slot) and formats it with the
// arguments, printf-style, cut to the slot.
const char* FormatTextV(unsigned number, va_list args);

} // namespace marlconv
