/*
 * Checks the colour tables byte by byte and the two functions that search and compare them. Tables
 * are runs of four byte entries, blue first, with a fourth byte that the functions must ignore.
 * Expected colours are written as 0xRRGGBB and turned into that layout by a test helper, or read
 * back from a table by a local one. The search cases fix which index wins a tie and what an empty
 * table gives, the comparison cases which bytes count.
 */
#include "ColourTables.h"

#include "TestImages.h"

#include <gtest/gtest.h>
#include <ostream>

namespace marlconv {
namespace {

using test::Bytes;

// Entry `index` of a table as 0xRRGGBB.
std::uint32_t Rgb(const std::uint8_t* table, int index) {
    // Entry 6 starts at byte 24 and holds CC FF FF, which gives 0xFFFFCC. The fourth byte is left
    // out, so tests that care about it look at it directly.
    const std::uint8_t* e = table + 4 * index;
    return (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
}

struct PaletteEntryCase {
    int index;
    std::uint32_t rgb;
};

void PrintTo(const PaletteEntryCase& c, std::ostream* os) {
    *os << "entry " << c.index;
}

class PalmPalette : public ::testing::TestWithParam<PaletteEntryCase> {};

TEST_P(PalmPalette, EntryHasItsColour) {
    EXPECT_EQ(Rgb(PalmPaletteBgr.data(), GetParam().index), GetParam().rgb);
    EXPECT_EQ(PalmPaletteBgr[4 * GetParam().index + 3], 0);
}

// The rows up to 214 fit an order where green falls by 0x33 with each entry, blue every 6 and red
// every 18, with the lower blues starting over at 108. So 107 is 5 * 18 + 2 * 6 + 5: red 00, blue
// 99, green 00. From 215 on the rows cover both ends of the greys, five separate colours, and the
// first and last black.
INSTANTIATE_TEST_SUITE_P(
    ColourTables, PalmPalette,
    ::testing::Values(PaletteEntryCase{0, 0xFFFFFF}, PaletteEntryCase{1, 0xFFCCFF},
                      PaletteEntryCase{5, 0xFF00FF}, PaletteEntryCase{6, 0xFFFFCC},
                      PaletteEntryCase{18, 0xCCFFFF}, PaletteEntryCase{107, 0x000099},
                      PaletteEntryCase{108, 0xFFFF66}, PaletteEntryCase{125, 0xFF0000},
                      PaletteEntryCase{213, 0x006600}, PaletteEntryCase{214, 0x003300},
                      PaletteEntryCase{215, 0x111111}, PaletteEntryCase{224, 0xEEEEEE},
                      PaletteEntryCase{225, 0xC0C0C0}, PaletteEntryCase{226, 0x800000},
                      PaletteEntryCase{227, 0x800080}, PaletteEntryCase{228, 0x008000},
                      PaletteEntryCase{229, 0x008080}, PaletteEntryCase{230, 0x000000},
                      PaletteEntryCase{255, 0x000000}),
    [](const auto& info) { return "Entry" + std::to_string(info.param.index); });

// Reads raw bytes, since Rgb() assumes the very order in question. Entry 1 is the same in both
// directions; entry 6, at byte 24, tells them apart, as red first would give FF FF CC.
TEST(ColourTables, StoredInBmpOrder) {
    EXPECT_EQ(Bytes(PalmPaletteBgr.begin() + 4, PalmPaletteBgr.begin() + 8),
              (Bytes{0xFF, 0xCC, 0xFF, 0}));
    EXPECT_EQ(Bytes(PalmPaletteBgr.begin() + 24, PalmPaletteBgr.begin() + 28),
              (Bytes{0xCC, 0xFF, 0xFF, 0}));
}

TEST(ColourTables, GreyTablesRunFromWhiteToBlack) {
    EXPECT_EQ(Bytes(MonoTable.begin(), MonoTable.end()), test::ColourTableOf({0xFFFFFF, 0}));
    EXPECT_EQ(Bytes(Grey4Table.begin(), Grey4Table.end()),
              test::ColourTableOf({0xFFFFFF, 0xAAAAAA, 0x555555, 0}));
    Bytes grey4In16 = test::ColourTableOf({0xFFFFFF, 0xAAAAAA, 0x555555, 0});
    // Four greys take 16 bytes; the other twelve entries are filled with zeros, which is black, up
    // to 16 * 4 = 64.
    grey4In16.resize(64, 0);
    EXPECT_EQ(Bytes(Grey4In16Table.begin(), Grey4In16Table.end()), grey4In16);
    for (int i = 0; i < 16; ++i) {
        // For i = 5 the level is 255 - 85 = 170, or 0xAA, and the multiplication copies it into
        // all three channels: 0xAAAAAA.
        const std::uint32_t level = 0xFF - 0x11 * i;
        EXPECT_EQ(Rgb(Grey16Table.data(), i), level * 0x010101) << i;
    }
}

struct NearestCase : rows::NamedRow {
    std::uint32_t rgb;
    int expected;
};

class Nearest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(Nearest, FindsThePaletteIndex) {
    const Bytes colour = test::ColourTableOf({GetParam().rgb});
    EXPECT_EQ(NearestColour(colour.data(), PalmPaletteBgr.data(), 256), GetParam().expected);
}

// Black stands at 230 and again at 255, so the first row also fixes that the lowest index wins.
// 0x101010 is not in the table: it is 1 per channel from entry 215 and 16 from black.
INSTANTIATE_TEST_SUITE_P(ColourTables, Nearest,
                         ::testing::Values(NearestCase{"BlackMatchesFirstAt230", 0x000000, 230},
                                           NearestCase{"WhiteIsZero", 0xFFFFFF, 0},
                                           NearestCase{"RedIs125", 0xFF0000, 125},
                                           NearestCase{"Grey10IsGrey11", 0x101010, 215},
                                           NearestCase{"Silver", 0xC1C0C0, 225}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NearestColour, TieKeepsTheEarlierEntry) {
    const Bytes table = test::ColourTableOf({0x000000, 0x000010, 0x000008, 0x000008});
    const Bytes between = test::ColourTableOf({0x000004});
    // A count of 2 hides the later entries: 0x04 is 4 from entry 0 and 12 from entry 1. Entry 2,
    // also 4 away, must not be looked at.
    EXPECT_EQ(NearestColour(between.data(), table.data(), 2), 0);
    const Bytes colour = test::ColourTableOf({0x00000C});
    // 0x0C is 4 from 0x08 (entries 2 and 3) and from 0x10 (entry 1): entry 1 comes first.
    EXPECT_EQ(NearestColour(colour.data(), table.data(), 4), 1);
}

// With a count of zero or less the result is 0, the same as a match at entry 0, so a caller cannot
// tell the two apart by the result.
TEST(NearestColour, IgnoresTheFourthByteAndEmptyTablesGiveZero) {
    Bytes colour = test::ColourTableOf({0xFF0000});
    colour[3] = 0x7F;
    EXPECT_EQ(NearestColour(colour.data(), PalmPaletteBgr.data(), 256), 125);
    EXPECT_EQ(NearestColour(colour.data(), PalmPaletteBgr.data(), 0), 0);
    EXPECT_EQ(NearestColour(colour.data(), PalmPaletteBgr.data(), -3), 0);
}

// Both fourth bytes are changed and must not matter, while the same two colours in swapped order
// must. A count of 0 compares nothing and gives true even for unlike colours.
TEST(SameColours, ComparesThreeBytesOfEachEntry) {
    Bytes mono = test::ColourTableOf({0xFFFFFF, 0});
    mono[3] = 0x7F;
    mono[7] = 0x7F;
    EXPECT_TRUE(SameColours(mono.data(), MonoTable.data(), 2));
    EXPECT_FALSE(SameColours(test::ColourTableOf({0, 0xFFFFFF}).data(), MonoTable.data(), 2));
    EXPECT_TRUE(SameColours(test::ColourTableOf({0x123456}).data(), MonoTable.data(), 0));
}

TEST(SameColours, FourGreysMatchGrey4In16OnlyWhenTheRestIsBlack) {
    Bytes table = test::ColourTableOf({0xFFFFFF, 0xAAAAAA, 0x555555, 0});
    table.resize(64, 0);
    EXPECT_TRUE(SameColours(table.data(), Grey4In16Table.data(), 16));
    // Byte 61 is the green of the last entry. A difference of one step there must be enough, so
    // the comparison has to be exact and reach the end of the table.
    table[4 * 15 + 1] = 1;
    EXPECT_FALSE(SameColours(table.data(), Grey4In16Table.data(), 16));
}

} // namespace
} // namespace marlconv
