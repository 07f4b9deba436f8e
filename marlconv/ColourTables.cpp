/*
 * Builds the fixed colour tables with constexpr functions and searches them. Each table is filled
 * through SetEntry, so it has the byte layout of a BMP colour table and can be compared with one
 * directly. A conversion first asks SameColours whether the source already uses a fixed table, and
 * otherwise asks NearestColour for a substitute for each source entry.
 */
#include "ColourTables.h"

#include <climits>

namespace marlconv {
namespace {

constexpr void SetEntry(std::uint8_t* entry, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue) {
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

template <std::size_t Entries>
constexpr ColourTable<Entries> GreyTable(const std::uint8_t (&levels)[Entries]) {
    ColourTable<Entries> table{};
    for (std::size_t i = 0; i < Entries; ++i) {
        SetEntry(&table[i * 4], levels[i], levels[i], levels[i]);
    }
    return table;
}

constexpr ColourTable<16> MakeGrey16() {
    std::uint8_t levels[16]{};
    for (int i = 0; i < 16; ++i) {
        // The levels fall evenly: index 0 gives 0xFF, 1 gives 0xEE and 15 gives 0x00.
        levels[i] = static_cast<std::uint8_t>(0xFF - 0x11 * i);
    }
    return GreyTable(levels);
}

// Entries 0 to 214 are the cube (108 from the first walk, 107 from the second), 215 to 224 the
// greys and 225 to 229 the single colours. Pixel values are indexes into this table, so changing
// the order of the loops changes the colours of the converted images.
constexpr ColourTable<256> MakePalmPalette() {
    ColourTable<256> table{}; // entries 230 to 255 stay black
    constexpr std::uint8_t steps[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    std::size_t index = 0;
    // Two walks through the 6x6x6 colour cube: blue FF..99, then blue 66..00 without black.
    for (int blueHalf = 0; blueHalf < 2; ++blueHalf) {
        for (int red = 0; red < 6; ++red) {
            for (int blue = blueHalf * 3; blue < blueHalf * 3 + 3; ++blue) {
                for (int green = 0; green < 6; ++green) {
                    // Black is left to the unfilled entries, so a search for it ends at 230, the
                    // first of them.
                    if (steps[red] == 0 && steps[green] == 0 && steps[blue] == 0) {
                        continue;
                    }
                    SetEntry(&table[index++ * 4], steps[red], steps[green], steps[blue]);
                }
            }
        }
    }
    constexpr std::uint8_t greys[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
    for (std::uint8_t grey : greys) {
        SetEntry(&table[index++ * 4], grey, grey, grey);
    }
    SetEntry(&table[index++ * 4], 0xC0, 0xC0, 0xC0);
    SetEntry(&table[index++ * 4], 0x80, 0x00, 0x00);
    SetEntry(&table[index++ * 4], 0x80, 0x00, 0x80);
    SetEntry(&table[index++ * 4], 0x00, 0x80, 0x00);
    SetEntry(&table[index++ * 4], 0x00, 0x80, 0x80);
    return table;
}

constexpr std::uint8_t kGrey4Levels[4] = {0xFF, 0xAA, 0x55, 0x00};
// The 12 levels not listed are 0, so entries 4 to 15 are black like entry 3.
constexpr std::uint8_t kGrey4In16Levels[16] = {0xFF, 0xAA, 0x55, 0x00};
constexpr std::uint8_t kMonoLevels[2] = {0xFF, 0x00};

} // namespace

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope is otherwise local to its file.
const ColourTable<2> MonoTable = GreyTable(kMonoLevels);
const ColourTable<4> Grey4Table = GreyTable(kGrey4Levels);
const ColourTable<16> Grey4In16Table = GreyTable(kGrey4In16Levels);
const ColourTable<16> Grey16Table = MakeGrey16();
const ColourTable<256> PalmPaletteBgr = MakePalmPalette();

bool SameColours(const std::uint8_t* colours, const std::uint8_t* table, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* a = colours + i * 4;
        const std::uint8_t* b = table + i * 4;
        // The fourth byte is not compared, so a BMP with something other than 0 there still
        // matches.
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
            return false;
        }
    }
    return true;
}

std::uint8_t NearestColour(const std::uint8_t* colour, const std::uint8_t* table, int count) {
    int bestDistance = INT_MAX;
    int bestIndex = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* entry = table + i * 4;
        int distance = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int difference = colour[channel] - entry[channel];
            // The largest possible sum is 3 * 255 * 255 = 195075, so an int holds it and entry 0
            // replaces the starting INT_MAX.
            distance += difference * difference;
        }
        if (distance == 0) {
            return static_cast<std::uint8_t>(i);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            bestIndex = i;
        }
    }
    return static_cast<std::uint8_t>(bestIndex);
}

} // namespace marlconv
