/*
 * Builds small BMP files in memory, converts them and compares the resulting Marlin bytes: a
 * 16-byte header with the high byte of each number first, then the rows from top to bottom. The
 * tests cover the header numbers and density, true colour reduced to 16 bits, and palettes that
 * are copied, repacked or mapped. The last group changes a valid BMP in one respect at a time and
 * expects a particular Fault. Expected values are written out as bytes, so a change to the output
 * format shows up here first.
 */
#include "BmpToMarlin.h"

#include "ColourTables.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <ostream>

namespace marlconv {
namespace {

using test::BmpPicture;
using test::Bytes;

// A picture whose rows hold the same bytes: `row` repeated `height` times.
BmpPicture Uniform(std::int32_t width, std::int32_t height, std::uint16_t bits, const Bytes& row) {
    // A negative height marks a BMP stored from the top row down, so its absolute value counts the
    // rows; a height of 0 gives none.
    BmpPicture p;
    p.width = width;
    p.height = height;
    p.bitCount = bits;
    p.rows.assign(static_cast<std::size_t>(std::abs(height)), row);
    return p;
}

// Four greys make 16 bytes, and the zeros up to 64 fill the table to the 16 entries of a 4-bit
// BMP. The added entries are black.
Bytes Grey4In16() {
    Bytes table = test::ColourTableOf({0xFFFFFF, 0xAAAAAA, 0x555555, 0});
    table.resize(64, 0);
    return table;
}

// Rows follow the 16-byte header without gaps, so row 2 of 6 bytes each starts at 16 + 12 = 28.
Bytes MarlinRow(const Bytes& marlin, std::size_t row, std::size_t rowBytes) {
    return test::Slice(marlin, 16 + row * rowBytes, rowBytes);
}

TEST(BmpToMarlin, TileOf24BitsAtDensity144) {
    const Bytes marlin =
        test::ConvertToMarlin(test::MakeBmp(Uniform(256, 256, 24, Bytes(768, 0x80))), 144);
    // At density 144 the 256 pixels are stored as 0x0080 = 128 in both directions. A row takes 256
    // * 2 = 0x0200 bytes, and the density itself is 0x0090. The whole file is 16 + 256 * 512 =
    // 131088 bytes.
    EXPECT_EQ(test::Slice(marlin, 0, 16), (Bytes{0x62, 0x6D, 0x00, 0x80, 0x00, 0x80, 0x02, 0x00,
                                                 0x10, 0x02, 0x00, 0x90, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(marlin.size(), 131088U);
}

struct DensityCase : rows::NamedRow {
    // kNoDensity leaves the choice to the resolution in the BMP; any other number overrides it, 0
    // included.
    std::uint16_t given;
    std::int32_t resolution;
    std::uint16_t density;
    // The width times 72 over the density, rounded down: 256 * 72 / 108 = 170.67 gives 170.
    std::uint16_t storedWidth; // of a 256-pixel-wide picture
};

class Density : public ::testing::TestWithParam<DensityCase> {};

// Checks the density and the width together, since the stored width is scaled by the density that
// was chosen.
TEST_P(Density, GivenOrFromTheResolution) {
    BmpPicture p = Uniform(256, 2, 24, Bytes(768, 0));
    p.xPelsPerMeter = GetParam().resolution;
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), GetParam().given);
    EXPECT_EQ((marlin[10] << 8) | marlin[11], GetParam().density);
    EXPECT_EQ((marlin[2] << 8) | marlin[3], GetParam().storedWidth);
}

// In these rows 1440 gives 144 and 2160 gives 216, while 2835 and a negative resolution give 72. A
// given density of 100 or 0 also becomes 72, even though the resolution alone would have given
// 144. Of 656800 only the low 16 bits count: 656800 - 10 * 65536 = 1440, hence 144.
INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, Density,
    ::testing::Values(DensityCase{"Resolution2835Gives72", kNoDensity, 2835, 72, 256},
                      DensityCase{"Resolution1440Gives144", kNoDensity, 1440, 144, 128},
                      DensityCase{"Resolution1080Gives108", kNoDensity, 1080, 108, 170},
                      DensityCase{"Resolution2160Gives216", kNoDensity, 2160, 216, 85},
                      DensityCase{"Resolution2880Gives288", kNoDensity, 2880, 288, 64},
                      DensityCase{"NegativeResolutionGives72", kNoDensity, -1440, 72, 256},
                      DensityCase{"Given144", 144, 2835, 144, 128},
                      DensityCase{"Given100Becomes72", 100, 1440, 72, 256},
                      DensityCase{"Given0Becomes72", 0, 1440, 72, 256},
                      DensityCase{"ResolutionLow16BitsCount", kNoDensity, 656800, 144, 128}),
    [](const auto& info) { return std::string(info.param.name); });

// 255 pixels at 144 are stored as 127 and 3 rows as 1, so the true size cannot be had back from
// these two numbers. The row length is still 255 * 2 = 510 bytes and all three rows are written.
TEST(BmpToMarlin, OddWidthAt144IsTruncatedButRowsFollowThePixels) {
    const Bytes marlin =
        test::ConvertToMarlin(test::MakeBmp(Uniform(255, 3, 24, Bytes(765, 0))), 144);
    EXPECT_EQ((marlin[2] << 8) | marlin[3], 127);
    EXPECT_EQ((marlin[4] << 8) | marlin[5], 1);
    EXPECT_EQ((marlin[6] << 8) | marlin[7], 510);
    EXPECT_EQ(marlin.size(), 16U + 3 * 510);
}

struct TrueColourCase : rows::NamedRow {
    std::uint16_t bits;
    std::int32_t width;
    std::int32_t height;     // negative: stored top row first
    std::vector<Bytes> rows; // blue, green, red (and a fourth byte) per pixel, top row first
    Bytes pixels;            // the Marlin rows, top row first
};

// The rows are given from the top whatever the sign of the height. The last two cases therefore
// share rows and result and differ only in how the BMP stores them.
class TrueColour : public ::testing::TestWithParam<TrueColourCase> {};

TEST_P(TrueColour, BecomesSixteenBitsTopRowFirst) {
    const TrueColourCase& c = GetParam();
    BmpPicture p;
    p.width = c.width;
    p.height = c.height;
    p.bitCount = c.bits;
    p.rows = c.rows;
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 16);
    EXPECT_EQ((marlin[4] << 8) | marlin[5], std::abs(c.height));
    // Compares everything after the header, so a surplus or missing row fails as well as a wrong
    // colour.
    EXPECT_EQ(test::Slice(marlin, 16, marlin.size() - 16), c.pixels);
}

// Red and blue keep their upper five bits and green its upper six. Joined, 01101 100110 00010 is
// 0x6CC2, written with the high byte first.
INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, TrueColour,
    ::testing::Values(
        // 6E 9B 17: red 01101 green 100110 blue 00010
        TrueColourCase{"ColourConversionDropsLowBits",
                       24,
                       4,
                       1,
                       {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x17, 0x9B, 0x6E}},
                       {0xF8, 0x00, 0x00, 0x1F, 0x07, 0xE0, 0x6C, 0xC2}},
        TrueColourCase{"ThirtyTwoBitsSkipEachFourthByte",
                       32,
                       3,
                       1,
                       {{0x00, 0x00, 0xFF, 0x55, 0xFF, 0x00, 0x00, 0xAA, 0x00, 0xFF, 0x00, 0xFF}},
                       {0xF8, 0x00, 0x00, 0x1F, 0x07, 0xE0}},
        // top: red, green, blue
        TrueColourCase{"BottomRowOfTheBmpBecomesTheLastMarlinRow",
                       24,
                       1,
                       3,
                       {{0, 0, 0xFF}, {0, 0xFF, 0}, {0xFF, 0, 0}},
                       {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}},
        TrueColourCase{"TopDownBmpKeepsItsRowsInStoredOrder",
                       24,
                       1,
                       -3,
                       {{0, 0, 0xFF}, {0, 0xFF, 0}, {0xFF, 0, 0}},
                       {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}}),
    [](const auto& info) { return std::string(info.param.name); });

