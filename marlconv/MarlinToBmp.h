#pragma once

#include "MemFile.h"

namespace marlconv {

// Converts the Marlin bitmap held in `source` (positioned at 0, big-endian) into an
// uncompressed BMP in `destination` (freshly reset): 1, 4 or 8 bits with the handheld's colour
// table, or 24 bits for 16-bit bitmaps, bottom row first. Throws "bitmap error." for a source
// it cannot use.
void MarlinToBmp(CMemFile& source, CMemFile& destination);

} // namespace marlconv
