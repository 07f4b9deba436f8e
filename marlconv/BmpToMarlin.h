#pragma once

#include "MemFile.h"

#include <cstdint>

namespace marlconv {

// The density value that stands for "none given": the BMP's resolution decides.
inline constexpr std::uint16_t kNoDensity = 65535;

// Converts the BMP held in `source` (positioned at 0) into a Marlin bitmap in `destination`
// (freshly reset, big-endian). Copies the rows when the colour table is one of the handheld's
// fixed tables, maps palette images into the Palm palette otherwise, and turns 24- and 32-bit
// images into 16-bit ones. Throws "bitmap error." for a source it cannot use.
void BmpToMarlin(CMemFile& source, CMemFile& destination, std::uint16_t density);

} // namespace marlconv