// Neighbouring bytes differ, so a row copied from the wrong offset is noticed. The sum is cut to
// eight bits and would go on from 255 at 0.
Bytes Ramp(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// Puts red, green and blue at indexes 1 to 3, so that each nibble of a row leads to a different
// colour.
Bytes FourBitPrimaries() {
    return test::ColourTableOf(
        {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// Two colours padded to the 256 entries of four bytes that 8 bits need. Index 2 and those above it
// are black.
Bytes EightBitWhiteAndRed() {
    Bytes table = test::ColourTableOf({0xFFFFFF, 0xFF0000});
    table.resize(1024, 0);
    return table;
}

struct PaletteCase : rows::NamedRow {
    std::int32_t width;
    std::uint16_t bits;
    Bytes colourTable;
    std::vector<Bytes> rows; // top row first, unpadded
    // Bits per pixel in the Marlin picture, which can differ from those of the BMP when the
    // colours are mapped or repacked.
    std::uint8_t pixelSize;
    // Rounded up to an even number: 33 pixels of one bit need 5 bytes and take 6, 3 pixels of one
    // byte take 4.
    std::uint16_t rowBytes;
    std::vector<Bytes> marlinRows; // top row first
    std::size_t bmpSize = 0;       // of the BMP fed in; 0: not looked at
};

// The colour table decides the path: a table the Marlin format has itself lets the rows be copied,
// the four greys are packed tighter, and other colours are looked up in the 8-bit palette.
class Palette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(Palette, IsCopiedRepackedOrMappedAsItsTableSays) {
    const PaletteCase& c = GetParam();
    BmpPicture p;
    p.width = c.width;
    p.height = static_cast<std::int32_t>(c.rows.size());
    p.bitCount = c.bits;
    p.colourTable = c.colourTable;
    p.rows = c.rows;
    const Bytes bmp = test::MakeBmp(p);
    if (c.bmpSize != 0) {
        // Makes sure the input has the padded rows that the case is about, before anything is said
        // of the result.
        ASSERT_EQ(bmp.size(), c.bmpSize);
    }
    const Bytes marlin = test::ConvertToMarlin(bmp, 72);
    EXPECT_EQ(marlin[8], c.pixelSize);
    EXPECT_EQ((marlin[6] << 8) | marlin[7], c.rowBytes);
    // Has to hold before the loop, which cuts rows out of the result by their offset.
    ASSERT_EQ(marlin.size(), 16 + c.marlinRows.size() * c.rowBytes);
    for (std::size_t row = 0; row < c.marlinRows.size(); ++row) {
        EXPECT_EQ(MarlinRow(marlin, row, c.rowBytes), c.marlinRows[row]) << "row " << row;
    }
}

// In the wide case 300 bits need 38 bytes, which a BMP pads to 40, after 14 + 40 + 2 * 4 = 62
// bytes of headers and table. For two bits, the indexes 0 1 2 3 become 00 01 10 11 = 0x1B and 3 2
// 1 0 become 0xE4. In the mapped rows white is entry 0 and black is entry 230, so the black index
// 2 gives 230, while the filler past the width stays 0.
INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, Palette,
    ::testing::Values(
        // Copies the first rowBytes bytes of each stored row, padding included.
        PaletteCase{"MonoWhiteBlackIsCopied",
                    33,
                    1,
                    test::ColourTableOf({0xFFFFFF, 0x000000}),
                    {{0xA5, 0x5A, 0xFF, 0x00, 0x80}, {0x01, 0x02, 0x03, 0x04, 0x00}},
                    1,
                    6,
                    {{0xA5, 0x5A, 0xFF, 0x00, 0x80, 0x00}, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00}},
                    0},
        // pixels 1 1 0 0 0 0 0 0 0 1
        PaletteCase{"MonoBlackWhiteIsMappedIntoThePalette",
                    10,
                    1,
                    test::ColourTableOf({0x000000, 0xFFFFFF}),
                    {{0xC0, 0x40}},
                    8,
                    10,
                    {{0, 0, 230, 230, 230, 230, 230, 230, 230, 0}},
                    0},
        PaletteCase{"WideMonoCopies38BytesFromRows40BytesApart",
                    300,
                    1,
                    test::ColourTableOf({0xFFFFFF, 0}),
                    {Ramp(38, 0), Ramp(38, 100)},
                    1,
                    38,
                    {Ramp(38, 0), Ramp(38, 100)},
                    62 + 2 * 40},
        PaletteCase{"Grey16IsCopiedAsFourBits",
                    4,
                    4,
                    Bytes(Grey16Table.begin(), Grey16Table.end()),
                    {{0x01, 0xEF}},
                    4,
                    2,
                    {{0x01, 0xEF}},
                    0},
        PaletteCase{"PalmPaletteIsCopiedAsEightBits",
                    3,
                    8,
                    Bytes(PalmPaletteBgr.begin(), PalmPaletteBgr.end()),
                    {{7, 230, 125}},
                    8,
                    4,
                    {{7, 230, 125, 0}},
                    0},
        PaletteCase{"FourGreysAndTwelveBlacksAreRepackedIntoTwoBits",
                    8,
                    4,
                    Grey4In16(),
                    {{0x01, 0x23, 0x32, 0x10}},
                    2,
                    2,
                    {{0x1B, 0xE4}},
                    0},
        // red FF 00 00 is entry 125, green 00 FF 00 entry 210, blue 00 00 FF entry 95.
        PaletteCase{"FourBitPaletteIsMappedNibbleByNibble",
                    3,
                    4,
                    FourBitPrimaries(),
                    {{0x12, 0x30}},
                    8,
                    4,
                    {{125, 210, 95, 0}},
                    0},
        PaletteCase{"EightBitPaletteIsMappedAndPastTheWidthStaysZero",
                    3,
                    8,
                    EightBitWhiteAndRed(),
                    {{1, 0, 2}, {1, 0, 2}},
                    8,
                    4,
                    {{125, 0, 230, 0}, {125, 0, 230, 0}},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// No rows is a valid picture and not a fault.
TEST(BmpToMarlin, ZeroHeightGivesTheHeaderOnly) {
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(Uniform(16, 0, 24, {})), 72);
    EXPECT_EQ(marlin.size(), 16U);
}

struct RefusalCase : rows::NamedRow {
    // A function, so that the BMP is built when its test runs and not while the tests are being
    // registered.
    Bytes (*make)();
    Fault fault;
};

class BmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, IsABitmapError) {
    const Bytes bmp = GetParam().make();
    CMemFile source;
    CMemFile destination;
    test::Load(source, bmp);
    destination.Reset();
    destination.SetBigEndian(1);
    const test::Thrown thrown =
        test::ThrownBy([&] { BmpToMarlin(source, destination, kNoDensity); });
    EXPECT_EQ(thrown.text, "bitmap error.");
    EXPECT_EQ(thrown.fault, GetParam().fault);
    // The checks have to come before the output is sized, or a tiny file that claims huge
    // dimensions could ask for a lot of memory.
    EXPECT_EQ(destination.GetCapacity(), 256) << "nothing may be sized for a refused source";
}

// The base for most refusals: 54 bytes of headers and four rows of 12 bytes, which need no
// padding, 102 bytes in all.
Bytes Valid24() {
    return test::MakeBmp(Uniform(4, 4, 24, Bytes(12, 0x40)));
}

// Works on its own copy of the bytes; an offset past the end throws.
Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// BMP numbers have their low byte first, so 32768 is written as 00 80 00 00.
Bytes WithLe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// The offsets are fields of the BMP headers: 10 the start of the pixels, 18 the width, 22 the
// height, 26 the planes, 28 the bits per pixel and 30 the compression. RowsCut keeps 101 of the
// 102 bytes, so a single missing byte has to be enough. A pixel offset of 30000 passes the check
// that refuses 32768 and fails only because no rows are there. The 40000-pixel row would take
// 80000 bytes, more than the 16-bit row length can hold.
INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, BmpRefusal,
    ::testing::Values(
        RefusalCase{"Empty", [] { return Bytes{}; }, Fault::BmpHeadersCut},
        RefusalCase{"NoSignature", [] { return WithByte(Valid24(), 0, 'X'); }, Fault::BmpSignature},
        RefusalCase{"Compression1", [] { return WithByte(Valid24(), 30, 1); },
                    Fault::BmpCompression},
        RefusalCase{"Compression2", [] { return WithByte(Valid24(), 30, 2); },
                    Fault::BmpCompression},
        RefusalCase{"Compression3", [] { return WithByte(Valid24(), 30, 3); },
                    Fault::BmpCompression},
        RefusalCase{"Planes2", [] { return WithByte(Valid24(), 26, 2); }, Fault::BmpPlanes},
        RefusalCase{"Offset32768", [] { return WithLe32(Valid24(), 10, 32768); },
                    Fault::BmpPixelOffset},
        RefusalCase{"BitCount0", [] { return WithByte(Valid24(), 28, 0); }, Fault::BmpBitCount},
        RefusalCase{"BitCount2", [] { return WithByte(Valid24(), 28, 2); }, Fault::BmpBitCount},
        RefusalCase{"BitCount16", [] { return WithByte(Valid24(), 28, 16); }, Fault::BmpBitCount},
        RefusalCase{"BitCount48", [] { return WithByte(Valid24(), 28, 48); }, Fault::BmpBitCount},
        RefusalCase{"HeadersCut", [] { return test::Slice(Valid24(), 0, 40); },
                    Fault::BmpHeadersCut},
        RefusalCase{"RowsCut", [] { return test::Slice(Valid24(), 0, 54 + 3 * 12 + 11); },
                    Fault::BmpRowsCut},
        RefusalCase{"ColourTableCut",
                    [] {
                        BmpPicture p = Uniform(2, 1, 8, {0, 0});
                        p.colourTable = test::ColourTableOf({0xFFFFFF, 0});
                        return test::MakeBmp(p); // 8 bits need 256 entries
                    },
                    Fault::BmpColourTableCut},
        // Rows short enough for the Marlin header: only their absence refuses the file.
        RefusalCase{"HugeDimensionsIn60Bytes",
                    [] {
                        // Width 32767 makes Marlin rows of 65534 bytes, just within the 16-bit row
                        // length.
                        Bytes bmp = WithLe32(WithLe32(Valid24(), 18, 32767), 22, 65535);
                        return test::Slice(bmp, 0, 60);
                    },
                    Fault::BmpRowsCut},
        RefusalCase{"OffsetPastTheEnd", [] { return WithLe32(Valid24(), 10, 30000); },
                    Fault::BmpRowsCut},
        RefusalCase{
            "TopDownRowsCut",
            [] { return test::Slice(test::MakeBmp(Uniform(4, -4, 24, Bytes(12, 1))), 0, 90); },
            Fault::BmpRowsCut},
        RefusalCase{"RowTooLongForTheHeader",
                    [] { return test::MakeBmp(Uniform(40000, 0, 24, {})); }, Fault::BmpRowTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace marlconv
