#pragma once

#include <array>
#include <cstdint>

// The handheld's fixed colour tables. Every entry is 4 bytes in BMP colour-table order:
// blue, green, red, 0. Index 0 is white in all of them.
namespace marlconv {

template <std::size_t Entries>
using ColourTable = std::array<std::uint8_t, Entries * 4>;

extern const ColourTable<2> MonoTable;
extern const ColourTable<4> Grey4Table;
extern const ColourTable<16> Grey4In16Table;
extern const ColourTable<16> Grey16Table;
extern const ColourTable<256> PalmPaletteBgr;

// True when the first three bytes of each of the first `count` entries agree.
bool SameColours(const std::uint8_t* colours, const std::uint8_t* table, int count);

// Index of the entry nearest to `colour` by the sum of squared differences of the first three
// bytes; the earliest entry wins a tie, an exact match ends the search. 0 for a count <= 0.
std::uint8_t NearestColour(const std::uint8_t* colour, const std::uint8_t* table, int count);

} // namespace marlconv
